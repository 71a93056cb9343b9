// Every allocation of the allocation seam made by a load and the export of each sheet fails in
// turn, the n-th in run n, until a run completes without failing one. Each run either completes
// or ends with the report of the failure, and what it lost is what that report says: a sheet for
// 403, the sound for 601, pictures for 402, the whole document for a failure before the body. A
// picture whose data cannot be had is kept as an empty picture without a report. Every movie an
// export hands back reads cleanly, and nothing leaks (run it in the sanitizer build, where
// LeakSanitizer checks after every run).
#include <gtest/gtest.h>

#include "document/picture_loading.h"
#include "support/process.h"
#include "system_fixture.h"

namespace {

class AllocationFailure : public SystemTest {};

// The pictures of a run's sheet cell by cell: each is the intact picture or, when its data could
// not be had, an empty one.
void expectSheetKeptOrEmptied(const SheetSnapshot& run, const SheetSnapshot& intact) {
    EXPECT_EQ(run.frameCount, intact.frameCount);
    EXPECT_EQ(run.layerCount, intact.layerCount);
    EXPECT_EQ(run.syncFrame, intact.syncFrame);
    EXPECT_EQ(run.rate, intact.rate);
    ASSERT_EQ(run.cells.size(), intact.cells.size());
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
        EXPECT_TRUE(run.cells[i] == intact.cells[i] || run.cells[i].empty()) << "cell " << i;
    }
}

TEST_F(AllocationFailure, eachAllocationOfALoadAndItsExportsFailingInTurnIsReportedOrHarmless) {
    const std::string path = writeDocument(everyChunkDocument());
    const std::string plainSound(plainSoundSamples.begin(), plainSoundSamples.end());
    ASSERT_EQ(charger(path), "");
    const Snapshot intact = takeSnapshot();
    ASSERT_TRUE(intact.sheets[0] && intact.sheets[1] && intact.sheets[2]);
    ASSERT_FALSE(intact.sound.empty());
    for (int n = 0; n < sheetsPerDocument; ++n) ASSERT_TRUE(movieReadsCleanly(voir(n)));
    restart();
    ASSERT_FALSE(leaksFound());

    long n = 1;
    int reported = 0, exportsLost = 0;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        failAllocation(n);
        const std::string result = charger(path);
        const Report report = lastReport();
        const Snapshot run = takeSnapshot();
        std::vector<std::string> movies;
        for (int s = 0; s < sheetsPerDocument; ++s) movies.push_back(voir(s));
        const bool injected = allocationFailureInjected();
        failAllocation(0);

        if (report.code != 0) ++reported;
        switch (report.code) {
            case 0:
                EXPECT_EQ(result, "");
                break;
            case 402:  // the descriptor table (nothing loaded) or a picture record
            case 403:
            case 601:
                EXPECT_EQ(result.empty(), run.loaded) << "a load keeps what it read";
                break;
            case 121:  // the buffers of the document's display mode
            case 410:
                EXPECT_NE(result, "");
                EXPECT_FALSE(run.loaded);
                break;
            default:
                ADD_FAILURE() << "report " << report.code << ": " << report.text;
        }
        if (run.loaded) {
            for (int s = 0; s < sheetsPerDocument; ++s) {
                SCOPED_TRACE("sheet " + std::to_string(s));
                if (!run.sheets[s]) {
                    EXPECT_EQ(report.code, 403) << "a sheet lost without its report";
                } else {
                    expectSheetKeptOrEmptied(*run.sheets[s], *intact.sheets[s]);
                }
            }
            // A sound that cannot be had leaves the one read before it.
            if (run.sound != intact.sound) {
                EXPECT_EQ(report.code, 601) << "the sound lost without its report";
                EXPECT_TRUE(run.sound.empty() || run.sound == plainSound)
                    << "a sound that is not the document's";
            }
            if (run.pictures.size() != intact.pictures.size()) {
                EXPECT_EQ(report.code, 402) << "pictures lost without their report";
            }
        }
        for (int s = 0; s < sheetsPerDocument; ++s) {
            if (!movies[s].empty()) {
                EXPECT_TRUE(movieReadsCleanly(movies[s]));
            } else if (run.loaded && run.sheets[s]) {
                ++exportsLost;
            }
        }
        restart();
        ASSERT_FALSE(leaksFound()) << "memory leaked";
        if (!injected) break;
    }
    // The load and the three exports take many allocations, and most failures are reported.
    EXPECT_GT(n, 30);
    EXPECT_GT(reported, 0);
    RecordProperty("allocations", static_cast<int>(n - 1));
    RecordProperty("reported", reported);
    RecordProperty("exportsLost", exportsLost);
    std::printf("allocations failed in turn: %ld, reported: %d, exports lost: %d\n", n - 1,
                reported, exportsLost);

    // A load without injection still gives the intact document.
    ASSERT_EQ(charger(path), "");
    EXPECT_EQ(takeSnapshot(), intact);
}

// A load on worker threads takes scratch room beside the seam's blocks: the workers' buffers and
// the bytes of the pictures in flight. Each of its allocations failing in turn, the load reads on
// one thread from there on and gives the intact document without a report, and nothing leaks.
TEST_F(AllocationFailure, eachScratchAllocationOfALoadOnWorkersFailingInTurnChangesNothing) {
    const ScopedEnvironment threads(loadThreadsVariable, "3");
    const std::string path = writeDocument(everyChunkDocument());
    const long start = scratchAllocationCount();
    ASSERT_EQ(charger(path), "");
    const long taken = scratchAllocationCount() - start;
    const Snapshot intact = takeSnapshot();
    restart();
    ASSERT_GT(taken, 9) << "three workers' buffers and the rooms of their pictures";
    for (long n = 1; n <= taken; ++n) {
        SCOPED_TRACE("scratch allocation " + std::to_string(n));
        failScratchAllocation(n);
        EXPECT_EQ(charger(path), "");
        EXPECT_EQ(lastReport().code, 0) << lastReport().text;
        EXPECT_EQ(takeSnapshot(), intact);
        failScratchAllocation(0);
        restart();
        ASSERT_FALSE(leaksFound()) << "memory leaked";
    }
}

}  // namespace
