/*
 * Exports hand-built sheets as movies and probes the result for its picture track (stream 0) and
 * its counter track (stream 1). Equal neighbouring frames merge into one picture sample, while the
 * counter keeps one sample per frame. A test describes a document, loads it, exports sheet 0 and
 * compares durations; some alter the loaded timeline in place or fill a layer list directly to
 * show which cells count. A progress callback set here stays in force until it is cleared.
 */
#include "movie/video_track.h"

#include "movie_fixture.h"

namespace {

using Durations = std::vector<int64_t>;

// The cell count must be a multiple of layerCount, as the frame count is their quotient.
struct RunCase {
    const char* what;
    int rate;
    int layerCount;
    std::vector<int> cells;  // descriptor numbers, layerCount per frame
    Durations samples;       // video sample durations
};

// Pictures 0, 1 and 2 are different blocks: A, B, C.
const RunCase runCases[] = {
    {"A A B A at rate 25: a picture that comes back is a sample of its own",
     25,
     1,
     {0, 0, 1, 0},
     {48, 24, 24}},
    {"one frame", 25, 1, {1}, {24}},
    {"all frames equal: one sample for the whole sheet",
     25,
     2,
     {0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
     {120}},
    {"rate 7: every frame lasts 85 units, seven of them 595",
     7,
     1,
     {0, 1, 0, 1, 0, 1, 0},
     {85, 85, 85, 85, 85, 85, 85}},
    {"rate 12, runs over two layers", 12, 2, {0, -1, 0, -1, 0, 2, 1, 2, 1, 2}, {100, 50, 100}},
};

class VideoTrack : public MovieTest {};

TEST_F(VideoTrack, samplesFollowTheRunsOfEqualFrames) {
    for (const RunCase& c : runCases) {
        SCOPED_TRACE(c.what);
        DocumentSpec doc = blockDocument({4, 2, 1});
        doc.sheets.push_back(sheetOf(c.layerCount, c.cells, c.rate));
        load(doc);
        const Probe p = probe(exportSheet(0));
        ASSERT_EQ(p.streams.size(), 2u);
        EXPECT_EQ(p.durations(0), c.samples);
        int64_t start = 0;
        Durations expectedTimes;
        for (int64_t d : c.samples) {
            // Each sample starts where the ones before it end: durations 48, 24, 24 give times 0,
            // 48, 72.
            expectedTimes.push_back(start);
            start += d;
        }
        EXPECT_EQ(p.times(0), expectedTimes);
        const int frames = static_cast<int>(c.cells.size()) / c.layerCount;
        // Time runs in 1/600 units and the division drops the rest, so rate 7 gives 85 per frame.
        // Merged pictures do not shorten this list.
        EXPECT_EQ(p.durations(1), Durations(frames, 600 / c.rate)) << "counter track";
        for (const auto& packet : p.packets) EXPECT_EQ(packet["flags"].get<std::string>()[0], 'K');
    }
}

TEST_F(VideoTrack, isSorensonVideoAtTheDisplaySizeBesideA24By11Counter) {
    for (int mode : {0, 1, 4}) {
        SCOPED_TRACE(mode);
        DocumentSpec doc;
        doc.header.version = 13;
        doc.header.displayMode = mode;
        doc.pictures.push_back(mappedPicture(blockPicture(0, 3, 1, mode)));
        doc.sheets.push_back(sheetOf(1, {0, -1}));
        // The picture of the previous pass has to go first, because a change of display mode is
        // refused while a document picture is stored.
        unloadAllDocuments();
        load(doc);
        const Probe p = probe(exportSheet(0));
        ASSERT_EQ(p.streams.size(), 2u);
        EXPECT_EQ(p.streams[0]["codec_name"], "svq1");
        EXPECT_EQ(p.streams[0]["width"], displayWidthOf(mode));
        EXPECT_EQ(p.streams[0]["height"], displayHeightOf(mode));
        EXPECT_EQ(p.streams[0]["time_base"], "1/600");
        EXPECT_EQ(p.streams[1]["codec_name"], "qtrle");
        EXPECT_EQ(p.streams[1]["width"], 24);
        EXPECT_EQ(p.streams[1]["height"], 11);
        // Two frames of 24 units are 48/600 of a second.
        EXPECT_EQ(p.format["duration"], "0.080000");
    }
}

TEST_F(VideoTrack, framesDifferingOnlyOutsideTheLayerRangeAreEqual) {
    DocumentSpec doc = blockDocument({4, 2, 1});
    doc.sheets.push_back(sheetOf(2, {0, 1, 0, 1, 0, 1}));
    load(doc);
    // A reference into the loaded document, so the edits below reach the next export without
    // another load.
    SheetTimeline& t = sheet(0);
    // Cells past layerCount that no document can hold, and a first layer above 0.
    t.cells[1][2] = t.cells[0][0];
    t.cells[2][9] = t.cells[0][1];
    Probe p = probe(exportSheet(0));
    EXPECT_EQ(p.durations(0), (Durations{72}));

    // The range now starts at layer 1, which still holds the same picture in all three frames, so
    // one sample of 3 * 24 = 72 units remains.
    t.firstLayer = 1;
    t.cells[1][0] = t.cells[0][1];  // below the range: not looked at
    p = probe(exportSheet(0));
    EXPECT_EQ(p.durations(0), (Durations{72}));

    LayerList layers;
    fillLayerList(t, 1, layers);
    EXPECT_EQ(layers[0], 0) << "below the range";
    EXPECT_EQ(layers[1], t.cells[1][1]);
    EXPECT_EQ(layers[2], 0) << "beyond layerCount";
}

TEST_F(VideoTrack, emptyCellsAreEmptyLayers) {
    DocumentSpec doc = blockDocument({4});
    doc.sheets.push_back(sheetOf(3, {-1, 0, -1}));
    load(doc);
    LayerList layers;
    fillLayerList(sheet(0), 0, layers);
    EXPECT_EQ(layers[0], 0);
    EXPECT_NE(layers[1], 0);
    // Slots past the sheet's three layers must read as empty too, just like a cell of -1.
    for (int l = 2; l < composedLayerCount; ++l) EXPECT_EQ(layers[l], 0) << l;
}

TEST_F(VideoTrack, aSheetOfNoFramesGivesAMovieWithoutPictures) {
    DocumentSpec doc = blockDocument({4});
    doc.sheets.push_back(sheetOf(1, {}));
    // Sound is supplied as well, yet the probe must find no stream at all.
    doc.sound = SoundSpec{.samples = Bytes(900, 0x20)};
    load(doc);
    ASSERT_EQ(sheet(0).frameCount, 0);
    // The tracks hold no samples, and the movie services leave such tracks out.
    const Probe p = probe(exportSheet(0));
    EXPECT_TRUE(p.streams.empty());
    EXPECT_TRUE(p.packets.empty());
}

// The callback runs once per picture sample, with the frames finished so far: runs of 3, 1 and 1
// frames report 3, 4 and 5 of 5.
TEST_F(VideoTrack, progressCountsTheFramesEachSampleCovers) {
    DocumentSpec doc = blockDocument({4, 2});
    doc.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
    load(doc);
    std::vector<std::pair<int32_t, int32_t>> seen;
    setVideoProgress(
        [](int32_t done, int32_t total, void* context) {
            static_cast<std::vector<std::pair<int32_t, int32_t>>*>(context)->push_back(
                {done, total});
        },
        &seen);
    exportSheet(0);
    // The callback holds a pointer to the local vector, which would dangle in a later export.
    setVideoProgress(nullptr, nullptr);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{3, 5}, {4, 5}, {5, 5}}));
}

}  // namespace
