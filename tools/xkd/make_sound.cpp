/*
 * Turns a decoded WAV sound into the SoundSpec the writer takes. makeSound settles the sample
 * rate, resamples, converts the samples to stored bytes, and then places the sync point. The sync
 * point comes last because its limits are the duration and byte size of the resampled sound, not
 * those of the WAV file.
 */
#include "make_sound.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// 8-bit samples are stored signed; 16-bit ones signed and big-endian.
Bytes storedSamples(const WavSound& sound) {
    Bytes bytes;
    bytes.reserve(sound.samples.size() * (sound.bits / 8));
    for (const int16_t s : sound.samples) {
        if (sound.bits == 8) {
            putInt8(bytes, s);
        } else {
            putInt16(bytes, s);
        }
    }
    return bytes;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

}  // namespace

SoundSpec makeSound(const ManifestSound& entry, const WavSound& wav) {
    // The result of exactSoundRate is dereferenced unchecked: readSound has already refused a rate
    // for which it returns null.
    const SoundRate rate = entry.rate ? *exactSoundRate(*entry.rate) : nearestSoundRate(wav.rate);
    const WavSound sound = resampleSound(wav, rate.samplesPerSecond);
    if (sound.samples.empty()) throw ManifestError("sound.file", "the WAV file holds no samples");

    SoundSpec spec;
    spec.samples = storedSamples(sound);
    if (spec.samples.size() > INT32_MAX) {
        throw ManifestError("sound.file",
                            "the sound at " + std::to_string(rate.samplesPerSecond) +
                                " samples per second is longer than a document holds");
    }
    spec.packed = entry.packed;
    spec.channels = sound.channels;
    spec.sampleBytes = sound.bits / 8;
    spec.rateCode = rate.rateCode;

    const double duration = static_cast<double>(sound.frames()) / rate.samplesPerSecond;
    if (entry.syncTime > duration) {
        throw ManifestError(
            "sound.syncTime",
            seconds(entry.syncTime) + " lies beyond the end of the sound at " + seconds(duration));
    }
    const int64_t frameBytes = static_cast<int64_t>(spec.channels) * spec.sampleBytes;
    const auto size = static_cast<int64_t>(spec.samples.size());
    spec.syncTime = static_cast<float>(entry.syncTime);
    // An offset given in the manifest takes precedence over one computed from the time. The
    // computed one is rounded to a whole frame before it is multiplied, so it falls between
    // frames: 0.25 s at 10000 samples per second in 16-bit stereo is frame 2500, byte 10000.
    spec.syncOffset = entry.syncOffset.value_or(
        std::llround(entry.syncTime * rate.samplesPerSecond) * frameBytes);
    // An offset equal to the size passes, so the sync point may lie at the very end.
    if (spec.syncOffset > size) {
        throw ManifestError("sound.syncOffset", std::to_string(spec.syncOffset) +
                                                    " lies beyond the sound's " +
                                                    std::to_string(size) + " bytes");
    }
    return spec;
}
