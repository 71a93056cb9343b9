// Paths of every kind a user may name, through the tool's whole run: read on the command line,
// opened, made, listed and renamed by the tool, and handed to the plug-in. On Windows the tool
// reads its command line in wide characters and keeps its paths as UTF-8; a name outside the
// ANSI code page, or a path beyond the 260-character limit, is where a narrow API fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "movie/movie_fixture.h"
#include "support/process.h"
#include "xkd_runner.h"
#ifdef _WIN32
#include "system/wide_paths.h"
#endif

namespace {

namespace fs = std::filesystem;

// UTF-8 texts to paths and back, whatever the system's code page.
// On Windows a long one takes the "\\?\" form, which the C runtime's directory listing needs.
fs::path pathOfText(const std::string& text) {
    const fs::path path(std::u8string(text.begin(), text.end()));
#ifdef _WIN32
    if (text.size() >= 248) {
        std::wstring wide = path.wstring();
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        return fs::path(L"\\\\?\\" + wide);
    }
#endif
    return path;
}

std::string textOfPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The first bytes of a file named in UTF-8; "" when it cannot be read.
std::string firstBytes(const std::string& path, std::size_t count) {
    std::ifstream file(pathOfText(path), std::ios::binary);
    std::string bytes(count, '\0');
    if (!file.read(bytes.data(), std::streamsize(count))) return "";
    return bytes;
}

// Whether the file named in UTF-8 is a QuickTime movie.
bool isMovie(const std::string& path) {
    const std::string head = firstBytes(path, 8);
    return head.size() == 8 && head.substr(4) == "ftyp";
}

// A folder name that makes the path below `root` longer than 330 characters.
std::string longFolder(const std::string& root) {
    std::string name;
    while (root.size() + name.size() < 340) name += "a-folder-name-of-forty-characters-long-x/";
    name.pop_back();
    return name;
}

struct PathCase {
    const char* label;
    std::string folder;  // below the test's own directory; "" for the long one
};

TEST(WidePaths, EveryCommandTakesAndWritesPathsOfEveryKind) {
#ifdef _WIN32
    // The test's own texts are UTF-8 too, so that its command lines carry the names whole.
    useUtf8Texts();
#endif
    const TemporaryDirectory dir;
    DocumentSpec spec = blockDocument({4, 2});
    spec.fileName = "DOC.KD";
    spec.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
    const std::string source = writeDocument(spec, dir.path()).front();

    const std::vector<PathCase> cases = {
        {"spaces", "with some spaces/and more"},
        {"in the ANSI code page",
         "Donn\xC3\xA9"
         "es/\xC3\xA9"},
        {"outside the ANSI code page", "\xE6\x97\xA5\xE6\x9C\xAC/\xE6\x96\x87"},
        {"longer than 260 characters", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = dir.file(c.folder.empty() ? longFolder(dir.path()) : c.folder);
        fs::create_directories(pathOfText(folder));
        const std::string document = folder + "/DOC.KD";
        fs::copy_file(pathOfText(source), pathOfText(document));
        fs::copy_file(pathOfText(source), pathOfText(folder + "/SECOND.KD"));

        const ToolRun info = runXkd(dir, {"info", document});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("sheets"), std::string::npos) << info.out;

        const std::string movie = folder + "/movie \xC3\xA9.mov";
        const ToolRun exported = runXkd(dir, {"export", document, "-o", movie});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_TRUE(isMovie(movie)) << movie;

        const std::string pictures = folder + "/frames \xE6\x97\xA5";
        fs::create_directories(pathOfText(pictures));
        const ToolRun frames = runXkd(dir, {"frames", document, "--out", pictures});
        EXPECT_EQ(frames.status, 0) << frames.err;
        std::size_t pngs = 0;
        std::error_code failed;
        for (const fs::directory_entry& e : fs::directory_iterator(pathOfText(pictures), failed)) {
            if (firstBytes(textOfPath(e.path()), 4) == "\x89PNG") ++pngs;
        }
        EXPECT_EQ(pngs, 5u);

        // A batch: each movie in the work folder, which it makes, named after its document.
        const std::string work = folder + "/sortie \xC3\xA9";
        const ToolRun batch =
            runXkd(dir, {"export", document, folder + "/SECOND.KD", "--work", work, "--jobs", "2"});
        EXPECT_EQ(batch.status, 0) << batch.err;
        EXPECT_TRUE(isMovie(work + "/DOC.mov"));
        EXPECT_TRUE(isMovie(work + "/SECOND.mov"));
        // Nothing else was made beside the folders named: no folder of a misread name.
        std::vector<std::string> entries;
        for (const fs::directory_entry& e : fs::directory_iterator(pathOfText(folder), failed)) {
            entries.push_back(textOfPath(e.path().filename()));
        }
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"DOC.KD", "SECOND.KD", "frames \xE6\x97\xA5",
                                                     "movie \xC3\xA9.mov", "sortie \xC3\xA9"}));
    }
}

}  // namespace
