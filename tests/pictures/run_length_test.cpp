/*
 * Checks the picture codings byte by byte. The first tests pass small inputs through compress and
 * compare the coded bytes, or the refusal, with a table. The decoder tests lay a PictureRecord
 * over a stream with recordOf and compare the whole target afterwards, so a stray write shows as
 * well as a wrong value. The last ones cover unpackStoredPicture and pictureCoversFrame. In coding
 * 2, a signed control c above 0 repeats the next byte c + 1 times, one below 0 copies -c literal
 * bytes, and 0 ends the decoding.
 */
#include "pictures/run_length.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "authoring/bytes.h"
#include "picture_state.h"

namespace {

Bytes repeated(std::size_t count, uint8_t value) {
    return Bytes(count, value);
}
// Joins the parts in order. The tables use it where some of the bytes come from repeated or
// alternating and so cannot stand in one braced list.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) putBytes(out, p);
    return out;
}
// Bytes in which no byte equals its neighbour.
Bytes alternating(std::size_t count) {
    // Even places hold 0xF0 and odd ones 0x10 to 0x16, so neighbours differ whatever i % 7 gives:
    // the first four bytes are F0 11 F0 13. No run can form, which makes this the input for long
    // literals and for refusals.
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(i % 2 ? 0x10 + i % 7 : 0xF0);
    return out;
}

// The coder's result: the coded bytes, or nothing when it fails.
std::optional<Bytes> compress(const Bytes& input) {
    // One byte more than a success may use, so a coding of exactly n bytes still fits and is
    // caught by the check below.
    Bytes output(input.size());
    const int32_t r =
        compressPicture(input.data(), output.data(), static_cast<int32_t>(input.size()));
    if (r <= 0) return std::nullopt;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that has a result.
    EXPECT_LE(r, static_cast<int32_t>(input.size()) - 1);
    output.resize(r);
    return output;
}

// The 320 * 240 = 76800 equal bytes are cut into 604 records of 127 (control 126), which cover
// 76708, and one record for the 92 left (control 91). That makes 605 records of two bytes, 1210 in
// total.
TEST(CompressPicture, aFlatFrameOfMode0CodesAs605RunRecords) {
    const auto coded = compress(repeated(320 * 240, 0x3C));
    ASSERT_TRUE(coded);
    ASSERT_EQ(coded->size(), 1210u);
    for (std::size_t i = 0; i < 604; ++i) {
        ASSERT_EQ((*coded)[2 * i], 126) << i;
        ASSERT_EQ((*coded)[2 * i + 1], 0x3C) << i;
    }
    EXPECT_EQ((*coded)[1208], 91);
    EXPECT_EQ((*coded)[1209], 0x3C);
}

// One input and its exact coding. An empty `coded` means that the coder has to refuse the input.
struct CompressCase {
    const char* what;
    Bytes input;
    std::optional<Bytes> coded;
};

TEST(CompressPicture, recordsAreCutAtTheirLimitsAndCodingsNotShorterFail) {
    const Bytes lit128 = alternating(128);
    // A run record can hold 128 bytes, yet a longer run is cut after 127: 129 becomes 127 + 2,
    // which leaves a run and not a lone byte, and 200 becomes 127 + 73. A literal is cut at 127,
    // so 128 bytes give control 0x81 (-127) and then 0xFF (-1) with the last byte. Success needs
    // fewer bytes than the input: A A A takes 2 of 3, but A A B would take 4, a run record and a
    // literal of one.
    const CompressCase cases[] = {
        {"a run of 129", repeated(129, 7), Bytes{126, 7, 1, 7}},
        {"a run of 128", repeated(128, 7), Bytes{127, 7}},
        {"a run of 2 before a run", concat({{0xA, 0xA}, repeated(10, 0xB)}), Bytes{1, 0xA, 9, 0xB}},
        {"a literal of 128", concat({lit128, repeated(200, 0x55)}),
         concat({{0x81},
                 Bytes(lit128.begin(), lit128.begin() + 127),
                 {0xFF, lit128[127]},
                 {126, 0x55, 72, 0x55}})},
        {"A A B is not shorter", {0xA, 0xA, 0xB}, std::nullopt},
        {"A A A", {0xA, 0xA, 0xA}, Bytes{2, 0xA}},
        {"no equal neighbours", alternating(500), std::nullopt},
        {"a coding of exactly n bytes", {1, 1, 2, 2, 3}, std::nullopt},
        {"a coding of n - 1 bytes", {1, 1, 1, 2, 2, 2, 3}, Bytes{2, 1, 2, 2, 0xFF, 3}},
        {"a single byte after a run", {4, 4, 4, 4, 4, 4, 9}, Bytes{5, 4, 0xFF, 9}},
        {"a literal up to the byte that starts a run",
         {1, 2, 3, 3, 3, 3, 3, 3},
         Bytes{0xFE, 1, 2, 5, 3}},
        {"one byte", {1}, std::nullopt},
    };
    for (const CompressCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Two empty optionals compare equal, so a refusal passes just where the table holds
        // nullopt.
        EXPECT_EQ(compress(c.input), c.coded);
    }
}

