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

// What the next eight bits of the stream give from the root: the `count` whole codes they begin
// with (their bytes, and the `length` in bits those codes take), or, for a code longer than
// eight bits, the internal node reached after all eight. Rebuilt for every block's tree; it lives
// beside the nodes, so decoding allocates nothing.
constexpr int rootStepBits = 8;
constexpr int rootStepCount = 1 << rootStepBits;
struct RootStep {
    uint8_t symbols[rootStepBits];
    int count;
    int length;
    const HuffmanNode* node;  // when count is 0
};
RootStep rootSteps[rootStepCount];

void buildRootSteps(const HuffmanNode* nodes, const HuffmanNode* root) {
    for (int value = 0; value < rootStepCount; ++value) {
        RootStep& step = rootSteps[value];
        step = RootStep{};
        const HuffmanNode* node = root;
        for (int bit = 0; bit < rootStepBits; ++bit) {
            node = (value >> bit & 1) ? node->child1 : node->child0;
            if (isHuffmanLeaf(*node)) {
                step.symbols[step.count++] = static_cast<uint8_t>(node - nodes);
                step.length = bit + 1;
                node = root;
            }
        }
        if (step.count == 0) {
            step.length = rootStepBits;
            step.node = node;
        }
    }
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

    // Bits are taken from each byte least significant first, and decoding stops the moment
    // `remaining` reaches 0 or the stream ends, even inside a code. Eight bits at a time are
    // looked up; only codes longer than that, and the last bits of the stream, are walked bit by
    // bit.
    buildRootSteps(huffmanNodes, root);
    uint8_t* out = output;
    uint64_t bits = 0;  // stream bits not yet used, the next one lowest
    int held = 0;
    const auto refill = [&] {
        for (; held <= 56 && in < end; held += 8) bits |= static_cast<uint64_t>(*in++) << held;
    };
    while (remaining > 0) {
        if (held < rootStepBits) refill();
        const HuffmanNode* node = root;
        if (held >= rootStepBits) {
            const RootStep& step = rootSteps[bits & (rootStepCount - 1)];
            bits >>= step.length;
            held -= step.length;
            if (step.count > 0) {
                // With eight bytes of room left, all eight are copied and `count` kept.
                const std::size_t n = std::min(static_cast<std::size_t>(step.count), remaining);
                std::memcpy(out, step.symbols, remaining >= rootStepBits ? rootStepBits : n);
                out += n;
                remaining -= n;
                continue;
            }
            node = step.node;
        }
        for (;;) {
            if (held == 0) refill();
            if (held == 0) return wanted - remaining;
            node = (bits & 1) ? node->child1 : node->child0;
            bits >>= 1;
            --held;
            if (isHuffmanLeaf(*node)) {
                *out++ = symbolOf(node);
                --remaining;
                break;
            }
        }
    }
    return wanted;
}

void deltaDecode(uint8_t* buffer, std::size_t length) {
    for (std::size_t i = 1; i < length; ++i) {
        buffer[i] = static_cast<uint8_t>(buffer[i] + buffer[i - 1]);
    }
}
