/*
 * Packs bytes into a block that carries its own table: the entry count, the entries, then the
 * codes as one continuous bit stream. The table's weights shape the tree, and a walk over that
 * tree gives each byte its bits. No bit count is stored, so a reader needs the weights to know
 * where to stop. The delta coder shares no state with the packer.
 */
#include "authoring/huffman_encoder.h"

#include <stdexcept>

#include "document/huffman_tree.h"

namespace {

void collectCodes(const HuffmanNode* nodes, const HuffmanNode* node, HuffmanCode& path,
                  std::vector<HuffmanCode>& codes) {
    // Leaves sit in the array at their byte value, so a node's offset is its symbol. A root that
    // is itself a leaf leaves the path empty, which huffmanPack tests for.
    if (isHuffmanLeaf(*node)) {
        codes[static_cast<std::size_t>(node - nodes)] = path;
        return;
    }
    path.push_back(0);
    collectCodes(nodes, node->child0, path, codes);
    // One path serves the whole walk: its last bit turns from 0 to 1 for the second child, and the
    // pop restores the caller's path.
    path.back() = 1;
    collectCodes(nodes, node->child1, path, codes);
    path.pop_back();
}

}  // namespace

std::vector<HuffmanCode> huffmanCodes(const std::vector<HuffmanEntry>& table) {
    std::vector<HuffmanNode> nodes(huffmanNodeCount, HuffmanNode{});
    for (const HuffmanEntry& entry : table) nodes[entry.symbol].weight = entry.weight;
    const HuffmanNode* root = buildHuffmanTree(nodes.data());
    std::vector<HuffmanCode> codes(huffmanLeafCount);
    HuffmanCode path;
    collectCodes(nodes.data(), root, path, codes);
    return codes;
}

std::vector<HuffmanEntry> huffmanTable(const Bytes& data) {
    uint32_t counts[huffmanLeafCount] = {};
    for (uint8_t byte : data) ++counts[byte];
    std::vector<HuffmanEntry> table;
    for (int symbol = 0; symbol < huffmanLeafCount; ++symbol) {
        if (counts[symbol] != 0) table.push_back({static_cast<uint8_t>(symbol), counts[symbol]});
    }
    return table;
}

Bytes huffmanPack(const Bytes& data, const std::vector<HuffmanEntry>& table) {
    Bytes out;
    putInt16(out, static_cast<int>(table.size()));
    for (const HuffmanEntry& entry : table) {
        putInt8(out, entry.symbol);
        putInt32(out, entry.weight);
    }

    const std::vector<HuffmanCode> codes = huffmanCodes(table);
    // Leaf 0 is always in the tree, so its code is empty only when it is the whole tree: then
    // every byte is a 0 coded by no bit at all.
    const bool singleLeaf = codes[0].empty();
    int bit = 0;
    uint8_t pending = 0;
    for (uint8_t byte : data) {
        const HuffmanCode& code = codes[byte];
        if (code.empty() && !(singleLeaf && byte == 0)) {
            throw std::invalid_argument("a byte the frequency table gives no code");
        }
        for (uint8_t b : code) {
            // Bits fill a byte from the lowest up, and codes may cross byte boundaries: 1,0,1
            // makes pending 5, and a following 1,1 makes it 29.
            pending = static_cast<uint8_t>(pending | b << bit);
            if (++bit == 8) {
                out.push_back(pending);
                pending = 0;
                bit = 0;
            }
        }
    }
    if (bit != 0) out.push_back(pending);
    return out;
}

Bytes huffmanPack(const Bytes& data) {
    return huffmanPack(data, huffmanTable(data));
}

Bytes deltaEncode(const Bytes& data) {
    Bytes out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast wraps negative differences: 10, 12, 5 becomes 10, 2, 249.
        out[i] = static_cast<uint8_t>(i == 0 ? data[0] : data[i] - data[i - 1]);
    }
    return out;
}
