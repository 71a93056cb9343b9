/*
 * Round-trips the picture and plane encoders through the decoders. A shared set of byte patterns,
 * chosen around the lengths where counts overflow, is encoded in each supported coding, decoded
 * through a picture record and compared byte for byte. Further tests tie coding 2 to the store's
 * own compressor and unpacker, pin a few exact streams and list the input that must be refused.
 */
#include "authoring/picture_encoders.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "authoring/plane_encoder.h"
#include "pictures/bitplanes.h"
#include "pictures/display.h"
#include "pictures/run_length.h"

namespace {

struct Shape {
    std::string name;
    Bytes bytes;
};

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
Bytes noise(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

Bytes run(std::size_t count, uint8_t value) {
    return Bytes(count, value);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) putBytes(out, p);
    return out;
}

// A flat frame with outlines: the content the codings are made for.
Bytes drawing(std::size_t width, std::size_t height) {
    Bytes out(width * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t dx = x > width / 2 ? x - width / 2 : width / 2 - x;
            const std::size_t dy = y > height / 2 ? y - height / 2 : height / 2 - y;
            // A disc around the centre with a radius of a third of the height; comparing squares
            // avoids a root.
            if (dx * dx + dy * dy < height * height / 9) out[y * width + x] = 40;
            // Drawn after the disc, so the lines cut through it.
            if (x % 97 == 3 || y % 61 == 5) out[y * width + x] = 255;
        }
    }
    return out;
}

// Every shape is a whole number of 32-bit units, so every coding takes it.
std::vector<Shape> shapes() {
    // Lengths sit just below, at and above the limits of 8-bit and 16-bit counts. 65536 equal
    // bytes are 32768 words, one more than a signed 16-bit count can hold. 442368 bytes are a
    // whole 768 by 576 frame.
    return {
        {"empty", {}},
        {"one unit", {1, 2, 3, 4}},
        {"flat", run(4096, 0x77)},
        {"noise", noise(4096, 1)},
        {"a byte run of 127", join({run(127, 5), {9}})},
        {"a byte run of 128", join({run(128, 5), {9, 8, 7, 6}})},
        {"a byte run of 129", join({run(129, 5), {9, 8, 7}})},
        {"byte runs of 255, 256 and 257",
         join({run(255, 1), run(256, 2), run(257, 3), {4, 4, 4, 4}})},
        {"a literal of 127", join({noise(127, 2), run(1, 0)})},
        {"a literal of 128", noise(128, 3)},
        {"a literal of 129", join({noise(129, 4), {1, 1, 1}})},
        {"a single byte at the end", join({run(1023, 6), {7}})},
        {"a single byte after runs", join({run(500, 6), run(523, 1), {7}})},
        {"a word run of 32768", join({run(65536, 0), {1, 2, 3, 4}})},
        {"a word run of 32769", join({run(65538, 0), {1, 2}})},
        {"a long flat picture", run(442368, 0x10)},
        {"a drawing", drawing(320, 240)},
        {"pairs of equal bytes", join({{1, 1, 2, 2, 3, 3, 4, 4}, noise(8, 5), {9, 9, 9, 9}})},
    };
}

// Codes 5 and 11 are absent because encodePicture throws for them.
const int32_t everyEncoding[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 13};

