// `xkd run` end to end: scripts in, records out, through the built tool and plug-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "movie/movie_fixture.h"
#include "support/process.h"
#include "xkd_runner.h"

using nlohmann::json;

namespace {

// The tests below read titles, kinds and texts out of these rows. "E W E 106" makes "answer
// warning" under the title word of "T - E -1", so error 106 is titled "Problem 106". "M F E 2"
// makes "answer file", which carries no title. French has a row for title -2 but none for -1,
// which the last call of the first test relies on.
const char testCatalogue[] =
    "T - E -1 Problem\nT - E -2 Note\nT - E -3 answer %s %s\nT - E -4 answer %s %d\n"
    "T - E -5 answer %s %d\nE W E 106 Cannot open %s\nM I E 1 Hello\nM F E 2 Pick\n"
    "A Q E 1 Really?\nT - F -2 Remarque\nA Q F 1 Vraiment ?\n";

// Ten script lines give seven records, since comments, indented or not, and blank lines leave
// none. The order of calls matters: xKDErrorInit loads the catalogue for the calls after it, and
// xKDErrorLanguage switches the ones that follow to French. Error 999 has no row, so its number
// stands in as the text, and its title falls back to the English "Problem" for want of a French
// one.
TEST(RunScript, RecordsEveryCallWithArgumentsResultFlagsAndVariables) {
    TemporaryDirectory dir;
    writeWholeFile(dir.file("catalogue.txt"), testCatalogue);
    std::vector<json> records;
    const ToolRun run = runScript(dir,
                                  "# a comment\n"
                                  "xKDErrorInit @catalogue.txt E\n"
                                  "   # an indented comment\n"
                                  "\n"
                                  "xKDError 106\n"
                                  "xKDMessage 1\n"
                                  "xKDMessage 2\n"
                                  "xKDErrorLanguage F\n"
                                  "xKDQuestion 1\n"
                                  "xKDError 999\n",
                                  &records);
    ASSERT_EQ(run.status, 0) << run.err;
    // The @ argument is recorded as the file's contents, not its path. Error 106 is called with no
    // text for its %s, which becomes empty and leaves two blanks before "titled".
    const json expected[] = {
        {{"entry", "xKDErrorInit"},
         {"args", {testCatalogue, "E"}},
         {"result", ""},
         {"flags", {0, 0}},
         {"set", json::array()}},
        {{"entry", "xKDError"},
         {"args", {"106"}},
         {"result", "answer warning Cannot open  titled \"Problem 106\""},
         {"flags", {0, 0}},
         {"set", json::array()}},
        {{"entry", "xKDMessage"},
         {"args", {"1"}},
         {"result", "answer information Hello titled Note"},
         {"flags", {0, 0}},
         {"set", json::array()}},
        {{"entry", "xKDMessage"},
         {"args", {"2"}},
         {"result", "answer file Pick"},
         {"flags", {0, 0}},
         {"set", json::array()}},
        {{"entry", "xKDErrorLanguage"},
         {"args", {"F"}},
         {"result", ""},
         {"flags", {-1, -1}},
         {"set", json::array()}},
        {{"entry", "xKDQuestion"},
         {"args", {"1"}},
         {"result", "ask question Vraiment ? titled Remarque"},
         {"flags", {0, 0}},
         {"set", json::array()}},
        {{"entry", "xKDError"},
         {"args", {"999"}},
         {"result", "answer error 999 titled \"Problem 999\""},
         {"flags", {0, 0}},
         {"set", json::array()}},
    };
    // This must stop the test on a mismatch: the loop below runs to records.size() and would read
    // past the end of expected if there were more records.
    ASSERT_EQ(records.size(), std::size(expected)) << run.out;
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], expected[i]) << i;
}

// The raw text is compared because a parsed nlohmann::json object sorts its keys, so the order
// entry, args, result, flags, set would be lost in records.
TEST(RunScript, JsonRecordsKeepTheirKeyOrderAndSpacing) {
    TemporaryDirectory dir;
    const ToolRun run = runScript(dir, "xKDVitesse 25\n");
    EXPECT_EQ(
        run.out,
        "{\"entry\": \"xKDVitesse\", \"args\": [\"25\"], \"result\": \"\", \"flags\": [0, 0], "
        "\"set\": []}\n");
}

