// The frame-rate settings: xKDVitesse, and xKDLoadPrefs with its preferences file of two words.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "document/sheets.h"
#include "document/slots.h"
#include "host/handlers.h"
#include "messages/report.h"
#include "support/file_fixtures.h"
#include "support/host_call.h"
#include "tools/xkd_runner.h"

namespace {

using nlohmann::json;

// The default frame rate is a variable of the process that outlives xKDExit, so the fixture puts
// it back to 25 itself; otherwise later tests would load sheets at the rate of the last case.
class Settings : public testing::Test {
  protected:
    void TearDown() override {
        (void)Call(xKDExit, {});
        defaultFrameRate = 25;
    }
    TemporaryDirectory dir;
};

TEST_F(Settings, vitesseTakesTheIntegerValueOfItsTextWithoutARangeCheck) {
    struct Case {
        std::vector<std::string> args;
        int rate;
    };
    const Case cases[] = {
        {{"12"}, 12}, {{"fast"}, 0}, {{""}, 0},     {{}, 0},          {{" 7x"}, 7},
        {{"-3"}, -3}, {{"0"}, 0},    {{"+40"}, 40}, {{"1000"}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no argument)" : "\"" + c.args[0] + "\"");
        // No case expects 99, so a call that failed to write the rate would be noticed, even where
        // the result is 0.
        defaultFrameRate = 99;
        const Call call(xKDVitesse, c.args);
        EXPECT_EQ(call.text(), "");
        EXPECT_EQ(call.flag1, 0);
        EXPECT_EQ(call.flag2, 0);
        // Text without leading digits gives 0, and so does a missing argument; negative and very
        // large rates are stored as they come.
        EXPECT_EQ(defaultFrameRate, c.rate);
    }
}

TEST_F(Settings, sheetsLoadedAfterVitesseTakeItsRateAndSheetsLoadedBeforeKeepTheirs) {
    ASSERT_EQ(Call(xKDInit, {dir.path()}).text(), "");
    // Chunk 6 holds no rate of its own: the sheet takes the setting in force at its load.
    DocumentSpec doc;
    doc.pictures.push_back({.name = "one", .content = Bytes(320 * 240, 0x40)});
    doc.sheets.push_back({.number = 0, .headerChunk = 6, .layerCount = 1, .cells = {0, 0}});
    doc.fileName = "BEFORE.KD";
    // The two files differ in name only, so a difference between the rates of their sheets can
    // come only from the setting at the time of each load.
    const std::string before = writeDocument(doc, dir.path()).front();
    doc.fileName = "AFTER.KD";
    const std::string after = writeDocument(doc, dir.path()).front();

    ASSERT_EQ(Call(xKDChargerFichier, {before}).text(), "");
    ASSERT_NE(documentSlot(0)->sheets[0], nullptr);
    // The setting still has its default here, because xKDVitesse has not been called yet.
    EXPECT_EQ(documentSlot(0)->sheets[0]->rate, 25);
    EXPECT_EQ(Call(xKDVitesse, {"12"}).text(), "");
    EXPECT_EQ(documentSlot(0)->sheets[0]->rate, 25) << "a loaded sheet keeps its rate";

    ASSERT_EQ(Call(xKDChargerFichier, {after}).text(), "");
    ASSERT_NE(documentSlot(0)->sheets[0], nullptr);
    // Slot 0 now holds the second document, whose sheet was loaded after the change to 12.
    EXPECT_EQ(documentSlot(0)->sheets[0]->rate, 12);
}

