// The video track's pictures compressed on several threads: the movie's bytes are those of one
// thread, whatever the count; XKD_THREADS sets the count; a start that cannot be had hands back
// nothing, so the track does the work on the host's thread.
#include "movie/parallel_compression.h"

#include "base/memory.h"
#include "movie/encoding_threads.h"
#include "movie/picture_repeats.h"
#include "movie/video_track.h"
#include "movie_fixture.h"
#include "support/process.h"
#include "system/processors.h"

namespace {

class ParallelCompression : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        qt::fixMovieClock(true, 3'800'000'000u);
    }
    void TearDown() override {
        qt::fixMovieClock(false);
        MovieTest::TearDown();
    }
    // The movie of sheet 0 written with XKD_THREADS at `threads`, and the frame buffer after.
    std::pair<Bytes, Bytes> exportWith(const char* threads) {
        const ScopedEnvironment setting(encodingThreadsVariable, threads);
        const std::string movie = exportSheet(0);
        return {wholeFileBytes(movie), Bytes(frameBuffer(), frameBuffer() + frameBytes())};
    }
};

// Distinct frames, runs of equal ones, empty cells, and frames whose only picture was stored as
// read in an encoding that composition cannot unpack, which then shows what the work buffer held
// from the frame before: composition must still see the frames in order.
DocumentSpec mixedDocument() {
    DocumentSpec doc = blockDocument({4, 2, 1, 7, 9, 12, 30, 60, 90});
    PictureSpec asRead = mappedPicture(blockPicture(0, 5, 3), 4);
    doc.pictures.push_back(asRead);
    std::vector<int> cells;
    for (int f = 0; f < 40; ++f) {
        const int hold = f < 10 ? f : f / 3;  // frames 10 on come in runs of three
        const bool asReadOnly = f % 11 == 5;
        cells.push_back(asReadOnly ? -1 : hold % 9);
        cells.push_back(asReadOnly || f % 7 == 0 ? -1 : (hold + 4) % 9);
        cells.push_back(asReadOnly ? 9 : -1);
    }
    doc.sheets.push_back(sheetOf(3, cells));
    return doc;
}

TEST_F(ParallelCompression, aMovieWrittenOnSeveralThreadsHasTheBytesOfOneThread) {
    DocumentSpec doc = mixedDocument();
    doc.sound = SoundSpec{.samples = Bytes(16490, 0x10)};
    load(doc);
    int asRead = 0;
    for (int32_t i = 1; i < storeCapacity(); ++i) asRead += pictureRecord(i)->encoding == 4;
    ASSERT_EQ(asRead, 1) << "the picture composition cannot unpack";
    const auto [oneThread, lastFrame] = exportWith("1");
    ASSERT_FALSE(oneThread.empty());
    for (const char* threads : {"2", "3", "8", "64", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(threads != nullptr ? threads : "the processors' count");
        const auto [movie, frame] = exportWith(threads);
        EXPECT_TRUE(movie == oneThread);
        EXPECT_TRUE(frame == lastFrame) << "the frame buffer holds the last run's frame";
    }
}

// A walk of four drawings on ones over two backgrounds, with a hold of two frames after every
// eight: frames come back four and nine runs later, within the frames the workers have in hand
// and beyond them. 60 frames, 54 runs, 10 distinct frames.
DocumentSpec walkDocument() {
    DocumentSpec doc = blockDocument({4, 2, 1, 7, 9, 12, 30});
    std::vector<int> cells;
    for (int f = 0; f < 60; ++f) {
        cells.push_back(f < 30 ? 0 : 1);
        cells.push_back(f % 10 < 8 ? 2 + f % 4 : 6);
    }
    doc.sheets.push_back(sheetOf(2, cells));
    doc.sound = SoundSpec{.samples = Bytes(16490, 0x10)};
    return doc;
}

// Each distinct frame is compressed once and its picture added again where the frame comes
// back: the movie, its counter track and sound included, is byte for byte the movie of
// compressing every run.
TEST_F(ParallelCompression, aMovieOfRepeatedFramesHasTheBytesOfCompressingEveryRun) {
    load(walkDocument());
    const std::vector<VideoRun> runs = planVideoRuns(sheet(0));
    ASSERT_EQ(runs.size(), 54u);
    ASSERT_EQ(planRepeats(sheet(0), runs).distinctCount(), 10u);
    reuseRepeatedPictures(false);
    const auto [everyRun, lastFrame] = exportWith("1");
    reuseRepeatedPictures(true);
    ASSERT_FALSE(everyRun.empty());
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const auto [movie, frame] = exportWith(threads);
        EXPECT_TRUE(movie == everyRun);
        EXPECT_TRUE(frame == lastFrame) << "the frame buffer holds the last run's frame";
    }

    // When the threads' buffers cannot be had the track is made on this thread, from the cache
    // as well: some failure of the start then gives the same movie.
    const ScopedEnvironment two(encodingThreadsVariable, "2");
    int sameMovies = 0;
    for (long n = 1;; ++n) {
        failAllocation(n);
        std::string path;
        const int32_t status = writeSheetMovie(0, path);
        const bool injected = allocationFailureInjected();
        failAllocation(0);
        if (!injected) break;
        const Bytes frame(frameBuffer(), frameBuffer() + frameBytes());
        sameMovies +=
            status == 0 && wholeFileBytes(systemPath(path)) == everyRun && frame == lastFrame;
    }
    EXPECT_GT(sameMovies, 0);
}

