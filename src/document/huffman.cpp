#include "document/huffman.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "document/huffman_tree.h"
#include "messages/error_codes.h"
#include "messages/report.h"

namespace {

constexpr std::size_t tableEntryBytes = 5;

HuffmanNode* huffmanNodes = nullptr;

uint32_t readWeight(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

}  // namespace

int allocHuffmanNodes() {
    releaseHuffmanNodes();
    huffmanNodes =
        static_cast<HuffmanNode*>(allocateZeroedMemory(huffmanNodeCount * sizeof(HuffmanNode)));
    if (huffmanNodes == nullptr) {
        reportError(errorNoMemory);
        return -1;
    }
    return 0;
}

void releaseHuffmanNodes() {
    releaseMemory(huffmanNodes);
    huffmanNodes = nullptr;
}

bool huffmanNodesAllocated() {
    return huffmanNodes != nullptr;
}

std::size_t huffmanDecode(const uint8_t* block, std::size_t blockSize, uint8_t* output,
                          std::size_t capacity) {
    if (huffmanNodes == nullptr || blockSize < 2) return 0;
    std::fill(huffmanNodes, huffmanNodes + huffmanNodeCount, HuffmanNode{});

    // The table: only entries that lie wholly inside the block count.
    const std::size_t entries = static_cast<std::size_t>(block[0]) << 8 | block[1];
    const std::size_t entriesHeld = std::min(entries, (blockSize - 2) / tableEntryBytes);
    const uint8_t* in = block + 2;
    uint32_t total = 0;
    for (std::size_t e = 0; e < entriesHeld; ++e, in += tableEntryBytes) {
        const uint32_t weight = readWeight(in + 1);
        huffmanNodes[in[0]].weight = weight;
        total += weight;
    }
    const uint8_t* const end = entriesHeld == entries ? block + blockSize : in;

    const HuffmanNode* root = buildHuffmanTree(huffmanNodes);
    std::size_t remaining = std::min<std::size_t>(total, capacity);
    const std::size_t wanted = remaining;
    const auto symbolOf = [&](const HuffmanNode* leaf) {
        return static_cast<uint8_t>(leaf - huffmanNodes);
    };

    // A root without children codes every byte with no bit at all.
    if (isHuffmanLeaf(*root)) {
        if (remaining > 0) std::memset(output, symbolOf(root), remaining);
        return remaining;
    }

    uint8_t* out = output;
    const HuffmanNode* node = root;
    while (remaining > 0 && in < end) {
        const unsigned byte = *in++;
        for (int bit = 0; bit < 8 && remaining > 0; ++bit) {
            node = (byte >> bit & 1) ? node->child1 : node->child0;
            if (isHuffmanLeaf(*node)) {
                *out++ = symbolOf(node);
                --remaining;
                node = root;
            }
        }
    }
    return wanted - remaining;
}

void deltaDecode(uint8_t* buffer, std::size_t length) {
    for (std::size_t i = 1; i < length; ++i) {
        buffer[i] = static_cast<uint8_t>(buffer[i] + buffer[i - 1]);
    }
}
