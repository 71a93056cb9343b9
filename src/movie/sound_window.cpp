#include "movie/sound_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/sound.h"

namespace {

// 8-bit samples are signed in the document and unsigned in the movie.
constexpr uint8_t signedToUnsigned = 0x80;

// A frame number from a sync time read as a float: held within 32 bits, and the lowest for a
// time that is not a number, so that the sound then starts with the first frame.
int32_t clampedFrame(double frame) {
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    if (std::isnan(frame)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::clamp(std::trunc(frame), lowest, highest));
}

}  // namespace

void computeSoundWindow(SheetExport& record) {
    record.windowStart = nullptr;
    record.windowEnd = nullptr;
    record.firstSoundFrame = record.firstFrame;
    const SoundClip& clip = *record.clip;
    const SheetTimeline& timeline = *record.timeline;
    if (clip.data == nullptr || clip.size <= 0) return;
    // Without a positive duration there are no bytes per second to place the window with.
    if (!(clip.duration > 0)) return;

    const double size = clip.size;
    const double rate = timeline.rate;
    const double bytesPerSecond = size / clip.duration;
    // The bytes between the first frame and the sync point.
    const double k = std::trunc(
        bytesPerSecond * (static_cast<double>(timeline.syncFrame - record.firstFrame) / rate) +
        0.5);

    double start = clip.syncOffset - k;
    // The window starts on a whole sample frame: k counts bytes, and a 16-bit or stereo window
    // that began inside a frame would play every sample with its bytes shifted by one.
    const int32_t frameBytes = soundSampleBytes(clip) * soundChannels(clip);
    if (frameBytes > 1 && start > 0) start -= std::fmod(start, frameBytes);
    int32_t firstSoundFrame = record.firstFrame;
    if (start < 0) {
        // The sound begins after the first frame: at the frame where its first byte plays.
        start = 0;
        firstSoundFrame = clampedFrame(timeline.syncFrame - rate * clip.syncTime);
        // A sync time that does not fit the sync offset would place that frame before the
        // first one; the sound then starts with the movie.
        if (firstSoundFrame < record.firstFrame) firstSoundFrame = record.firstFrame;
    }
    // Up to the start of the last frame: lastFrame - firstSoundFrame frames, not one more.
    const double frames = static_cast<double>(record.lastFrame) - firstSoundFrame;
    double end = start + std::trunc(frames * bytesPerSecond / rate + 0.5);
    if (end > size) end = size;
    // Nothing to play while the frames are shown (the sound begins after the last one, or the
    // sync offset lies beyond the data): no window is read.
    if (end < start) return;

    record.windowStart = clip.data + static_cast<int64_t>(start);
    record.windowEnd = clip.data + static_cast<int64_t>(end);
    record.firstSoundFrame = firstSoundFrame;
}

void toMovieSamples(const SoundClip& clip, uint8_t* bytes, int32_t length) {
    if (soundSampleBytes(clip) != 1) return;
    // 128, not 127: stored samples are signed and the movie's are unsigned, so -128 must become
    // 0x00 and 127 must become 0xFF.
    for (int32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(bytes[i] + signedToUnsigned);
}

SoundWindow sheetSoundWindow(SheetTimeline& timeline, SoundClip& clip) {
    SheetExport record{};
    record.timeline = &timeline;
    record.clip = &clip;
    record.firstFrame = 0;
    record.lastFrame = timeline.frameCount - 1;
    computeSoundWindow(record);
    return {record.windowStart, record.windowEnd, record.firstSoundFrame};
}

bool playableSound(const SoundClip& clip) {
    const int channels = soundChannels(clip), bytes = soundSampleBytes(clip);
    return (channels == 1 || channels == 2) && (bytes == 1 || bytes == 2);
}

std::vector<int16_t> soundSamples(const SoundClip& clip, const uint8_t* start, const uint8_t* end) {
    std::vector<int16_t> samples;
    if (start == nullptr || end <= start || !playableSound(clip)) return samples;
    const int bytes = soundSampleBytes(clip);
    const size_t frameBytes = static_cast<size_t>(bytes * soundChannels(clip));
    const size_t count = static_cast<size_t>(end - start) / frameBytes * soundChannels(clip);
    samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* at = start + i * static_cast<size_t>(bytes);
        const uint16_t value = bytes == 2 ? static_cast<uint16_t>(at[0] << 8 | at[1])
                                          : static_cast<uint16_t>(at[0] << 8);
        samples[i] = static_cast<int16_t>(value);
    }
    return samples;
}
