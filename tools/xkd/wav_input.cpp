/*
 * Reads a WAV file into interleaved signed 16-bit integers and converts such a sound to another
 * frame rate. Reading checks the header's format, sample size, channels, rate and length before it
 * allocates anything, so a refused file costs no sample memory. 8-bit sounds keep their own small
 * range inside the 16-bit elements, and the bits field tells resampling which full scale to use.
 * The two functions share no state, and resampling leaves its input unchanged.
 */
#include "wav_input.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

struct FileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Zero stands for every encoding that is not plain integer PCM, such as float or ADPCM; the caller
// turns it into a refusal.
int sampleBits(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        default:
            return 0;
    }
}

// libsndfile scales every sample to the 16-bit range: an 8-bit sample v arrives as v × 256.
constexpr int eightBitShift = 8;

}  // namespace

WavSound readWavSound(const std::string& path) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, FileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    // With no handle to ask, libsndfile gives the reason for the last failed open when passed
    // null.
    if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));

    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
        throw UnsuitableSound("is not a WAV file");
    }
    const int bits = sampleBits(info.format & SF_FORMAT_SUBMASK);
    if (bits == 0) throw UnsuitableSound("does not hold PCM samples; xkd takes 8- or 16-bit PCM");
    if (bits != 8 && bits != 16) {
        throw UnsuitableSound("has " + std::to_string(bits) +
                              "-bit samples; xkd takes 8- or 16-bit samples");
    }
    if (info.channels != 1 && info.channels != 2) {
        throw UnsuitableSound("has " + std::to_string(info.channels) +
                              " channels; xkd takes mono or stereo");
    }

    // Resampling a sound of a few samples per second up to the format's rates would take the
    // time and memory of hours of sound for seconds of it; such a rate is a fault of the file.
    if (info.samplerate < lowestWavRate) {
        throw UnsuitableSound("has " + std::to_string(info.samplerate) +
                              " samples per second; xkd takes " + std::to_string(lowestWavRate) +
                              " or more (a document's rates are 8195 to 49170)");
    }
    // Channels and bytes per sample are each 1 or 2 by now. 16-bit stereo takes 4 bytes a frame,
    // so 536870911 frames pass and one more is refused.
    if (info.frames * info.channels * (bits / 8) > INT32_MAX) {
        throw UnsuitableSound("is longer than the 2 GiB of samples a document holds");
    }

    WavSound sound;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.bits = bits;
    sound.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    // This call counts frames, not single samples, so the buffer needs frames times channels
    // elements.
    const sf_count_t read = sf_readf_short(file.get(), sound.samples.data(), info.frames);
    if (read != info.frames) throw std::runtime_error("the file ends before its last sample");
    if (bits == 8) {
        // Undoes libsndfile's scaling: 32512 becomes 127 and -32768 becomes -128.
        for (int16_t& s : sound.samples) s = static_cast<int16_t>(s >> eightBitShift);
    }
    return sound;
}

WavSound resampleSound(const WavSound& sound, int rate) {
    // An empty sound only takes the new rate, which also keeps a default WavSound, whose rate is
    // 0, away from the division below.
    if (sound.rate == rate || sound.samples.empty()) {
        WavSound same = sound;
        same.rate = rate;
        return same;
    }
    const double scale = sound.bits == 8 ? 128.0 : 32768.0;
    std::vector<float> in(sound.samples.size());
    std::transform(sound.samples.begin(), sound.samples.end(), in.begin(),
                   [&](int16_t s) { return static_cast<float>(s / scale); });

    const double ratio = static_cast<double>(rate) / sound.rate;
    const auto frames = static_cast<long>(sound.frames());
    // Room for the rounded-up length and one spare frame: 1000 frames from 44100 to 22050 give
    // 501.
    const long outFrames = static_cast<long>(std::ceil(frames * ratio)) + 1;
    std::vector<float> out(static_cast<std::size_t>(outFrames) * sound.channels);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = frames;
    data.data_out = out.data();
    data.output_frames = outFrames;
    data.src_ratio = ratio;
    const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, sound.channels);
    if (error != 0) throw std::runtime_error(src_strerror(error));

    WavSound result;
    result.rate = rate;
    result.channels = sound.channels;
    result.bits = sound.bits;
    // The converter may produce fewer frames than there was room for; only those it reports are
    // kept.
    result.samples.resize(static_cast<std::size_t>(data.output_frames_gen) * sound.channels);
    const double highest = scale - 1;
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        // Sinc filtering can overshoot full scale, and 1.0 itself has no positive sample: at 8
        // bits it scales to 128 and is held at 127. Without the clamp a loud 16-bit peak would not
        // fit int16_t.
        const double v = std::clamp(std::round(out[i] * scale), -scale, highest);
        result.samples[i] = static_cast<int16_t>(v);
    }
    return result;
}
