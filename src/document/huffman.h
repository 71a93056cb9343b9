#pragma once
// Static Huffman packing of pictures and sounds, and the delta coding of sounds.
//
// A packed block (big-endian):
//   entry count n, uint16;
//   n entries of 5 bytes: symbol (one byte), weight (uint32);
//   the bit stream, byte by byte, each byte from its least significant bit up.
// The number of bytes the block decodes to is the sum of all n weights (uint32, wrapping); a
// later entry for a symbol replaces its weight in the tree. The tree is rebuilt for every block
// from the table alone (see huffman_tree.h), so the encoder must build exactly the same one.
#include <cstddef>
#include <cstdint>
#include <memory>

// Allocates the 511 nodes once, zeroed; on failure reports 410 and returns -1.
[[nodiscard]] int allocHuffmanNodes();
// Releases the nodes (nothing when they were never allocated).
void releaseHuffmanNodes();
// Whether the nodes are allocated.
bool huffmanNodesAllocated();

// Decodes the packed block of `blockSize` bytes into `output`, which holds `capacity` bytes.
// Output stops at the capacity and input at the block's end; a tree that is a single leaf
// decodes to `total` copies of its byte without reading the stream. Returns the number of bytes
// written (0 as well when the nodes were never allocated).
std::size_t huffmanDecode(const uint8_t* block, std::size_t blockSize, uint8_t* output,
                          std::size_t capacity);

// Nodes and decode tables of a decoder's own. The allocated nodes above serve the thread that
// loads; a workspace lets another thread decode blocks beside it, with the same results, since a
// block's output depends on the block alone. It is working memory, outside the allocation seam:
// makeHuffmanWorkspace throws std::bad_alloc when it cannot be had.
struct HuffmanWorkspace;
struct HuffmanWorkspaceRelease {
    void operator()(HuffmanWorkspace* workspace) const;
};
using OwnHuffmanWorkspace = std::unique_ptr<HuffmanWorkspace, HuffmanWorkspaceRelease>;
OwnHuffmanWorkspace makeHuffmanWorkspace();
// huffmanDecode in the workspace's nodes and tables.
std::size_t huffmanDecode(HuffmanWorkspace& workspace, const uint8_t* block, std::size_t blockSize,
                          uint8_t* output, std::size_t capacity);

// Undoes the delta coding in place: each byte after the first is the difference (mod 256) from
// the byte before it.
void deltaDecode(uint8_t* buffer, std::size_t length);
