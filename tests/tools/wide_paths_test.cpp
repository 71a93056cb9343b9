// Paths of every kind a user may name, through the tool's whole run: read on the command line,
// opened, made, listed and renamed by the tool, and handed to the plug-in. On Windows the tool
// reads its command line in wide characters and keeps its paths as UTF-8; a name outside the
// ANSI code page, a path beyond the 260-character limit, another drive and a path the user gave
// in the "\\?\" form are where a narrow API, or std::filesystem's own listing, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "movie/movie_fixture.h"
#include "support/process.h"
#include "system/folders.h"
#include "xkd_runner.h"
#ifdef _WIN32
#include <windows.h>

#include "system/wide_paths.h"
#endif

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

std::string join(const std::string& folder, const std::string& name) {
    return folder + separator + name;
}

// std::filesystem's path of a UTF-8 text, in the \\?\ form on Windows (fileSystemPath).
fs::path pathOf(const std::string& text) {
    return fileSystemPath(text);
}

// The first bytes of a file named in UTF-8; "" when it cannot be read.
std::string firstBytes(const std::string& path, std::size_t count) {
    std::ifstream file(pathOf(path), std::ios::binary);
    std::string bytes(count, '\0');
    if (!file.read(bytes.data(), std::streamsize(count))) return "";
    return bytes;
}

bool isMovie(const std::string& path) {
    const std::string head = firstBytes(path, 8);
    return head.size() == 8 && head.substr(4) == "ftyp";
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    EXPECT_EQ(listDirectory(folder, &names), 0) << folder;
    std::sort(names.begin(), names.end());
    return names;
}

// A folder name that makes the path below `root` longer than 330 characters.
std::string longFolder(const std::string& root) {
    std::string name;
    while (root.size() + name.size() < 340) name += "a-folder-name-of-forty-characters-long-x/";
    name.pop_back();
    return name;
}

// Each JSON line of a file named in UTF-8.
std::vector<Json> jsonLines(const std::string& path) {
    std::vector<Json> lines;
    std::ifstream in(pathOf(path), std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line, nullptr, false));
    return lines;
}

// OUT joined with a record's '/' separated path, in the system's form.
std::string recordedPath(const std::string& out, std::string relative) {
    std::replace(relative.begin(), relative.end(), '/', separator);
    return join(out, relative);
}

// Copies the example manifest and its pictures and sound into `art` (made here).
void copyExamples(const std::string& art) {
    fs::create_directories(pathOf(art));
    for (const fs::directory_entry& e : fs::directory_iterator(XKD_SOURCE_DIR "/examples")) {
        fs::copy_file(e.path(), pathOf(join(art, e.path().filename().string())));
    }
}

struct PathCase {
    std::string label;
    std::string folder;  // where the row's documents are, as the user names it
};

#ifdef _WIN32
// The test's folder named on another drive. Under Wine its Linux root is the drive Z:, which
// names the folder too, and nothing is made for it; on Windows a free letter is mapped onto the
// folder (DefineDosDeviceW, for this session) and the mapping removed when the test ends. Wine's
// own DefineDosDeviceW does not reach its file system, whose drives are its prefix's links.
class OtherDrive {
  public:
    explicit OtherDrive(const std::string& folder) {
        using UnixName = char*(CDECL*)(const wchar_t*);
        const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (unixName != nullptr) {
            char* name = unixName(wideText(folder).c_str());
            if (name == nullptr) return;
            path = std::string("Z:") + name;
            HeapFree(GetProcessHeap(), 0, name);
            std::replace(path.begin(), path.end(), '/', '\\');
            return;
        }
        const DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'Q'; letter <= L'Y' && mapped.empty(); ++letter) {
            if ((used & (1u << (letter - L'A'))) != 0) continue;
            const std::wstring drive = {letter, L':'};
            if (DefineDosDeviceW(0, drive.c_str(), wideText(folder).c_str())) mapped = drive;
        }
        if (!mapped.empty()) path = narrowText(mapped) + "\\";
    }
    ~OtherDrive() {
        if (!mapped.empty()) DefineDosDeviceW(DDD_REMOVE_DEFINITION, mapped.c_str(), nullptr);
    }
    OtherDrive(const OtherDrive&) = delete;
    OtherDrive& operator=(const OtherDrive&) = delete;

    std::string path;  // "" when no drive names the folder

  private:
    std::wstring mapped;
};
#endif

// The rows share one temporary directory, each with its documents (DOC.KD, SECOND.KD) in place.
class WidePaths : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        // The test's own texts are UTF-8 too, so that its command lines carry the names whole.
        useUtf8Texts();
#endif
        DocumentSpec spec = blockDocument({4, 2});
        spec.fileName = "DOC.KD";
        spec.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
        source = writeDocument(spec, dir.path()).front();
#ifdef _WIN32
        const std::string root = dir.systemForm();
#else
        const std::string root = dir.path();
