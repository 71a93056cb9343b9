#include "document/huffman_tree.h"

namespace {

// Inserts `node` before the first node from `from` on whose weight is at least its own, or at
// the end of the list. `before` is the node that precedes `from`.
void insertFrom(HuffmanNode* before, HuffmanNode* node, HuffmanNode*& tail) {
    HuffmanNode* at = before->next;
    while (at != nullptr && at->weight < node->weight) {
        before = at;
        at = at->next;
    }
    before->next = node;
    node->next = at;
    if (at == nullptr) tail = node;
}

void append(HuffmanNode* node, HuffmanNode*& tail) {
    tail->next = node;
    node->next = nullptr;
    tail = node;
}

}  // namespace

HuffmanNode* buildHuffmanTree(HuffmanNode* nodes) {
    HuffmanNode* head = &nodes[0];
    HuffmanNode* tail = head;
    head->next = nullptr;

    for (int symbol = 1; symbol < huffmanLeafCount; ++symbol) {
        HuffmanNode* leaf = &nodes[symbol];
        if (leaf->weight == 0) continue;
        if (leaf->weight >= tail->weight) {
            append(leaf, tail);
        } else if (leaf->weight < head->weight) {
            leaf->next = head;
            head = leaf;
        } else {
            insertFrom(head, leaf, tail);
        }
    }

    HuffmanNode* nextInternal = &nodes[huffmanLeafCount];
    while (head->next != nullptr) {
        HuffmanNode* a = head;
        HuffmanNode* b = head->next;
        HuffmanNode* merged = nextInternal++;
        merged->weight = a->weight + b->weight;  // unsigned: wraps as the format does
        merged->child0 = a;
        merged->child1 = b;
        merged->next = nullptr;
        if (merged->weight >= tail->weight) {
            append(merged, tail);
        } else {
            insertFrom(b, merged, tail);
        }
        head = b->next;
    }
    return head;
}
