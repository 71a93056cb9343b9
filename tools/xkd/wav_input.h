#pragma once
// WAV sounds for `xkd make`, read with libsndfile: 8- or 16-bit PCM, mono or stereo. Resampling to
// another rate goes through libsamplerate. A WAV may be hours long: its samples are read and
// converted a piece at a time, never held whole in any form but the one the document stores.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// What a WAV file holds, from its header.
struct WavFormat {
    int rate = 0;      // frames per second
    int channels = 0;  // 1 or 2
    int bits = 0;      // 8 or 16
    int64_t frames = 0;
};

// A WAV file that xkd cannot take (another format, sample size or channel count), with the reason.
class UnsuitableSound : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The lowest rate a WAV file may have: half the lowest rate of the format, so that no sound is
// resampled to more than about twice its samples.
constexpr int lowestWavRate = 4000;

// The format of the WAV file at `path`. Throws UnsuitableSound, or std::runtime_error with
// libsndfile's reason when the file cannot be read.
WavFormat readWavFormat(const std::string& path);

// The frames the sound has at `rate` frames per second: its own, or what resampling gives at
// most.
int64_t framesAtRate(const WavFormat& format, int rate);

// Receives the samples a piece at a time: interleaved, signed, of the WAV's own size
// (-128..127 for 8 bits, -32768..32767 for 16).
using SampleSink = std::function<void(const int16_t* samples, std::size_t count)>;

// Reads the WAV file's samples at `rate` frames per second and hands them to `sink` a piece at a
// time, so that no more than a piece of the file and of its conversion is held: at its own rate
// sample for sample, at another through libsamplerate's best sinc converter, rounded back to the
// WAV's sample size. Throws std::runtime_error when the file ends early or cannot be converted.
void readWavSamples(const std::string& path, int rate, const SampleSink& sink);
