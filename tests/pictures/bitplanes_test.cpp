/*
 * Checks the steps that turn planar pictures into one byte per pixel, comparing small buffers with
 * results worked out by hand. Plane words are decoded from a record stream into groups of 16
 * pixels, two-plane data is spread to four planes, groups become pixels with the colour in the
 * high nibble, and these are stretched or mapped to palette entries. The legacy tests at the end
 * chain the steps through work buffers A and B, whose size depends on the display mode in force.
 */
#include "pictures/bitplanes.h"

#include <gtest/gtest.h>

#include <vector>

#include "authoring/bytes.h"
#include "authoring/plane_encoder.h"
#include "picture_state.h"
#include "pictures/store.h"

namespace {

// Eight bytes form one group of 16 pixels: four words, bitplane 0 first, high byte first. Bitplane
// p sets bit 4 + p of the pixel, so bitplane 0 gives 0x10 and bitplane 3 gives 0x80.
TEST(PlanarToChunky, planeBitsBecomeTheHighNibbleLeftmostPixelFirst) {
    Bytes group{0x80, 0, 0, 0, 0, 0, 0, 0};
    // The 0xEE filling proves that zero pixels are written as well, not just skipped.
    Bytes chunky(16, 0xEE);
    planarToChunky(group.data(), chunky.data(), 16, 1);
    Bytes expected(16, 0);
    expected[0] = 0x10;
    EXPECT_EQ(chunky, expected);

    group[7] = 0x01;  // bitplane 3, second byte, last bit: the sixteenth pixel
    planarToChunky(group.data(), chunky.data(), 16, 1);
    expected[15] = 0x80;
    EXPECT_EQ(chunky, expected);

    // Each plane's bit lands in its own place of the pixel byte.
    const Bytes planes{0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40};
    planarToChunky(planes.data(), chunky.data(), 16, 1);
    expected.assign(16, 0);
    // 0x40 in the second byte of a word is pixel 8 + 1 = 9, and the four planes add up to 0x10 +
    // 0x20 + 0x40 + 0x80.
    expected[9] = 0xF0;
    EXPECT_EQ(chunky, expected);
}

TEST(PlanarToChunky, linesCanBePlacedAtAWiderStride) {
    // Two lines of 16 pixels into lines of 24 bytes: the gap after each line stays as it was.
    Bytes planar(16, 0xFF);
    Bytes chunky(48, 0xEE);
    planarToChunky(planar.data(), chunky.data(), 16, 2, 24);
    Bytes expected(48, 0xEE);
    std::fill(expected.begin(), expected.begin() + 16, 0xF0);
    std::fill(expected.begin() + 24, expected.begin() + 40, 0xF0);
    EXPECT_EQ(chunky, expected);
}

TEST(ExpandTwoPlanes, twoPlanesBecomeBitplanesTwoAndThree) {
    Bytes buffer{0x12, 0x34, 0x56, 0x78, 0xEE, 0xEE, 0xEE, 0xEE};
    // The count is that of the source bytes; the buffer needs room for twice as many, since the
    // work is done in place.
    expandTwoPlanes(buffer.data(), 4);
    EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}));

    // Three groups show the order of the moves: the output of the first group covers bytes 4 to 7,
    // which hold the source of the second, so that source must have been moved before.
    Bytes two{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    two.resize(24, 0xEE);
    expandTwoPlanes(two.data(), 12);
    EXPECT_EQ(two,
              (Bytes{0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12}));
}

// The planes land in bits 2 and 3, so colour 3 becomes 12, and the pixel byte holds 12 * 16 = 192.
TEST(ExpandTwoPlanes, aTwoPlaneColourBecomesFourTimesItself) {
    Bytes colours(32);
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i % 4);
    Bytes planar = chunkyToTwoPlanes(colours, 32, 1);
    planar.resize(planar.size() * 2);
    expandTwoPlanes(planar.data(), 8);
    Bytes chunky(32);
    planarToChunky(planar.data(), chunky.data(), 32, 1);
    for (std::size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(chunky[i], colours[i] * 4 * 16) << i;
}

