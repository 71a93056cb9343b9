#pragma once
// The sound track: the stretch of the document's sound clip that plays while the exported frames
// are shown. The clip's sync point (syncOffset bytes, syncTime seconds) plays at the sheet's
// syncFrame; from these and the sheet's rate follow the sound window, the bytes of the clip that
// belong to the frames, and the sheet frame at which they begin. The window goes through the
// sound converter into uncompressed samples of the clip's own channels, sample size and rate,
// one media sample of N frames, placed in the track at the time of its first frame. The window
// is converted and written into the movie file a converter step at a time, so an export holds
// the sound once, as the document's clip, however much of it the window takes.
#include <cstdint>

#include "movie/platform/services.h"
#include "movie/sheet_export.h"
#include "movie/sound_window.h"

// Builds the track, or nothing when the export has no sound window. A window that gives no
// sample (no frames, or a conversion that failed) leaves the track empty.
void buildSoundTrack(qt::Movie movie);
