#pragma once
// The video track's pictures compressed on worker threads. Every sample of the track is a whole
// intra picture whose bytes depend on that picture alone, so pictures can be compressed in any
// order and on any thread and still give the bytes that one thread gives. The calling thread
// composes the runs' frames one after another, as composition needs (it works through the shared
// work buffers and must see the frames in order), into a bounded set of frame buffers; worker
// threads, each with a picture compressor of its own, compress them; the pictures come back to
// the calling thread in run order. Time the calling thread would spend waiting goes into
// preparing composed frames in the compressor's form, so that with one worker the composition,
// the conversion and the samples all happen beside the compressor. The threads are started and
// joined within the call, so the host still sees one call on its own thread.
//
// Pictures are handed back in run order, but a picture that is slow to compress holds back only
// the hand-back: the frames after it go on being composed and compressed, and their pictures wait
// their turn, up to a few runs per worker.
//
// Memory grows with the workers: each holds a compressor, which keeps about 18 MB once it has
// compressed a picture (its encoder zero-fills room for the largest packet once), and room for
// that packet; each frame in flight a frame buffer and its prepared frame; each picture waiting
// its turn its compressed bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "document/sheets.h"
#include "movie/picture_cache.h"
#include "movie/platform/services.h"
#include "movie/video_runs.h"

using PictureSink = std::function<void(std::size_t run, const CompressedPicture& picture)>;

// Composes and compresses the first frame of every run on `threads` worker threads (at quality,
// at the display size) and hands each picture to sink, in run order, on the calling thread. A
// run that the cache reserves is neither composed nor compressed: its picture comes from the
// cache. False, having composed nothing, handed over nothing and called the cache for nothing,
// when the threads, their encoders or the frame buffers cannot be had. Afterwards frameBuffer
// holds the last run's frame, as when every frame is composed there.
[[nodiscard]] bool compressRunsInParallel(const SheetTimeline& timeline,
                                          const std::vector<VideoRun>& runs, PictureCache& cache,
                                          int threads, qt::CodecQ quality, const PictureSink& sink);
