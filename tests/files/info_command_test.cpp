// `xkd info`: a document's header as a summary and as the JSON object that scripts read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "authoring/header_writer.h"
#include "support/file_fixtures.h"

namespace {

using nlohmann::json;

// Each test writes a document made of a header alone and runs the tool on it as a separate
// process, so only the exit status, the output and the error text can be checked.
class InfoCommandTest : public testing::Test {
  protected:
    std::string document(const std::string& name, const HeaderFields& fields) {
        Bytes bytes;
        putDocumentHeader(bytes, fields);
        writeBytes(temp.file(name), bytes);
        return temp.file(name);
    }
    // The arguments are taken by value because the command name is inserted in front of them. An
    // empty cwd is the default; one test passes a directory to try a relative path.
    ToolRun info(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), "info");
        return runTool(XKD_CLI_PATH, args, "", cwd);
    }

    TemporaryDirectory temp;
    // The shared starting point, copied and altered where a test needs another title or version.
    // Its mode field is 0, but the size shown for this version 7 header is 640*400.
    HeaderFields chat{7, "Le chat", "31/05/1996", "13:07", 0, 2, 35, 1, ""};
};

TEST_F(InfoCommandTest, jsonGivesEveryHeaderValueUnderItsKey) {
    const ToolRun r = info({document("chat.kd", chat), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Counts and sizes are JSON numbers, while date and time are text. 31/05/1996 turns into
    // 05/31/1996, and 13:07 keeps the leading space of its 12-hour form.
    const json expected = {{"file", "chat.kd"},
                           {"title", "Le chat"},
                           {"titleBytes", "Le chat"},
                           {"resolution", "640*400"},
                           {"pictures", 35},
                           {"sheets", 2},
                           {"sounds", 1},
                           {"width", 640},
                           {"height", 400},
                           {"date", "05/31/1996"},
                           {"time", " 1:07 PM"}};
    // Comparing parsed objects ignores the order of the keys, which is why the raw text is looked
    // at next.
    EXPECT_EQ(json::parse(r.out), expected);
    EXPECT_EQ(r.out.substr(0, 9), "{\"file\":\"");  // the keys in their documented order
}

// Titles are bytes of the host's code page, Windows-1252: shown in UTF-8, with the bytes kept
// in titleBytes, one code point per byte. 0x80 to 0x9F are where it differs from Latin-1.
TEST_F(InfoCommandTest, titlesAreShownFromWindows1252) {
    HeaderFields fields = chat;
    // The bytes E9 and EB mean the same letters in both code pages. 80 and 9F do not: they must
    // become U+20AC and U+0178.
    fields.title = "Caf\xE9 No\xEBl\x80\x9F";
    const std::string cafe = document("cafe.kd", fields);
    const ToolRun r = info({cafe, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["title"], "Caf\u00e9 No\u00ebl\u20ac\u0178");
    // Searched in the raw output because parsing would already have turned the escapes into
    // characters. Here byte 80 stays code point 0080, so a script can recover the original bytes.
    EXPECT_NE(r.out.find("\"titleBytes\":\"Caf\\u00e9 No\\u00ebl\\u0080\\u009f\""),
              std::string::npos)
        << r.out;
    const ToolRun summary = info({cafe});
    EXPECT_NE(summary.out.find("title       Café Noël€Ÿ\n"), std::string::npos) << summary.out;
}

TEST_F(InfoCommandTest, theSummaryShowsOneValuePerLine) {
    const ToolRun r = info({document("chat.kd", chat)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Labels are padded to 12 columns. The time seems one column further in because its value
    // begins with a space.
    EXPECT_EQ(r.out,
              "file        chat.kd\n"
              "title       Le chat\n"
              "resolution  640*400\n"
              "pictures    35\n"
              "sheets      2\n"
              "sounds      1\n"
              "width       640\n"
              "height      400\n"
              "date        05/31/1996\n"
              "time         1:07 PM\n");
}

TEST_F(InfoCommandTest, aPathRelativeToTheCurrentDirectoryIsFound) {
    document("chat.kd", chat);
    const ToolRun r = info({"chat.kd", "--json"}, temp.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["title"], "Le chat");
}

TEST_F(InfoCommandTest, failuresExitWithOneAndSayWhy) {
    HeaderFields one = chat;
    one.version = 1;
    const ToolRun missing = info({temp.file("none.kd")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("none.kd"), std::string::npos) << missing.err;

    const ToolRun versionOne = info({document("one.kd", one), "--json"});
    EXPECT_EQ(versionOne.status, 1);
    // Nothing goes to the output on failure, even with --json, so a reader of that stream never
    // gets half an object.
    EXPECT_EQ(versionOne.out, "");
    // The report is a warning, yet the exit status is 1 because no header could be given.
    EXPECT_EQ(versionOne.err, "xkd info: warning 124: Documents of version 1 are not supported.\n");
}

TEST_F(InfoCommandTest, wrongUsageExitsWithTwo) {
    EXPECT_EQ(info({}).status, 2);
    // The test never creates a.kd, so 2 rather than 1 shows that a bad option is refused before
    // the document is looked for.
    EXPECT_EQ(info({"a.kd", "--no-such-option"}).status, 2);
    const ToolRun help = info({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
}

}  // namespace
