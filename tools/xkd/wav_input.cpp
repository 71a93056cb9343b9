/*
 * Checks WAV files and delivers their samples as 16-bit integers at a wanted rate. readWavFormat()
 * refuses what the rest can't handle and returns the format, from which framesAtRate() works out a
 * length. readWavSamples() opens the file anew and passes it to the sink piece by piece, either as
 * it stands or through libsamplerate, so memory use doesn't grow with the sound's length. 8-bit
 * samples keep their own range, -128 to 127, throughout.
 */
#include "wav_input.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound_file.h"

namespace {

// 0 stands for any subtype not listed, such as floating point, which readWavFormat() refuses.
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

namespace {

void openWav(SoundFile& file, const std::string& path, SF_INFO& info) {
    const std::string failure = file.openForReading(path, info);
    if (!failure.empty()) throw std::runtime_error(failure);
}

struct ConverterRelease {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

// In frames, not samples: a stereo piece is 131072 samples, or 256 KiB.
constexpr sf_count_t framesPerPiece = 65536;

}  // namespace

WavFormat readWavFormat(const std::string& path) {
    SF_INFO info{};
    SoundFile file;
    openWav(file, path, info);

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
    // At 4 bytes a frame (16-bit stereo), 536870911 frames make 2147483644 bytes and pass; one
    // frame more makes 2147483648 and is refused.
    if (info.frames * info.channels * (bits / 8) > INT32_MAX) {
        throw UnsuitableSound("is longer than the 2 GiB of samples a document holds");
    }
    return WavFormat{info.samplerate, info.channels, bits, int64_t(info.frames)};
}

// Rounds up and adds a spare frame: 1000 frames from 44100 to 22050 give 501. At an equal rate
// nothing is converted and the count is exact.
int64_t framesAtRate(const WavFormat& format, int rate) {
    if (format.rate == rate) return format.frames;
    return int64_t(std::ceil(double(format.frames) * rate / format.rate)) + 1;
}

// Expects a file that readWavFormat() has accepted, as the format isn't checked again here. The
// sink gets interleaved samples and their count, not the count of frames; the buffer is reused for
// the next piece, so the sink must be done with it when it returns.
void readWavSamples(const std::string& path, int rate, const SampleSink& sink) {
    SF_INFO info{};
    SoundFile file;
    openWav(file, path, info);
    const auto channels = std::size_t(info.channels);
    const int bits = sampleBits(info.format & SF_FORMAT_SUBMASK);
    std::vector<int16_t> piece(std::size_t(framesPerPiece) * channels);
    const auto readPiece = [&](sf_count_t& left) {
        const sf_count_t wanted = std::min(left, framesPerPiece);
        if (sf_readf_short(file.get(), piece.data(), wanted) != wanted) {
            throw std::runtime_error("the file ends before its last sample");
        }
        left -= wanted;
        const std::size_t count = std::size_t(wanted) * channels;
        if (bits == 8) {
            // Undoes libsndfile's scaling: 32512 becomes 127 and -32768 becomes -128.
            for (std::size_t i = 0; i < count; ++i) piece[i] = int16_t(piece[i] >> eightBitShift);
        }
        return count;
    };

    sf_count_t left = info.frames;
    if (info.samplerate == rate) {
        while (left > 0) {
            const std::size_t count = readPiece(left);
            sink(piece.data(), count);
        }
        return;
    }

    // The converter keeps its state from piece to piece, so the pieces come out as the whole
    // would have.
    int error = 0;
    const std::unique_ptr<SRC_STATE, ConverterRelease> converter(
        src_new(SRC_SINC_BEST_QUALITY, info.channels, &error));
    if (converter == nullptr) throw std::runtime_error(src_strerror(error));
    // The converter works on floats from -1 to 1, so an 8-bit 64 goes in as 0.5 and a 16-bit 16384
    // does too.
    const double scale = bits == 8 ? 128.0 : 32768.0;
    const double highest = scale - 1;
    const double ratio = double(rate) / info.samplerate;
    std::vector<float> in(piece.size());
    // Room for one converted piece and 64 frames more: halving the rate gives 32768 + 64 frames.
    // If output still fills up, the unused input waits for the next pass.
    std::vector<float> out(std::size_t(std::ceil(framesPerPiece * ratio) + 64) * channels);
    std::vector<int16_t> converted(out.size());
    std::size_t inFrames = 0, inStart = 0;
    for (bool ended = false; !ended;) {
        // Reads on only when the converter has used up the last piece, since reading overwrites
        // it.
        if (inFrames == 0 && left > 0) {
            const std::size_t count = readPiece(left);
            std::transform(piece.begin(), piece.begin() + long(count), in.begin(),
                           [&](int16_t s) { return static_cast<float>(s / scale); });
            inFrames = count / channels;
            inStart = 0;
        }
        SRC_DATA data{};
        data.data_in = in.data() + inStart * channels;
        data.input_frames = long(inFrames);
        data.data_out = out.data();
        data.output_frames = long(out.size() / channels);
        data.src_ratio = ratio;
        // readPiece() has already lowered left, so this is set on the very pass that hands over
        // the last piece, and stays set while the converter gives out what it still holds.
        data.end_of_input = left == 0 ? 1 : 0;
        if ((error = src_process(converter.get(), &data)) != 0) {
            throw std::runtime_error(src_strerror(error));
        }
        // inStart and inFrames count frames, hence the factor of channels where data_in is set.
        inStart += std::size_t(data.input_frames_used);
        inFrames -= std::size_t(data.input_frames_used);
        const std::size_t count = std::size_t(data.output_frames_gen) * channels;
        for (std::size_t i = 0; i < count; ++i) {
            // Filtering can overshoot the input's peaks, and even 1.0 scales to 32768, one above
            // the 16-bit range; clamping holds it at 32767, or 127 for 8-bit sound, where a bare
            // cast could not represent it.
            converted[i] =
                static_cast<int16_t>(std::clamp(std::round(out[i] * scale), -scale, highest));
        }
        if (count > 0) sink(converted.data(), count);
        // The converter has given all it holds once the input has ended and it gives no more.
        ended = left == 0 && inFrames == 0 && data.output_frames_gen == 0;
    }
}
