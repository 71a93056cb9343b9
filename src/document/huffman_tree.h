#pragma once
// The Huffman tree that packer and unpacker both build from a block's frequency table. Its shape
// is part of the format: the sorted list, its tie-breaks and the order of the merges below are
// what makes the codes of the writer and of the reader agree.
//
// Nodes 0 to 255 are the leaves of the byte values, nodes 256 to 510 receive the internal nodes
// in the order of their creation. The list is threaded through the nodes themselves (`next`), so
// building a tree never allocates.
#include <cstdint>

struct HuffmanNode {
    uint32_t weight;
    HuffmanNode* child0;  // reached on a 0 bit; none for a leaf
    HuffmanNode* child1;  // reached on a 1 bit; none for a leaf
    HuffmanNode* next;    // the following node in the sorted list
};

constexpr int huffmanLeafCount = 256;
constexpr int huffmanNodeCount = 511;

inline bool isHuffmanLeaf(const HuffmanNode& node) {
    return node.child0 == nullptr && node.child1 == nullptr;
}

// Builds the tree over `nodes` (huffmanNodeCount of them), whose leaves carry their weights and
// whose other fields are clear, and returns the root.
//  - The list starts with leaf 0 alone, whatever its weight, even 0.
//  - Leaves 1 to 255 of non-zero weight follow in increasing order: one whose weight is at least
//    the tail's is appended; one below the head's goes in front; any other goes just before the
//    first node (from the one after the head) whose weight is at least its own.
//  - While two nodes are left, the head and the node after it become children 0 and 1 of the
//    next internal node, which is appended when its weight is at least the tail's and otherwise
//    inserted, searching from the node after the second child, before the first node whose
//    weight is at least its own.
HuffmanNode* buildHuffmanTree(HuffmanNode* nodes);
