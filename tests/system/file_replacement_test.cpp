// A file replacement either leaves the target as it was or puts the whole new file there, and
// never leaves a file of its own beside it; a file opened for a writer by name is hidden, held
// while its writer lives, and put in place by the commit. (What only POSIX systems have, links,
// devices, FIFOs and sockets, a full file system and the stop signals' removal, is in
// file_replacement_posix_test.cpp, and Windows' own counterparts in
// file_replacement_windows_test.cpp.)
#include "system/file_replacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replacement_fixture.h"
#include "support/file_fixtures.h"
#include "support/process.h"

namespace {

TEST(FileReplacement, theTargetIsTheOldFileOrTheWholeNewOne) {
    struct Case {
        const char* what;
        bool existing;
        bool mayReplace;
        bool commit;
        int error;
        const char* after;  // the target's content afterwards, or nullptr for no file
    };
    const Case cases[] = {
        {"a new file is put in place", false, false, true, 0, "new"},
        {"an existing file is replaced when asked", true, true, true, 0, "new"},
        {"an existing file is kept unless replacing was asked", true, false, true, EEXIST, "old"},
        {"a file never committed leaves the old one", true, true, false, 0, "old"},
        {"a file never committed leaves no file", false, true, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        const std::string target = dir.file("movie.mov");
        if (c.existing) writeBytes(target, Bytes{'o', 'l', 'd'});
        {
            FileReplacement file;
            ASSERT_EQ(file.open(target), 0);
            std::fputs("new", file.stream());
            // Until the commit the target stays as it was, and nothing else has a name but the
            // new file's hidden one where the system gives it one (Windows, which has no
            // unnamed files).
            std::vector<std::string> during;
            if (c.existing) during.push_back("movie.mov");
            if (!file.hiddenPath().empty()) {
                during.push_back(std::filesystem::path(file.hiddenPath()).filename().string());
            }
            std::sort(during.begin(), during.end());
            EXPECT_EQ(entriesOf(dir.path()), during);
            if (c.commit) {
                EXPECT_EQ(file.commit(c.mayReplace), c.error);
            }
        }
        EXPECT_EQ(entriesOf(dir.path()), c.after == nullptr
                                             ? std::vector<std::string>{}
                                             : std::vector<std::string>{"movie.mov"});
        if (c.after != nullptr) {
            EXPECT_EQ(contentOf(target), c.after);
        }
    }
}

TEST(FileReplacement, aTargetThatCannotBeMadeFailsAtOnce) {
    TemporaryDirectory dir;
    FileReplacement file;
    EXPECT_EQ(file.open(dir.file("missing/movie.mov")), ENOENT);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
    EXPECT_EQ(file.open(dir.file("folder")), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

// A writer by name (libavformat, libsndfile) gets a hidden file that is locked while its writer
// lives, which a sweep for dead runs' files leaves, and which the commit puts in place.
TEST(FileReplacement, aFileOpenedByNameIsHiddenLockedAndPutInPlace) {
    TemporaryDirectory dir;
    writeBytes(dir.file("movie.mp4"), Bytes{'o', 'l', 'd'});
    FileReplacement file;
    ASSERT_EQ(file.openNamed(dir.file("movie.mp4")), 0);
    const std::string hidden = file.hiddenPath();
    EXPECT_EQ(std::filesystem::path(hidden).parent_path(), dir.path());
    const std::string name = std::filesystem::path(hidden).filename().string();
    EXPECT_TRUE(isHiddenReplacementName(name)) << name;
    EXPECT_TRUE(heldByItsWriter(hidden));
    removeStaleReplacements(dir.path());
    ASSERT_TRUE(std::filesystem::exists(hidden)) << "a live writer's file was swept";
    { std::ofstream(hidden, std::ios::binary) << "new"; }
    EXPECT_EQ(contentOf(dir.file("movie.mp4")), "old");
    ASSERT_EQ(file.commit(true), 0);
    EXPECT_EQ(contentOf(dir.file("movie.mp4")), "new");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"movie.mp4"});
}

}  // namespace