TEST(CompressPicture, theCoderNeverWritesTheNthOutputByte) {
    // The output holds n - 1 bytes here: a coder that wrote its failing record would overrun it.
    for (const Bytes& input : {alternating(300), Bytes{1, 1, 2, 2, 3}, Bytes{1, 2}}) {
        // Index n - 1 lies outside this vector, where a memory checker reports a write. For {1, 2}
        // a literal record would take three bytes and there is room for one, so the coder has to
        // test the room before it writes and not afterwards.
        std::vector<uint8_t> output(input.size() - 1);
        EXPECT_LE(compressPicture(input.data(), output.data(), static_cast<int32_t>(input.size())),
                  0);
    }
}

// A record over a stream with a picture area of `area` bytes.
PictureRecord recordOf(int32_t encoding, Bytes& stream, int32_t area) {
    // The record borrows the stream: `data` points into it, so the stream must outlive the record
    // and must not be resized meanwhile.
    PictureRecord r{};
    r.data = stream.data();
    r.size = static_cast<uint32_t>(stream.size());
    r.encoding = encoding;
    // The picture's bytes are width * height * depth / 8, so one row at depth 8 makes the area
    // equal the argument: 6 gives 6 * 1 * 8 / 8 = 6.
    r.width = area;
    r.height = 1;
    r.depth = 8;
    return r;
}

// The length of `expected` also sets the length of the target, so a trailing E adds a byte that
// the decoder must leave alone. The area matters to the codings that write backward, since they
// start at its end; many forward cases leave it 0.
struct DecodeCase {
    const char* what;
    int32_t encoding;
    Bytes stream;
    int32_t area;    // picture area in bytes (pos)
    Bytes expected;  // the whole target afterwards (its bytes start as 0xEE)
};

// Marks a target byte as untouched. No stream in the decode tables contains 0xEE, so an E found
// afterwards was not put there by a record.
constexpr uint8_t E = 0xEE;

void runDecodeCases(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream = c.stream;  // exactly its size, so an over-read is caught
        PictureRecord r = recordOf(c.encoding, stream, c.area);
        // Comparing the full target also finds bytes written in the wrong place. The returned size
        // is dropped here because it follows the picture's dimensions, which separate tests check.
        Bytes target(c.expected.size(), E);
        (void)decodePicture(r, target.data(), static_cast<uint32_t>(target.size()));
        EXPECT_EQ(target, c.expected);
    }
}

