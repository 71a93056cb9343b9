#pragma once
// The sound window: the stretch of the document's sound clip that plays while a sheet's frames
// are shown, and the sheet frame at which it begins. The clip's sync point (syncOffset bytes,
// syncTime seconds) plays at the sheet's syncFrame; the window runs from the byte that plays at
// the first frame (or the clip's first byte, if the sound begins later) to the start of the last
// frame. The sheet movie's sound track, the other movie writers and the browser player all play
// exactly these bytes; nothing here needs the movie services.
#include <cstdint>
#include <vector>

#include "document/sheets.h"
#include "document/sound.h"
#include "movie/sheet_export.h"

// Sets windowStart, windowEnd and firstSoundFrame of the export. No window (both none) when the
// clip holds no data, its duration is not positive, or the window would end before it starts.
void computeSoundWindow(SheetExport& record);

// The window's bytes as the sheet movie's sound sample holds them, in place: 8-bit samples made
// unsigned, 16-bit samples (big-endian, signed) as they are.
void toMovieSamples(const SoundClip& clip, uint8_t* bytes, int32_t length);

// The window of a sheet as its own record, for writers other than the sheet movie.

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
