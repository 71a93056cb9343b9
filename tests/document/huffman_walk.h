#pragma once
// Huffman decoding as the format describes it, one bit at a time from the root, over the tree
// the shared builder makes: the yardstick of the table-driven decoder, which must write the same
// bytes, and no others, for any block.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "authoring/bytes.h"
#include "document/huffman_tree.h"

// Decodes `block` into out (capacity bytes) and returns the bytes written.
inline std::size_t walkBitByBit(const Bytes& block, uint8_t* out, std::size_t capacity) {
    std::vector<HuffmanNode> nodes(huffmanNodeCount, HuffmanNode{});
    if (block.size() < 2) return 0;
    const std::size_t entries = block[0] << 8 | block[1];
    std::size_t at = 2;
    uint32_t total = 0;
    std::size_t e = 0;
    for (; e < entries && at + 5 <= block.size(); ++e, at += 5) {
        const uint32_t weight = uint32_t(block[at + 1]) << 24 | uint32_t(block[at + 2]) << 16 |
                                uint32_t(block[at + 3]) << 8 | block[at + 4];
        nodes[block[at]].weight = weight;
        total += weight;
    }
    if (e < entries) at = block.size();  // a table cut short leaves no stream
    const HuffmanNode* root = buildHuffmanTree(nodes.data());
    std::size_t remaining = std::min<std::size_t>(total, capacity);
    std::size_t written = 0;
    if (isHuffmanLeaf(*root)) {
        for (; written < remaining; ++written) out[written] = uint8_t(root - nodes.data());
        return written;
    }
    const HuffmanNode* node = root;
    for (; at < block.size() && remaining > 0; ++at) {
        for (int bit = 0; bit < 8 && remaining > 0; ++bit) {
            node = (block[at] >> bit & 1) ? node->child1 : node->child0;
            if (isHuffmanLeaf(*node)) {
                out[written++] = uint8_t(node - nodes.data());
                --remaining;
                node = root;
            }
        }
    }
    return written;
}

// The bytes the walk decodes, with room for `capacity`.
inline Bytes walkBitByBit(const Bytes& block, std::size_t capacity) {
    Bytes out(capacity);
    out.resize(walkBitByBit(block, out.data(), capacity));
    return out;
}