// Groups of 5 become 6, so 10 bytes grow to 12 within the same buffer.
TEST(StretchPixels, theFirstPixelOfEachGroupIsRepeated) {
    Bytes buffer{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE, 0xEE};
    stretchPixels(buffer.data(), 10, 12, 5);
    EXPECT_EQ(buffer, (Bytes{1, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10}));
}

TEST(StretchPixels, aTargetTooSmallForTheGroupsStretchesNothing) {
    // Two groups would need 10 + 2 = 12 bytes and only 11 are allowed, so nothing is stretched,
    // not even the first group.
    Bytes buffer{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE};
    stretchPixels(buffer.data(), 10, 11, 5);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE}));
    stretchPixels(buffer.data(), 10, 11, 0);
    EXPECT_EQ(buffer[10], 0xEE);
}

TEST(StretchLines, twoHundredLinesBecome240RepeatingTheFirstOfEachFive) {
    constexpr int32_t lineBytes = 12;
    // The buffer has room for the 240 output lines from the start, because the 200 source lines
    // are stretched in place.
    Bytes buffer(240 * lineBytes, 0xEE);
    for (int32_t line = 0; line < 200; ++line) {
        for (int32_t b = 0; b < lineBytes; ++b)
            buffer[line * lineBytes + b] = static_cast<uint8_t>(line);
    }
    stretchLines(buffer.data(), lineBytes, 200, 5);
    for (int32_t g = 0; g < 40; ++g) {
        const uint8_t first = static_cast<uint8_t>(5 * g);
        const int32_t out = 6 * g;
        for (int32_t b = 0; b < lineBytes; ++b) {
            ASSERT_EQ(buffer[out * lineBytes + b], first) << "group " << g;
            ASSERT_EQ(buffer[(out + 1) * lineBytes + b], first) << "group " << g;
            for (int32_t l = 1; l < 5; ++l) {
                ASSERT_EQ(buffer[(out + 1 + l) * lineBytes + b], first + l) << "group " << g;
            }
        }
    }
}

// A byte's value divided by 8 picks one of 32 shades. Byte 200 reads shade 25 directly and shade
// (255 - 200) / 8 = 6 when inverted.
TEST(ShadeMapping, theTopFiveBitsChooseTheShadeEitherWayRound) {
    const uint8_t* grey = shadeTables[0];
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    Bytes direct = all;
    shadeToPalette(direct.data(), 256, grey);
    Bytes inverted = all;
    invertedShadeToPalette(inverted.data(), 256, grey);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(direct[b], grey[b / 8]) << b;
        EXPECT_EQ(inverted[b], grey[(255 - b) / 8]) << b;
    }
    EXPECT_EQ(direct[0], grey[0]);
    EXPECT_EQ(direct[255], grey[31]);
    EXPECT_EQ(inverted[255], grey[0]);
    EXPECT_EQ(inverted[0], grey[31]);
    // Only count bytes are mapped.
    Bytes partial{0, 0, 0};
    shadeToPalette(partial.data(), 2, shadeTables[1]);
    EXPECT_EQ(partial, (Bytes{0, 0, 0}));
    // Shade 31 of this table is entry 1, so a mapped byte differs from the 255 it started as. The
    // zeros above map to 0 and could not show that.
    partial = {255, 255, 255};
    shadeToPalette(partial.data(), 2, shadeTables[1]);
    EXPECT_EQ(partial, (Bytes{1, 1, 255}));
}