#endif
        cases = {
            {"spaces", join(root, "with some spaces")},
            {"in the ANSI code page", join(root,
                                           "Donn\xC3\xA9"
                                           "es \xC3\xA9")},
            {"outside the ANSI code page", join(root, "\xE6\x97\xA5\xE6\x9C\xAC")},
            {"longer than 260 characters", dir.file(longFolder(dir.path()))},
        };
#ifdef _WIN32
        std::replace(cases.back().folder.begin(), cases.back().folder.end(), '/', '\\');
        fs::create_directories(pathOf(join(root, "drive")));
        drive = std::make_unique<OtherDrive>(join(root, "drive"));
        if (!drive->path.empty()) {
            cases.push_back({"another drive", join(drive->path, "on the drive")});
        } else {
            ADD_FAILURE() << "no other drive names the test's folder";
        }
        cases.push_back({"given in the \\\\?\\ form", "\\\\?\\" + join(root, "prefixed")});
#endif
        for (const PathCase& c : cases) {
            fs::create_directories(pathOf(c.folder));
            fs::copy_file(pathOf(source), pathOf(join(c.folder, "DOC.KD")));
            fs::copy_file(pathOf(source), pathOf(join(c.folder, "SECOND.KD")));
        }
    }

    // A command row that the build cannot run (its libraries are missing) skips the test, saying
    // so; it runs where they are.
    static bool unavailable(const ToolRun& run) {
        return run.err.find("this build of xkd cannot") != std::string::npos ||
               run.err.find("not available in this build") != std::string::npos;
    }

    TemporaryDirectory dir;
    std::string source;
    std::vector<PathCase> cases;
#ifdef _WIN32
    std::unique_ptr<OtherDrive> drive;
#endif
};

TEST_F(WidePaths, infoAndAMovieExportRoundTripAtPathsOfEveryKind) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun info = runXkd(dir, {"info", join(c.folder, "DOC.KD")});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("sheets"), std::string::npos) << info.out;

        const std::string movie = join(c.folder, "movie \xC3\xA9.mov");
        const ToolRun exported = runXkd(dir, {"export", join(c.folder, "DOC.KD"), "-o", movie});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_TRUE(isMovie(movie)) << movie;
        // The path said is the one written; nothing else is left beside it (no private folder,
        // no folder of a misread name).
        EXPECT_NE(exported.out.find("movie \xC3\xA9.mov"), std::string::npos) << exported.out;
        EXPECT_EQ(namesIn(c.folder),
                  (std::vector<std::string>{"DOC.KD", "SECOND.KD", "movie \xC3\xA9.mov"}));
    }
}

TEST_F(WidePaths, framesAndABatchRoundTripAtPathsOfEveryKind) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pictures = join(c.folder, "frames \xE6\x97\xA5");
        const ToolRun frames = runXkd(dir, {"frames", join(c.folder, "DOC.KD"), "--out", pictures});
        EXPECT_EQ(frames.status, 0) << frames.err;
        const std::vector<std::string> names = namesIn(pictures);
        EXPECT_EQ(names.size(), 5u);
        for (const std::string& name : names) {
            EXPECT_EQ(firstBytes(join(pictures, name), 4), "\x89PNG") << name;
        }

        // A batch: each movie in the work folder, which it makes, named after its document.
        const std::string work = join(c.folder, "sortie \xC3\xA9");
        const ToolRun batch =
            runXkd(dir, {"export", join(c.folder, "DOC.KD"), join(c.folder, "SECOND.KD"), "--work",
                         work, "--jobs", "2"});
        EXPECT_EQ(batch.status, 0) << batch.err;
        EXPECT_TRUE(isMovie(join(work, "DOC.mov")));
        EXPECT_TRUE(isMovie(join(work, "SECOND.mov")));
        EXPECT_EQ(namesIn(work), (std::vector<std::string>{"DOC.mov", "SECOND.mov"}));
        EXPECT_EQ(namesIn(c.folder),
                  (std::vector<std::string>{"DOC.KD", "SECOND.KD", "frames \xE6\x97\xA5",
                                            "sortie \xC3\xA9"}));
    }
}

TEST_F(WidePaths, anMp4ExportRoundTripsAtPathsOfEveryKind) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string movie = join(c.folder, "film \xE6\x97\xA5.mp4");
        const ToolRun exported =
            runXkd(dir, {"export", join(c.folder, "DOC.KD"), "--format", "mp4", "-o", movie});
        if (unavailable(exported)) GTEST_SKIP() << exported.err;
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_TRUE(isMovie(movie)) << movie;
    }
}

