#include "movie/video_runs.h"

namespace {

constexpr int32_t emptyCell = -1;
static_assert(composedLayerCount == maxSheetLayers, "a layer list holds one timeline row");

// The layers first .. end - 1 of the timeline's range, held within the row.
struct LayerRange {
    int32_t first;
    int32_t end;
};
LayerRange layerRange(const SheetTimeline& timeline) {
    return {timeline.firstLayer < 0 ? 0 : timeline.firstLayer,
            timeline.layerCount > composedLayerCount ? composedLayerCount : timeline.layerCount};
}

// Frames are equal when their cells agree over the layer range; an empty range makes every
// frame equal to the one before it.
bool sameCells(const SheetTimeline& timeline, int32_t f, int32_t g) {
    const LayerRange range = layerRange(timeline);
    for (int32_t layer = range.first; layer < range.end; ++layer) {
        if (timeline.cells[f][layer] != timeline.cells[g][layer]) return false;
    }
    return true;
}

}  // namespace

std::vector<VideoRun> planVideoRuns(const SheetTimeline& timeline) {
    std::vector<VideoRun> runs;
    for (int32_t f = 0; f < timeline.frameCount; ++f) {
        if (f != 0 && sameCells(timeline, f, f - 1)) {
            ++runs.back().length;
        } else {
            runs.push_back({f, 1});
        }
    }
    return runs;
}

void fillLayerList(const SheetTimeline& timeline, int32_t f, LayerList& layers) {
    for (int32_t& layer : layers) layer = 0;
    const LayerRange range = layerRange(timeline);
    for (int32_t layer = range.first; layer < range.end; ++layer) {
        const int32_t cell = timeline.cells[f][layer];
        layers[layer] = cell == emptyCell ? 0 : cell;
    }
}
