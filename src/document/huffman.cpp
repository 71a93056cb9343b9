#include "document/huffman.h"

#include <algorithm>
#include <bit>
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

// Decoding looks up tableBits stream bits at a time in a table built from each block's tree.
// An entry gives the whole codes those bits begin with, up to seven of them (their bytes, and
// the bits they take), or, when the first code is longer than the table, the internal node
// reached after all tableBits bits, from which the code is walked bit by bit. The table lives
// beside the nodes, so decoding allocates nothing; 2048 entries of 8 bytes stay in the first
// level cache.
//   entry bits 0-55:  the decoded bytes, first in the lowest byte (for a walk: the node)
//   entry bits 56-59: the stream bits the codes take (tableBits for a walk)
//   entry bits 60-62: how many bytes (0 for a walk)
constexpr int tableBits = 11;
constexpr uint32_t tableSize = 1u << tableBits;
constexpr int maxEntrySymbols = 7;
using TableEntry = uint64_t;

struct DecodeTables {
    TableEntry decode[tableSize];
    // The first code of each table index alone: its byte and length, or a walk from its node.
    TableEntry firstCodes[tableSize];
};

constexpr TableEntry entryOf(uint64_t symbols, int bits, int count) {
    return symbols | uint64_t(bits) << 56 | uint64_t(count) << 60;
}
constexpr int entryBits(TableEntry e) {
    return int(e >> 56 & 0xF);
}
constexpr int entryCount(TableEntry e) {
    return int(e >> 60 & 0x7);
}
constexpr uint64_t entrySymbols(TableEntry e) {
    return e & 0x00FFFFFFFFFFFFFFu;
}

// Fills the tables from the tree (whose root is not a leaf) and returns the length of its
// longest code. Every node has two children or none, so each index meets a leaf within
// tableBits bits or an internal node after them.
int buildDecodeTable(const HuffmanNode* nodes, const HuffmanNode* root, DecodeTables& tables) {
    TableEntry* const firstCodes = tables.firstCodes;
    TableEntry* const decodeTable = tables.decode;
    struct Visit {
        const HuffmanNode* node;
        uint32_t code;  // the bits from the root, the first lowest
        int depth;
    };
    Visit stack[huffmanNodeCount];
    int top = 0;
    int longest = 0;
    stack[top++] = {root, 0, 0};
    while (top > 0) {
        const Visit v = stack[--top];
        if (isHuffmanLeaf(*v.node)) {
            longest = std::max(longest, v.depth);
            if (v.depth > tableBits) continue;
            const TableEntry e = entryOf(uint64_t(v.node - nodes), v.depth, 1);
            for (uint32_t high = 0; high < tableSize >> v.depth; ++high) {
                firstCodes[v.code | high << v.depth] = e;
            }
            continue;
        }
        if (v.depth == tableBits)
            firstCodes[v.code] = entryOf(uint64_t(v.node - nodes), tableBits, 0);
        const uint32_t next = v.depth < tableBits ? 1u << v.depth : 0;
        stack[top++] = {v.node->child0, v.code, v.depth + 1};
        stack[top++] = {v.node->child1, v.code | next, v.depth + 1};
    }
    // Each entry: its first code, then the codes that the bits left over still hold whole. The
    // bits above those left over are 0 in the lookup, which cannot matter: a code found there
    // lies wholly in the bits that are known.
    for (uint32_t index = 0; index < tableSize; ++index) {
        TableEntry e = firstCodes[index];
        if (entryCount(e) == 0) {
            decodeTable[index] = e;
            continue;
        }
        uint64_t symbols = entrySymbols(e);
        int used = entryBits(e);
        int count = 1;
        while (count < maxEntrySymbols) {
            const TableEntry more = firstCodes[(index >> used) & (tableSize - 1)];
            if (entryCount(more) == 0 || entryBits(more) > tableBits - used) break;
            symbols |= entrySymbols(more) << (8 * count);
            used += entryBits(more);
            ++count;
        }
        decodeTable[index] = entryOf(symbols, used, count);
    }
    return longest;
}

// Stream bits not yet used, the next one lowest, over the block's bytes.
class BitReader {
  public:
    BitReader(const uint8_t* at, const uint8_t* end) : at(at), end(end) {}
    // At least 56 bits held; reads 8 bytes, so only while 8 are left.
    void refillFast() {
        uint64_t next;
        std::memcpy(&next, at, sizeof next);
        if constexpr (std::endian::native == std::endian::big) next = __builtin_bswap64(next);
        bits |= next << held;
        at += (63 - held) >> 3;
        held |= 56;
    }
    // As many bits as the block still has, up to 57 or more.
    void refill() {
        for (; held <= 56 && at < end; held += 8) bits |= uint64_t(*at++) << held;
    }
    uint64_t peek() const { return bits; }
    void skip(int n) {
        bits >>= n;
        held -= n;
    }
    int bitsHeld() const { return held; }
    // Bytes of the block not yet taken into the bits.
    std::ptrdiff_t bytesLeft() const { return end - at; }

  private:
    uint64_t bits = 0;
    int held = 0;
    const uint8_t* at;
    const uint8_t* end;
};

// Walks from `node` one bit at a time to a leaf; nullptr when the stream ends first.
const HuffmanNode* walkToLeaf(const HuffmanNode* node, BitReader& in) {
    while (!isHuffmanLeaf(*node)) {
        if (in.bitsHeld() == 0) in.refill();
        if (in.bitsHeld() == 0) return nullptr;
        node = (in.peek() & 1) ? node->child1 : node->child0;
        in.skip(1);
    }
    return node;
}

