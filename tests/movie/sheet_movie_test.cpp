/*
 * Loads small documents, exports their sheets as movies into a work directory and checks what
 * reaches the disk and the host. Each export goes through the handler, which passes the movie's
 * path back in a host variable, or through writeSheetMovie, which returns a status and the path.
 * The handler's result is an empty string on success and on failure alike, so a test of failure
 * looks at the recorded variables, the status and the files left behind. The variable map is
 * shared by the whole file, and the refusal cases clear it before each export.
 */
#include "movie/sheet_movie.h"

#include <filesystem>
#include <functional>
#include <map>

#include "host/bridge.h"
#include "host/handler.h"
#include "host/handlers.h"
#include "messages/report.h"
#include "movie_fixture.h"
#include "support/host_call.h"
#include "support/process.h"
#include "support/recording_host.h"
#include "system/clock.h"

namespace {

// The host's side of the bridge: callback 20 records the variables the plug-in sets.
HostVariables& variables = hostVariables();

// The helpers are public because the refusal cases below call them through a SheetMovie reference,
// from lambdas that take the fixture as an argument.
class SheetMovie : public MovieTest {
  public:
    void SetUp() override {
        MovieTest::SetUp();
        connectRecordingHost();
    }

    // A document of three sheets (0 and 2 with frames, 1 with four) and a sound.
    void loadThreeSheets() {
        DocumentSpec doc = blockDocument({4, 2});
        SheetSpec first = sheetOf(1, {0, 1});
        SheetSpec second = sheetOf(1, {1, 1, 0, 1});
        // sheetOf is given no number, so the second and third sheets get theirs here.
        second.number = 1;
        SheetSpec third = sheetOf(1, {0});
        third.number = 2;
        doc.sheets = {first, second, third};
        SoundSpec sound;
        sound.samples = Bytes(3000, 0x10);
        doc.sound = sound;
        load(doc);
    }

    // xKDVoirFeuille with the sheet text and the variable name; its result.
    static std::string voirFeuille(const std::string& sheetText, const std::string& variable) {
        const Call made(xKDVoirFeuille, {sheetText, variable});
        EXPECT_EQ(made.flag1, 0);
        EXPECT_EQ(made.flag2, 0);
        // A null result becomes a visible text, since a std::string cannot be made from a null
        // pointer; it then fails the comparison with "".
        return made.result != nullptr ? made.result : "<null>";
    }
    std::vector<std::string> workFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(work.path())) {
            names.push_back(e.path().filename().string());
        }
        // Directory iteration has no set order, so the names are sorted before they are compared.
        // Subdirectories are listed too, but not what they hold.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SheetMovie, sheetOneIsWrittenAsMirl1InTheWorkDirectoryAndItsPathGoesBackWithSlashes) {
    loadThreeSheets();
    EXPECT_EQ(voirFeuille("1", "movie"), "");
    const std::string expected = work.systemForm("mirl1.mov");
    ASSERT_EQ(variables.count("movie"), 1u);
    std::string slashes = expected;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    EXPECT_EQ(variables["movie"], slashes);
    EXPECT_EQ(variables["movie"].find('\\'), std::string::npos);
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"mirl1.mov"}));
    const Probe p = probe(work.file("mirl1.mov"));
    EXPECT_EQ(p.streams.size(), 3u);
    // Stream 1 has one entry for each frame, even where neighbours show the same picture: cells 1,
    // 1, 0, 1 give four.
    EXPECT_EQ(p.durations(1).size(), 4u) << "sheet 1 has four frames";
}

// With SOURCE_DATE_EPOCH a movie carries that time, not the clock's, so two exports of a sheet
// are the same bytes whenever they run.
TEST_F(SheetMovie, twoExportsWithTheSameSourceDateEpochAreTheSameBytes) {
    loadThreeSheets();
    std::string first, second;
    {
        const ScopedEnvironment epoch(sourceDateEpochVariable, "1000000000");
        // Both exports write mirl0.mov, so the bytes of the first are read before the second
        // replaces them.
        for (std::string* bytes : {&first, &second}) {
            EXPECT_EQ(voirFeuille("0", "movie"), "");
            *bytes = wholeFile(work.file("mirl0.mov"));
        }
    }
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "the two movies differ";
    // Creation and modification times of the movie header, in seconds since 1904.
    const std::size_t header = first.find("mvhd");
    ASSERT_NE(header, std::string::npos);
    const auto timeAt = [&](std::size_t at) {
        uint32_t value = 0;
        // Big-endian, as the file stores it; the cast keeps a byte from 0x80 up from being
        // sign-extended over the bytes already read.
        for (int i = 0; i < 4; ++i) value = value << 8 | uint8_t(first[at + std::size_t(i)]);
        return value;
    };
    // The four letters of the tag and four bytes of version and flags come before the creation
    // time, hence 8, and the modification time follows at 12. 2082844800 is the seconds from 1904
    // to 1970; the sum, 3082844800, still fits 32 unsigned bits.
    EXPECT_EQ(timeAt(header + 8), 1000000000u + 2082844800u);
    EXPECT_EQ(timeAt(header + 12), 1000000000u + 2082844800u);
}

