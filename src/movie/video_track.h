#pragma once
// The video track: every sheet frame composed from its layers and compressed whole with 'SVQ1'
// at quality 0x300, one sample per run of equal frames. Two frames are equal when their cells
// agree over the sheet's layer range (firstLayer .. layerCount - 1); the sample of a run lasts
// the run's length × the frame duration, so the track lasts frameCount × frameDuration units.
//
// The work is three separate steps per run, in order: compose the run's first frame, compress
// it, add it as a sample. The frames are composed in order into frame buffers of their own and
// compressed on XKD_THREADS worker threads (movie/parallel_compression.h), each with its own
// encoder, and the samples are added in run order. A sheet of one run, or workers that cannot be
// had, has each frame composed straight into the offscreen world's pixels and compressed on the
// calling thread. Either way frameBuffer holds the last run's frame afterwards, and the movie's
// bytes are the same.
#include <cstdint>
#include <vector>

#include "document/sheets.h"
#include "movie/platform/services.h"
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

// Builds the track of the sheet in sheetExport() and returns the status of inserting its media.
qt::OSErr buildVideoTrack(qt::Movie movie);
// Adds every video sample to the media, which the caller has open for editing. A world, data
// buffer or description that cannot be had leaves the track without samples.
void encodeVideoFrames(qt::Media media, const qt::Rect& bounds);

// Called after each sample is added with the frames its samples cover so far and the sheet's
// frame count; none by default.
using VideoProgress = void (*)(int32_t framesDone, int32_t frameCount, void* context);
void setVideoProgress(VideoProgress progress, void* context);
// Hands the figures to the progress function set, for every writer of a sheet's pictures.
void reportVideoProgress(int32_t framesDone, int32_t frameCount);