// make writes a document from a manifest and its pictures and sound in the row's folder; info
// reads it back, and sound writes its sound beside it.
TEST_F(WidePaths, makeAndSoundRoundTripAtPathsOfEveryKind) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string art = join(c.folder, "art \xC3\xA9");
        copyExamples(art);
        const std::string made = join(c.folder, "BOUNCE.KD");
        const ToolRun make = runXkd(dir, {"make", join(art, "bounce.json"), "-o", made});
        if (unavailable(make)) GTEST_SKIP() << make.err;
        EXPECT_EQ(make.status, 0) << make.err;
        const ToolRun info = runXkd(dir, {"info", made});
        EXPECT_NE(info.out.find("Bounce"), std::string::npos) << info.out << info.err;

        const std::string wav = join(c.folder, "son \xE6\x97\xA5.wav");
        const ToolRun sound = runXkd(dir, {"sound", made, "-o", wav});
        if (unavailable(sound)) GTEST_SKIP() << sound.err;
        EXPECT_EQ(sound.status, 0) << sound.err;
        EXPECT_EQ(firstBytes(wav, 4), "RIFF") << wav;
    }
}

// A collection whose documents, plan and output folder all lie at a path of the row's kind: the
// plan walks the folder, the run converts into OUT, and status and verify read OUT back. Each
// output lies where its record says, and no file of a misread name is left anywhere. The names
// below the row's folder that the plug-in is given (the document's folders, OUT) stay in the
// ANSI code page: the plug-in takes that code page's paths, and a drive without short names
// (Wine's Z:) has no other spelling for a name outside it.
TEST_F(WidePaths, aCollectionIsPlannedRunAndVerifiedAtPathsOfEveryKind) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string art = join(c.folder, "art");
        copyExamples(art);
        const std::string in = join(c.folder, "fonds \xC3\xA9");
        const std::string inner = join(in, "sous \xC3\xA9");
        fs::create_directories(pathOf(inner));
        const std::string document = join(inner, "BOUNCE.KD");
        const ToolRun make = runXkd(dir, {"make", join(art, "bounce.json"), "-o", document});
        if (unavailable(make)) GTEST_SKIP() << make.err;
        ASSERT_EQ(make.status, 0) << make.err;

        const std::string plan = join(c.folder, "plan \xE6\x97\xA5.jsonl");
        const ToolRun planned = runXkd(dir, {"collection", "plan", in, "-o", plan});
        ASSERT_EQ(planned.status, 0) << planned.err;
        const std::vector<Json> lines = jsonLines(plan);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].value("documents", 0), 1) << lines[0].dump();
        EXPECT_EQ(lines[1].value("path", ""), "fonds \xC3\xA9/sous \xC3\xA9/BOUNCE.KD");
        EXPECT_EQ(lines[1].value("source", ""), document);

        const std::string out = join(c.folder, "sortie \xC3\xA9");
        const ToolRun run = runXkd(dir, {"collection", "run", plan, "--out", out, "--formats",
                                         "mov,png,info,original", "--jobs", "1"});
        if (unavailable(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err;

        const ToolRun status = runXkd(dir, {"collection", "status", out});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_NE(status.out.find(out + ": complete"), std::string::npos) << status.out;
        const ToolRun verified = runXkd(dir, {"collection", "verify", out});
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
        EXPECT_NE(verified.out.find(out + ": the bag verifies"), std::string::npos) << verified.out;

        std::vector<Json> records;
        for (const std::string& name : namesIn(join(out, "ledger"))) {
            for (Json& r : jsonLines(join(join(out, "ledger"), name))) records.push_back(r);
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].value("status", ""), "done") << records[0].dump();
        std::vector<std::string> kinds;
        for (const Json& o : records[0].value("outputs", Json::array())) {
            const std::string path = recordedPath(out, o.value("path", ""));
            std::error_code failed;
            EXPECT_EQ(fs::file_size(pathOf(path), failed), o.value("size", uint64_t(0))) << path;
            EXPECT_FALSE(failed) << path;
            const std::string name = fs::path(o.value("path", "")).filename().string();
            kinds.push_back(name);
            if (name.size() > 4 && name.substr(name.size() - 4) == ".mov") {
                EXPECT_TRUE(isMovie(path)) << path;
            } else if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
                EXPECT_EQ(firstBytes(path, 4), "\x89PNG") << path;
            }
        }
        std::sort(kinds.begin(), kinds.end());
        EXPECT_EQ(kinds, (std::vector<std::string>{"BOUNCE.KD", "info.json", "sheet-0.mov",
                                                   "sheet-0.png"}));
        const std::string folder = recordedPath(out, "data/fonds \xC3\xA9/sous \xC3\xA9/BOUNCE.KD");
        EXPECT_EQ(namesIn(join(folder, "original")), (std::vector<std::string>{"BOUNCE.KD"}));
        EXPECT_EQ(namesIn(c.folder),
                  (std::vector<std::string>{"DOC.KD", "SECOND.KD", "art", "fonds \xC3\xA9",
                                            "plan \xE6\x97\xA5.jsonl", "sortie \xC3\xA9"}));
    }
}

}  // namespace