// Code 8 has a fill word, then counts. With area 12, count 0001 puts two fills at places 8 to 11,
// FFFE takes the literals AA BB and CC DD below them, and 0000 adds one more fill, which leaves
// places 0 and 1 untouched. Code 0 moves whole units of four bytes, last place first, so a stream
// of 6 bytes yields one unit and its last two bytes are dropped.
TEST(DecodePicture, everyCodingWritesItsUnitsInItsDirection) {
    // Codes 2 and 7 share byte records; 1 and 6 use words with a 16-bit count, high byte first.
    // Codes 4 and 9 begin with a fill byte and 3 with a fill word, which their repeats write
    // without naming it again; there control 0 is a valid repeat of one, so 00 01 after 5A gives
    // three 5A. Codes 6, 7 and 9 run backward but keep the byte order inside a word. For code 7
    // with area 5, 02 41 fills places 4 to 2, then 42 goes to place 1 and 43 to place 0.
    runDecodeCases({
        {"code 4", 4, {0x5A, 0x00, 0x01, 0xFE, 0x42, 0x43}, 6, {0x5A, 0x5A, 0x5A, 0x42, 0x43, E}},
        {"code 9", 9, {0x5A, 0x00, 0x01, 0xFE, 0x42, 0x43}, 6, {E, 0x43, 0x42, 0x5A, 0x5A, 0x5A}},
        {"code 9 ends at the area", 9, {0x5A, 0x01}, 4, {E, E, 0x5A, 0x5A, E, E}},
        {"code 7", 7, {0x02, 0x41, 0xFE, 0x42, 0x43}, 5, {0x43, 0x42, 0x41, 0x41, 0x41}},
        {"code 8",
         8,
         {0x11, 0x22, 0x00, 0x01, 0xFF, 0xFE, 0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x00},
         12,
         {E, E, 0x11, 0x22, 0xCC, 0xDD, 0xAA, 0xBB, 0x11, 0x22, 0x11, 0x22}},
        {"code 8 starting with a literal",
         8,
         {0x11, 0x22, 0xFF, 0xFF, 0xAA, 0xBB, 0x00, 0x01},
         6,
         {0x11, 0x22, 0x11, 0x22, 0xAA, 0xBB}},
        {"code 0", 0, {0, 1, 2, 3, 4, 5, 6, 7}, 8, {4, 5, 6, 7, 0, 1, 2, 3}},
        {"code 0 drops a partial unit", 0, {0, 1, 2, 3, 4, 5}, 8, {E, E, E, E, 0, 1, 2, 3}},
        {"code 2", 2, {0x02, 0x41, 0xFE, 0x42, 0x43}, 0, {0x41, 0x41, 0x41, 0x42, 0x43, E}},
        {"code 1",
         1,
         {0x00, 0x01, 0xAB, 0xCD, 0xFF, 0xFE, 0x11, 0x22, 0x33, 0x44},
         0,
         {0xAB, 0xCD, 0xAB, 0xCD, 0x11, 0x22, 0x33, 0x44, E}},
        {"code 3",
         3,
         {0x11, 0x22, 0x00, 0x01, 0xFF, 0xFF, 0xAA, 0xBB},
         0,
         {0x11, 0x22, 0x11, 0x22, 0xAA, 0xBB, E}},
        {"code 6",
         6,
         {0x00, 0x01, 0xAB, 0xCD, 0xFF, 0xFE, 0x11, 0x22, 0x33, 0x44},
         8,
         {0x33, 0x44, 0x11, 0x22, 0xAB, 0xCD, 0xAB, 0xCD, E}},
        {"word codings ignore an odd last byte",
         1,
         {0x00, 0x01, 0xAB, 0xCD, 0x7F},
         0,
         {0xAB, 0xCD, 0xAB, 0xCD, E}},
        {"code 13 copies the stream", 13, {1, 2, 3}, 0, {1, 2, 3, E}},
        {"code 5 decodes nothing", 5, {0x01, 0x41}, 2, {E, E}},
        {"code 10 decodes nothing", 10, {0x01, 0x41}, 2, {E, E}},
        {"code 12 decodes nothing", 12, {0x01, 0x41}, 2, {E, E}},
        {"code -1 decodes nothing", -1, {0x01, 0x41}, 2, {E, E}},
    });
}

TEST(DecodePicture, longRecordsWriteTheirFullCounts) {
    Bytes words(2 * 32768 + 2, E);
    // The loop stops before the last two bytes, which stay 0xEE and show a repeat that runs one
    // word too far.
    for (std::size_t i = 0; i + 1 < words.size() - 2; i += 2) {
        words[i] = 0x12;
        words[i + 1] = 0x34;
    }
    // These are the extreme controls: 0x7F gives 128 bytes and 0x7FFF gives 32768 words. 0x80 is
    // -128, whose negation does not fit a signed byte, so the literal count has to be formed in a
    // wider type.
    runDecodeCases({
        {"a byte repeat of 128", 2, {0x7F, 9}, 0, concat({repeated(128, 9), {E}})},
        {"a byte literal of 128", 2, concat({{0x80}, repeated(128, 3)}), 0,
         concat({repeated(128, 3), {E}})},
        {"a word repeat of 32768", 1, {0x7F, 0xFF, 0x12, 0x34}, 0, words},
    });
}