// With one worker the calling thread converts most frames itself, with several the workers
// convert most: the pictures are those of one encoder on this thread either way.
TEST_F(ParallelCompression, picturesComeBackInRunOrderWithTheirBytes) {
    load(mixedDocument());
    const SheetTimeline& timeline = sheet(0);
    const std::vector<VideoRun> runs = planVideoRuns(timeline);
    // The pictures of one encoder on this thread, composed in the same order.
    std::vector<Bytes> expected;
    qt::PictureCompressor compressor = nullptr;
    ASSERT_EQ(qt::newPictureCompressor(displayWidth(), displayHeight(), qt::codecHighQuality,
                                       &compressor),
              qt::noErr);
    Bytes out(std::size_t(qt::maxCompressedPictureSize(displayWidth(), displayHeight())));
    for (const VideoRun& run : runs) {
        LayerList layers;
        fillLayerList(timeline, run.firstFrame, layers);
        (void)composeFrame(layers, frameBuffer());
        int32_t size = 0;
        ASSERT_EQ(qt::compressFrame(compressor, frameBuffer(), displayWidth() * 4, out.data(),
                                    int32_t(out.size()), &size),
                  qt::noErr);
        expected.emplace_back(out.begin(), out.begin() + size);
    }
    qt::disposePictureCompressor(compressor);
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        std::vector<Bytes> pictures;
        PictureCache cache(planWithoutRepeats(runs), keptPictureBudget);
        ASSERT_TRUE(compressRunsInParallel(timeline, runs, cache, threads, qt::codecHighQuality,
                                           [&](std::size_t run, const CompressedPicture& p) {
                                               EXPECT_EQ(run, pictures.size());
                                               EXPECT_TRUE(p.compressed);
                                               pictures.emplace_back(p.bytes, p.bytes + p.size);
                                           }));
        EXPECT_TRUE(pictures == expected);
    }
}

TEST_F(ParallelCompression, aStartWithoutItsBuffersHandsBackNothing) {
    load(mixedDocument());
    const SheetTimeline& timeline = sheet(0);
    const std::vector<VideoRun> runs = planVideoRuns(timeline);
    // Each allocation of the start in turn: the frame buffer of every slot and the packet room of
    // every worker.
    for (long n = 1; n <= 2 * 8; ++n) {
        SCOPED_TRACE(n);
        int handedBack = 0;
        PictureCache cache(planWithoutRepeats(runs), keptPictureBudget);
        failAllocation(n);
        const bool started =
            compressRunsInParallel(timeline, runs, cache, 4, qt::codecHighQuality,
                                   [&](std::size_t, const CompressedPicture&) { ++handedBack; });
        const bool failed = allocationFailureInjected();
        failAllocation(0);
        EXPECT_EQ(started, !failed);
        EXPECT_EQ(handedBack, started ? int(runs.size()) : 0);
    }
}

