// xKDChargerEntete end to end: documents written into a temporary directory, read by the plug-in
// through `xkd run --json`, and the six variables checked as the host receives them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "authoring/header_writer.h"
#include "support/file_fixtures.h"

namespace {

using nlohmann::json;

// The answers expected below are built from these lines. Codes 102 and 108 answer as errors and
// 124 as a warning. Code 120 has no line here, and its answer therefore carries the bare number in
// place of a text.
const char* const testCatalogue =
    "T - E -1 Error\n"
    "T - E -3 answer %s %s\n"
    "T - E -4 answer %s %d\n"
    "E E E 102 The folder %s cannot be read.\n"
    "E E E 108 The file %s cannot be read.\n"
    "E W E 124 Version 1 documents are not supported.\n";

// Adds the quotes and escapes nothing, so a text with backslashes must arrive with them already
// doubled.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A test writes its documents, adds calls to the script and then calls run() once, which executes
// the whole script in a separate process. Nothing is read before run(), so a document must not be
// rewritten between its readHeader call and run() if both contents are to be seen.
class HeaderCommandTest : public testing::Test {
  protected:
    // The catalogue is loaded before the plug-in is started, and both lines must stand ahead of
    // the header calls. The length comes from strlen so that the closing zero byte of the literal
    // stays out of the file.
    void SetUp() override {
        writeBytes(temp.file("catalogue.txt"),
                   Bytes(testCatalogue, testCatalogue + std::strlen(testCatalogue)));
        script << "xKDErrorInit @" << temp.file("catalogue.txt") << " E\n";
        script << "xKDInit " << quoted(temp.file("work")) << "\n";
    }
    // Writes a header and nothing after it, then returns the path to read it by. A second call
    // with the same name replaces the first document.
    std::string document(const std::string& name, const HeaderFields& fields) {
        Bytes bytes;
        putDocumentHeader(bytes, fields);
        writeBytes(temp.file(name), bytes);
        return temp.file(name);
    }
    // The order of the six names fixes which value each one receives; variables() lists its pairs
    // in the same order.
    void readHeader(const std::string& path) {
        script << "xKDChargerEntete " << quoted(path) << " info width height sheets date time\n";
    }
    // Runs the script and gives the records of the header calls.
    std::vector<json> run() {
        // The exit line is added to a copy, so script itself still holds just the setup and the
        // calls.
        const std::string text = script.str() + "xKDExit\n";
        writeBytes(temp.file("script"), Bytes(text.begin(), text.end()));
        // The tool must exit with 0 even for documents that cannot be read: such a failure shows
        // in the record's result, not in the exit status.
        const ToolRun r = runTool(XKD_CLI_PATH, {"run", "--json", temp.file("script")});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<json> records;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            json record = json::parse(line);
            // The output holds one JSON record per line. Those of the setup and exit calls are
            // dropped, so an index into the result counts header calls only.
            if (record["entry"] == "xKDChargerEntete") records.push_back(record);
        }
        return records;
    }

    TemporaryDirectory temp;
    std::ostringstream script;
};

// Builds the name and value pairs in the order in which they are set, with numbers as text too.
// json::array is spelled out because a braced list of pairs that start with a string would become
// a JSON object, which loses the order.
json variables(const std::string& info, const std::string& width, const std::string& height,
               const std::string& sheets, const std::string& date, const std::string& time) {
    return json::array({json::array({"info", info}), json::array({"width", width}),
                        json::array({"height", height}), json::array({"sheets", sheets}),
                        json::array({"date", date}), json::array({"time", time})});
}

TEST_F(HeaderCommandTest, theSixVariablesDescribeEachVersionsHeader) {
    struct Case {
        const char* what;
        HeaderFields fields;
        json expected;
    };
    // Dates are stored day first and come out month first: 02/03/1994 becomes 03/02/1994. Hours go
    // to a 12-hour clock padded to two places, so 09:05 gives " 9:05 AM", 13:07 gives " 1:07 PM"
    // and 00:00 gives "12:00 AM". The info text lists file name, title, size, pictures, sheets and
    // sounds. The cases of versions 5, 7 and 11 leave the mode field at 0 and still differ in
    // size, so there the size follows the version; version 13 uses the stored mode.
    const Case cases[] = {
        {"version 5: mode 0, no sounds, single-digit hour",
         {5, "Ballon", "02/03/1994", "09:05", 0, 3, 12, 0, ""},
         variables("v.kd\nBallon\n320*240\n12\n3\n0\n", "320", "240", "3", "03/02/1994",
                   " 9:05 AM")},
        {"version 7: mode 2, hour 13",
         {7, "Le chat", "31/05/1996", "13:07", 0, 2, 35, 1, "suite.kd"},
         variables("v.kd\nLe chat\n640*400\n35\n2\n1\n", "640", "400", "2", "05/31/1996",
                   " 1:07 PM")},
        {"version 11: mode 1, hour 0 is midnight",
         {11, "Le chien", "01/12/1999", "00:00", 0, 1, 4, 2, ""},
         variables("v.kd\nLe chien\n384*240\n4\n1\n2\n", "384", "240", "1", "12/01/1999",
                   "12:00 AM")},
        {"version 13: stored mode 3, hour 12 is noon",
         {13, "Ville", "15/07/2001", "12:30", 3, 3, 999, 1, ""},
         variables("v.kd\nVille\n640*480\n999\n3\n1\n", "640", "480", "3", "07/15/2001",
                   "12:30 PM")},
        {"version 13: mode 4, last minute of the day, any separators",
         {13, "ABCDEFGHIJKL", "09-11-2024", "23h59", 4, 0, 0, 0, ""},
         variables("v.kd\nABCDEFGHIJKL\n768*576\n0\n0\n0\n", "768", "576", "0", "11/09/2024",
                   "11:59 PM")},
        {"version 13: a mode outside the table has no size",
         {13, "Nuit", "01/01/2000", "01:01", 7, 1, 1, 1, ""},
         variables("v.kd\nNuit\n\n1\n1\n1\n", "0", "0", "1", "01/01/2000", " 1:01 AM")},
    };
    for (const Case& c : cases) {
        // The fixture is set up once per test, not once per case, so the script is emptied and its
        // opening lines are written again. Otherwise the calls of earlier cases would run too and
        // records would hold more than one.
        script.str("");
        SetUp();
        readHeader(document("v.kd", c.fields));
        const std::vector<json> records = run();
        SCOPED_TRACE(c.what);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["result"], "");
        EXPECT_EQ(records[0]["flags"], json::array({0, 0}));
        EXPECT_EQ(records[0]["set"], c.expected);
    }
}

