#include "pictures/compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pictures/display.h"
#include "pictures/store.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

constexpr uint8_t white = 0;
constexpr uint8_t red = 1;
constexpr uint8_t blue = 4;
constexpr uint8_t grey198 = 7;
constexpr uint8_t grey124 = 8;
constexpr uint8_t black = 255;

// A picture store in display mode 0 with the default palette. Test pictures are white but for
// their first pixels.
class Composition : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(setDisplayMode(0), 0);
        ASSERT_EQ(createPictureStore(), 0);
        buildDefaultPalette();
        frame.assign(frameBytes(), 0xAB);
    }
    void TearDown() override {
        releaseDocumentPictures(0);
        destroyPictureStore();
        releaseFrameBuffers();
    }

    static PictureRecord& newRecord(int32_t& index) {
        index = allocatePictureRecord();
        PictureRecord& record = *pictureRecord(index);
        record.owner = 0;
        return record;
    }
    static int32_t picture(const std::vector<uint8_t>& firstPixels) {
        std::vector<uint8_t> pixels(pixelCount(), white);
        std::copy(firstPixels.begin(), firstPixels.end(), pixels.begin());
        int32_t index = 0;
        EXPECT_EQ(storePicture(newRecord(index), pixels.data(), workBufferA()), 0);
        return index;
    }
    // Bytes in an encoding that stored pictures never have, so they cannot be unpacked.
    static int32_t unpackablePicture() {
        int32_t index = 0;
        PictureRecord& record = newRecord(index);
        record.encoding = 4;
        record.size = 2;
        const uint8_t bytes[2] = {0x05, 0x09};
        EXPECT_EQ(storeEncodedPicture(record, bytes, nullptr), 0);
        return index;
    }
    static int32_t sizeZeroPicture() {
        int32_t index = 0;
        PictureRecord& record = newRecord(index);
        record.size = 0;
        EXPECT_EQ(storeEncodedPicture(record, nullptr, nullptr), 0);
        return index;
    }

    Pixel pixel(int32_t i) const {
        return {frame[4 * i], frame[4 * i + 1], frame[4 * i + 2], frame[4 * i + 3]};
    }
    // What a layer that is taken for a picture although it is none would show.
    static void fillPictureBuffer(uint8_t index) {
        std::memset(workBufferA(), index, frameBytes());
    }

    std::vector<uint8_t> frame;
};

TEST_F(Composition, aRowWithoutPicturesIsWhiteInEveryByteAlphaIncluded) {
    const int32_t sizeZero = sizeZeroPicture();
    const LayerList rows[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, sizeZero, 0, 0, 0, 0, 0, 0, sizeZero, 0},
        // Indices outside the store are empty layers and are never read.
        {-1, storeCapacity(), 100000, 0, 0, 0, 0, 0, 0, -2147483647},
    };
    for (const LayerList& row : rows) {
        std::fill(frame.begin(), frame.end(), 0xAB);
        EXPECT_EQ(composeFrame(row, frame.data()), 0);
        EXPECT_EQ(std::count(frame.begin(), frame.end(), 255), static_cast<long>(frameBytes()));
    }
}

struct LayerCase {
    const char* what;
    std::vector<std::pair<int, std::vector<uint8_t>>> layers;  // layer, its first pixels
    std::vector<Pixel> expected;                               // the frame's first pixels
};

TEST_F(Composition, layersArePaintedThenMultipliedInAscendingOrder) {
    const LayerCase cases[] = {
        {"only layer 3: the picture through the palette, alpha 0",
         {{3, {red, blue, black}}},
         {{0, 255, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}, {0, 255, 255, 255}}},
        {"a red pixel under grey 124, white and black",
         {{0, {red, red, red}}, {1, {grey124, white, black}}},
         {{0, 0x7C, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}, {0, 255, 255, 255}}},
        {"layer 5 over layer 2, the empty layer 4 between them changing nothing",
         {{2, {red, grey198, white}}, {5, {grey198, grey198, blue}}},
         // 198 * 198 / 255 = 153.7
         {{0, 198, 0, 0}, {0, 153, 153, 153}, {0, 0, 0, 255}}},
        {"each merge rounds down the result of the ones before it",
         {{0, {grey198}}, {1, {grey124}}, {9, {grey124}}},
         // 198 * 124 / 255 = 96.3, then 96 * 124 / 255 = 46.7 (one rounding would give 47)
         {{0, 46, 46, 46}}},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.what);
        LayerList row = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (const auto& [layer, pixels] : c.layers) row[layer] = picture(pixels);
        EXPECT_EQ(composeFrame(row, frame.data()), 0);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(pixel(static_cast<int32_t>(i)), c.expected[i]) << "pixel " << i;
        }
        releaseDocumentPictures(0);
    }
}

TEST_F(Composition, emptyRecordsAndIndicesOutsideTheStoreArePassedOver) {
    const int32_t sizeZero = sizeZeroPicture();
    const int32_t redPicture = picture({red});
    const LayerList rows[] = {
        {sizeZero, redPicture, 0, 0, 0, 0, 0, 0, 0, 0},
        {storeCapacity() + 7, redPicture, 0, 0, 0, 0, 0, 0, 0, 0},
        {redPicture, -5, sizeZero, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const LayerList& row : rows) {
        // Were any of them taken as a picture, the black left in the work buffer would show.
        fillPictureBuffer(black);
        EXPECT_EQ(composeFrame(row, frame.data()), 0);
        EXPECT_EQ(pixel(0), (Pixel{0, 255, 0, 0}));
        EXPECT_EQ(pixel(1), (Pixel{0, 255, 255, 255}));
    }
}

TEST_F(Composition, aPictureThatCannotBeUnpackedIsMergedFromTheBufferAndEndsTheRow) {
    const int32_t broken = unpackablePicture();
    const int32_t greyPicture = picture({grey124});
    const int32_t blackPicture = picture({black, black});

    // As a later layer: the base's own unpacked picture is merged once more; layer 3 is never
    // looked at. 124 * 124 / 255 = 60.3
    LayerList later = {greyPicture, broken, 0, blackPicture, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(composeFrame(later, frame.data()), -1);
    EXPECT_EQ(pixel(0), (Pixel{0, 60, 60, 60}));
    EXPECT_EQ(pixel(1), (Pixel{0, 255, 255, 255}));

    // As the base: the frame is whatever the buffer held, through the palette.
    fillPictureBuffer(blue);
    LayerList base = {0, 0, broken, blackPicture, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(composeFrame(base, frame.data()), -1);
    EXPECT_EQ(pixel(0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixel(pixelCount() - 1), (Pixel{0, 0, 0, 255}));
}

TEST(MultiplyLayer, multipliesEachColourByteAndLeavesAlpha) {
    // frame pixel, layer pixel, result
    const Pixel cases[][3] = {
        {{0x55, 200, 100, 1}, {0xFF, 255, 255, 255}, {0x55, 200, 100, 1}},
        {{0x55, 200, 100, 1}, {0x00, 0, 0, 0}, {0x55, 0, 0, 0}},
        {{0x00, 255, 128, 254}, {0x12, 128, 128, 254}, {0x00, 128, 64, 253}},
    };
    for (const auto& c : cases) {
        Pixel frame = c[0];
        multiplyLayer(c[1].data(), frame.data(), 4);
        EXPECT_EQ(frame, c[2]);
    }
}

}  // namespace