// The planar buffer of a legacy picture, all ones, as the loader prepares it.
Bytes legacyPlanar() {
    return Bytes(legacyPlanarBytes, 0xFF);
}
Bytes words(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) putInt16(out, v);
    return out;
}
// The word of bitplane `bitplane` in group `group` of a legacy planar buffer.
int wordAt(const Bytes& planar, int group, int bitplane) {
    const std::size_t at = static_cast<std::size_t>(group) * 8 + bitplane * 2;
    return planar[at] << 8 | planar[at + 1];
}
// 320 * 200 pixels in groups of 16 make 4000 groups.
constexpr int lastGroup = 3999;

TEST(DecodePlaneWords, wordsFillTheirBitplaneFromTheLastGroupDown) {
    Bytes planar = legacyPlanar();
    // A negative control word -n is followed by n literal words, a positive one by a single word
    // to repeat. This stream writes two literals and then 0x0F0F three times.
    Bytes stream = words({-2, 0x1234, 0x5678, 3, 0x0F0F});
    // The word count includes the control words, here 5. Stream plane p goes to bitplane 3 - p.
    decodePlaneWords(stream.data(), planar.data(), 5, 0);  // the chunk's first plane: bitplane 3
    EXPECT_EQ(wordAt(planar, lastGroup, 3), 0x1234);
    EXPECT_EQ(wordAt(planar, lastGroup - 1, 3), 0x5678);
    for (int g = lastGroup - 4; g <= lastGroup - 2; ++g)
        EXPECT_EQ(wordAt(planar, g, 3), 0x0F0F) << g;
    EXPECT_EQ(wordAt(planar, lastGroup - 5, 3), 0xFFFF);  // a repeat writes c words, not c + 1
    for (int b = 0; b < 3; ++b) EXPECT_EQ(wordAt(planar, lastGroup, b), 0xFFFF) << b;

    decodePlaneWords(stream.data(), planar.data(), 5, 3);
    EXPECT_EQ(wordAt(planar, lastGroup, 0), 0x1234);
}

TEST(DecodePlaneWords, aWholePlaneReachesTheFirstGroup) {
    Bytes planar = legacyPlanar();
    // 4000 is the largest repeat that fits, one word for each group.
    Bytes stream = words({4000, 0x0000});
    decodePlaneWords(stream.data(), planar.data(), 2, 1);
    for (int g = 0; g <= lastGroup; ++g) ASSERT_EQ(wordAt(planar, g, 2), 0) << g;
    EXPECT_EQ(wordAt(planar, 0, 3), 0xFFFF);
}

struct PlaneCase {
    const char* what;
    Bytes stream;
    int32_t wordCount;
    int writtenWords;  // words of bitplane 3 written from the last group down before the stop
};

// A bad record is dropped whole and not clipped, and nothing after it is read. In the literal that
// runs past the stream, -3 asks for three words where two are left, so just the one word of the
// first record is written.
TEST(DecodePlaneWords, malformedStreamsStopAtTheirFirstBadRecord) {
    const PlaneCase cases[] = {
        {"control 0", words({1, 7, 0, 7, 1, 7}), 6, 1},
        {"a literal past the stream", words({1, 7, -3, 7, 7}), 5, 1},
        {"a repeat without its word", words({2, 7, 5}), 3, 2},
        {"a repeat above the first group", words({4001, 7}), 2, 0},
        {"a literal above the first group", words({3999, 7, -2, 7, 7}), 5, 3999},
        {"no words", words({1, 7}), 0, 0},
        {"a negative word count", words({1, 7}), -4, 0},
    };
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes planar = legacyPlanar();
        Bytes stream = c.stream;
        decodePlaneWords(stream.data(), planar.data(), c.wordCount, 0);
        for (int g = 0; g <= lastGroup; ++g) {
            // Writing goes downwards, so the distance from the last group tells whether a word was
            // reached before the stop. The others keep the 0xFFFF they were prepared with.
            const int expected = lastGroup - g < c.writtenWords ? 7 : 0xFFFF;
            ASSERT_EQ(wordAt(planar, g, 3), expected) << "group " << g;
        }
    }
}

