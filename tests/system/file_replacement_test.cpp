// A file replacement either leaves the target as it was or puts the whole new file there, and
// never leaves a file of its own beside it.
#include "system/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_fixtures.h"
#include "support/small_file_system.h"

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int replaceWith(const std::string& target, const std::string& text, bool mayReplace) {
    FileReplacement file;
    if (const int error = file.open(target)) return error;
    std::fwrite(text.data(), 1, text.size(), file.stream());
    return file.commit(mayReplace);
}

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
            // Until the commit the target stays as it was, and nothing else has a name.
            EXPECT_EQ(entriesOf(dir.path()).size(), c.existing ? 1u : 0u);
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

TEST(FileReplacement, aSymbolicLinkIsReplacedAndWhatItNamesIsNotWritten) {
    TemporaryDirectory dir;
    writeBytes(dir.file("kept"), Bytes{'o', 'l', 'd'});
    ASSERT_EQ(symlink(dir.file("kept").c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(replaceWith(dir.file("link"), "new", false), EEXIST);
    EXPECT_EQ(replaceWith(dir.file("link"), "new", true), 0);
    EXPECT_EQ(contentOf(dir.file("kept")), "old");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(contentOf(dir.file("link")), "new");
}

TEST(FileReplacement, aTargetThatCannotBeMadeFailsAtOnce) {
    TemporaryDirectory dir;
    FileReplacement file;
    EXPECT_EQ(file.open(dir.file("missing/movie.mov")), ENOENT);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    EXPECT_EQ(file.open(dir.file("folder")), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

TEST(FileReplacement, aFullDiskFailsTheCommitAndKeepsTheEarlierFile) {
    SmallFileSystem fs(64 * 1024);
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(fs);
    const std::string target = fs.file("movie.mov");
    ASSERT_EQ(replaceWith(target, std::string(20000, 'a'), true), 0);
    EXPECT_NE(replaceWith(target, std::string(200000, 'b'), true), 0);
    const std::string kept = contentOf(target);
    EXPECT_EQ(kept.size(), 20000u);
    EXPECT_EQ(kept.find_first_not_of('a'), std::string::npos);
    EXPECT_EQ(entriesOf(fs.path()), std::vector<std::string>{"movie.mov"});
}

bool lockedByOther(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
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
    EXPECT_EQ(name.size(), 11u);
    EXPECT_EQ(name.rfind(".xkd-", 0), 0u) << name;
    EXPECT_TRUE(lockedByOther(hidden));
    removeStaleReplacements(dir.path());
    ASSERT_TRUE(std::filesystem::exists(hidden)) << "a live writer's file was swept";
    { std::ofstream(hidden, std::ios::binary) << "new"; }
    EXPECT_EQ(contentOf(dir.file("movie.mp4")), "old");
    ASSERT_EQ(file.commit(true), 0);
    EXPECT_EQ(contentOf(dir.file("movie.mp4")), "new");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"movie.mp4"});
}

// What a run killed outright leaves is a hidden file of our pattern whose lock is free: only that
// goes. A user's names that look alike stay, and so does a FIFO of our pattern, which the sweep
// does not wait on.
TEST(FileReplacement, aSweepRemovesOnlyUnlockedFilesOfItsOwnPattern) {
    TemporaryDirectory dir;
    const std::vector<std::string> kept = {".xkd-abc",    ".xkd-abcdefg", "xkd-abcdefg",
                                           ".mine.xkd-a", ".xkd-folder",  ".xkd-fifo01"};
    for (const std::string& name : kept) {
        if (name == ".xkd-folder") {
            ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
        } else if (name == ".xkd-fifo01") {
            ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
        } else {
            writeBytes(dir.file(name), Bytes{'u'});
        }
    }
    writeBytes(dir.file(".xkd-dead01"), Bytes{'d'});
    FileReplacement live;
    ASSERT_EQ(live.openNamed(dir.file("out.wav")), 0);
    removeStaleReplacements(dir.path());
    std::vector<std::string> expected = kept;
    expected.push_back(std::filesystem::path(live.hiddenPath()).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesOf(dir.path()), expected);
}

// A stop signal's handler removes every hidden name the process's replacements have; a
// replacement without a name (O_TMPFILE) has nothing to remove and still commits.
TEST(FileReplacement, theHiddenNamesOfAProcessAreRemovedAtItsStop) {
    TemporaryDirectory dir;
    FileReplacement named, unnamed;
    ASSERT_EQ(named.openNamed(dir.file("a.mp4")), 0);
    ASSERT_EQ(unnamed.open(dir.file("b.mov")), 0);
    std::fputs("b", unnamed.stream());
    ASSERT_TRUE(std::filesystem::exists(named.hiddenPath()));
    removeHiddenReplacements();
    EXPECT_FALSE(std::filesystem::exists(named.hiddenPath()));
    EXPECT_NE(named.commit(true), 0) << "its file is gone";
    EXPECT_EQ(unnamed.commit(true), 0);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"b.mov"});
}

}  // namespace
