// The table-driven Huffman decoder against the bit-by-bit walk, on random tables of every
// shape (codes of 1 bit, of 8, longer than the table, up to the deepest trees) and on streams
// that are packed data, random bits or cut short: both must write the same bytes, and the
// decoder no byte more, whatever the output buffer held before.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "authoring/huffman_encoder.h"
#include "document/huffman.h"
#include "huffman_walk.h"

namespace {

using Random = std::mt19937;

int uniform(Random& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

struct Table {
    const char* shape;
    std::vector<HuffmanEntry> entries;
};

Table randomTable(Random& random, int round) {
    std::vector<HuffmanEntry> entries;
    switch (round % 6) {
        case 0: {  // a few symbols of any weight, some repeated, some 0
            const int n = uniform(random, 0, 12);
            for (int i = 0; i < n; ++i) {
                entries.push_back(
                    {uint8_t(uniform(random, 0, 8)), uint32_t(uniform(random, 0, 50))});
            }
            return {"few symbols", entries};
        }
        case 1: {  // Fibonacci weights: the deepest trees, codes far longer than any table
            const int n = uniform(random, 12, 44);
            uint32_t a = 1, b = 1;
            for (int i = 0; i < n; ++i) {
                entries.push_back({uint8_t(uniform(random, 0, 255)), a});
                const uint32_t c = a + b;
                a = b;
                b = c;
            }
            return {"Fibonacci weights", entries};
        }
        case 2:  // every value, nearly equal weights: codes of 8 bits or so
            for (int v = 0; v < 256; ++v)
                entries.push_back({uint8_t(v), uint32_t(uniform(random, 90, 110))});
            return {"every value", entries};
        case 3:  // one value dominates: a code of one bit, the rest long
            entries.push_back({uint8_t(uniform(random, 0, 255)), 1000000});
            for (int i = 0; i < 30; ++i)
                entries.push_back(
                    {uint8_t(uniform(random, 0, 255)), uint32_t(uniform(random, 1, 40))});
            return {"one value dominates", entries};
        case 4: {  // geometric weights: codes of every length from 1 to beyond the table
            const int n = uniform(random, 2, 256);
            for (int i = 0; i < n; ++i) {
                entries.push_back({uint8_t(i), uint32_t(1 + 4000000.0 * std::pow(0.9, i))});
            }
            return {"geometric weights", entries};
        }
        default: {  // weights whose sum wraps
            for (int i = 0; i < 5; ++i)
                entries.push_back({uint8_t(uniform(random, 0, 255)),
                                   0xC0000000u + uint32_t(uniform(random, 0, 99))});
            return {"wrapping total", entries};
        }
    }
}

Bytes blockOf(const std::vector<HuffmanEntry>& entries, const Bytes& stream) {
    Bytes block;
    putInt16(block, int(entries.size()));
    for (const HuffmanEntry& e : entries) {
        putInt8(block, e.symbol);
        putInt32(block, e.weight);
    }
    putBytes(block, stream);
    return block;
}

// Data whose bytes all have a weight in the table, in proportion to nothing in particular.
Bytes dataOf(const std::vector<HuffmanEntry>& entries, Random& random, std::size_t size) {
    std::vector<uint8_t> symbols;
    for (const HuffmanEntry& e : entries) {
        if (e.weight != 0) symbols.push_back(e.symbol);
    }
    Bytes data;
    if (symbols.empty()) return data;
    // Runs of one symbol now and then, as pictures have them.
    while (data.size() < size) {
        const uint8_t s = symbols[std::size_t(uniform(random, 0, int(symbols.size()) - 1))];
        const int run = uniform(random, 0, 3) == 0 ? uniform(random, 1, 200) : 1;
        for (int i = 0; i < run && data.size() < size; ++i) data.push_back(s);
    }
    return data;
}

class HuffmanTable : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(allocHuffmanNodes(), 0); }
    void TearDown() override { releaseHuffmanNodes(); }

    static void expectWalkBytes(const Bytes& block, std::size_t capacity, Random& random) {
        Bytes before(capacity + 16);
        for (uint8_t& b : before) b = uint8_t(random());
        Bytes decoded = before, walked = before;
        const std::size_t n = huffmanDecode(block.data(), block.size(), decoded.data(), capacity);
        const std::size_t m = walkBitByBit(block, walked.data(), capacity);
        EXPECT_EQ(n, m);
        ASSERT_EQ(decoded, walked);
    }
};

TEST_F(HuffmanTable, theTableDecoderWritesWhatTheWalkWritesAndNothingElse) {
    Random random(5);
    for (int round = 0; round < 1200; ++round) {
        const Table table = randomTable(random, round);
        SCOPED_TRACE(testing::Message() << table.shape << ", round " << round);
        // Packed data, the stream a writer makes, whole or cut short.
        Bytes packed;  // none for a wrapping total, whose data would be too long
        if (table.shape != std::string("wrapping total")) {
            Bytes data = dataOf(table.entries, random, std::size_t(uniform(random, 0, 30000)));
            // The packer's table must be the data's own: it codes with the weights it writes.
            packed = huffmanPack(data);
        }
        // Random bits under the random table: codes of every kind, and streams ending inside one.
        Bytes bits(std::size_t(uniform(random, 0, round % 4 == 0 ? 40000 : 600)));
        for (uint8_t& b : bits) b = uint8_t(random());
        const Bytes randomBlock = blockOf(table.entries, bits);
        for (const Bytes* block : {static_cast<const Bytes*>(&packed), &randomBlock}) {
            if (block->empty()) continue;
            Bytes cut = *block;
            if (uniform(random, 0, 3) == 0)
                cut.resize(std::size_t(uniform(random, 0, int(cut.size()))));
            const std::size_t capacity =
                std::size_t(uniform(random, 0, 3) == 0 ? uniform(random, 0, 5000) : 70000);
            expectWalkBytes(cut, capacity, random);
            if (HasFatalFailure()) return;
        }
    }
}

// A capacity that ends the output at each position near the end of a long decode, where the
// decoder leaves its eight-byte stores for single bytes.
TEST_F(HuffmanTable, outputEndsExactlyAtEveryCapacity) {
    Random random(6);
    const Bytes data = dataOf({{1, 5}, {2, 1}, {3, 1}, {0, 30}}, random, 4000);
    const Bytes block = huffmanPack(data);
    for (std::size_t capacity = 3900; capacity <= 4010; ++capacity) {
        SCOPED_TRACE(capacity);
        expectWalkBytes(block, capacity, random);
    }
    // And a stream that ends at each byte near its end.
    for (std::size_t cut = block.size() - 120; cut <= block.size(); ++cut) {
        SCOPED_TRACE(cut);
        expectWalkBytes(Bytes(block.begin(), block.begin() + std::ptrdiff_t(cut)), 5000, random);
    }
}

}  // namespace