TEST(DecodePicture, theDecodedSizeIsTheAreaForEveryCode) {
    for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 99}) {
        SCOPED_TRACE(code);
        Bytes stream{0x01, 0x41};
        PictureRecord r = recordOf(code, stream, 0);
        // 32 * 4 pixels of 4 bits take 64 bytes. That size is expected even from codes such as 5
        // and 10, which write nothing, so it cannot stand for the number of bytes decoded.
        r.width = 32;
        r.height = 4;
        r.depth = 4;
        Bytes target(256, 0);
        EXPECT_EQ(decodePicture(r, target.data(), 256), 64u);
    }
}

TEST(DecodePicture, anAreaOutsideTheTargetTakesNoBytesAndASizeWithinTheTarget) {
    Bytes stream{0x02, 0x41};
    PictureRecord r = recordOf(7, stream, 0);
    r.width = 10;
    r.height = 10;
    r.depth = 8;
    Bytes target(50, E);
    // The area of 100 bytes puts the backward start outside the 50-byte target, so nothing is
    // written and the returned size is cut to 50.
    EXPECT_EQ(decodePicture(r, target.data(), 50), 50u);
    EXPECT_EQ(target, Bytes(50, E));
    // This time the width is 0, so the area is 0 as well, and the repeat of three has no room
    // below its start.
    r = recordOf(7, stream, 0);
    r.depth = -8;
    EXPECT_EQ(decodePicture(r, target.data(), 50), 0u);
    EXPECT_EQ(target, Bytes(50, E));
}

TEST(DecodePicture, rawPixelsAreCopiedUpToTheFrameSize) {
    ASSERT_EQ(setDisplayMode(0), 0);
    // Stream and target both exceed the frame by ten bytes, so what ends the copy is the frame's
    // pixel count and neither of their lengths.
    Bytes stream(pixelCount() + 10, 3);
    PictureRecord r = recordOf(13, stream, 0);
    r.width = 320;
    r.height = 240;
    Bytes target(pixelCount() + 10, E);
    (void)decodePicture(r, target.data(), static_cast<uint32_t>(target.size()));
    EXPECT_EQ(Bytes(target.begin(), target.begin() + pixelCount()), Bytes(pixelCount(), 3));
    EXPECT_EQ(Bytes(target.begin() + pixelCount(), target.end()), Bytes(10, E));
    // No fixture cleans up after this test, so it releases the buffers itself.
    releaseFrameBuffers();
}

