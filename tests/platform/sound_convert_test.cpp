// The pass-through sound converter, driven through the steps the sound track takes.
#include <gtest/gtest.h>

#include "movie_fixtures.h"

namespace {

using namespace moviefixtures;

struct FormatCase {
    int bits, channels, rate;
};
// Each combination of 8 or 16 bits with one or two channels, giving frames of 1, 2, 2 and 4 bytes.
const FormatCase formats[] = {{8, 1, 8195}, {8, 2, 16490}, {16, 1, 24585}, {16, 2, 12292}};

TEST(SoundConverter, samplesPassThroughInStepsOfTheBufferSizes) {
    for (const FormatCase& f : formats) {
        SCOPED_TRACE(std::to_string(f.bits) + " bits, " + std::to_string(f.channels) + " channels");
        const ByteVector source = soundBytes(1001, f.channels, f.bits);
        // The target size must not change the result. 0x5000 bytes exceed the largest source, 1001
        // * 4 = 4004 bytes. At 100 bytes a 4-byte frame fits 25 times, and 1001 = 40 * 25 + 1
        // leaves a single frame over. One byte is less than a frame in three of the formats.
        for (uint32_t target : {0x5000u, 100u, 1u}) {
            Handle destination = newHandle(0);
            uint32_t frames = 0;
            CompressionInfo packet{};
            EXPECT_EQ(convertThroughConverter(source, f.channels, f.bits, f.rate, target,
                                              destination, &frames, &packet),
                      noErr);
            EXPECT_EQ(frames, 1001u);
            // The string is built with an explicit length, so zero bytes among the samples are
            // compared too and do not end it early.
            EXPECT_EQ(std::string(*destination, std::size_t(getHandleSize(destination))),
                      std::string(source.begin(), source.end()));
            // A packet is one sample of one channel, while a frame spans the channels: 16-bit
            // stereo has 2 bytes per packet and 4 per frame.
            EXPECT_EQ(packet.samplesPerPacket, 1);
            EXPECT_EQ(packet.bytesPerPacket, f.bits / 8);
            EXPECT_EQ(packet.bytesPerFrame, f.bits / 8 * f.channels);
            EXPECT_EQ(packet.bytesPerSample, f.bits / 8);
            disposeHandle(destination);
        }
    }
}

TEST(SoundConverter, anEmptyWindowIsBegunAndEndedWithoutFrames) {
    Handle destination = newHandle(0);
    // Starts non-zero so that the 0 expected below has to be written by the conversion.
    uint32_t frames = 9;
    CompressionInfo packet{};
    EXPECT_EQ(convertThroughConverter({}, 2, 8, 16490, 0x5000, destination, &frames, &packet),
              noErr);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(getHandleSize(destination), 0);
    disposeHandle(destination);
}

// Gives each test a converter opened with the same format on both sides, 16-bit stereo with 4-byte
// frames. TearDown closes it, so a test must not close it itself.
class OpenConverter : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(soundConverterOpen(&format, &format, &converter), noErr); }
    void TearDown() override { EXPECT_EQ(soundConverterClose(converter), noErr); }
    // The sample rate is fixed point with its whole part in the upper 16 bits, hence the shift.
    SoundComponentData format{0, noneSoundFormat, 2, 16, 22050u << 16, 0, nullptr, 0};
    SoundConverter converter = nullptr;
};

