// A file replacement either leaves the target as it was or puts the whole new file there, and
// never leaves a file of its own beside it; it follows links to the file they name, writes into
// a device or a FIFO, and renames over nothing but a file or a missing name.
#include "system/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/fifos_and_sockets.h"
#include "support/file_fixtures.h"
#include "support/process.h"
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

// A link is followed to its end: the file there is replaced (or made) and every link stays.
TEST(FileReplacement, aSymbolicLinkLeadsToTheFileItNamesAndStays) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;  // name, what it names
        const char* end;                                         // the name the chain ends at
        bool existing;                                           // the end holds "old"
        bool viaMove;  // moveFileWhole rather than a FileReplacement
    };
    const Case cases[] = {
        {"a link to a file", {{"link", "kept"}}, "kept", true, false},
        {"a link to a file, moved into", {{"link", "kept"}}, "kept", true, true},
        {"a chain of links", {{"link", "second"}, {"second", "sub/kept"}}, "sub/kept", true, false},
        {"a link that names nothing", {{"link", "sub/new"}}, "sub/new", false, false},
        {"a link that names nothing, moved into", {{"link", "sub/new"}}, "sub/new", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
        if (c.existing) writeBytes(dir.file(c.end), Bytes{'o', 'l', 'd'});
        for (const auto& [name, target] : c.links) {
            ASSERT_EQ(symlink(target, dir.file(name).c_str()), 0);
        }
        const auto write = [&](bool mayReplace) {
            if (!c.viaMove) return replaceWith(dir.file("link"), "new", mayReplace);
            writeBytes(dir.file("finished"), Bytes{'n', 'e', 'w'});
            return moveFileWhole(dir.file("finished"), dir.file("link"), mayReplace);
        };
        if (c.existing) {
            EXPECT_EQ(write(false), EEXIST);
            EXPECT_EQ(contentOf(dir.file(c.end)), "old");
        }
        EXPECT_EQ(write(true), 0);
        EXPECT_EQ(contentOf(dir.file(c.end)), "new");
        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name))) << name;
            EXPECT_EQ(std::filesystem::read_symlink(dir.file(name)), target);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("finished")));
    }
    TemporaryDirectory dir;
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
    EXPECT_EQ(replaceWith(dir.file("loop"), "new", true), ELOOP);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("loop")));
}

// A character device or a FIFO, or a link to one, takes the bytes: it is never renamed over, and
// nothing is made beside it.
TEST(FileReplacement, aDeviceOrAFifoTakesTheBytesAndIsNeverRenamedOver) {
    TemporaryDirectory dir, temporary;
    const ScopedEnvironment tmp("TMPDIR", temporary.path().c_str());
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", dir.file("to-fifo").c_str()), 0);
    const bool root = geteuid() == 0;
    // The null device's numbers, made in the test's own folder.
    if (root) {
        ASSERT_EQ(mknod(dir.file("null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    for (const char* name : {"fifo", "to-fifo"}) {
        for (const bool viaMove : {false, true}) {
            SCOPED_TRACE(std::string(name) + (viaMove ? ", moved into" : ""));
            const std::string received = readFifoWhile(dir.file("fifo"), [&] {
                if (!viaMove) {
                    EXPECT_EQ(replaceWith(dir.file(name), "new", false), 0);
                    return;
                }
                writeBytes(temporary.file("finished"), Bytes{'n', 'e', 'w'});
                EXPECT_EQ(moveFileWhole(temporary.file("finished"), dir.file(name), false), 0);
            });
            EXPECT_EQ(received, "new");
        }
    }
    if (root) {
        for (const bool mayReplace : {false, true})
            EXPECT_EQ(replaceWith(dir.file("null"), "new", mayReplace), 0);
    }
    struct stat info {};
    ASSERT_EQ(lstat(dir.file("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("to-fifo")));
    if (root) {
        ASSERT_EQ(lstat(dir.file("null").c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        EXPECT_EQ(info.st_rdev, makedev(1, 3));
    }
    const std::vector<std::string> kept = root ? std::vector<std::string>{"fifo", "null", "to-fifo"}
                                               : std::vector<std::string>{"fifo", "to-fifo"};
    EXPECT_EQ(entriesOf(dir.path()), kept);
    EXPECT_EQ(entriesOf(temporary.path()), std::vector<std::string>{});
    if (!root) GTEST_SKIP() << "the character device needs root (mknod); the FIFOs were tested";
}

// Only a file or a missing name is renamed over: a name of another kind is refused at open, and
// one that became another kind after the open is refused at the commit and stays as it is.
TEST(FileReplacement, aNameOfAnotherKindIsNeverRenamedOverEvenWhenItChangesBeforeTheCommit) {
    TemporaryDirectory dir;
    const std::string socketPath = dir.file("socket");
    ASSERT_TRUE(makeSocketAt(socketPath));
    FileReplacement file;
    EXPECT_EQ(file.open(socketPath), errorNotAFile);
    if (geteuid() == 0) {
        ASSERT_EQ(mknod(dir.file("block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
        EXPECT_EQ(file.open(dir.file("block")), errorNotAFile);
    }

    struct Change {
        const char* what;
        std::function<int(const std::string&)> make;  // makes the name something else
        int error;
    };
    const Change changes[] = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, errorNotAFile},
        {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0700); }, EISDIR},
        {"a link", [](const std::string& p) { return symlink("elsewhere", p.c_str()); },
         errorNotAFile},
    };
    for (const Change& c : changes) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (existing ? " in place of a file" : ""));
            TemporaryDirectory place;
            const std::string target = place.file("movie.mov");
            if (existing) writeBytes(target, Bytes{'o', 'l', 'd'});
            FileReplacement replacement;
            ASSERT_EQ(replacement.open(target), 0);
            std::fputs("new", replacement.stream());
            std::filesystem::remove(target);
            ASSERT_EQ(c.make(target), 0);
            EXPECT_EQ(replacement.commit(true), c.error);
            struct stat info {};
            ASSERT_EQ(lstat(target.c_str(), &info), 0);
            EXPECT_FALSE(S_ISREG(info.st_mode));
            EXPECT_EQ(entriesOf(place.path()), std::vector<std::string>{"movie.mov"});
        }
    }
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