// Variables are recorded as an array of pairs, not as an object, so that setting title twice
// leaves both values in their places.
TEST(RunScript, VariablesAreRecordedInTheOrderTheyWereSet) {
    TemporaryDirectory dir;
    std::vector<json> records;
    // After the C++ and script escapes, the last value reaches fakeSet as four characters: a, a
    // backslash, 0 and b. The variable it sets is expected back as three bytes with a zero in the
    // middle, hence the explicit length in the check.
    const ToolRun run = runScript(dir,
                                  "fakeSet title \"A day\" count 3 title again \"nul\" "
                                  "\"a\\\\0b\"\nfakeNull\nfakeCount a b \"\"\n",
                                  &records, {"--json", "--plugin", XKD_FAKE_PLUGIN_PATH});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["set"],
              json::array({json::array({"title", "A day"}), json::array({"count", "3"}),
                           json::array({"title", "again"}),
                           json::array({"nul", std::string("a\0b", 3)})}));
    EXPECT_EQ(records[0]["result"], "set");
    EXPECT_EQ(records[1]["result"], nullptr) << "a handler that stores no result";
    EXPECT_EQ(records[1]["flags"], json({-1, -1})) << "flags as the host set them";
    // The empty quoted string counts as an argument: a, b and "" make 3.
    EXPECT_EQ(records[2]["result"], "3") << "the host passes the argument count";
    EXPECT_EQ(records[2]["flags"], json({1, 2}));
}

// Values are printed with the escapes the script grammar reads, so the text given to v comes out
// spelled as it went in. An absent result is a bare null, which keeps it apart from the quoted
// empty string.
TEST(RunScript, TextOutputShowsResultsAndVariablesEscaped) {
    TemporaryDirectory dir;
    const ToolRun run = runScript(dir, "fakeSet v \"line\\nnext \\\"q\\\" \\x01\\\\\"\nfakeNull\n",
                                  nullptr, {"--plugin", XKD_FAKE_PLUGIN_PATH});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "fakeSet -> \"set\"\n"
              "  v = \"line\\nnext \\\"q\\\" \\x01\\\\\"\n"
              "fakeNull -> null\n");

    TemporaryDirectory real;
    writeWholeFile(real.file("catalogue.txt"), testCatalogue);
    // The empty option list replaces runScript's default, which asks for JSON, so this call prints
    // text.
    const ToolRun shown =
        runScript(real, "xKDErrorInit @catalogue.txt E\nxKDError 106\n", nullptr, {});
    EXPECT_EQ(shown.out,
              "xKDErrorInit -> \"\"\n"
              "xKDError -> \"answer warning Cannot open  titled \\\"Problem 106\\\"\"\n");
}

// The arguments expected are raw bytes, to be compared after the record's JSON text has been
// turned back into bytes.
struct GrammarCase {
    const char* fault;
    std::string line;
    std::vector<std::string> args;
};

// Raw string literals leave the backslashes for the script parser to resolve: \x41\x7e must become
// "A~" there, not in the C++ source. The case with a zero byte gives its length, 3, because a
// plain literal would end at the zero.
const GrammarCase grammarCases[] = {
    {"bare words", "xKDVitesse a b", {"a", "b"}},
    {"tabs and runs of blanks separate", "\t xKDVitesse\ta \t b  ", {"a", "b"}},
    {"quoted strings keep their blanks", "xKDVitesse \"a b\" \"\"", {"a b", ""}},
    {"escapes",
     R"(xKDVitesse "\\ \" \n \r \t \x41\x7e\xFF")",
     {std::string("\\ \" \n \r \t A~\xFF")}},
    {"a zero byte by escape", R"(xKDVitesse "a\x00b")", {std::string("a\0b", 3)}},
    {"a # after the entry is an argument", "xKDVitesse #1", {"#1"}},
    {"@ inside a word is plain", "xKDVitesse a@b", {"a@b"}},
    {"no arguments", "xKDVitesse", {}},
};

TEST(RunScript, ArgumentsFollowTheScriptGrammar) {
    for (const GrammarCase& c : grammarCases) {
        SCOPED_TRACE(c.fault);
        TemporaryDirectory dir;
        std::vector<json> records;
        const ToolRun run = runScript(dir, c.line + "\n", &records);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(records.size(), 1u);
        std::vector<std::string> args;
        // JSON shows the lone byte FF as the code point U+00FF, which the parser holds as two
        // UTF-8 bytes. Comparing that string directly would fail, so bytesOf maps it back first.
        for (const json& a : records[0]["args"]) args.push_back(bytesOf(a));
        EXPECT_EQ(args, c.args);
    }
}

