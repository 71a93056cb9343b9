/*
 * Checks how picture chunks of a document become stored 8-bit pictures, by writing small documents
 * chunk by chunk, loading them and comparing the result with pictures computed from the same
 * content. Each test builds descriptor and picture chunks with the fixture's static helpers and
 * hands them to load, which adds a sheet and returns the store index behind each picture number.
 * The tests then look up the pixels or the record by that index. Several cases put a plain picture
 * after the one under test: it arrives intact only if the reader consumed exactly the bytes of the
 * chunk before it.
 */
#include "document/picture_chunks.h"

#include <gtest/gtest.h>

#include "authoring/huffman_encoder.h"
#include "authoring/picture_encoders.h"
#include "authoring/plane_encoder.h"
#include "document_fixture.h"
#include "picture_expectations.h"

namespace {

// The helpers return finished chunks as byte strings, so a test decides their order and can pair a
// descriptor with a picture that disagrees with it. Descriptors have to come before the picture
// they describe.
class PictureChunksTest : public DocumentTest {
  protected:
    // Loads a document of the given chunks (counts: pictures as given, no sheets) and returns
    // the store index of each descriptor 0 .. pictures - 1, read back through a sheet.
    std::vector<int32_t> load(int mode, int pictures, std::vector<Bytes> chunks) {
        HeaderFields header = headerWith(13, 1, pictures);
        header.displayMode = mode;
        std::vector<int> cells;
        // Frame i shows picture i on its single layer, so the cell read back for frame i is the
        // store index that descriptor i ended up with.
        for (int i = 0; i < pictures; ++i) cells.push_back(i);
        Bytes sheetHeader, sheetCells;
        putSheetHeaderChunk(sheetHeader, chunkTag::sheetWithRate,
                            {.frameCount = pictures, .layerCount = 1});
        putSheetCellsChunk(sheetCells, 2, 0, cells);
        // The sheet goes after the pictures, so it also shows that the reader was still in step at
        // the end of the last picture chunk.
        chunks.push_back(sheetHeader);
        chunks.push_back(sheetCells);
        // Tests call load repeatedly. Emptying slot 0 first lets the next document take it again,
        // which the lookups through sheet(0) and ownedRecords(0) rely on.
        unloadDocument(0);
        // An empty result is weak evidence, since a document cut short in its body gives one too.
        // The indices read back below show what was really taken in.
        EXPECT_EQ(charger(writeChunks(header, chunks)), "");
        std::vector<int32_t> indices;
        for (int i = 0; i < pictures; ++i) {
            // A missing sheet gives -1 for the index, which stays distinct from the 0 that a
            // picture number without a picture gives.
            indices.push_back(sheet(0) == nullptr ? -1 : sheet(0)->cells[i][0]);
        }
        return indices;
    }
    static Bytes descriptor(int tag, DescriptorFields fields) {
        Bytes out;
        putDescriptorChunk(out, tag, fields);
        return out;
    }
    // A negative length writes the size of data; any other value is written as given, even if it
    // disagrees with the bytes that follow.
    static Bytes stored(int number, const Bytes& data, int64_t length = -1) {
        Bytes out;
        putStoredPictureChunk(out, number, length < 0 ? static_cast<int64_t>(data.size()) : length,
                              data);
        return out;
    }
    // The data is written as passed and packing only labels it, so the caller must run huffmanPack
    // first when giving packingHuffmanBlock.
    static Bytes packed(int tag, int number, int packing, const Bytes& data) {
        Bytes out;
        putPackedPictureChunk(out, tag, number, packing, data);
        return out;
    }
    // The size is fixed at 320 x 200, so colours must hold 64000 values. Only the first planes of
    // the four are coded, and 0 writes a chunk with no plane data.
    static Bytes legacy(int number, const Bytes& colours, int planes) {
        const Bytes planar = chunkyToPlanar(colours, 320, 200);
        std::vector<Bytes> coded;
        for (int k = 0; k < planes; ++k) coded.push_back(encodePlaneWords(planar, k));
        Bytes out;
        putLegacyPictureChunk(out, number, coded);
        return out;
    }
    // A chunk 24 picture with its descriptor: one shade everywhere, stored with encoding 4.
    static std::vector<Bytes> plainPicture(int number, uint8_t shade, int mode = 0) {
        // The picture must fill the frame of the document's mode: 320 x 240 = 76800 bytes in mode
        // 0. A test loading in another mode has to pass that mode here.
        const Bytes data = encodePicture(
            4,
            Bytes(static_cast<std::size_t>(displayWidthOf(mode)) * displayHeightOf(mode), shade));
        return {
            descriptor(chunkTag::familyDescriptor, {.number = number,
                                                    .name = "plain",
                                                    .encoding = 4,
                                                    .dataSize = static_cast<int64_t>(data.size())}),
            packed(chunkTag::familyPicture, number, 0, data)};
    }
    // Chunks keep the order of the parts and the order within each part, so a descriptor stays
    // ahead of its picture.
    static std::vector<Bytes> join(std::vector<std::vector<Bytes>> parts) {
        std::vector<Bytes> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }
};

TEST_F(PictureChunksTest, aLegacyPictureInMode0SitsBetweenTwentyWhiteLines) {
    struct Case {
        const char* what;
        int planes;
        uint8_t inside;
    };
    // Planes of zero words give colour 0, black (entry 255); no planes leave all ones, colour
    // 15, the lightest grey (entry 16).
    for (const Case c : {Case{"zero planes", 4, 255}, Case{"no planes", 0, 16}}) {
        SCOPED_TRACE(c.what);
        const auto indices =
            load(0, 1,
                 {descriptor(chunkTag::legacyDescriptor, {.name = "leg", .depth = c.planes}),
                  legacy(0, Bytes(64000, 0), c.planes)});
        const Bytes pixels = storedPixels(indices[0]);
        ASSERT_EQ(pixels.size(), 320u * 240u);
        for (int y = 0; y < 240; ++y) {
            const uint8_t want = y < 20 || y >= 220 ? 0 : c.inside;
            for (int x = 0; x < 320; ++x) ASSERT_EQ(pixels[y * 320 + x], want) << x << "," << y;
        }
    }
}

TEST_F(PictureChunksTest, aLegacyPictureFillsEachModesFrame) {
    const Bytes colours = colourPattern(320, 200, 9);
    for (int mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        const auto indices =
            load(mode, 1,
                 {descriptor(chunkTag::legacyDescriptor, {.name = "leg", .depth = 4}),
                  legacy(0, colours, 4)});
        const PictureSpec spec{.name = "leg", .chunk = 19, .content = colours};
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole frames of bytes.
        EXPECT_TRUE(storedPixels(indices[0]) == expectedPicture(spec, mode));
    }
    // In the larger modes the picture is a 320 x 200 rectangle at the top left of white.
    ASSERT_NE(sheet(0), nullptr);
    const Bytes pixels = storedPixels(sheet(0)->cells[0][0]);
    ASSERT_EQ(pixels.size(), 768u * 576u);
    // These are the first pixel right of the rectangle, the first pixel of the line below it and
    // the bottom right corner.
    EXPECT_EQ(pixels[320], 0);
    EXPECT_EQ(pixels[768 * 200], 0);
    EXPECT_EQ(pixels[768 * 576 - 1], 0);
}

TEST_F(PictureChunksTest, encoding0IsRawInChunk21AndReversedWordsInChunk22) {
    const Bytes colours = colourPattern(320, 240, 2);
    const Bytes planar = chunkyToPlanar(colours, 320, 240);
    const DescriptorFields fields{
        .name = "zero", .depth = 4, .encoding = 0, .dataSize = static_cast<int64_t>(planar.size())};
    // Both descriptors share all fields but the number, and both pictures carry the same bytes, so
    // a difference in the result comes from the chunk tag alone.
    DescriptorFields second = fields;
    second.number = 1;
    const auto indices = load(
        0, 2,
        {descriptor(chunkTag::descriptor, fields), stored(0, planar),
         descriptor(chunkTag::descriptor, second), packed(chunkTag::packedPicture, 1, 0, planar)});
    const PictureSpec spec{.chunk = 21, .content = colours};
    EXPECT_TRUE(storedPixels(indices[0]) == expectedPicture(spec, 0));
    // The expected colours are read from the planar bytes after reverseUnits, since chunk 22
    // reorders them under encoding 0 while chunk 21 takes them as they lie.
    const PictureSpec reversed{.chunk = 22,
                               .content = coloursOfPlanar(reverseUnits(planar, 4), 320, 240)};
    EXPECT_TRUE(storedPixels(indices[1]) == expectedPicture(reversed, 0));
}

TEST_F(PictureChunksTest, aTwoPlanePictureIsExpandedInChunk21) {
    // The last argument limits the colours to 0..3, the values two planes can hold. Each is then
    // scaled by 64 instead of 16, so colour 3 becomes 192 and picks grey entry 24.
    const Bytes colours = colourPattern(320, 240, 4, 4);
    const Bytes planes = chunkyToTwoPlanes(colours, 320, 240);
    const auto indices =
        load(0, 1,
             {descriptor(chunkTag::descriptor, {.name = "two",
                                                .depth = 2,
                                                .encoding = 13,
                                                .dataSize = static_cast<int64_t>(planes.size())}),
              stored(0, planes)});
    EXPECT_TRUE(storedPixels(indices[0]) ==
                expectedPicture({.chunk = 21, .depth = 2, .content = colours}, 0));
}

// A mapped picture is not decoded at load: the record keeps the coded bytes together with the
// encoding. The nine bytes therefore need not form a valid picture.
TEST_F(PictureChunksTest, aMappedFamilyPictureIsStoredAsRead) {
    const Bytes data = {0x05, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x7F, 0x20};
    struct Case {
        const char* what;
        int packing;
        int64_t dataSize;
        Bytes expected;
    };
    // The stored size is the smaller of the descriptor's size and the bytes available: 4 of 9
    // keeps 4, and 50 of 9 keeps 9. Packed data is measured after unpacking.
    const Case cases[] = {
        {"straight from the file", 0, 9, data},
        {"from the unpacked buffer", packingHuffmanBlock, 9, data},
        // The chunk's length is what the file holds: a smaller descriptor size keeps its bytes
        // and the rest is passed over; a larger one takes only the chunk's bytes.
        {"a descriptor size below the length", 0, 4, Bytes(data.begin(), data.begin() + 4)},
        {"a descriptor size beyond the length", 0, 50, data},
        {"a packed picture shorter than its size", packingHuffmanBlock, 50, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto indices =
            load(0, 2,
                 join({{descriptor(chunkTag::familyDescriptor, {.name = "map",
                                                                .family = 3,
                                                                .mapped = 1,
                                                                .encoding = 7,
                                                                .dataSize = c.dataSize}),
                        packed(chunkTag::familyPicture, 0, c.packing,
                               c.packing == packingHuffmanBlock ? huffmanPack(data) : data)},
                       plainPicture(1, 0x40)}));
        ASSERT_NE(pictureRecord(indices[0]), nullptr);
        const PictureRecord& record = *pictureRecord(indices[0]);
        EXPECT_EQ(record.encoding, 7);
        EXPECT_EQ(record.mapped, 1);
        EXPECT_EQ(record.owner, 0);
        EXPECT_EQ(record.family, 3);
        // The size must match before the bytes are copied out, because the next line reads
        // record.size bytes from record.data.
        ASSERT_EQ(record.size, c.expected.size());
        EXPECT_EQ(Bytes(record.data, record.data + record.size), c.expected);
        EXPECT_GT(indices[1], 0) << "the next picture is read in step";
    }
}

TEST_F(PictureChunksTest, aFamilyOutsideOneToSevenIsMappedAndKeptAsGrey) {
    const Bytes shades = shadePattern(320, 240, 5);
    // 0 lies below the valid range, 9 and 200 above it, and 3 is a valid family that must be kept.
    for (const int family : {0, 9, 200, 3}) {
        SCOPED_TRACE(family);
        const Bytes data = encodePicture(2, shades);
        const auto indices = load(0, 1,
                                  {descriptor(chunkTag::familyDescriptor,
                                              {.name = "fam",
                                               .family = family,
                                               .encoding = 2,
                                               .dataSize = static_cast<int64_t>(data.size())}),
                                   packed(chunkTag::familyPicture, 0, 0, data)});
        // The record holds the replaced family, 1, and not the number from the descriptor, and the
        // pixels must be mapped with that same family.
        const int used = family == 3 ? 3 : 1;
        ASSERT_NE(pictureRecord(indices[0]), nullptr);
        EXPECT_EQ(pictureRecord(indices[0])->family, used);
        EXPECT_TRUE(storedPixels(indices[0]) == mappedShades(shades, used));
    }
}

TEST_F(PictureChunksTest, dataBeyondTheWorkBuffersIsReadAndDropped) {
    const Bytes colours = colourPattern(320, 240, 6);
    const Bytes planar = chunkyToPlanar(colours, 320, 240);
    // This comes to 307200 + 500 = 307700 bytes.
    const std::size_t over = 320 * 240 * 4 + 500;  // frameBytes of mode 0, and more
    Bytes longPlanar = planar;
    // The real picture comes first: four planes of 320 x 240 take 38400 bytes. The filler behind
    // it must leave no trace in the pixels.
    longPlanar.resize(over, 0x5A);
    const Bytes shades = shadePattern(320, 240, 7);
    Bytes longShades = shades;
    longShades.resize(over, 0x33);
    const int64_t size = static_cast<int64_t>(over);
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        PictureSpec spec;
    };
    // Encoding 13 is given plain bytes here, so the overlong data reaches the buffers without a
    // decoder to stop it early. The last case turns this round: the descriptor claims 1 << 30
    // bytes while the chunk holds a normal picture, so the claim must not decide how much is read.
    const Case cases[] = {
        {"chunk 21",
         {descriptor(chunkTag::descriptor,
                     {.name = "big", .depth = 4, .encoding = 13, .dataSize = size}),
          stored(0, longPlanar)},
         {.chunk = 21, .content = colours}},
        {"chunk 22 unpacking past the buffer",
         {descriptor(chunkTag::descriptor,
                     {.name = "big", .depth = 4, .encoding = 13, .dataSize = size}),
          packed(chunkTag::packedPicture, 0, packingHuffmanBlock, huffmanPack(longPlanar))},
         {.chunk = 22, .content = colours}},
        {"chunk 24",
         {descriptor(chunkTag::familyDescriptor, {.name = "big", .encoding = 13, .dataSize = size}),
          packed(chunkTag::familyPicture, 0, 0, longShades)},
         {.chunk = 24, .content = shades}},
        {"chunk 24 with a descriptor size beyond the data",
         {descriptor(chunkTag::familyDescriptor,
                     {.name = "big", .encoding = 2, .dataSize = 1 << 30}),
          packed(chunkTag::familyPicture, 0, 0, encodePicture(2, shades))},
         {.chunk = 24, .content = shades}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> chunks = c.chunks;
        for (Bytes& b : plainPicture(1, 0x80)) chunks.push_back(b);
        const auto indices = load(0, 2, chunks);
        EXPECT_TRUE(storedPixels(indices[0]) == expectedPicture(c.spec, 0));
        // The plain picture names no family, so it is expected in family 1.
        EXPECT_TRUE(storedPixels(indices[1]) == mappedShades(Bytes(320 * 240, 0x80), 1));
    }
}

// The chunk holds four coded planes although the descriptor says six. Reading six would run into
// the chunks of picture 1, which the last check would show.
TEST_F(PictureChunksTest, aLegacyDescriptorOfMoreThanFourPlanesReadsFour) {
    const Bytes colours = colourPattern(320, 200, 8);
    const auto indices =
        load(0, 2,
             join({{descriptor(chunkTag::legacyDescriptor, {.name = "six", .depth = 6}),
                    legacy(0, colours, 4)},
                   plainPicture(1, 0x10)}));
    EXPECT_TRUE(storedPixels(indices[0]) == expectedPicture({.chunk = 19, .content = colours}, 0));
    EXPECT_GT(indices[1], 0);
}

TEST_F(PictureChunksTest, aPictureNumberOutsideTheTableIsReadAndIgnored) {
    const Bytes data = encodePicture(2, Bytes(320 * 240, 0x40));
    struct Case {
        const char* what;
        Bytes chunk;
    };
    // The valid numbers are 0 and 1. The cases cover the first number past the end, 2, as well as
    // larger ones and a negative one, in plain and packed form, since the bytes must be passed
    // over in either.
    const Case cases[] = {
        {"chunk 19", legacy(7, Bytes(64000, 0), 0)},
        {"chunk 21", stored(-3, data)},
        {"chunk 22", packed(chunkTag::packedPicture, 99, 0, data)},
        {"chunk 22 packed",
         packed(chunkTag::packedPicture, 2, packingHuffmanBlock, huffmanPack(data))},
        {"chunk 24", packed(chunkTag::familyPicture, 2, 0, data)},
        {"chunk 24 packed",
         packed(chunkTag::familyPicture, 5, packingHuffmanBlock, huffmanPack(data))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The header counts 2 pictures: the ignored chunk lowers the count like any other.
        std::vector<Bytes> chunks = {
            descriptor(chunkTag::familyDescriptor, {.number = 9, .name = "out"}), c.chunk};
        for (Bytes& b : plainPicture(1, 0x20)) chunks.push_back(b);
        const auto indices = load(0, 2, chunks);
        // Picture 0 has no data of its own, so its cell leads to index 0, while picture 1 gets a
        // real record.
        EXPECT_EQ(indices[0], 0);
        EXPECT_GT(indices[1], 0);
        EXPECT_EQ(ownedRecords(0), 1);
        EXPECT_NE(sheet(0), nullptr) << "the sheet after the pictures is read";
    }
}

// Both descriptors carry number 0 and differ in name, family and encoding. The name shows which
// one the record took, and the pixels come out right only if the encoding and family are also from
// the second.
TEST_F(PictureChunksTest, aLaterDescriptorOverwritesTheEarlierOne) {
    const Bytes shades = shadePattern(320, 240, 3);
    const Bytes data = encodePicture(9, shades);
    const auto indices = load(
        0, 1,
        {descriptor(chunkTag::familyDescriptor, {.name = "old", .family = 2, .encoding = 2}),
         descriptor(chunkTag::familyDescriptor, {.name = "new",
                                                 .family = 4,
                                                 .encoding = 9,
                                                 .dataSize = static_cast<int64_t>(data.size())}),
         packed(chunkTag::familyPicture, 0, 0, data)});
    ASSERT_NE(pictureRecord(indices[0]), nullptr);
    EXPECT_STREQ(pictureRecord(indices[0])->name, "new");
    EXPECT_TRUE(storedPixels(indices[0]) == mappedShades(shades, 4));
}

}  // namespace
