// An export's progress reaches the program only through the receiver the program exports; this
// test program exports one, as the tool does.
#include "movie/export_progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "movie_fixture.h"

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
        unsetenv("XKD_PROGRESS_FD");
        MovieTest::TearDown();
    }
    void loadFiveFrames() {
        DocumentSpec doc = blockDocument({4, 2});
        doc.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
        load(doc);
    }
    int32_t exportWithProgress() {
        // Must live across the export call: progress is reported only while such an object exists,
        // hence a named local and not a temporary.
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

TEST_F(ExportProgressTest, aDescriptorNamedInTheEnvironmentIsNeverWritten) {
    loadFiveFrames();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the write end still open, reading an empty pipe would block forever; non-blocking, it
    // returns -1, which the last check takes as nothing written.
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    setenv("XKD_PROGRESS_FD", std::to_string(ends[1]).c_str(), 1);
    EXPECT_EQ(exportWithProgress(), 0);
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), -1);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
