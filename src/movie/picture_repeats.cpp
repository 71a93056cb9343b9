/*
 * Reduces each run to the layer list of its first frame and matches equal lists through an ordered
 * map, linking every run to the first and the next run with the same list. Matching starts only
 * once every nonempty picture shown is found to cover the frame; otherwise the plan without
 * repeats is returned as it stands.
 */
#include "movie/picture_repeats.h"

#include <algorithm>
#include <array>
#include <map>

#include "pictures/compose.h"
#include "pictures/run_length.h"
#include "pictures/store.h"

namespace {

using LayerKey = std::array<int32_t, composedLayerCount>;

LayerKey layersOf(const SheetTimeline& timeline, const VideoRun& run) {
    LayerList layers;
    fillLayerList(timeline, run.firstFrame, layers);
    LayerKey key;
    // Copied into a std::array because the map in planRepeats orders its keys by comparing them
    // element by element.
    std::copy(std::begin(layers), std::end(layers), key.begin());
    return key;
}

// Whether every picture the frames show covers the frame. Each store index is looked at once.
bool everyPictureCoversFrame(const std::vector<LayerKey>& frames) {
    std::map<int32_t, bool> covers;
    for (const LayerKey& layers : frames) {
        for (const int32_t index : layers) {
            const PictureRecord* record = pictureRecord(index);
            // An empty layer is passed over by composition.
            if (record == nullptr || record->size == 0) continue;
            const auto [at, added] = covers.try_emplace(index, false);
            if (added) at->second = pictureCoversFrame(*record);
            if (!at->second) return false;
        }
    }
    return true;
}

}  // namespace

std::size_t RepeatPlan::distinctCount() const {
    std::size_t count = 0;
    for (std::size_t run = 0; run < firstRun.size(); ++run) count += !repeats(run);
    return count;
}

RepeatPlan planWithoutRepeats(const std::vector<VideoRun>& runs) {
    RepeatPlan plan;
    plan.firstRun.resize(runs.size());
    for (std::size_t run = 0; run < runs.size(); ++run) plan.firstRun[run] = int32_t(run);
    plan.nextRun.assign(runs.size(), -1);
    return plan;
}

RepeatPlan planRepeats(const SheetTimeline& timeline, const std::vector<VideoRun>& runs) {
    RepeatPlan plan = planWithoutRepeats(runs);
    std::vector<LayerKey> frames;
    frames.reserve(runs.size());
    for (const VideoRun& run : runs) frames.push_back(layersOf(timeline, run));
    if (!everyPictureCoversFrame(frames)) return plan;

    // Each distinct layer list's first run and its latest one so far.
    std::map<LayerKey, std::pair<int32_t, int32_t>> seen;
    // Runs with lists A, B, A, A give firstRun 0, 1, 0, 0 and nextRun 2, -1, 3, -1. Run 2 finds
    // A's entry (0, 0), links run 0 to itself and leaves (0, 2), so run 3 is linked from run 2,
    // not from run 0.
    for (int32_t i = 0; i < int32_t(runs.size()); ++i) {
        const auto [at, isNew] = seen.try_emplace(frames[std::size_t(i)], i, i);
        if (isNew) continue;
        auto& [firstRun, lastRun] = at->second;
        plan.firstRun[std::size_t(i)] = firstRun;
        plan.nextRun[std::size_t(lastRun)] = i;
        lastRun = i;
    }
    return plan;
}
