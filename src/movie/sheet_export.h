#pragma once
// The export record: what the sheet movie writer hands its tracks, and the frame duration they
// all use. Movie time is in units of 1/600 second.
#include <cstdint>

#include "document/slots.h"
#include "movie/platform/services.h"

// The one export record of the plug-in: rewritten by each export, read by the track builders,
// and left filled afterwards.
struct SheetExport {
    DocumentSlot* slot;          // always document slot 0
    SheetTimeline* timeline;     // the slot's sheet being exported
    SoundClip* clip;             // the slot's sound; may hold no data
    const uint8_t* windowStart;  // first byte of the sound window; none without a window
    const uint8_t* windowEnd;    // one past its last byte; none without a window
    int32_t firstFrame;          // first sheet frame exported: always 0
    int32_t lastFrame;           // last sheet frame exported: frameCount - 1
    int32_t firstSoundFrame;     // sheet frame at which the sound window starts to play
};

SheetExport& sheetExport();

// The highest sheet rate a movie can carry: above it a frame would last 0 units.
constexpr int32_t maxSheetRate = 600;

// The duration of one sheet frame in movie units.
inline int32_t frameDurationFor(int32_t rate) {
    return qt::movieTimeScale / rate;
}
