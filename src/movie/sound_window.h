#pragma once
// The sound window of a sheet as its own record, for writers other than the sheet movie: the
// bytes of the clip that play while the sheet's frames are shown and the sheet frame at which
// they begin, as computeSoundWindow places them for the sheet movie's sound track. Also the
// window's samples as signed 16-bit values, channels interleaved.
#include <cstdint>
#include <vector>

#include "document/sheets.h"
#include "document/sound.h"

struct SoundWindow {
    const uint8_t* start = nullptr;  // none without a window
    const uint8_t* end = nullptr;
    int32_t firstSoundFrame = 0;  // the sheet frame at which start plays
};

// The window of the whole sheet, frames 0 to frameCount - 1.
SoundWindow sheetSoundWindow(SheetTimeline& timeline, SoundClip& clip);

// Whether the clip's format word names samples a movie can carry: 1 or 2 channels of 8 or 16
// bits. The sheet movie's converter refuses every other format, and its movie has no sound then.
bool playableSound(const SoundClip& clip);

// The whole sample frames between start and end as 16-bit values, channels interleaved: 16-bit
// samples are read big-endian, 8-bit ones (signed) are scaled by 256, so every value maps back
// to its stored sample exactly.
std::vector<int16_t> soundSamples(const SoundClip& clip, const uint8_t* start, const uint8_t* end);