// Valid planes are 0 to 3. Number 4 would mean bitplane -1, a place before the group.
TEST(DecodePlaneWords, aPlaneNumberBeyondFourPlanesWritesNothing) {
    Bytes planar = legacyPlanar();
    Bytes stream = words({1, 7});
    for (int32_t plane : {4, -1, 100}) decodePlaneWords(stream.data(), planar.data(), 2, plane);
    EXPECT_EQ(planar, legacyPlanar());
}

// The legacy picture's road in display mode 0: planes into all ones, a border of 255 around the
// converted lines, and the inverted grey mapping.
class LegacyPictureTest : public PictureStateTest {
  protected:
    Bytes convert(const std::vector<Bytes>& planes) {
        uint8_t* a = workBufferA();
        uint8_t* b = workBufferB();
        // Groups that no record reaches keep their ones, which is what decides the colour of a
        // missing plane.
        std::fill(a, a + pixelCount(), 0xFF);
        for (std::size_t i = 0; i < planes.size(); ++i) {
            decodePlaneWords(planes[i].data(), a, static_cast<int32_t>(planes[i].size() / 2),
                             static_cast<int32_t>(i));
        }
        std::fill(b, b + pixelCount(), 0xFF);
        // 200 lines in a frame of 240 leave 40, so the picture starts 20 lines down.
        planarToChunky(a, b + 20 * displayWidth(), legacyWidth, legacyHeight);
        // The border goes through the mapping too: 255 inverted is shade 0, which is entry 0, the
        // value framed() puts around the picture.
        invertedShadeToPalette(b, pixelCount(), shadeTable(familyGrey));
        return Bytes(b, b + pixelCount());
    }
    static Bytes framed(uint8_t inside) {
        Bytes out(320 * 240, 0);
        std::fill(out.begin() + 20 * 320, out.begin() + 220 * 320, inside);
        return out;
    }
};

TEST_F(LegacyPictureTest, zeroPlanesBecomeBlackBetweenWhiteBorders) {
    const Bytes zero = chunkyToPlanar(Bytes(320 * 200, 0), 320, 200);
    std::vector<Bytes> planes;
    for (int32_t p = 0; p < 4; ++p) planes.push_back(encodePlaneWords(zero, p));
    // Colour 0 inverts to 255 / 8 = shade 31, and the grey table holds entry 255 there.
    EXPECT_EQ(convert(planes), framed(255));
}

TEST_F(LegacyPictureTest, aPictureWithoutPlanesIsColour15) {
    // Four planes of ones give the pixel byte 240, and (255 - 240) / 8 = 1 reads grey shade 1,
    // entry 16.
    EXPECT_EQ(convert({}), framed(16));
}

TEST_F(LegacyPictureTest, aStretchedLegacyPictureFills384By240) {
    ASSERT_EQ(changeDisplayMode(1), 0);
    Bytes colours(320 * 200);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<uint8_t>(i % 320 / 20);
    const Bytes planar = chunkyToPlanar(colours, 320, 200);
    // Fetched after the mode change, since that step gives the work buffers their new size.
    uint8_t* b = workBufferB();
    planarToChunky(planar.data(), b, 320, 200);
    // Pixels come first because stretchLines needs lines already 384 bytes long. A line of 320 is
    // 64 whole groups of 5, so no group spans two lines and the 200 lines can be stretched as one
    // block.
    stretchPixels(b, 320 * 200, displayWidth() * 200, 5);
    stretchLines(b, displayWidth(), 200, 5);
    for (int32_t y = 0; y < 240; ++y) {
        for (int32_t x = 0; x < 384; ++x) {
            // Maps an output column back to its source: columns 6 and 7 both come from column 5,
            // column 8 from 6. The stripes are vertical, so y plays no part.
            const int32_t sourceX = x / 6 * 5 + (x % 6 == 0 ? 0 : x % 6 - 1);
            ASSERT_EQ(b[y * 384 + x], sourceX / 20 * 16) << x << "," << y;
        }
    }
}

}  // namespace
