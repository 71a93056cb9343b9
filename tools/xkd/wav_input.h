#pragma once
// WAV sounds for `xkd make`, read with libsndfile: 8- or 16-bit PCM, mono or stereo. Resampling to
// another rate goes through libsamplerate.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct WavSound {
    int rate = 0;      // frames per second
    int channels = 0;  // 1 or 2
    int bits = 0;      // 8 or 16
    // Interleaved samples, signed: -128..127 for 8 bits, -32768..32767 for 16.
    std::vector<int16_t> samples;
    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// A WAV file that xkd cannot take (another format, sample size or channel count), with the reason.
class UnsuitableSound : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The lowest rate a WAV file may have: half the lowest rate of the format, so that no sound is
// resampled to more than about twice its samples.
constexpr int lowestWavRate = 4000;

// The sound in the WAV file at `path`. Throws UnsuitableSound, or std::runtime_error with
// libsndfile's reason when the file cannot be read.
WavSound readWavSound(const std::string& path);

// The sound at `rate` frames per second (the best sinc converter), rounded back to its own sample
// size. The sound itself when it has that rate already.
WavSound resampleSound(const WavSound& sound, int rate);
