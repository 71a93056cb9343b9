// The repeats of a sheet's runs planned from its timeline, and the pictures kept for them within
// a budget.
#include "movie/picture_repeats.h"

#include "base/memory.h"
#include "movie/picture_cache.h"
#include "movie_fixture.h"

namespace {

using Runs = std::vector<int32_t>;

struct PlanCase {
    const char* what;
    int layerCount;
    std::vector<int> cells;  // descriptor numbers, layerCount per frame
    Runs firstRun;
    Runs nextRun;
};

// Pictures 0 to 3 are different blocks A to D; picture 4 is kept in an encoding composition
// cannot unpack, so a frame showing it shows what the work buffer held before.
const PlanCase planCases[] = {
    {"A B A C B A: each picture's runs linked in order",
     1,
     {0, 1, 0, 2, 1, 0},
     {0, 1, 0, 3, 1, 0},
     {2, 4, 5, -1, -1, -1}},
    {"equal neighbours are one run, which repeats as a whole",
     1,
     {0, 0, 1, 0, 0},
     {0, 1, 0},
     {2, -1, -1}},
    {"a walk of two layers: A on every frame, B C D in a cycle",
     2,
     {0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 3, 0, 1},
     {0, 1, 2, 0, 1, 2, 0},
     {3, 4, 5, 6, -1, -1, -1}},
    {"empty cells are empty layers alike", 2, {-1, 1, 0, 2, -1, 1}, {0, 1, 0}, {2, -1, -1}},
    {"a picture that shows the buffer's old bytes: no repeats at all",
     1,
     {0, 1, 0, 4, 1},
     {0, 1, 2, 3, 4},
     {-1, -1, -1, -1, -1}},
};

class RepeatPlanTest : public MovieTest {};

TEST_F(RepeatPlanTest, aRunRepeatsTheFirstRunOfItsLayerListAndLinksToTheNext) {
    for (const PlanCase& c : planCases) {
        SCOPED_TRACE(c.what);
        DocumentSpec doc = blockDocument({4, 2, 1, 7});
        doc.pictures.push_back(mappedPicture(blockPicture(0, 5, 3), 4));
        doc.sheets.push_back(sheetOf(c.layerCount, c.cells));
        load(doc);
        const std::vector<VideoRun> runs = planVideoRuns(sheet(0));
        const RepeatPlan plan = planRepeats(sheet(0), runs);
        EXPECT_EQ(plan.firstRun, c.firstRun);
        EXPECT_EQ(plan.nextRun, c.nextRun);
    }
}

// A plan of its runs' first runs, given as letters: "ABAB" is four runs of two pictures.
RepeatPlan planOf(const std::string& pictures) {
    RepeatPlan plan;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::size_t first = pictures.find(pictures[i]);
        const std::size_t next = pictures.find(pictures[i], i + 1);
        plan.firstRun.push_back(int32_t(first));
        plan.nextRun.push_back(next == std::string::npos ? -1 : int32_t(next));
    }
    return plan;
}

// A picture of `size` bytes of one value.
struct Picture {
    Picture(int32_t size, uint8_t value) : bytes(std::size_t(size), value) {}
    CompressedPicture compressed() const { return {bytes.data(), int32_t(bytes.size()), true}; }
    Bytes bytes;
};

Bytes bytesOf(const CompressedPicture& p) {
    return p.compressed ? Bytes(p.bytes, p.bytes + p.size) : Bytes{};
}

// The cache driven as one thread drives it: each run reserved, then kept or taken. Returns,
// for each run, whether it came from the cache, and checks that what came out is its picture.
std::string runThrough(PictureCache& cache, const std::string& pictures, int32_t size) {
    std::string fromCache;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture p(size, uint8_t(pictures[i]));
        if (cache.reserve(i)) {
            EXPECT_EQ(bytesOf(cache.take(i)), p.bytes) << "run " << i;
            fromCache += '+';
        } else {
            cache.keep(i, p.compressed());
            fromCache += '-';
        }
    }
    return fromCache;
}

TEST(PictureCacheTest, picturesThatComeBackAreKeptWithinTheBudgetTheNearestUseFirst) {
    struct Case {
        const char* what;
        std::string pictures;
        std::size_t budget;  // in pictures of 100 bytes
        std::string fromCache;
    };
    const Case cases[] = {
        {"ample room: every repeat from the cache", "ABCABCAB", 3, "---+++++"},
        {"room for one: the picture needed first is the one kept", "ABBA", 1, "--+-"},
        {"room for one: a later picture with a nearer use takes the place", "ABCBCA", 1, "---+--"},
        {"room for one: a picture used later than the kept one is not kept", "ABAB", 1, "--+-"},
        {"no room: every run compressed", "ABAB", 0, "----"},
        {"a picture that does not come back is never kept", "ABCD", 4, "----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureCache cache(planOf(c.pictures), c.budget * 100);
        EXPECT_EQ(runThrough(cache, c.pictures, 100), c.fromCache);
        EXPECT_LE(cache.peakBytes(), c.budget * 100);
        EXPECT_EQ(cache.keptBytes(), 0u) << "nothing is kept after the last run";
    }
}

// Pictures compressed on worker threads come back after later runs are reserved: a picture
// reserved while it is still being compressed is kept for its run whatever the budget.
TEST(PictureCacheTest, aPictureReservedBeforeItComesBackIsKeptBeyondTheBudget) {
    PictureCache cache(planOf("ABAB"), 0);
    EXPECT_FALSE(cache.reserve(0));
    EXPECT_FALSE(cache.reserve(1));
    EXPECT_TRUE(cache.reserve(2)) << "A is being compressed";
    EXPECT_TRUE(cache.reserve(3));
    const Picture a(50, 'A'), b(60, 'B');
    cache.keep(0, a.compressed());
    cache.keep(1, b.compressed());
    EXPECT_EQ(cache.keptBytes(), 110u);
    EXPECT_EQ(bytesOf(cache.take(2)), a.bytes);
    EXPECT_EQ(bytesOf(cache.take(3)), b.bytes);
    EXPECT_EQ(cache.keptBytes(), 0u);
}

// A reserved picture the encoder failed on, or whose room cannot be had, reaches its runs as a
// failed compression, as compressing it again would.
TEST(PictureCacheTest, aReservedPictureThatCannotBeKeptComesOutAsAFailedCompression) {
    for (const bool encoderFailed : {true, false}) {
        SCOPED_TRACE(encoderFailed ? "the encoder failed" : "no room for the bytes");
        PictureCache cache(planOf("AA"), keptPictureBudget);
        EXPECT_FALSE(cache.reserve(0));
        EXPECT_TRUE(cache.reserve(1));
        const Picture a(40, 'A');
        if (encoderFailed) {
            cache.keep(0, CompressedPicture{nullptr, 0, false});
        } else {
            failAllocation(1);
            cache.keep(0, a.compressed());
            EXPECT_TRUE(allocationFailureInjected());
            failAllocation(0);
        }
        EXPECT_FALSE(cache.take(1).compressed);
    }
}

}  // namespace
