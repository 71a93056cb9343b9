// Nothing a script passes may crash the plug-in or the host: every entry with missing arguments,
// empty strings and texts far beyond any buffer, and catalogues that are junk or hostile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xkd_runner.h"

using nlohmann::json;

namespace {

// The test below walks this table in order, so xKDExit comes third and the entries after it are
// also tried once the plug-in has been told to exit.
const char* const entries[] = {
    "xKDErrorInit",      "xKDInit",        "xKDExit",     "xKDErrorLanguage",
    "xKDError",          "xKDMessage",     "xKDQuestion", "xKDChargerEntete",
    "xKDChargerFichier", "xKDVoirFeuille", "xKDVitesse",  "xKDLoadPrefs",
};

// Puts a blank before each copy, so the result can be joined straight to an entry's name: two
// copies of x give " x x".
std::string repeated(const std::string& words, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " " + words;
    return out;
}

// Every record must follow the flag rule and carry a report that fits messageBuffer.
void expectWellFormed(const std::vector<json>& records) {
    for (const json& r : records) {
        SCOPED_TRACE(r["entry"].get<std::string>());
        // A null result stops here, before bytesOf reads it as text. ASSERT_TRUE leaves only this
        // helper: later records go unchecked, but the calling test goes on.
        ASSERT_TRUE(r["result"].is_string()) << "every entry stores a result";
        EXPECT_LE(bytesOf(r["result"]).size(), 255u);
        const json expectedFlags = r["entry"] == "xKDErrorLanguage" ? json({-1, -1}) : json({0, 0});
        EXPECT_EQ(r["flags"], expectedFlags);
    }
}

TEST(Robustness, EveryEntryTakesMissingEmptyAndHugeArguments) {
    TemporaryDirectory dir;
    std::string huge(200000, 'x');
    // 97 leaves 6 when divided by 7, so the marks step backwards through the seven characters:
    // offset 0 gets a slash, 97 a blank, 194 a line feed.
    for (std::size_t i = 0; i < huge.size(); i += 97) huge[i] = "/\\%n.\n "[i % 7];
    writeWholeFile(dir.file("huge.txt"), huge);

    std::string script;
    int calls = 0;
    for (const char* entry : entries) {
        script += std::string(entry) + "\n";
        script += std::string(entry) + repeated("\"\"", 8) + "\n";
        script += std::string(entry) + repeated("@huge.txt", 8) + "\n";
        // Below the range of a 64-bit integer, so reading it as a number overflows.
        script += std::string(entry) + repeated("-99999999999999999999", 8) + "\n";
        calls += 4;
    }
    script += "xKDExit\n";
    ++calls;
    std::vector<json> records;
    const ToolRun run = runScript(dir, script, &records);
    ASSERT_EQ(run.status, 0) << run.err;
    // 12 entries with 4 calls each and the closing xKDExit make 49 records.
    EXPECT_EQ(static_cast<int>(records.size()), calls);
    expectWellFormed(records);
}

TEST(Robustness, JunkAndHostileCataloguesAreHarmless) {
    TemporaryDirectory dir;
    std::string junk;
    unsigned state = 12345;
    // The fixed seed gives the same mebibyte on each run, and unsigned arithmetic wraps by
    // definition. Zero bytes become line feeds, so no reader of C strings stops early.
    for (int i = 0; i < 1 << 20; ++i) {
        state = state * 1103515245 + 12345;
        const char c = static_cast<char>(state >> 16);
        junk.push_back(c == '\0' ? '\n' : c);
    }
    writeWholeFile(dir.file("junk.txt"), junk);
    writeWholeFile(dir.file("lines.txt"), std::string(100000, '\n') + " 5 text");
    writeWholeFile(dir.file("hostile.txt"),
                   "T - E -1 %n%s%s%s%s%s%99999d%\nT - E -2 %*.*s%p%n\nT - E -3 %s%s%s%s%s%s%n%\n"
                   "T - E -4 %99999s%99999d%c%c%c\nT - E -5 %.99999d%%%\n"
                   "E E E 1 %s%s%s%s%s%s%s%s%n%n%99999d\nM F E 1 %99999s\nA Z E 1 %\n"
                   "E E E 2 " +
                       std::string(5000, '%') + "\n");

    std::string script =
        "xKDErrorInit @junk.txt E\nxKDError 1\nxKDErrorInit @lines.txt \"\"\n"
        "xKDError 5\nxKDErrorInit @hostile.txt E\n";
    for (const char* code : {"1", "2", "3", "-1", "2147483647", "-2147483648", "\"\""}) {
        script += std::string("xKDError ") + code + "\nxKDMessage " + code + "\nxKDQuestion " +
                  code + "\n";
    }
    script += "xKDErrorLanguage \"\"\nxKDError 1\nxKDExit\nxKDError 1\nxKDMessage 1\n";
    std::vector<json> records;
    const ToolRun run = runScript(dir, script, &records);
    ASSERT_EQ(run.status, 0) << run.err;
    // 5 calls load and try the catalogues, 7 codes go through 3 entries, and 5 calls follow: 31
    // records.
    EXPECT_EQ(records.size(), 5u + 7 * 3 + 5);
    expectWellFormed(records);
}

}  // namespace