TEST_F(OpenConverter, itsInfoItemsAreThoseOfUncompressedSamples) {
    int16_t dialog = 5;
    EXPECT_EQ(soundConverterGetInfo(converter, siOptionsDialog, &dialog), noErr);
    EXPECT_EQ(dialog, 0) << "no options dialog";
    const int16_t zero = 0, one = 1;
    // Setting the dialog option accepts null or zero and refuses one, which matches the 0 reported
    // above.
    EXPECT_EQ(soundConverterSetInfo(converter, siOptionsDialog, nullptr), noErr);
    EXPECT_EQ(soundConverterSetInfo(converter, siOptionsDialog, const_cast<int16_t*>(&zero)),
              noErr);
    EXPECT_EQ(soundConverterSetInfo(converter, siOptionsDialog, const_cast<int16_t*>(&one)),
              paramErr);
    int16_t channels = 2;
    EXPECT_EQ(soundConverterSetInfo(converter, siCompressionChannels, &channels), noErr);
    channels = 1;
    EXPECT_EQ(soundConverterSetInfo(converter, siCompressionChannels, &channels), paramErr)
        << "a pass-through keeps the channels";
    Handle parameters = nullptr;
    EXPECT_EQ(soundConverterGetInfo(converter, siDecompressionParams, &parameters),
              siUnknownInfoType);
    EXPECT_EQ(parameters, nullptr);
    // Both structures start zeroed because memcmp below compares every byte, including any the
    // calls leave unwritten.
    CompressionInfo fromConverter{}, fromFormat{};
    EXPECT_EQ(soundConverterGetInfo(converter, siCompressionFactor, &fromConverter), noErr);
    EXPECT_EQ(getCompressionInfo(variableCompression, noneSoundFormat, 2, 16, &fromFormat), noErr);
    EXPECT_EQ(std::memcmp(&fromConverter, &fromFormat, sizeof fromFormat), 0);
    // Two channels of 2 bytes each.
    EXPECT_EQ(fromFormat.bytesPerFrame, 4);
}

TEST_F(OpenConverter, noStepTakesMoreFramesThanTheBufferSizesAllowFor) {
    uint32_t frames = 0, inputBytes = 0, outputBytes = 0;
    ASSERT_EQ(soundConverterGetBufferSizes(converter, 100, &frames, &inputBytes, &outputBytes),
              noErr);
    // 100 bytes divided by 4-byte frames gives 25. Input and output sizes agree because samples
    // pass through unchanged.
    EXPECT_EQ(frames, 25u);
    EXPECT_EQ(inputBytes, 100u);
    EXPECT_EQ(outputBytes, 100u);
    // The input holds 50 frames, so asking for 26 is refused for exceeding the step limit and not
    // for lack of input. The output holds exactly 25.
    ByteVector in(200), out(100);
    // Non-zero starts reveal that the refused step of 26 frames, once conversion has begun, resets
    // both counts to 0.
    uint32_t o = 7, b = 7;
    EXPECT_EQ(soundConverterConvertBuffer(converter, in.data(), 1, out.data(), &o, &b), paramErr)
        << "before the conversion began";
    ASSERT_EQ(soundConverterBeginConversion(converter), noErr);
    EXPECT_EQ(soundConverterConvertBuffer(converter, in.data(), 26, out.data(), &o, &b), paramErr);
    EXPECT_EQ(o, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(soundConverterConvertBuffer(converter, in.data(), 25, out.data(), &o, &b), noErr);
    EXPECT_EQ(o, 25u);
    EXPECT_EQ(b, 100u);
    // Each step delivers all its frames at once, so ending has nothing left to write and reports
    // zero for both counts.
    EXPECT_EQ(soundConverterEndConversion(converter, out.data(), &o, &b), noErr);
    EXPECT_EQ(o, 0u);
    EXPECT_EQ(b, 0u);
}

TEST(SoundConverter, onlyEqualUncompressedFormatsOpen) {
    const SoundComponentData good{0, noneSoundFormat, 1, 8, 11025u << 16, 0, nullptr, 0};
    // Each copy departs from the good format in one field, so a refusal can be traced to that
    // field.
    SoundComponentData rate = good, channels = good, bits = good, twos = good, wide = good;
    rate.sampleRate = 22050u << 16;
    channels.numChannels = 2;
    bits.sampleSize = 16;
    twos.format = 0x74776F73;
    wide.sampleSize = 24;
    struct Case {
        const char* name;
        SoundComponentData input, output;
    };
    // The first three cases differ between input and output. The last two are equal on both sides
    // and still refused, so equality alone is not enough to open a converter.
    const Case cases[] = {
        {"another rate", good, rate},        {"another channel count", good, channels},
        {"another sample size", good, bits}, {"a format other than NONE", twos, twos},
        {"24-bit samples", wide, wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-null so that a failed open is seen to clear it, leaving nothing to close.
        SoundConverter converter = reinterpret_cast<SoundConverter>(1);
        EXPECT_EQ(soundConverterOpen(&c.input, &c.output, &converter), badFormat);
        EXPECT_EQ(converter, nullptr);
    }
    CompressionInfo info{};
    EXPECT_EQ(getCompressionInfo(variableCompression, 0x696D6134, 1, 16, &info), badFormat)
        << "'ima4' is compressed";
}

}  // namespace
