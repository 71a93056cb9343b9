#pragma once
// The Huffman packer and the delta coder: the writer's side of the document's packed blocks.
// The packer counts the bytes, writes the frequency table and codes the bytes with the tree the
// reader builds from that table (the same buildHuffmanTree), so what it writes always unpacks to
// its input.
#include <cstdint>
#include <utility>
#include <vector>

#include "authoring/bytes.h"

// One entry of a block's frequency table.
struct HuffmanEntry {
    uint8_t symbol;
    uint32_t weight;
};

// The code of one byte value: its bits from the root down, as the reader walks them.
using HuffmanCode = std::vector<uint8_t>;

// The codes the reader's tree gives each byte value for this table (an empty code for a value
// that is not in the tree, and for the single leaf of a one-leaf tree).
std::vector<HuffmanCode> huffmanCodes(const std::vector<HuffmanEntry>& table);

// The frequency table of `data`: one entry per byte value that occurs, in increasing order.
std::vector<HuffmanEntry> huffmanTable(const Bytes& data);

// A packed block: the table, then `data` coded with the table's tree. `table` must give every
// byte of data a non-zero weight (or name byte 0, which is always in the tree); its weights sum
// to the number of bytes the reader decodes, so the table of huffmanTable(data) is the one that
// reproduces data exactly.
Bytes huffmanPack(const Bytes& data, const std::vector<HuffmanEntry>& table);
// huffmanPack with huffmanTable(data).
Bytes huffmanPack(const Bytes& data);

// The delta coding undone by deltaDecode: the first byte as it is, then each byte's difference
// (mod 256) from the byte before it.
Bytes deltaEncode(const Bytes& data);