TEST(EncodingThreads, xkdThreadsSetsTheCountAndAnythingElseLeavesTheProcessorsCount) {
    const int processors = [] {
        const ScopedEnvironment unset(encodingThreadsVariable, nullptr);
        return encodingThreadCount();
    }();
    EXPECT_GE(processors, 1);
    struct Case {
        const char* value;
        int count;
    };
    const Case cases[] = {{"1", 1},           {"3", 3},         {"64", 64},
                          {"65", 64},         {"100000", 64},   {"0", processors},
                          {"-2", processors}, {"", processors}, {"two", processors},
                          {"4x", processors}, {" 4", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ScopedEnvironment setting(encodingThreadsVariable, c.value);
        EXPECT_EQ(encodingThreadCount(), c.count);
    }
}

// A scheduler's grant (SLURM_CPUS_PER_TASK) bounds the processors counted, and so the default
// encoder count and each export's share in a batch, where the affinity mask alone would give the
// whole node; a value that is no whole number from 1 up leaves the mask's count. XKD_THREADS
// still sets the count, and the memory budget still holds it.
TEST(EncodingThreads, aSchedulersGrantBoundsTheDefaultCountButNotXkdThreads) {
    const ScopedEnvironment unset(encodingThreadsVariable, nullptr);
    const int mask = affinityProcessors();
    ASSERT_GE(mask, 1);
    const std::string beyond = std::to_string(mask + 3);
    struct Case {
        const char* value;
        int processors;
    };
    const Case cases[] = {{"1", 1},
                          {"2", std::min(mask, 2)},
                          {beyond.c_str(), mask},
                          {nullptr, mask},
                          {"0", mask},
                          {"-4", mask},
                          {"", mask},
                          {"two", mask},
                          {"3x", mask}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        const ScopedEnvironment granted(grantedProcessorsVariable, c.value);
        EXPECT_EQ(availableProcessors(), c.processors);
        EXPECT_EQ(encodingThreadCount(), std::min(c.processors, maxEncodingThreads));
        EXPECT_EQ(encodingThreadsForEachExport(2),
                  std::max(1, std::min(c.processors, largestFramesEncoderThreads()) / 2));
    }
    const ScopedEnvironment one(grantedProcessorsVariable, "1");
    EXPECT_EQ(encodingThreadsForEachExport(3), 1);
    const ScopedEnvironment five(grantedProcessorsVariable, "5");
    EXPECT_EQ(encodingThreadCount(2), std::min(mask, 2));
    const ScopedEnvironment six(encodingThreadsVariable, "6");
    EXPECT_EQ(encodingThreadCount(), 6);
}

// No more encoder threads start than fit the memory budget, whether XKD_THREADS says how many or
// the processors do.
TEST(EncodingThreads, theCountStopsAtTheMemoryBudgetWhetherXkdThreadsSetsItOrNot) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    struct Case {
        const char* what;
        std::size_t fixed;
        std::size_t perThread;
        int threads;
    };
    const Case cases[] = {
        {"room for eight and a part", 80 * mib, 21 * mib, 8},
        {"room for exactly two", 216 * mib, 20 * mib, 2},
        {"fixed part beyond the budget: one all the same", 300 * mib, 20 * mib, 1},
        {"room for less than one", 250 * mib, 20 * mib, 1},
        {"threads of no cost", 0, 0, maxEncodingThreads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(threadsWithinBudget(c.fixed, c.perThread), c.threads);
    }
    // An export of the largest frames and 24 MiB of pictures, as the export benchmark's.
    const int largest =
        threadsWithinBudget(exportFixedBytes(768, 576, 24 * mib), encoderThreadBytes(768, 576));
    EXPECT_EQ(largest, 8);
    const ScopedEnvironment unset(encodingThreadsVariable, nullptr);
    const int processors = encodingThreadCount();
    EXPECT_EQ(encodingThreadCount(1), 1);
    EXPECT_EQ(encodingThreadCount(processors + 1), processors);
    const ScopedEnvironment twelve(encodingThreadsVariable, "12");
    EXPECT_EQ(encodingThreadCount(1), 1);
    EXPECT_EQ(encodingThreadCount(11), 11);
    EXPECT_EQ(encodingThreadCount(13), 12);
}

// A process memory budget (XKD_MEMORY_LIMIT) below the export's holds the default count to it:
// fewer threads, down to one, rather than encoders whose memory the budget then refuses. The
// largest budget is one a 32-bit size holds.
TEST(EncodingThreads, aSmallerMemoryBudgetStartsFewerThreads) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    const std::size_t saved = memoryBudget();
    const std::pair<std::size_t, int> cases[] = {
        {2048 * mib, 8}, {256 * mib, 8}, {150 * mib, 3}, {101 * mib, 1}, {mib, 1}};
    for (const auto& [budget, threads] : cases) {
        SCOPED_TRACE(budget / mib);
        setMemoryBudget(budget);
        EXPECT_EQ(threadsWithinBudget(80 * mib, 20 * mib), threads);
    }
    setMemoryBudget(saved);
}

// Exports running at once share the count out, each keeping at least one thread; the count is
// what the budget holds for the largest frames at most.
TEST(EncodingThreads, exportsAtOnceShareTheThreadsOut) {
    const int largest = largestFramesEncoderThreads();
    ASSERT_GE(largest, 7);
    const ScopedEnvironment seven(encodingThreadsVariable, "7");
    const std::pair<int, int> cases[] = {{1, 7}, {2, 3}, {3, 2}, {7, 1}, {40, 1}, {0, 7}};
    for (const auto& [exports, each] : cases) {
        SCOPED_TRACE(exports);
        EXPECT_EQ(encodingThreadsForEachExport(exports), each);
    }
    const ScopedEnvironment sixtyFour(encodingThreadsVariable, "64");
    EXPECT_EQ(encodingThreadsForEachExport(1), largest);
    EXPECT_EQ(encodingThreadsForEachExport(2), largest / 2);
}

}  // namespace