// Decodes a block with `nodes` and `tables` as its working space (see huffmanDecode).
std::size_t decodeBlock(HuffmanNode* nodes, DecodeTables& tables, const uint8_t* block,
                        std::size_t blockSize, uint8_t* output, std::size_t capacity) {
    if (blockSize < 2) return 0;
    std::fill(nodes, nodes + huffmanNodeCount, HuffmanNode{});

    // The table: only entries that lie wholly inside the block count.
    const std::size_t entries = static_cast<std::size_t>(block[0]) << 8 | block[1];
    const std::size_t entriesHeld = std::min(entries, (blockSize - 2) / tableEntryBytes);
    const uint8_t* in = block + 2;
    uint32_t total = 0;
    for (std::size_t e = 0; e < entriesHeld; ++e, in += tableEntryBytes) {
        const uint32_t weight = readWeight(in + 1);
        nodes[in[0]].weight = weight;
        total += weight;
    }
    const uint8_t* const end = entriesHeld == entries ? block + blockSize : in;

    const HuffmanNode* root = buildHuffmanTree(nodes);
    std::size_t remaining = std::min<std::size_t>(total, capacity);
    const std::size_t wanted = remaining;
    const auto symbolOf = [&](const HuffmanNode* leaf) {
        return static_cast<uint8_t>(leaf - nodes);
    };

    // A root without children codes every byte with no bit at all.
    if (isHuffmanLeaf(*root)) {
        if (remaining > 0) std::memset(output, symbolOf(root), remaining);
        return remaining;
    }

    // Bits are taken from each byte least significant first, and decoding stops the moment
    // `remaining` reaches 0 or the stream ends, even inside a code.
    //
    // While at least 8 bytes are still wanted and the block holds more than 8 bytes plus one
    // byte per bit of the longest code, an entry's bytes are stored 8 at once: the bytes past
    // its count are written over by the codes that follow, which the block is then sure to hold
    // (8 codes at least), so nothing is written that the bit-by-bit walk would not write.
    const int longest = buildDecodeTable(nodes, root, tables);
    const TableEntry* const decodeTable = tables.decode;
    BitReader bits(in, end);
    uint8_t* out = output;
    const std::ptrdiff_t fastBytes = 8 + longest;
    // One refill holds 56 bits at least, enough for lookupsPerRefill lookups, whose bytes fit in
    // the 8 × lookupsPerRefill bytes still wanted.
    constexpr int lookupsPerRefill = 56 / tableBits;
    while (bits.bytesLeft() > fastBytes && remaining >= 8 * lookupsPerRefill) {
        bits.refillFast();
        for (int lookup = 0; lookup < lookupsPerRefill; ++lookup) {
            const TableEntry e = decodeTable[bits.peek() & (tableSize - 1)];
            bits.skip(entryBits(e));
            const int count = entryCount(e);
            if (count == 0) {
                const HuffmanNode* leaf = walkToLeaf(&nodes[entrySymbols(e)], bits);
                if (leaf == nullptr) return wanted - remaining;  // not here: the block holds it
                *out++ = symbolOf(leaf);
                --remaining;
                break;
            }
            const uint64_t bytes =
                std::endian::native == std::endian::little ? e : __builtin_bswap64(e);
            std::memcpy(out, &bytes, sizeof bytes);
            out += count;
            remaining -= static_cast<std::size_t>(count);
        }
    }
    // The last bytes of the block and of the output, one code at a time, each written exactly.
    while (remaining > 0) {
        if (bits.bitsHeld() < tableBits) bits.refill();
        const HuffmanNode* node = root;
        if (bits.bitsHeld() >= tableBits) {
            const TableEntry e = decodeTable[bits.peek() & (tableSize - 1)];
            bits.skip(entryBits(e));
            const int count = entryCount(e);
            if (count > 0) {
                const std::size_t n = std::min(static_cast<std::size_t>(count), remaining);
                for (std::size_t i = 0; i < n; ++i) *out++ = uint8_t(entrySymbols(e) >> (8 * i));
                remaining -= n;
                continue;
            }
            node = &nodes[entrySymbols(e)];
        }
        const HuffmanNode* leaf = walkToLeaf(node, bits);
        if (leaf == nullptr) return wanted - remaining;
        *out++ = symbolOf(leaf);
        --remaining;
    }
    return wanted;
}

DecodeTables sharedTables;

}  // namespace

struct HuffmanWorkspace {
    HuffmanNode nodes[huffmanNodeCount];
    DecodeTables tables;
};

void HuffmanWorkspaceRelease::operator()(HuffmanWorkspace* workspace) const {
    delete workspace;
}

OwnHuffmanWorkspace makeHuffmanWorkspace() {
    return OwnHuffmanWorkspace(new HuffmanWorkspace);
}

std::size_t huffmanDecode(const uint8_t* block, std::size_t blockSize, uint8_t* output,
                          std::size_t capacity) {
    if (huffmanNodes == nullptr) return 0;
    return decodeBlock(huffmanNodes, sharedTables, block, blockSize, output, capacity);
}

std::size_t huffmanDecode(HuffmanWorkspace& workspace, const uint8_t* block, std::size_t blockSize,
                          uint8_t* output, std::size_t capacity) {
    return decodeBlock(workspace.nodes, workspace.tables, block, blockSize, output, capacity);
}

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

void deltaDecode(uint8_t* buffer, std::size_t length) {
    for (std::size_t i = 1; i < length; ++i) {
        buffer[i] = static_cast<uint8_t>(buffer[i] + buffer[i - 1]);
    }
}
