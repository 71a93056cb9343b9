// Progress on standard error: nothing when standard error is a file, unless --progress asks for
// it, and then whole lines. (On a terminal: progress_posix_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "make_fixture.h"

namespace make_test {
namespace {

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Progress, aFileGetsNoneUnlessAskedAndThenWholeLines) {
    const TemporaryDirectory dir;
    writeSlowDocument(dir, "NOISE.KD", 20, 7);
    const ToolRun plain = runXkd(dir, {"export", "NOISE.KD"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out, shownPath(dir.file("mirl0.mov")) + "\n");

    const ToolRun asked = runXkd(dir, {"frames", "NOISE.KD", "--out", "frames", "--progress"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_TRUE(holds(asked.err, "xkd frames: 20 of 20 frames written (100%), ")) << asked.err;
    EXPECT_FALSE(holds(asked.err, "\r")) << asked.err;
    EXPECT_FALSE(holds(asked.err, "\033")) << asked.err;
    EXPECT_EQ(asked.err.back(), '\n');
}

}  // namespace
}  // namespace make_test