TEST(PictureEncoders, everyEncoderDecodesToItsPicture) {
    // Raw pictures are copied up to the frame size: the largest frame takes every shape.
    ASSERT_EQ(setDisplayMode(4), 0);
    for (const Shape& shape : shapes()) {
        for (int32_t encoding : everyEncoding) {
            SCOPED_TRACE(shape.name + ", encoding " + std::to_string(encoding));
            Bytes stream = encodePicture(encoding, shape.bytes);
            PictureRecord record{};
            // The record only points at the stream, which must live until the decoding is done.
            record.data = stream.data();
            record.size = static_cast<uint32_t>(stream.size());
            record.encoding = encoding;
            // One line as wide as the shape is long lets a pattern of any length pass as a
            // picture.
            record.width = static_cast<int32_t>(shape.bytes.size());
            record.height = 1;
            record.depth = 8;
            Bytes target(shape.bytes.size() + 1, 0xEE);  // one byte past the area must stay
            const auto targetBytes = static_cast<uint32_t>(shape.bytes.size());
            EXPECT_EQ(decodePicture(record, target.data(), targetBytes), targetBytes);
            ASSERT_EQ(Bytes(target.begin(), target.end() - 1), shape.bytes);
            EXPECT_EQ(target.back(), 0xEE);
        }
    }
    // No fixture cleans up after a plain TEST, so the buffers from setDisplayMode are given back
    // here.
    releaseFrameBuffers();
}

TEST(PictureEncoders, codedPicturesAreShorterForFlatContent) {
    // Counted codings repeat any value; fill codings only their fill unit, so the disc of the
    // drawing stays literal there.
    const Bytes flat = drawing(768, 576);
    for (int32_t encoding : {1, 2, 6, 7}) {
        EXPECT_LT(encodePicture(encoding, flat).size(), flat.size() / 10) << encoding;
    }
    // The disc has a radius of 576 / 3 = 192, about 115800 of 442368 bytes or 26 percent. As
    // literals these already exceed a tenth, so the bound is half.
    for (int32_t encoding : {3, 4, 8, 9}) {
        EXPECT_LT(encodePicture(encoding, flat).size(), flat.size() / 2) << encoding;
    }
}

// The output has only the length of the input. A positive result is the coded length; otherwise
// the coding must really be no shorter than the picture, as with noise.
TEST(PictureEncoders, theForwardByteCodingIsTheStoresCoding) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        Bytes output(shape.bytes.size());
        const int32_t r = compressPicture(shape.bytes.data(), output.data(),
                                          static_cast<int32_t>(shape.bytes.size()));
        const Bytes coded = encodePicture(2, shape.bytes);
        if (r > 0) {
            EXPECT_EQ(Bytes(output.begin(), output.begin() + r), coded);
        } else {
            EXPECT_GE(coded.size(), shape.bytes.size());
        }
    }
}

TEST(PictureEncoders, storedRunLengthPicturesUnpackToTheirPixels) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        Bytes stream = encodePicture(2, shape.bytes);
        PictureRecord record{};
        record.data = stream.data();
        record.size = static_cast<uint32_t>(stream.size());
        record.encoding = 2;
        Bytes target(shape.bytes.size(), 0xEE);
        // Success is 0 here, whereas decodePicture returns the number of bytes written.
        ASSERT_EQ(unpackStoredPicture(record, target.data(), static_cast<uint32_t>(target.size())),
                  0);
        EXPECT_EQ(target, shape.bytes);
    }
}

TEST(PictureEncoders, alternatingRecordsSplitLongFillRunsWithAOneUnitLiteral) {
    // 32769 fill words: a repeat of 32767, a literal of the fill word, a repeat of 1.
    const Bytes stream = encodeFill(run(2 * 32769, 0), 2, true, true, {0, 0});
    // Counts are stored less one: 0x7FFE means 32767 and the last 0x0000 means 1. 0xFFFF opens the
    // literal of one word between them, and 32767 + 1 + 1 = 32769.
    EXPECT_EQ(stream, (Bytes{0, 0, 0x7F, 0xFE, 0xFF, 0xFF, 0, 0, 0x00, 0x00}));
}