// Each malformed stream stops at its first bad record; what was written before stays, and
// nothing is read or written outside the stream and the target.
TEST(DecodePicture, malformedStreamsStopAtTheirFirstBadRecord) {
    // A record that does not fit is dropped whole, not clipped: 01 41 7F 42 into four bytes writes
    // two 41 and leaves the other two places. Equal repeats in a row are judged one at a time:
    // three of 128 into 300 bytes write 256 and leave 44, so a decoder that joins them must still
    // stop at the last record that fits. Raw code 13 differs, as its copy is cut at the end of the
    // target.
    runDecodeCases({
        {"code 2 control 0", 2, {0x01, 0x41, 0x00, 0x42, 0x01, 0x43}, 0, {0x41, 0x41, E, E}},
        {"code 1 control 0", 1, {0x00, 0x00, 0x12, 0x34}, 0, {E, E}},
        {"code 7 control 0", 7, {0x00, 0x41}, 2, {E, E}},
        {"code 6 control 0", 6, {0x00, 0x00, 0x12, 0x34}, 2, {E, E}},
        {"code 2 repeat without its value", 2, {0xFF, 0x41, 0x05}, 0, {0x41, E, E}},
        {"code 2 literal past the stream", 2, {0x01, 0x41, 0xFC, 1, 2}, 0, {0x41, 0x41, E, E, E}},
        {"code 1 literal past the stream", 1, {0xFF, 0xFD, 1, 2, 3, 4, 5}, 0, {E, E, E, E}},
        {"code 2 repeat past the target", 2, {0x01, 0x41, 0x7F, 0x42}, 0, {0x41, 0x41, E, E}},
        {"code 2 literal past the target", 2, {0xFD, 1, 2, 3}, 0, {E, E}},
        {"code 4 repeat past the target", 4, {0x41, 0x01, 0x05}, 0, {0x41, 0x41, E}},
        {"code 7 repeat below the target", 7, {0x01, 0x41, 0x03, 0x42}, 3, {E, 0x41, 0x41}},
        {"code 9 literal below the target", 9, {0x00, 0xFD, 1, 2, 3}, 2, {E, E}},
        {"code 8 repeat below the target", 8, {0, 1, 0x00, 0x05}, 4, {E, E, E, E}},
        {"code 0 area past the target", 0, {0, 1, 2, 3}, 8, {E, E, E, E}},
        {"code 4 without its fill unit", 4, {}, 0, {E}},
        {"code 3 shorter than its fill unit", 3, {0x11}, 0, {E, E}},
        {"code 8 with only its fill unit", 8, {0x11, 0x22}, 4, {E, E, E, E}},
        {"code 0 shorter than a unit", 0, {1, 2, 3}, 4, {E, E, E, E}},
        {"code 8 negative repeat count",
         8,
         {0x11, 0x22, 0xFF, 0xFF, 0xAA, 0xBB, 0xFF, 0xFF, 0xCC, 0xDD},
         6,
         {E, E, E, E, 0xAA, 0xBB}},
        {"code 8 literal count not negative",
         8,
         {0x11, 0x22, 0x00, 0x00, 0x00, 0x00},
         6,
         {E, E, E, E, 0x11, 0x22}},
        {"code 8 literal count of 0",
         8,
         {0x11, 0x22, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
         6,
         {E, E, 0x11, 0x22, 0x11, 0x22}},
        {"code 8 literal past the stream",
         8,
         {0x11, 0x22, 0x00, 0x00, 0xFF, 0xFD, 1, 2},
         8,
         {E, E, E, E, E, E, 0x11, 0x22}},
        {"code 2 repeats in a row past the target",
         2,
         {0x7F, 0x41, 0x7F, 0x41, 0x7F, 0x41},
         0,
         concat({repeated(256, 0x41), repeated(44, E)})},
        {"code 7 repeats in a row below the target",
         7,
         {0x7F, 0x41, 0x7F, 0x41, 0x7F, 0x41},
         300,
         concat({repeated(44, E), repeated(256, 0x41)})},
        {"code 1 repeats in a row past the target",
         1,
         {0x00, 0x01, 0x12, 0x34, 0x00, 0x01, 0x12, 0x34},
         0,
         {0x12, 0x34, 0x12, 0x34, E, E, E}},
        {"code 4 fill repeats in a row past the target",
         4,
         {0x41, 0x7F, 0x7F, 0x7F},
         0,
         concat({repeated(256, 0x41), repeated(44, E)})},
        {"code 9 fill repeats in a row below the target",
         9,
         {0x41, 0x7F, 0x7F, 0x7F},
         300,
         concat({repeated(44, E), repeated(256, 0x41)})},
        {"code 2 repeats of another value stay apart",
         2,
         {0x01, 0x41, 0x01, 0x42, 0x00},
         0,
         {0x41, 0x41, 0x42, 0x42, E}},
        {"code 13 shorter than the picture", 13, {1, 2}, 0, {1, 2, E, E}},
        {"code 13 longer than the target", 13, {1, 2, 3, 4}, 0, {1, 2}},
    });
}

TEST(DecodePicture, aRecordWithoutDataDecodesNothing) {
    PictureRecord r{};
    // A size without a pointer: the size alone must not lead to a read.
    r.size = 100;
    r.encoding = 2;
    r.width = 4;
    r.height = 1;
    r.depth = 8;
    Bytes target(4, E);
    (void)decodePicture(r, target.data(), 4);
    EXPECT_EQ(target, Bytes(4, E));
}

TEST(UnpackStoredPicture, runLengthAndRawPicturesAreUnpackedAndOthersRefused) {
    Bytes coded{0x02, 0x41, 0xFE, 0x42, 0x43};
    PictureRecord r = recordOf(2, coded, 0);
    Bytes target(6, E);
    EXPECT_EQ(unpackStoredPicture(r, target.data(), 6), 0);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(target, (Bytes{0x41, 0x41, 0x41, 0x42, 0x43, E}));

    Bytes raw{9, 8, 7};
    r = recordOf(13, raw, 0);
    target.assign(6, E);
    EXPECT_EQ(unpackStoredPicture(r, target.data(), 6), 0);
    EXPECT_EQ(target, (Bytes{9, 8, 7, E, E, E}));
    EXPECT_EQ(unpackStoredPicture(r, raw.data(), 3), 0);  // data already is the target
    EXPECT_EQ(raw, (Bytes{9, 8, 7}));

    // Apart from 5, decodePicture can unpack these codings, yet here they are refused before the
    // first write, so the target keeps its E bytes.
    for (int32_t code : {0, 1, 4, 7, 8, 9, 5}) {
        r = recordOf(code, coded, 0);
        target.assign(6, E);
        EXPECT_EQ(unpackStoredPicture(r, target.data(), 6), -1) << code;
        EXPECT_EQ(target, Bytes(6, E)) << code;
    }
}

TEST(UnpackStoredPicture, aStoredPictureStaysWithinTheTarget) {
    // The first record asks for 128 bytes where 100 fit. Decoding ends there instead of skipping
    // to the literal, or 1 and 2 would appear at the start. The result is still 0: that a picture
    // is cut short is not reported as an error.
    Bytes coded{0x7F, 0x41, 0xFE, 1, 2};
    PictureRecord r = recordOf(2, coded, 0);
    Bytes target(100, E);
    EXPECT_EQ(unpackStoredPicture(r, target.data(), 100), 0);
    EXPECT_EQ(target, Bytes(100, E));  // the first record alone would overrun it
    Bytes raw(10, 1);
    r = recordOf(13, raw, 0);
    target.assign(4, E);
    EXPECT_EQ(unpackStoredPicture(r, target.data(), 4), 0);
    EXPECT_EQ(target, Bytes(4, 1));
}

class PictureCoverage : public PictureStateTest {};

// Composition shows what the buffer held wherever a picture's unpacking leaves bytes unwritten,
// so only a picture that writes all of the frame's pixels may stand for itself.
TEST_F(PictureCoverage, onlyAPictureThatUnpacksOverEveryPixelCoversTheFrame) {
    const std::size_t pixels = std::size_t(pixelCount());
    // A flat frame codes far below its own size, so compress has a value to dereference. The
    // stream ends with the record {91, 7} for the last 92 pixels; `cut` loses it, and
    // `zeroControl` puts a control of 0 in its place, which ends the decoding before the record
    // behind it.
    Bytes flat = *compress(repeated(pixels, 7));
    Bytes cut(flat.begin(), flat.end() - 2);        // the last run record missing
    Bytes beyond = concat({flat, Bytes{0x7F, 1}});  // more than the picture, within the frame
    Bytes raw = repeated(pixels, 3);
    Bytes shortRaw = repeated(pixels - 1, 3);
    Bytes zeroControl = concat({Bytes(flat.begin(), flat.end() - 2), Bytes{0x00, 7, 0x01, 7}});
    struct Case {
        const char* what;
        int32_t encoding;
        Bytes* stream;
        bool covers;
    };
    // The cases point at the streams above instead of copying them, so those must stay alive until
    // the loop ends.
    const Case cases[] = {
        {"run-length records over every pixel", 2, &flat, true},
        {"a stream that ends a record early", 2, &cut, false},
        {"records beyond the picture, within the buffer", 2, &beyond, true},
        {"a control of 0 before the last pixels", 2, &zeroControl, false},
        {"raw pixels of the whole frame", 13, &raw, true},
        {"raw pixels one short", 13, &shortRaw, false},
        {"an encoding composition cannot unpack", 4, &raw, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record's width is 0 here, so the answer has to come from the bytes that unpacking
        // would write and not from the stated dimensions.
        EXPECT_EQ(pictureCoversFrame(recordOf(c.encoding, *c.stream, 0)), c.covers);
    }
    PictureRecord absent = recordOf(13, raw, 0);
    // The size still claims a whole frame, so the missing pointer is what decides.
    absent.data = nullptr;
    EXPECT_FALSE(pictureCoversFrame(absent)) << "a record without data";
}

}  // namespace
