#include "movie/export_progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "movie_fixture.h"

namespace {

class ExportProgressTest : public MovieTest {
  public:
    void TearDown() override {
        unsetenv(exportProgressVariable);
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

std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return text;
}

TEST_F(ExportProgressTest, theNamedDescriptorReceivesTheFramesDoneOfTheTotal) {
    loadFiveFrames();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    setenv(exportProgressVariable, std::to_string(ends[1]).c_str(), 1);
    EXPECT_EQ(exportWithProgress(), 0);
    close(ends[1]);
    EXPECT_EQ(readAll(ends[0]), "3 5\n4 5\n5 5\n");
    close(ends[0]);
}

TEST_F(ExportProgressTest, withoutAUsableDescriptorNothingIsWrittenAndTheExportGoesOn) {
    loadFiveFrames();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::vector<std::string> values = {"",   "x",      "-1",
                                             "3x", "999999", std::to_string(ends[1]) + " "};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        setenv(exportProgressVariable, value.c_str(), 1);
        EXPECT_EQ(exportWithProgress(), 0);
    }
    close(ends[1]);
    EXPECT_EQ(readAll(ends[0]), "");
    close(ends[0]);
}

TEST_F(ExportProgressTest, aReaderThatWentAwayCostsTheLinesNotTheProcess) {
    loadFiveFrames();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    setenv(exportProgressVariable, std::to_string(ends[1]).c_str(), 1);
    EXPECT_EQ(exportWithProgress(), 0);
    close(ends[1]);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
