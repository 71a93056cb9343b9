// An export's progress never goes to a descriptor that the environment names (XKD_PROGRESS_FD):
// only the program's own receiver takes it (export_progress_test.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "movie/export_progress.h"
#include "movie_fixture.h"

namespace {

class ExportProgressDescriptorTest : public MovieTest {
  public:
    void TearDown() override {
        unsetenv("XKD_PROGRESS_FD");
        MovieTest::TearDown();
    }
};

TEST_F(ExportProgressDescriptorTest, aDescriptorNamedInTheEnvironmentIsNeverWritten) {
    DocumentSpec doc = blockDocument({4, 2});
    doc.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
    load(doc);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    setenv("XKD_PROGRESS_FD", std::to_string(ends[1]).c_str(), 1);
    {
        const ExportProgress progress;
        std::string path;
        EXPECT_EQ(writeSheetMovie(0, path), 0);
    }
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), -1);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
