/*
 * Checks Huffman decoding, packing and tree building, first on small blocks worked out by hand,
 * then on generated ones. A block is a two-byte entry count, high byte first, then five bytes per
 * entry (symbol and weight) and a stream read from the low bit of each byte up. The fixture
 * allocates the shared decoder nodes before a test decodes, while Tree builds over nodes of its
 * own, so tree shapes are checked apart from that shared state. Packed blocks must decode to their
 * input, and random or truncated blocks must give what the bit-by-bit walk gives.
 */
#include "document/huffman.h"

#include <gtest/gtest.h>

#include <random>

#include "authoring/huffman_encoder.h"
#include "base/memory.h"
#include "document/huffman_tree.h"
#include "document_fixture.h"
#include "huffman_walk.h"

namespace {

class HuffmanTest : public testing::Test {
  protected:
    void SetUp() override {
        loadDocumentCatalogue();
        clearMessage();
        ASSERT_EQ(allocHuffmanNodes(), 0);
    }
    void TearDown() override {
        // Disarmed first, so that a failure injected by a test cannot reach the cleanup or the
        // next test's setup.
        failAllocation(0);
        releaseHuffmanNodes();
        freeCatalogue();
    }
    // Decodes into a buffer with a guard tail that must stay untouched.
    static Bytes decode(const Bytes& block, std::size_t capacity, std::size_t* written = nullptr) {
        Bytes out(capacity + 16, 0xEE);
        const std::size_t n = huffmanDecode(block.data(), block.size(), out.data(), capacity);
        // The guard is checked before the resize below, which would cut it off.
        for (std::size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
        if (written != nullptr) *written = n;
        out.resize(n);
        return out;
    }
};

// The nodes of a tree built from (symbol, weight) pairs, as the reader builds it.
struct Tree {
    // Zeroed, so a symbol absent from the table has weight 0. root points into this vector, so a
    // copied Tree would still point into the nodes of the one it was copied from.
    std::vector<HuffmanNode> nodes = std::vector<HuffmanNode>(huffmanNodeCount, HuffmanNode{});
    HuffmanNode* root = nullptr;
    explicit Tree(std::initializer_list<HuffmanEntry> table) {
        // The symbol is the index of its leaf, so a repeated symbol keeps its last weight, as in a
        // block's table.
        for (const HuffmanEntry& e : table) nodes[e.symbol].weight = e.weight;
        root = buildHuffmanTree(nodes.data());
    }
    // Indices 0 to 255 are the leaves by byte value; merged nodes follow from 256 in the order
    // they are made.
    const HuffmanNode* node(int i) const { return &nodes[i]; }
};

// Weights 1, 2 and 1 for a, b and c, then one stream byte. 0x2B read from its low bit is 1 1 0 1 0
// 1 0 0: 11 is a, 0 is b, 101 is c, 0 is b. The total of 4 ends the output there, so the last bit
// is padding.
const Bytes workedBlock = {0x00, 0x03, 0x61, 0x00, 0x00, 0x00, 0x01, 0x62, 0x00,
                           0x00, 0x00, 0x02, 0x63, 0x00, 0x00, 0x00, 0x01, 0x2B};

TEST_F(HuffmanTest, theWorkedExampleDecodesToAbcb) {
    std::size_t written = 0;
    EXPECT_EQ(decode(workedBlock, 4, &written), (Bytes{0x61, 0x62, 0x63, 0x62}));
    EXPECT_EQ(written, 4u);
}

TEST_F(HuffmanTest, theWorkedExampleBuildsItsListAndMergesInOrder) {
    const Tree t({{0x61, 1}, {0x62, 2}, {0x63, 1}});
    // List leaf 0, 0x63, 0x61, 0x62: 0x63 goes before the equal-weight 0x61.
    EXPECT_EQ(t.node(256)->child0, t.node(0));
    EXPECT_EQ(t.node(256)->child1, t.node(0x63));
    EXPECT_EQ(t.node(256)->weight, 1u);
    // Node 256 (weight 1) went in front of the equal 0x61, so it is taken first and becomes
    // child0.
    EXPECT_EQ(t.node(257)->child0, t.node(256));
    EXPECT_EQ(t.node(257)->child1, t.node(0x61));
    EXPECT_EQ(t.node(257)->weight, 2u);
    EXPECT_EQ(t.root, t.node(258));
    // Node 257 weighs 2, the same as 0x62, now the tail, so it was appended and 0x62 comes first.
    // That gives b the one-bit code 0.
    EXPECT_EQ(t.node(258)->child0, t.node(0x62));
    EXPECT_EQ(t.node(258)->child1, t.node(257));
    EXPECT_EQ(t.node(258)->weight, 4u);

    const std::vector<HuffmanCode> codes = huffmanCodes({{0x61, 1}, {0x62, 2}, {0x63, 1}});
    // Codes are listed from the root down, 0 for child0 and 1 for child1.
    EXPECT_EQ(codes[0x62], (HuffmanCode{0}));
    EXPECT_EQ(codes[0x61], (HuffmanCode{1, 1}));
    EXPECT_EQ(codes[0x63], (HuffmanCode{1, 0, 1}));
    EXPECT_EQ(codes[0x00], (HuffmanCode{1, 0, 0}));
}

TEST_F(HuffmanTest, thePackerWritesTheWorkedExampleByteForByte) {
    EXPECT_EQ(huffmanPack(Bytes{'a', 'b', 'c', 'b'}), workedBlock);
}

// Leaf 0 joins the list even when the table does not name it. A table with one other symbol
// therefore still has two leaves, and that symbol gets a code of one bit.
TEST_F(HuffmanTest, leafZeroTakesPartWithWeightZero) {
    const std::vector<HuffmanCode> codes = huffmanCodes({{0x41, 7}});
    EXPECT_EQ(codes[0x41], (HuffmanCode{1}));
    EXPECT_EQ(codes[0x00], (HuffmanCode{0}));
    // Seven 1 bits: 0x7F decodes to seven 0x41, and the eighth bit is never looked at.
    EXPECT_EQ(decode({0x00, 0x01, 0x41, 0x00, 0x00, 0x00, 0x07, 0xFF}, 7), Bytes(7, 0x41));
}

TEST_F(HuffmanTest, equalWeightsGoAfterTheTailButBeforeAnInnerNode) {
    {
        SCOPED_TRACE("a weight equal to the tail's is appended");
        const Tree t({{1, 1}, {2, 1}});  // list 0, 1, 2
        EXPECT_EQ(t.node(256)->child0, t.node(0));
        EXPECT_EQ(t.node(256)->child1, t.node(1));
        EXPECT_EQ(t.node(257)->child0, t.node(2));
        EXPECT_EQ(t.node(257)->child1, t.node(256));
    }
    {
        SCOPED_TRACE("a leaf inserted inside goes before the leaves of its weight");
        const Tree t({{1, 3}, {2, 1}, {3, 1}});  // list 0, 3, 2, 1
        EXPECT_EQ(t.node(256)->child0, t.node(0));
        EXPECT_EQ(t.node(256)->child1, t.node(3));
        EXPECT_EQ(t.node(257)->child0, t.node(256));
        EXPECT_EQ(t.node(257)->child1, t.node(2));
        EXPECT_EQ(t.root, t.node(258));
    }
    {
        SCOPED_TRACE("a merged node inserted inside goes before the nodes of its weight");
        // Merging 0 and 1 makes node 256, and merging 256 with 2 makes 257 of weight 2. By then
        // leaf 3 is the tail with the same weight, so 257 is appended and 3 becomes child0 of the
        // root.
        const Tree t({{1, 1}, {2, 1}, {3, 2}});  // list 0, 1, 2, 3; node 256 (weight 1) before 2
        EXPECT_EQ(t.node(257)->child0, t.node(256));
        EXPECT_EQ(t.node(257)->child1, t.node(2));
        EXPECT_EQ(t.node(258)->child0, t.node(3));
    }
    {
        SCOPED_TRACE("a leaf lighter than the head goes in front");
        const Tree t({{0, 5}, {1, 2}});  // list 1, 0
        EXPECT_EQ(t.node(256)->child0, t.node(1));
        EXPECT_EQ(t.node(256)->child1, t.node(0));
    }
}

TEST_F(HuffmanTest, aTotalOfZeroWritesNothingAndReadsNoStream) {
    // Starts at a value the decoder cannot return here, so the check shows that 0 was really
    // reported.
    std::size_t written = 99;
    EXPECT_TRUE(decode({0x00, 0x01, 0x41, 0x00, 0x00, 0x00, 0x00, 0xFF}, 8, &written).empty());
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(decode({0x00, 0x00}, 8).empty());
}

// The output length comes from the sum of the weights as read, not from the root's weight, which
// is 2 here. The bits 1, 0, 1 therefore give three bytes.
TEST_F(HuffmanTest, aLaterEntryReplacesTheWeightWhileTheTotalCountsBoth) {
    // 0x41 ends with weight 2 (code 1 against leaf 0's 0); the total is 1 + 2 = 3.
    EXPECT_EQ(decode({0x00, 0x02, 0x41, 0, 0, 0, 1, 0x41, 0, 0, 0, 2, 0b101}, 8),
              (Bytes{0x41, 0x00, 0x41}));
}

TEST_F(HuffmanTest, outputStopsAtTheCapacityAndInputAtTheBlocksEnd) {
    const Bytes data = {'a', 'b', 'c', 'b', 'a', 'a', 'c', 'b'};
    const Bytes block = huffmanPack(data);
    EXPECT_EQ(decode(block, 3), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(decode(block, 0).empty());

    // The stream cut after its first byte gives only the bytes that byte codes.
    Bytes cut(block.begin(), block.end() - 1);
    // The codes are again a = 11, b = 0 and c = 101. The remaining byte holds a, b, c, b in seven
    // bits and the first bit of the next a, so four bytes come out and the unfinished code gives
    // none.
    std::size_t written = 0;
    const Bytes partial = decode(cut, data.size(), &written);
    EXPECT_LT(written, data.size());
    EXPECT_EQ(partial, Bytes(data.begin(), data.begin() + static_cast<long>(written)));

    // A table cut inside its entries decodes nothing from the entries that are missing.
    EXPECT_TRUE(decode(Bytes(block.begin(), block.begin() + 4), 8).empty());
    // One byte is too short even for the entry count.
    EXPECT_TRUE(decode(Bytes{0x00}, 8).empty());
}

// When the root is itself a leaf its code has no bits, so the length comes from the smaller of
// total and capacity: 5 against 16, then 9 against 4. The packer likewise writes no stream byte
// after the table.
TEST_F(HuffmanTest, aTreeThatIsOneLeafRepeatsItsByteUpToTheCapacity) {
    // Only byte 0 has weight: no bits are needed, and the stream (here 0xFF) is not read.
    EXPECT_EQ(decode({0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0xFF}, 16), Bytes(5, 0x00));
    EXPECT_EQ(decode({0x00, 0x02, 0x00, 0, 0, 0, 9, 0x30, 0, 0, 0, 0}, 4), Bytes(4, 0x00));
    EXPECT_EQ(huffmanPack(Bytes(5, 0x00)), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05}));
}

TEST_F(HuffmanTest, packedBlocksUnpackToTheirInput) {
    std::mt19937 random(7);
    std::vector<std::pair<const char*, Bytes>> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"one byte", {0x42}});
    inputs.push_back({"zeros", Bytes(1000, 0)});
    // Each value occurs three times, so the merges pair equal weights level by level and all codes
    // are 8 bits long.
    Bytes everyValue;
    for (int round = 0; round < 3; ++round) {
        for (int v = 0; v < 256; ++v) everyValue.push_back(static_cast<uint8_t>(v));
    }
    inputs.push_back({"every value, equal weights", everyValue});
    Bytes skewed;
    std::geometric_distribution<int> geometric(0.3);
    // Each value is about 0.7 times as frequent as the one before, which spreads the code lengths
    // from short to long.
    for (int i = 0; i < 50000; ++i) skewed.push_back(static_cast<uint8_t>(geometric(random)));
    inputs.push_back({"skewed", skewed});
    // Fibonacci weights make the deepest tree a table can give: codes of 20 bits and more.
    Bytes deep;
    // b is updated first, so b - a is then the old b and a runs 1, 1, 2, 3, 5 up to 17711, 46367
    // bytes in total. Symbols start at 1 so that leaf 0 keeps weight 0 and adds one more level at
    // the bottom.
    for (int symbol = 1, a = 1, b = 1; symbol <= 22; ++symbol, b = a + b, a = b - a) {
        deep.insert(deep.end(), static_cast<std::size_t>(a), static_cast<uint8_t>(symbol));
    }
    // Mixes long codes among short ones; unshuffled, the data would be one long run per symbol.
    std::shuffle(deep.begin(), deep.end(), random);
    inputs.push_back({"deep", deep});

    for (const auto& [what, data] : inputs) {
        SCOPED_TRACE(what);
        EXPECT_EQ(decode(huffmanPack(data), data.size()), data);
    }
}