// A preferences file (absent when content is null) and what xKDLoadPrefs makes of it.
struct PrefsCase {
    const char* what;
    const char* content;
    // The first word as the host receives it, cut to 3 characters; "25" if the file has no word.
    const char* rateWord;
    // The second word, cut to 7 characters; "true" if the file has fewer than two words.
    const char* secondWord;
    // The number read from the cut first word: "12345" is cut to "123" and gives 123, while "fast"
    // becomes "fas" and gives 0.
    int rate;
};
// Words are separated by any white space, so line ends have no meaning of their own. The part of a
// long word beyond its field is skipped: in "12345\nyes" the second word is "yes" and not "45".
const PrefsCase prefsCases[] = {
    {"a missing file", nullptr, "25", "true", 25},
    {"two lines", "30\nfalse\n", "30", "false", 30},
    {"one line", "30 false", "30", "false", 30},
    {"white space of every kind", "\t 30\r\n\n  false\r\n", "30", "false", 30},
    {"words longer than their fields", "12345 abcdefghij\n", "123", "abcdefg", 123},
    {"the rest of a long word is no word", "12345\nyes\n", "123", "yes", 123},
    {"words that fill their fields", "999 falsely", "999", "falsely", 999},
    {"a single word", "40\n", "40", "true", 40},
    {"an empty file", "", "25", "true", 25},
    {"only white space", " \n\t\n", "25", "true", 25},
    {"a rate that is no number", "fast slow", "fas", "slow", 0},
    {"a negative rate", "-5 no", "-5", "no", -5},
    {"a third word is left", "20 on off", "20", "on", 20},
};

// The file of case i, relative to the test's directory.
std::string prefsFile(std::size_t i) {
    // Named after the index, so the file, its case and its record in the tool's output are matched
    // by number.
    return "prefs/" + std::to_string(i);
}

void writePrefsFiles(const TemporaryDirectory& dir) {
    std::filesystem::create_directory(dir.file("prefs"));
    for (std::size_t i = 0; i < std::size(prefsCases); ++i) {
        // A case with null content gets no file, and its path then names something that does not
        // exist.
        if (prefsCases[i].content != nullptr) {
            writeWholeFile(dir.file(prefsFile(i)), prefsCases[i].content);
        }
    }
}

// The shape in which the tool records the variables set by one call: pairs of name and value, in
// the order they were set. The script names them r and s.
json variables(const char* rate, const char* second) {
    return json::array({json::array({"r", rate}), json::array({"s", second})});
}

TEST_F(Settings, loadPrefsSetsTheRateFromTheFirstWord) {
    writePrefsFiles(dir);
    for (std::size_t i = 0; i < std::size(prefsCases); ++i) {
        const PrefsCase& c = prefsCases[i];
        SCOPED_TRACE(c.what);
        // Differs from the expected rates, so the 25 of a missing or empty file has to be written
        // by the command; it does not mean that the setting was left alone.
        defaultFrameRate = 99;
        setMessage("", "an earlier report");
        // The path comes in the host's '/' form.
        const Call call(xKDLoadPrefs, {dir.file(prefsFile(i)), "rate", "other"});
        EXPECT_EQ(call.text(), "");
        EXPECT_EQ(call.flag1, 0);
        EXPECT_EQ(call.flag2, 0);
        EXPECT_STREQ(messageBuffer, "") << "messageBuffer is emptied";
        EXPECT_EQ(defaultFrameRate, c.rate);
    }
}

TEST_F(Settings, loadPrefsHandsTheWordsAsReadToTheHostVariables) {
    writePrefsFiles(dir);
    std::string script;
    // All cases run in one process, one after the other, so a word kept from the file before would
    // show up in the next record.
    for (std::size_t i = 0; i < std::size(prefsCases); ++i) {
        script += "xKDLoadPrefs " + prefsFile(i) + " r s\n";
    }
    // A directory opens but holds no words.
    script += "xKDLoadPrefs prefs r s\n";
    std::vector<json> records;
    const ToolRun run = runScript(dir, script, &records);
    ASSERT_EQ(run.status, 0) << run.err;
    // One record for each case and one for the directory added at the end.
    ASSERT_EQ(records.size(), std::size(prefsCases) + 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The last record has no entry in prefsCases, so this test must come before each use of
        // the index on that table.
        const bool directory = i == std::size(prefsCases);
        SCOPED_TRACE(directory ? "a directory" : prefsCases[i].what);
        const json& r = records[i];
        EXPECT_EQ(r["result"], "");
        EXPECT_EQ(r["flags"], json({0, 0}));
        // The words go out as text after cutting, not as numbers: "fas" reaches the host although
        // the rate becomes 0. The directory gives the same defaults as an empty file.
        EXPECT_EQ(r["set"], directory
                                ? variables("25", "true")
                                : variables(prefsCases[i].rateWord, prefsCases[i].secondWord));
    }
}

}  // namespace