TEST_F(HeaderCommandTest, failuresSetNoVariableAndReturnTheirReport) {
    std::filesystem::create_directory(temp.file("folder.kd"));
    const std::string root = temp.systemForm();
    HeaderFields fields{13, "Titre", "31/05/1996", "13:07", 2, 2, 35, 1, ""};
    // Copies that differ in the version alone, so the answers can only come from the version
    // check.
    HeaderFields one = fields, nine = fields;
    one.version = 1;
    nine.version = 9;
    Bytes cut;
    putDocumentHeader(cut, fields);
    // Cuts the header to its first 50 bytes, so the reading meets the end of the file partway.
    // That gives an empty result, as a missing file does, and sets no variable.
    cut.resize(50);
    writeBytes(temp.file("cut.kd"), cut);

    // The missing document comes first: file-error reports are switched on again after its
    // silent existence test, so the unreadable directory that follows is reported even when the
    // plug-in was started without file reports.
    readHeader(temp.file("missing.kd"));
    readHeader(temp.file("none/a.kd"));
    readHeader(document("one.kd", one));
    readHeader(document("nine.kd", nine));
    readHeader(temp.file("folder.kd"));
    readHeader(temp.file("cut.kd"));
    const std::vector<json> records = run();
    ASSERT_EQ(records.size(), 6u);
    // In the order of the readHeader calls above. Version 9 answers with error 120, which has no
    // text in the test catalogue, so the number itself is shown.
    const char* const results[] = {
        "",
        nullptr,  // checked below: holds the directory in the system's form
        "answer warning Version 1 documents are not supported. titled \"Error 124\"",
        "answer error 120 titled \"Error 120\"",
        "answer error The file folder.kd cannot be read. titled \"Error 108\"",
        "",
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].dump());
        // A null entry marks the answer that contains the temporary path and so cannot be a
        // constant; it is compared after the loop.
        if (results[i] != nullptr) {
            EXPECT_EQ(records[i]["result"], results[i]);
        }
        EXPECT_EQ(records[i]["set"], json::array());
        EXPECT_EQ(records[i]["flags"], json::array({0, 0}));
    }
    // The folder appears with backslashes and without a.kd, although the script passed the path
    // with its file name.
    EXPECT_EQ(records[1]["result"],
              "answer error The folder " + root + "\\none cannot be read. titled \"Error 102\"");
}

TEST_F(HeaderCommandTest, aPathWithForwardSlashesOrBackslashesReadsTheSameDocument) {
    const std::string path = document("a.kd", {7, "Titre", "31/05/1996", "13:07", 0, 1, 2, 3, ""});
    readHeader(path);
    std::string backslashed = path;
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    std::string escaped;
    // Inside quotes the script needs each backslash doubled. Both arms of the choice are made
    // strings so that they share one type.
    for (char c : backslashed) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    script << "xKDChargerEntete " << quoted(escaped) << " info width height sheets date time\n";
    const std::vector<json> records = run();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["set"], records[1]["set"]);
    // Two failed reads would give equal empty sets, so the size shows that the values were really
    // read.
    EXPECT_EQ(records[0]["set"].size(), 6u);
}

TEST_F(HeaderCommandTest, missingVariableNamesReadAsEmptyNames) {
    const std::string path = document("a.kd", {7, "Titre", "31/05/1996", "13:07", 0, 1, 2, 3, ""});
    script << "xKDChargerEntete " << quoted(path) << " info width\n";
    const std::vector<json> records = run();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "");
    // Leaving out four names does not shorten the list: six values are still set, in the usual
    // order, and the last four go to the empty name.
    ASSERT_EQ(records[0]["set"].size(), 6u);
    EXPECT_EQ(records[0]["set"][1], json::array({"width", "640"}));
    EXPECT_EQ(records[0]["set"][5], json::array({"", " 1:07 PM"}));
}

}  // namespace