TEST_F(HuffmanTest, theDecoderMatchesTheBitByBitWalkOnAnyBlock) {
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        Bytes block;
        const int entries = std::uniform_int_distribution<int>(0, 60)(random);
        putInt16(block, entries);
        // Up to 60 entries drawn from six symbols repeat often, which exercises replaced weights
        // and a byte 0 with weight of its own.
        const bool fewSymbols = round % 3 == 0;
        for (int e = 0; e < entries; ++e) {
            putInt8(block, std::uniform_int_distribution<int>(0, fewSymbols ? 5 : 255)(random));
            const int shape = std::uniform_int_distribution<int>(0, 9)(random);
            // One entry in ten or so has weight 0. The others reach at most 2700, so 60 entries
            // total at most 162000 and the sum does not wrap.
            putInt32(block,
                     shape == 0 ? 0 : std::uniform_int_distribution<int>(1, shape * 300)(random));
        }
        const int streamBytes = std::uniform_int_distribution<int>(0, 400)(random);
        for (int i = 0; i < streamBytes; ++i) putInt8(block, random() & 0xFF);
        if (round % 5 == 0)
            block.resize(std::uniform_int_distribution<std::size_t>(0, block.size())(random));
        const std::size_t capacity = std::uniform_int_distribution<std::size_t>(0, 3000)(random);
        SCOPED_TRACE(round);
        ASSERT_EQ(decode(block, capacity), walkBitByBit(block, capacity));
    }
}

