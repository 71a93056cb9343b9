// What file replacement does with what only POSIX systems have: links followed to their end,
// devices and FIFOs that take the bytes, names of another kind never renamed over, a full file
// system, the sweep of a dead run's unlocked files, and the stop signals' removal of the hidden
// names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "replacement_fixture.h"
#include "support/fifos_and_sockets.h"
#include "support/file_fixtures.h"
#include "support/process.h"
#include "support/small_file_system.h"
#include "system/file_replacement.h"

namespace {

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
