/*
 * Turns a WAV file into the samples and sync point of a document's sound. The sample rate is
 * settled first; the size after conversion is then worked out from the WAV's format alone, so that
 * a sound too long or too large for memory is refused before its samples are read. The samples
 * arrive in pieces through a callback that appends them to the spec. The sync point is checked
 * last, against the bytes that really arrived and not the estimate.
 */
#include "make_sound.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "memory_setting.h"

namespace {

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

// While the document is made its samples are held as the sound, as its chunk and within its
// volume (the packed form and its deltas beside them when packed); the rest of the process is
// the allowance.
constexpr std::size_t copiesHeld = 3;
constexpr std::size_t copiesHeldPacked = 4;
constexpr std::size_t processAllowance = std::size_t{24} << 20;

}  // namespace

SoundSpec makeSound(const ManifestSound& entry, const WavFormat& wav) {
    // A rate from the manifest is looked up again and dereferenced without a test, which relies on
    // readSound having refused a rate that exactSoundRate does not know.
    const SoundRate rate = entry.rate ? *exactSoundRate(*entry.rate) : nearestSoundRate(wav.rate);
    // One sample of each channel: 16-bit stereo gives 2 × (16 / 8) = 4 bytes.
    const auto frameBytes = static_cast<std::size_t>(wav.channels * (wav.bits / 8));
    const auto most =
        static_cast<std::size_t>(framesAtRate(wav, rate.samplesPerSecond)) * frameBytes;
    if (most > INT32_MAX) {
        throw ManifestError("sound.file",
                            "the sound at " + std::to_string(rate.samplesPerSecond) +
                                " samples per second is longer than a document holds");
    }
    // With 10 MiB of samples this comes to 3 × 10 + 24 = 54 MiB, or 64 MiB when packed.
    const std::size_t needed =
        most * (entry.packed ? copiesHeldPacked : copiesHeld) + processAllowance;
    if (needed > memoryBudget()) {
        throw ManifestError("sound.file",
                            entry.file + " needs about " + memoryAmountText(needed) +
                                " of memory to go into the document (" + memoryAmountText(most) +
                                " of samples), more than it may take (" + memoryBudgetText() + ")");
    }

    SoundSpec spec;
    // Reserving the whole estimate at once keeps the buffer from growing by reallocation, which
    // would hold an old and a new copy together, beyond what the budget counted.
    spec.samples.reserve(most);
    const bool eightBits = wav.bits == 8;
    try {
        // 8-bit samples are stored signed; 16-bit ones signed and big-endian.
        readWavSamples(entry.file, rate.samplesPerSecond,
                       [&](const int16_t* samples, std::size_t count) {
                           for (std::size_t i = 0; i < count; ++i) {
                               if (eightBits) {
                                   putInt8(spec.samples, samples[i]);
                               } else {
                                   putInt16(spec.samples, samples[i]);
                               }
                           }
                       });
    } catch (const std::runtime_error& unreadable) {
        throw ManifestError("sound.file",
                            entry.file + " cannot be read as a WAV file: " + unreadable.what());
    }
    // Without this test an empty sound with its sync point at 0 would pass both checks below.
    if (spec.samples.empty()) throw ManifestError("sound.file", "the WAV file holds no samples");
    spec.packed = entry.packed;
    spec.channels = wav.channels;
    spec.sampleBytes = wav.bits / 8;
    spec.rateCode = rate.rateCode;

    const auto frames = static_cast<double>(spec.samples.size() / frameBytes);
    const double duration = frames / rate.samplesPerSecond;
    // The very end is still allowed: 30,000 frames at 10,000 per second last 3 s, and a sync time
    // of 3 passes.
    if (entry.syncTime > duration) {
        throw ManifestError(
            "sound.syncTime",
            seconds(entry.syncTime) + " lies beyond the end of the sound at " + seconds(duration));
    }
    const auto bytesPerFrame = static_cast<int64_t>(frameBytes);
    const auto size = static_cast<int64_t>(spec.samples.size());
    spec.syncTime = static_cast<float>(entry.syncTime);
    // An offset given in the manifest wins over the sync time. A derived one is rounded to a whole
    // frame before it is turned into bytes, so it falls on a frame's first byte: 0.5 s at 10,000
    // per second with 4-byte frames is 5,000 × 4 = 20,000.
    spec.syncOffset = entry.syncOffset.value_or(
        std::llround(entry.syncTime * rate.samplesPerSecond) * bytesPerFrame);
    if (spec.syncOffset > size) {
        throw ManifestError("sound.syncOffset", std::to_string(spec.syncOffset) +
                                                    " lies beyond the sound's " +
                                                    std::to_string(size) + " bytes");
    }
    return spec;
}
