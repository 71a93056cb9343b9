#pragma once
// The frame-counter track: a 24 × 11 picture of one bit per pixel showing the number of the
// sheet frame, counted from 1 in three digits ("%03d"), black on white, compressed with 'rle '.
// Every sheet frame has its own sample of one frame duration, also where the video track merges
// equal frames, so the number always moves on with the frame.
#include "movie/platform/services.h"

constexpr int16_t counterWidth = 24;
constexpr int16_t counterHeight = 11;

// Builds the track of the sheet in sheetExport() and returns the status of inserting its media.
qt::OSErr buildCounterTrack(qt::Movie movie);
// Adds one sample per sheet frame to the media, which the caller has open for editing.
void encodeCounterFrames(qt::Media media, const qt::Rect& bounds);