TEST(PictureEncoders, whatACodingCannotHoldIsRefused) {
    // Neither 3 bytes for coding 1 nor 6 bytes for coding 0 make whole units.
    EXPECT_THROW((void)encodePicture(1, {1, 2, 3}), std::invalid_argument);
    EXPECT_THROW((void)encodePicture(0, {1, 2, 3, 4, 5, 6}), std::invalid_argument);
    EXPECT_THROW((void)encodePicture(5, {1, 2}), std::invalid_argument);
    EXPECT_THROW((void)encodePicture(11, {1, 2}), std::invalid_argument);
    // Code 8 can hold at most 32768 units in a row without its fill unit.
    Bytes words;
    // None of these values is 0 in 16 bits, so the fill word does not interrupt them and the
    // literal is one unit too long.
    for (int i = 1; i <= 32769; ++i) putInt16(words, i);
    putInt16(words, 0);
    putInt16(words, 0);
    EXPECT_THROW((void)encodeFill(words, 2, true, true, {0, 0}), std::invalid_argument);
    // The fill must be as long as the unit, two bytes here.
    EXPECT_THROW((void)encodeFill({1, 2}, 2, true, true, {0}), std::invalid_argument);
}

TEST(PlaneEncoder, everyPlaneOfALegacyPictureDecodesBack) {
    Bytes colours(320 * 200);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Flat areas crossed by noisy bands, so both kinds of record occur.
        colours[i] = (i / 320) % 50 < 10 ? static_cast<uint8_t>(random() % 16)
                                         : static_cast<uint8_t>(i / 6400);
    }
    const Bytes planar = chunkyToPlanar(colours, 320, 200);
    // Starts as ones, so a word the decoder failed to write would differ wherever the picture has
    // a zero bit.
    Bytes decoded(legacyPlanarBytes, 0xFF);
    for (int32_t plane = 0; plane < 4; ++plane) {
        Bytes stream = encodePlaneWords(planar, plane);
        // The four planes go into one buffer, each filling its own bitplane and leaving the others
        // alone.
        decodePlaneWords(stream.data(), decoded.data(), static_cast<int32_t>(stream.size() / 2),
                         plane);
    }
    EXPECT_EQ(decoded, planar);
    Bytes chunky(320 * 200);
    planarToChunky(decoded.data(), chunky.data(), 320, 200);
    for (std::size_t i = 0; i < colours.size(); ++i) ASSERT_EQ(chunky[i], colours[i] * 16) << i;
}

// Colour 8 sets just bitplane 3, so stream plane 0 is ones and plane 3 zeros. 0x0FA0 is 4000, the
// whole plane in a single repeat.
TEST(PlaneEncoder, aFlatPlaneIsOneRepeatRecord) {
    const Bytes planar = chunkyToPlanar(Bytes(320 * 200, 0x8), 320, 200);
    EXPECT_EQ(encodePlaneWords(planar, 0), (Bytes{0x0F, 0xA0, 0xFF, 0xFF}));  // bitplane 3
    EXPECT_EQ(encodePlaneWords(planar, 3), (Bytes{0x0F, 0xA0, 0x00, 0x00}));  // bitplane 0
}

TEST(PlaneEncoder, planarLayoutsHoldTheirWordsInterleaved) {
    Bytes colours(16, 0);
    colours[0] = 1;   // bitplane 0, leftmost pixel
    colours[15] = 8;  // bitplane 3, rightmost pixel
    EXPECT_EQ(chunkyToPlanar(colours, 16, 1), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0x01}));
    // Two planes hold colours 0 to 3, so the 8 has to give way to 2, which sets bitplane 1.
    colours[15] = 2;
    EXPECT_EQ(chunkyToTwoPlanes(colours, 16, 1), (Bytes{0x80, 0, 0, 0x01}));
    // Refused in turn: a width of 8, which is no whole group of 16 pixels; colour 4, which needs a
    // third plane; and a planar buffer that is not the size of a legacy picture.
    EXPECT_THROW((void)chunkyToPlanar(Bytes(8, 0), 8, 1), std::invalid_argument);
    EXPECT_THROW((void)chunkyToTwoPlanes(Bytes(16, 4), 16, 1), std::invalid_argument);
    EXPECT_THROW((void)encodePlaneWords(Bytes(100, 0), 0), std::invalid_argument);
}

}  // namespace
