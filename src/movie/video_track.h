#pragma once
// The video track: every sheet frame composed from its layers and compressed whole with 'SVQ1'
// at quality 0x300, one sample per run of equal frames. Two frames are equal when their cells
// agree over the sheet's layer range (firstLayer .. layerCount - 1); the sample of a run lasts
// the run's length × the frame duration, so the track lasts frameCount × frameDuration units.
//
// The work is three separate steps per run, in order: compose the run's first frame, compress
// it, add it as a sample. A run whose frame repeats an earlier run's, adjacent or not, skips the
// first two and adds that run's picture again, kept for it as the repeat plan foresees
// (movie/picture_repeats.h, movie/picture_cache.h): each distinct frame is compressed once. The
// frames are composed in order into frame buffers of their own and compressed on XKD_THREADS worker
// threads (movie/parallel_compression.h), each with its own encoder, and the samples are added in
// run order. A sheet of one run, or workers that cannot be had, has each frame composed straight
// into the offscreen world's pixels and compressed on the calling thread. Either way frameBuffer
// holds the last run's frame afterwards, and the movie's bytes are the same.
#include <cstdint>

#include "movie/platform/services.h"
#include "movie/video_runs.h"

// Builds the track of the sheet in sheetExport() and returns the status of inserting its media.
qt::OSErr buildVideoTrack(qt::Movie movie);
// Adds every video sample to the media, which the caller has open for editing. A world, data
// buffer or description that cannot be had leaves the track without samples.
void encodeVideoFrames(qt::Media media, const qt::Rect& bounds);

// Whether a run whose frame repeats an earlier run's takes that run's compressed picture (the
// default) or is composed and compressed again: the movie's bytes are the same either way.
void reuseRepeatedPictures(bool reuse);

// Called after each sample is added with the frames its samples cover so far and the sheet's
// frame count; none by default.
using VideoProgress = void (*)(int32_t framesDone, int32_t frameCount, void* context);
void setVideoProgress(VideoProgress progress, void* context);
// Hands the figures to the progress function set, for every writer of a sheet's pictures.
void reportVideoProgress(int32_t framesDone, int32_t frameCount);
