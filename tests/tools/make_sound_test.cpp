// The sound of a made document, read back by the document reader: the WAV's samples as the
// document stores them (8-bit signed, 16-bit signed big-endian), plain or packed, at one of the
// format's rates (resampled to the nearest one when the WAV has another), with its sync point.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "document/huffman.h"
#include "document/load.h"
#include "document/slots.h"
#include "files/directories.h"
#include "make_fixture.h"
#include "pictures/store.h"
#include "support/reader_state.h"

namespace make_test {
namespace {

// The reader's start-up state, as the plug-in's xKDInit makes it.
class MakeSound : public testing::Test {
  public:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startReaderState()); }
    void TearDown() override { stopReaderState(); }

    // The clip of the document made from `wav` with the sound fields `fields`.
    const SoundClip& made(const Bytes& wav, const std::string& fields = "") {
        writeBytes(dir.file("s.wav"), wav);
        const ToolRun run = runMake(
            dir, "{\"sound\": {\"file\": \"s.wav\"" + (fields.empty() ? "" : ", " + fields) + "}}");
        EXPECT_EQ(run.status, 0) << run.err;
        unloadDocument(0);
        EXPECT_EQ(loadedSlot(dir.file("OUT.KD").c_str()), 0);
        return documentSlot(0)->sound;
    }
    Bytes clipBytes(const SoundClip& clip) const {
        return clip.data == nullptr ? Bytes() : Bytes(clip.data, clip.data + clip.size);
    }

    TemporaryDirectory dir;
};

Bytes littleSamples(const std::vector<int16_t>& samples) {
    Bytes out;
    for (const int16_t s : samples) putLittle(out, static_cast<uint16_t>(s), 2);
    return out;
}
Bytes bigSamples(const std::vector<int16_t>& samples) {
    Bytes out;
    for (const int16_t s : samples) putInt16(out, s);
    return out;
}

std::vector<int16_t> ramp(size_t count, int step) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>(static_cast<int>(i) * step);
    return s;
}

TEST_F(MakeSound, aWavAtAFormatRateKeepsEverySampleAsTheDocumentStoresSamples) {
    struct Exact {
        const char* fault;
        int rate, channels, bits;
        bool packed;
    };
    const Exact cases[] = {
        {"16-bit stereo, plain", 16490, 2, 16, false},
        {"16-bit stereo, packed", 16490, 2, 16, true},
        {"16-bit mono at the highest rate", 49170, 1, 16, false},
        {"8-bit mono, packed", 8195, 1, 8, true},
        {"8-bit stereo, plain", 24585, 2, 8, false},
    };
    for (const Exact& c : cases) {
        SCOPED_TRACE(c.fault);
        Bytes wavData, stored;
        if (c.bits == 16) {
            const std::vector<int16_t> samples = ramp(3000 * c.channels, 37);
            wavData = littleSamples(samples);
            stored = bigSamples(samples);
        } else {
            for (int i = 0; i < 3000 * c.channels; ++i) {
                wavData.push_back(static_cast<uint8_t>(i * 7));
                stored.push_back(static_cast<uint8_t>(i * 7 - 128));  // unsigned to signed
            }
        }
        const SoundClip& clip = made(wavBytes(c.rate, c.channels, c.bits, wavData),
                                     std::string("\"packed\": ") + (c.packed ? "true" : "false"));
        EXPECT_EQ(soundSampleRate(clip), c.rate);
        EXPECT_EQ(soundChannels(clip), c.channels);
        EXPECT_EQ(soundSampleBytes(clip), c.bits / 8);
        EXPECT_EQ(clipBytes(clip), stored);
        EXPECT_FLOAT_EQ(clip.duration, 3000.0f / static_cast<float>(c.rate));
    }
}

// A sine of `hertz` at `rate` samples per second, amplitude half the full scale.
std::vector<int16_t> sine(int rate, double hertz, int count, int fullScale) {
    std::vector<int16_t> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        s[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(0.5 * fullScale * std::sin(2 * std::numbers::pi * hertz * i / rate)));
    }
    return s;
}

TEST_F(MakeSound, aWavAtAnotherRateIsResampledToTheNearestRateOfTheFormat) {
    struct Resampled {
        const char* fault;
        int wavRate, bits;
        std::string fields;
        int rate;
    };
    const Resampled cases[] = {
        {"22050 is nearest to 20770", 22050, 16, "", 20770},
        {"44100 is nearest to 49170", 44100, 16, "", 49170},
        {"11025 is nearest to 9834", 11025, 8, "", 9834},
        {"a rate the manifest names", 22050, 16, "\"rate\": 12292", 12292},
    };
    for (const Resampled& c : cases) {
        SCOPED_TRACE(c.fault);
        const int fullScale = c.bits == 16 ? 32768 : 128;
        const std::vector<int16_t> in = sine(c.wavRate, 440.0, c.wavRate, fullScale);
        Bytes wavData;
        if (c.bits == 16) {
            wavData = littleSamples(in);
        } else {
            for (const int16_t s : in) wavData.push_back(static_cast<uint8_t>(s + 128));
        }
        const SoundClip& clip = made(wavBytes(c.wavRate, 1, c.bits, wavData), c.fields);
        EXPECT_EQ(soundSampleRate(clip), c.rate);
        const int frames = clip.size / (c.bits / 8);
        EXPECT_NEAR(frames, c.rate, 2);
        // The same second of the same tone at the new rate, within a few steps of the sample
        // size, away from the edges where the converter starts and stops.
        const std::vector<int16_t> expected = sine(c.rate, 440.0, frames, fullScale);
        const Bytes bytes = clipBytes(clip);
        double worst = 0;
        for (int i = 200; i < frames - 200; ++i) {
            const double got = c.bits == 16
                                   ? static_cast<int16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1])
                                   : static_cast<int8_t>(bytes[static_cast<size_t>(i)]);
            worst = std::max(worst, std::abs(got - expected[static_cast<size_t>(i)]));
        }
        EXPECT_LT(worst, fullScale * 0.01);
    }
}

TEST_F(MakeSound, theSyncPointIsTheSampleAtTheSyncTimeUnlessAnOffsetIsGiven) {
    const Bytes wav = wavBytes(16490, 2, 16, littleSamples(ramp(2 * 16490, 1)));
    const SoundClip& byTime = made(wav, "\"syncTime\": 0.25");
    EXPECT_FLOAT_EQ(byTime.syncTime, 0.25f);
    EXPECT_EQ(byTime.syncOffset, 4123 * 4);  // 0.25 s is 4122.5 frames, 4 bytes each
    const SoundClip& byOffset = made(wav, "\"syncTime\": 0.5, \"syncOffset\": 100");
    EXPECT_FLOAT_EQ(byOffset.syncTime, 0.5f);
    EXPECT_EQ(byOffset.syncOffset, 100);
    const SoundClip& plain = made(wav);
    EXPECT_EQ(plain.syncOffset, 0);
    EXPECT_FLOAT_EQ(plain.syncTime, 0.0f);
}

}  // namespace
}  // namespace make_test