// Sums wrap modulo 256: 0x15 + 0xFB is 0x110, stored as 0x10. The first byte has none before it
// and stays as it is.
TEST_F(HuffmanTest, deltaDecodingAddsEachByteToTheOneBefore) {
    Bytes bytes = {0x10, 0x05, 0xFB, 0x01};
    deltaDecode(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (Bytes{0x10, 0x15, 0x10, 0x11}));
    EXPECT_EQ(deltaEncode(bytes), (Bytes{0x10, 0x05, 0xFB, 0x01}));

    Bytes one = {0x80};
    deltaDecode(one.data(), 1);
    // A length of 0 must not touch the buffer, so one keeps its value.
    deltaDecode(one.data(), 0);
    EXPECT_EQ(one, Bytes{0x80});
}

TEST_F(HuffmanTest, nodesThatCannotBeAllocatedReport410) {
    // SetUp has already allocated the nodes, so they are released to make the next call allocate
    // again.
    releaseHuffmanNodes();
    failAllocation(1);
    EXPECT_EQ(allocHuffmanNodes(), -1);
    EXPECT_EQ(lastReport().code, 410);
    EXPECT_FALSE(huffmanNodesAllocated());
    failAllocation(0);
    // The retry shows that a failed allocation does not block a later one, and leaves nodes for
    // TearDown to release.
    EXPECT_EQ(allocHuffmanNodes(), 0);
}

}  // namespace