TEST_F(SheetMovie, theSameSheetTwiceLeavesOneFileTheSecondMovie) {
    loadThreeSheets();
    EXPECT_EQ(voirFeuille("0", "movie"), "");
    const auto firstSize = std::filesystem::file_size(work.file("mirl0.mov"));
    // The same sheet number after another document with a longer sheet 0.
    DocumentSpec doc = blockDocument({4, 2});
    // Six frames instead of two, so that both the file size and the frame count tell the second
    // movie from the first.
    doc.sheets = {sheetOf(1, {0, 1, 0, 1, 0, 1})};
    load(doc);
    EXPECT_EQ(voirFeuille("0", "again"), "");
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"mirl0.mov"}));
    EXPECT_NE(std::filesystem::file_size(work.file("mirl0.mov")), firstSize);
    EXPECT_EQ(probe(work.file("mirl0.mov")).durations(1).size(), 6u);
}

TEST_F(SheetMovie, sheetsThatCannotBeExportedSetNoVariableAndLeaveNoFile) {
    loadThreeSheets();
    struct Refusal {
        const char* what;
        std::string sheet;
        std::function<void(SheetMovie&)> prepare;
    };
    // The cases run in order on one fixture. The third replaces the document and the fourth
    // empties slot 0, so each rate case loads the three sheets again before it changes the rate.
    const Refusal refusals[] = {
        {"a sheet number below 0", "-1", [](SheetMovie&) {}},
        {"a sheet number above 2", "3", [](SheetMovie&) {}},
        {"a sheet the document lacks", "1",
         [](SheetMovie& t) {
             DocumentSpec doc = blockDocument({4});
             doc.sheets = {sheetOf(1, {0})};
             t.load(doc);
         }},
        {"an empty slot 0", "0", [](SheetMovie&) { unloadDocument(0); }},
        {"rate 0", "0",
         [](SheetMovie& t) {
             t.loadThreeSheets();
             t.sheet(0).rate = 0;
         }},
        {"a negative rate", "0",
         [](SheetMovie& t) {
             t.loadThreeSheets();
             t.sheet(0).rate = -25;
         }},
        {"a rate above 600, whose frames would last 0 units", "0",
         [](SheetMovie& t) {
             t.loadThreeSheets();
             // A second has 600 units, and 600 / 601 is 0 in whole numbers.
             t.sheet(0).rate = 601;
         }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        r.prepare(*this);
        variables.clear();
        std::string path = "unchanged";
        // The same sheet text goes to both entries: the status shows here, while the handler shows
        // the refusal only by setting no variable.
        EXPECT_EQ(writeSheetMovie(decimalValue(r.sheet.c_str()), path), -50);
        EXPECT_EQ(voirFeuille(r.sheet, "movie"), "");
        EXPECT_TRUE(variables.empty());
        EXPECT_TRUE(workFiles().empty());
    }
}

TEST_F(SheetMovie, rate600IsTheHighestThatIsWritten) {
    loadThreeSheets();
    sheet(0).rate = 600;
    // 600 / 600 leaves one unit for each of the two frames, the shortest duration above 0.
    EXPECT_EQ(probe(exportSheet(0)).durations(0), (std::vector<int64_t>{1, 1}));
}

TEST_F(SheetMovie, aFileThatCannotBeCreatedGivesItsStatusAndNoVariable) {
    loadThreeSheets();
    const std::string missing = work.systemForm("gone");
    ASSERT_EQ(setWorkDirectory(missing.c_str()), 0);
    // Removed only after it was accepted as the work directory, so the failure comes when the
    // movie file is created.
    std::filesystem::remove(work.file("gone"));
    std::string path;
    const int32_t status = writeSheetMovie(0, path);
    EXPECT_NE(status, 0);
    EXPECT_EQ(path, missing + "\\mirl0.mov") << "the path is made before the file";
    EXPECT_EQ(voirFeuille("0", "movie"), "");
    EXPECT_TRUE(variables.empty());
    EXPECT_EQ(messageBuffer[0], '\0') << "the movie writer reports nothing";
}

TEST_F(SheetMovie, aWorkDirectoryThatRefusesWritesGivesAStatusAndNoVariable) {
    loadThreeSheets();
    std::filesystem::create_directory(work.file("locked"));
    const WriteRefusal locked(work.file("locked"));
    // Some accounts, such as root, may write whatever the permissions say, and the case cannot be
    // set up for them.
    if (!locked.refused()) GTEST_SKIP() << "this system cannot make a directory refuse our writes";
    ASSERT_EQ(setWorkDirectory(work.systemForm("locked").c_str()), 0);
    std::string path;
    EXPECT_NE(writeSheetMovie(0, path), 0);
    EXPECT_EQ(path, work.systemForm("locked") + "\\mirl0.mov");
    EXPECT_EQ(voirFeuille("0", "movie"), "");
    EXPECT_TRUE(variables.empty());
    EXPECT_EQ(messageBuffer[0], '\0') << "the movie writer reports nothing";
    // Neither the parent nor the locked directory may hold a partial movie.
    EXPECT_EQ(workFiles(), std::vector<std::string>{"locked"});
    EXPECT_TRUE(std::filesystem::is_empty(work.file("locked")));
}

TEST_F(SheetMovie, aWorkDirectoryOfAnyDepthTakesTheMovie) {
    loadThreeSheets();
    std::string deep = work.path();
    // Each pass adds 41 characters and one level, as create_directory makes no missing parents.
    // From 20 characters, seven passes reach 307, beyond the classic Windows limit of 260.
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        std::filesystem::create_directory(deep);
    }
    std::string system = deep;
    std::replace(system.begin(), system.end(), '/', '\\');
    ASSERT_EQ(setWorkDirectory(system.c_str()), 0);
    std::string path;
    EXPECT_EQ(writeSheetMovie(0, path), 0);
    EXPECT_GT(path.size(), 300u);
    EXPECT_EQ(probe(deep + "/mirl0.mov").streams.size(), 3u);
}

}  // namespace
