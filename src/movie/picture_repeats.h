#pragma once
// The repeats of a sheet's video runs, planned from the timeline before any frame is composed.
// Every picture of the video track is composed from its layer list alone and compressed on its
// own, so a run whose layer list equals an earlier run's, adjacent or not, has that run's
// compressed picture: only the first run of each distinct frame needs composing and compressing,
// and only pictures that come back need keeping, until the last run that shows them.
//
// That holds while no frame can show what the work buffer held before it: once a layer's picture
// does not cover the frame (a stream that stops early, a picture kept in an encoding composition
// cannot unpack), the frame depends on the frames composed before it, and the plan has no
// repeats at all, so that every run is composed in order as before.
#include <cstdint>
#include <vector>

#include "document/sheets.h"
#include "movie/video_runs.h"

struct RepeatPlan {
    // For each run, the first run with its layer list: the run itself for a frame not seen before.
    std::vector<int32_t> firstRun;
    // For each run, the next run with its layer list, or -1 when its picture does not come back.
    std::vector<int32_t> nextRun;

    bool repeats(std::size_t run) const { return firstRun[run] != int32_t(run); }
    bool comesBack(std::size_t run) const { return nextRun[run] >= 0; }
    // The runs of a frame not seen before: the pictures compressed when every repeat is kept.
    std::size_t distinctCount() const;
};

RepeatPlan planRepeats(const SheetTimeline& timeline, const std::vector<VideoRun>& runs);
// The plan in which every run is a frame of its own.
RepeatPlan planWithoutRepeats(const std::vector<VideoRun>& runs);