TEST(RunScript, AnAtArgumentIsTheWholeFileBytesAsTheyAre) {
    TemporaryDirectory dir;
    // The length counts the zero byte: 19 bytes up to the second line's end, then 00, 80 and FF,
    // then the four of "%s%n", 26 in all. A reader that translated line ends, stopped at the zero
    // or expanded the % signs would change them.
    const std::string bytes("line one\r\nline two\n\0\x80\xFF%s%n", 26);
    writeWholeFile(dir.file("data.bin"), bytes);
    std::vector<json> records;
    const ToolRun run = runScript(dir, "xKDVitesse @data.bin\n", &records);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bytesOf(records.at(0)["args"][0]), bytes);
}

TEST(RunScript, JsonTextsAreByteStrings) {
    TemporaryDirectory dir;
    const ToolRun run = runScript(dir, R"(xKDVitesse "\x01\x1f\"\\\x80\xff")"
                                       "\n");
    ASSERT_EQ(run.status, 0) << run.err;
    // The search is in the raw output, since a parser would accept other spellings of the same
    // characters, such as upper-case hex digits.
    EXPECT_NE(run.out.find(R"(["\u0001\u001f\"\\\u0080\u00ff"])"), std::string::npos) << run.out;
}

// A UTF-8 catalogue's texts come out as their characters, written once; a byte that belongs to
// no UTF-8 sequence (a path of the host's code page) stays the code point of its value.
TEST(RunScript, JsonTextsOfUtf8AreTheirCharacters) {
    TemporaryDirectory dir;
    std::vector<json> records;
    // The bytes are put in the script directly, not as script escapes. In the xKDInit path each E9
    // is followed by a plain character, so it is no UTF-8 sequence. In the last line C3 A9 and E2
    // 82 AC are whole sequences, while the final C3 is cut short by a blank before it and the
    // quote after it.
    const ToolRun run = runScript(dir,
                                  "xKDErrorInit @" + std::string(XKD_BINARY_DIR) +
                                      "/share/xkd/catalogue.txt F\n"
                                      "xKDInit \"\xE9t\xE9/none/deeper\"\n"
                                      "xKDVitesse \"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xC3\"\n",
                                  &records);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(records.size(), 3u);
    // One text mixes both kinds: the path's single E9 bytes and the catalogue's two-byte accents
    // must all come out as the same character.
    EXPECT_EQ(records[1]["result"],
              "answer error Le dossier de travail \u00e9t\u00e9\\none\\deeper ne peut \u00eatre "
              "ni lu ni cr\u00e9\u00e9. titled \"Erreur 114\"");
    EXPECT_EQ(records[2]["args"][0], "\u00e9t\u00e9 \u20ac \u00c3");
    EXPECT_NE(run.out.find(R"("\u00e9t\u00e9 \u20ac \u00c3")"), std::string::npos) << run.out;
}

struct BrokenScript {
    const char* fault;
    std::string line;
};

// Each line is placed third in a script whose other lines are valid. The file missing.txt is
// deliberately never created, and big.txt is made by the test for each case.
const BrokenScript brokenScripts[] = {
    {"an unknown entry", "xKDNothing 1"},
    {"an entry name in quotes", "\"xKDVitesse\" 1"},
    {"an unclosed string", "xKDVitesse \"abc"},
    {"an unknown escape", R"(xKDVitesse "a\qb")"},
    {"a short \\x escape", R"(xKDVitesse "\x4")"},
    {"a \\x escape without hex digits", R"(xKDVitesse "\xg0")"},
    {"a backslash at the end of the line", "xKDVitesse \"abc\\"},
    {"a quote inside a bare word", "xKDVitesse a\"b"},
    {"text right after a closing quote", "xKDVitesse \"a\"b"},
    {"an unreadable @PATH", "xKDVitesse @missing.txt"},
    {"an @PATH that is a directory", "xKDVitesse @."},
    {"an @PATH past what one may hold", "xKDVitesse @big.txt"},
};

// A file of zeros one byte past what a script or an @PATH may hold (sparse: nothing is written).
void writeTooLongFile(const std::string& path) {
    // The file has to exist first, because resize_file does not create one.
    writeWholeFile(path, "");
    // 64 shifted left by 20 is 67,108,864 bytes, and the 1 added takes the file just over the
    // limit.
    std::filesystem::resize_file(path, (std::uintmax_t(64) << 20) + 1);
}

