// An export's progress reaches the program only through the receiver the program exports; this
// test program exports one, as the tool does. (That a POSIX descriptor named in the environment
// is never written is in export_progress_posix_test.cpp.)
#include "movie/export_progress.h"

#include <cstdlib>
#include <string>

#include "movie_fixture.h"
#include "support/process.h"

namespace {

std::string received;
// Set only between SetUp and TearDown, so calls made outside a test of this class leave the text
// alone.
bool receiving = false;

}  // namespace

extern "C" XKD_PROGRAM_EXPORT void xkdToolExportProgress(int32_t done, int32_t total) {
    if (receiving) received += std::to_string(done) + " " + std::to_string(total) + "\n";
}

namespace {

class ExportProgressTest : public MovieTest {
  public:
    void SetUp() override {
        MovieTest::SetUp();
        received.clear();
        receiving = true;
    }
    void TearDown() override {
        receiving = false;
        setEnvironment("XKD_PROGRESS_FD", nullptr);
        MovieTest::TearDown();
    }
    void loadFiveFrames() {
        DocumentSpec doc = blockDocument({4, 2});
        doc.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
        load(doc);
    }
    int32_t exportWithProgress() {
        const ExportProgress progress;
        std::string path;
        return writeSheetMovie(0, path);
    }
};

TEST_F(ExportProgressTest, theProgramsReceiverGetsTheFramesDoneOfTheTotal) {
    loadFiveFrames();
    EXPECT_EQ(programProgressReceiver(), &xkdToolExportProgress);
    EXPECT_EQ(exportWithProgress(), 0);
    // The cells 0 0 0 1 0 make three runs of equal pictures, and a report comes at the end of
    // each: after frames 3, 4 and 5.
    EXPECT_EQ(received, "3 5\n4 5\n5 5\n");
    // Without an ExportProgress the track reports nothing.
    received.clear();
    std::string path;
    EXPECT_EQ(writeSheetMovie(0, path), 0);
    EXPECT_EQ(received, "");
}

}  // namespace
