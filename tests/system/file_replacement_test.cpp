// A file replacement either leaves the target as it was or puts the whole new file there, and
// never leaves a file of its own beside it.
#include "system/file_replacement.h"

#include <gtest/gtest.h>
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

// Sorted, since a directory is listed in no fixed order and the tests compare whole lists.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the error of whichever step failed, open or commit, and 0 when the new file is in place.
// The result of fwrite is not looked at here: the full disk test expects commit to report a write
// that fell short.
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
        // A fresh directory for each case, so the listings below hold only what this case made.
        TemporaryDirectory dir;
        const std::string target = dir.file("movie.mov");
        if (c.existing) writeBytes(target, Bytes{'o', 'l', 'd'});
        {
            // The inner block ends this object's life before the checks that follow it, so the
            // cases without a commit test what its destructor leaves behind.
            FileReplacement file;
            ASSERT_EQ(file.open(target), 0);
            std::fputs("new", file.stream());
            // Until the commit the target stays as it was, and nothing else has a name.
            EXPECT_EQ(entriesOf(dir.path()).size(), c.existing ? 1u : 0u);
            if (c.commit) {
                EXPECT_EQ(file.commit(c.mayReplace), c.error);
            }
        }
        // The whole listing is compared, so a leftover temporary file fails the case even when the
        // target is right.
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
    // The link itself counts as an existing target, so without leave to replace it the commit is
    // refused.
    EXPECT_EQ(replaceWith(dir.file("link"), "new", false), EEXIST);
    EXPECT_EQ(replaceWith(dir.file("link"), "new", true), 0);
    // Had the commit written through the link, this file would now hold "new".
    EXPECT_EQ(contentOf(dir.file("kept")), "old");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(contentOf(dir.file("link")), "new");
}

TEST(FileReplacement, aTargetThatCannotBeMadeFailsAtOnce) {
    TemporaryDirectory dir;
    FileReplacement file;
    // Both errors must come from open, before a caller has spent any work on writing the content.
    EXPECT_EQ(file.open(dir.file("missing/movie.mov")), ENOENT);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    // The same object is opened again after its failed open, so a failure must leave it usable.
    EXPECT_EQ(file.open(dir.file("folder")), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

TEST(FileReplacement, aFullDiskFailsTheCommitAndKeepsTheEarlierFile) {
    // 65536 bytes: the first file of 20000 fits, while the second of 200000 would not fit even on
    // an empty file system.
    SmallFileSystem fs(64 * 1024);
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(fs);
    const std::string target = fs.file("movie.mov");
    ASSERT_EQ(replaceWith(target, std::string(20000, 'a'), true), 0);
    // Which error it is does not matter here, only that there is one.
    EXPECT_NE(replaceWith(target, std::string(200000, 'b'), true), 0);
    const std::string kept = contentOf(target);
    // The size and the search together prove the old content: 20000 bytes, none of them other than
    // 'a'.
    EXPECT_EQ(kept.size(), 20000u);
    EXPECT_EQ(kept.find_first_not_of('a'), std::string::npos);
    // The part of the new file that was written before the space ran out must be gone as well.
    EXPECT_EQ(entriesOf(fs.path()), std::vector<std::string>{"movie.mov"});
}

}  // namespace