TEST(RunScript, AScriptThatCannotBeRunRunsNothingAndExitsWith2) {
    for (const BrokenScript& c : brokenScripts) {
        SCOPED_TRACE(c.fault);
        TemporaryDirectory dir;
        writeTooLongFile(dir.file("big.txt"));
        const ToolRun run = runScript(dir, "xKDVitesse 25\n\n" + c.line + "\nxKDVitesse 30\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "") << "no line ran";
        EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
    }
}

TEST(RunScript, ToolFailuresExitWith2) {
    TemporaryDirectory dir;
    writeWholeFile(dir.file("script.xks"), "xKDVitesse 25\n");
    // The second case names a file that exists but is no plug-in. The empty list is the tool
    // called with no command.
    const std::vector<std::string> usageFaults[] = {
        {"run", "--plugin", "./nothing.so", "script.xks"},
        {"run", "--plugin", "script.xks", "script.xks"},
        {"run", "missing.xks"},
        {"run", "--no-such-option", "script.xks"},
        {},
        {"nonsense"},
        {"table", "--plugin", "./nothing.so"},
    };
    for (const auto& arguments : usageFaults) {
        const ToolRun run = runXkd(dir, arguments);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(run.err, "") << testing::PrintToString(arguments);
    }
    EXPECT_EQ(runXkd(dir, {"run", "--help"}).status, 0);
    EXPECT_EQ(runXkd(dir, {"--help"}).status, 0);
}

// A lone "-" and no script name at all must both read standard input. With one line in the script,
// the whole output is a single record and can be parsed at once.
TEST(RunScript, ReadsTheScriptFromStandardInput) {
    TemporaryDirectory dir;
    writeWholeFile(dir.file("input.xks"), "xKDVitesse 12\n");
    for (const auto& arguments : {std::vector<std::string>{"run", "--json", "-"},
                                  std::vector<std::string>{"run", "--json"}}) {
        SCOPED_TRACE(arguments.size());
        const ToolRun run = runXkd(dir, arguments, "input.xks");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(json::parse(run.out)["args"], json({"12"}));
    }
}

// A file one byte over the limit stands in for endless input. The message is checked as well as
// the status, because zeros could also be refused as a malformed script, with the same status 2.
TEST(RunScript, AScriptThatNeverEndsIsRefusedOnceItPassesWhatAScriptMayHold) {
    TemporaryDirectory dir;
    writeTooLongFile(dir.file("zeros.xks"));
    const ToolRun run = runTool(XKD_CLI_PATH, {"run", "-"}, dir.file("zeros.xks"), dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("longer than 64 MiB"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(RunScript, AnExportWritesOnlyItsRecordsWhateverTheEnvironmentNames) {
    TemporaryDirectory dir;
    DocumentSpec doc = blockDocument({4, 2});
    doc.fileName = "five.kd";
    doc.sheets.push_back(sheetOf(1, {0, 0, 0, 1, 0}));
    writeDocument(doc, dir.path());
    // Descriptor 1 is the records' own standard output.
    std::vector<nlohmann::json> records;
    ToolRun run;
    {
        // The inner block limits the setting to this one run, and run is declared outside it so
        // that the checks can still read it.
        const ScopedEnvironment progress("XKD_PROGRESS_FD", "1");
        run = runScript(dir,
                        "xKDInit \"" + dir.path() + "\"\nxKDChargerFichier \"" +
                            dir.file("five.kd") + "\"\nxKDVoirFeuille 0 movie\n",
                        &records);
    }
    EXPECT_EQ(run.status, 0) << run.err;
    // Progress written to descriptor 1 would land among the records, so exactly three, one for
    // each call, shows that the export kept it out.
    ASSERT_EQ(records.size(), 3u) << run.out;
    EXPECT_EQ(records[2]["set"].size(), 1u);
}

TEST(Table, ListsNameThenEveryEntryWithPositionAndType) {
    TemporaryDirectory dir;
    const ToolRun run = runXkd(dir, {"table"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The first line is read whole because the name contains a blank. The rows are split on white
    // space and joined again with single blanks, so the width of the columns may change without
    // failing the test, but the order of the entries may not.
    std::istringstream lines(run.out);
    std::string name;
    std::getline(lines, name);
    EXPECT_EQ(name, "Template Xternals");
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string position, entry, type;
        fields >> position >> entry >> type;
        rows.push_back(position + " " + entry + " " + type);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "1 xKDErrorInit C", "2 xKDInit C", "3 xKDExit C", "4 xKDErrorLanguage C",
                        "5 xKDError F", "6 xKDMessage F", "7 xKDQuestion F", "8 xKDChargerEntete C",
                        "9 xKDChargerFichier C", "10 xKDVoirFeuille C", "11 xKDVitesse C",
                        "12 xKDLoadPrefs C"}));
}

}  // namespace
