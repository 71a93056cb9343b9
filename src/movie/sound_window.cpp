#include "movie/sound_window.h"

#include "movie/sheet_movie.h"
#include "movie/sound_track.h"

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
