// What file replacement does on Windows in place of what POSIX systems do: the sweep for dead
// runs' files takes only names of its own pattern that no writer holds, and a console's stop
// takes the hidden file of every stream still open, though it is open and has a name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replacement_fixture.h"
#include "support/file_fixtures.h"
#include "support/process.h"
#include "system/file_replacement.h"

namespace {

TEST(FileReplacement, aSweepRemovesOnlyFilesOfItsOwnPatternThatNoWriterHolds) {
    TemporaryDirectory dir;
    const std::vector<std::string> kept = {".xkd-abc.tmp", ".xkd-12.tmp",    ".xkd-1-2.txt",
                                           "xkd-1-2.tmp",  ".xkd-1-2-3.tmp", ".mine.xkd-1-2.tmp"};
    for (const std::string& name : kept) writeBytes(dir.file(name), Bytes{'u'});
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(".xkd-3-4.tmp")));
    writeBytes(dir.file(".xkd-5-6.tmp"), Bytes{'d'});
    FileReplacement named, own;
    ASSERT_EQ(named.openNamed(dir.file("out.mp4")), 0);
    ASSERT_EQ(own.open(dir.file("out.mov")), 0);
    removeStaleReplacements(dir.path());
    std::vector<std::string> expected = kept;
    expected.push_back(".xkd-3-4.tmp");
    expected.push_back(std::filesystem::path(named.hiddenPath()).filename().string());
    expected.push_back(std::filesystem::path(own.hiddenPath()).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesOf(dir.path()), expected);
}

// A stream's file marked at the stop is gone once its handle closes (at the latest when the
// process ends), so its commit fails and nothing is left; a file committed before the stop stays.
TEST(FileReplacement, theHiddenFilesOfOpenStreamsAreRemovedAtAStop) {
    TemporaryDirectory dir;
    ASSERT_EQ(replaceWith(dir.file("a.mov"), "a", false), 0);
    FileReplacement open;
    ASSERT_EQ(open.open(dir.file("b.mov")), 0);
    std::fputs("b", open.stream());
    EXPECT_TRUE(
        isHiddenReplacementName(std::filesystem::path(open.hiddenPath()).filename().string()));
    removeHiddenReplacements();
    EXPECT_NE(open.commit(true), 0) << "its file is gone";
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"a.mov"});
    EXPECT_EQ(contentOf(dir.file("a.mov")), "a");
}

}  // namespace
