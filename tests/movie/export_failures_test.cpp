// Every movie handle, offscreen world and buffer comes from the allocation seam, so an export
// can be made to lose any one of them. Whatever is lost, the export must neither crash nor leak
// (the sanitizer build checks that), a status of 0 must still mean a movie a reader takes, and a
// failure must leave the movie of the call before exactly as it was.
#include "base/memory.h"
#include "movie_fixture.h"

namespace {

class ExportFailures : public MovieTest {
  public:
    void TearDown() override {
        failAllocation(0);
        MovieTest::TearDown();
    }
};

TEST_F(ExportFailures, anAllocationThatFailsAnywhereLeavesAReadableMovieOrAFailure) {
    DocumentSpec doc = blockDocument({4, 2});
    doc.sheets.push_back(sheetOf(2, {0, 1, 1, 1, 1, 0}));
    doc.sound = SoundSpec{.samples = Bytes(3000, 0x10)};
    load(doc);

    std::string path;
    const long before = allocationCount();
    ASSERT_EQ(writeSheetMovie(0, path), 0);
    const long allocations = allocationCount() - before;
    ASSERT_GT(allocations, 0);

    int written = 0;
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        const Bytes earlier = wholeFileBytes(systemPath(path));
        failAllocation(n);
        const int32_t status = writeSheetMovie(0, path);
        const bool injected = allocationFailureInjected();
        failAllocation(0);
        EXPECT_TRUE(injected);
        if (status == 0) {
            ++written;
            const Probe p = probe(systemPath(path));
            EXPECT_LE(p.streams.size(), 3u);
        } else {
            EXPECT_EQ(wholeFileBytes(systemPath(path)), earlier);
        }
    }
    // Only a failed creation stops an export; a lost track buffer costs that track's samples.
    EXPECT_GE(written, allocations - 2);
}

}  // namespace
