#pragma once
// The runs of a sheet and the layer list of a frame: what the video track and every other
// reader of a sheet's frames (the frames tool, the browser player) compose each frame from.
// Two frames are equal when their cells agree over the sheet's layer range (firstLayer ..
// layerCount - 1); a run of equal frames is composed once.
#include <cstdint>
#include <vector>

#include "document/sheets.h"
#include "pictures/compose.h"

// A run of equal frames: the first frame and how many frames the sample stands for.
struct VideoRun {
    int32_t firstFrame;
    int32_t length;
};

// The runs of the timeline, in frame order; none for a sheet of 0 frames.
std::vector<VideoRun> planVideoRuns(const SheetTimeline& timeline);
// The layer list of frame f: the cells of the layer range, an empty cell (-1) as 0, every layer
// outside the range 0.
void fillLayerList(const SheetTimeline& timeline, int32_t f, LayerList& layers);
