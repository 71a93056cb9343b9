// `xkd collection page OUT`: the catalogue's data scripts hold an entry for each document of the
// plan whose newest record is done for the plan's input, in plan order, with what its outputs
// are; texts of documents come out as escaped JSON that no page can read as markup; the player
// is copied when found and its absence is said; an earlier page's files are replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "xkd_runner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A path as the tool names it, its separators all '/': the Windows tool joins a folder and a name
// in it with its own '\\'.
std::string withSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A path as the tool shows it in a message: with '\\' on Windows.
std::string shownForm(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PlanDocument {
    std::string path;
    std::string sha256;
    std::vector<std::string> volumes;  // names; the first is the path's last part
};

// A plan file and a ledger of records, as `collection plan` and `collection run` write them.
class Collection {
  public:
    explicit Collection(const TemporaryDirectory& out) : out(out) {
        fs::create_directories(out.file("ledger"));
    }

    void plan(const std::vector<PlanDocument>& documents) {
        std::string text = json{{"kind", "plan"},
                                {"version", 1},
                                {"xkd", "0.1"},
                                {"made", "2027-01-03T18:00:00Z"},
                                {"documents", documents.size()},
                                {"skipped", 0}}
                               .dump() +
                           "\n";
        for (std::size_t i = 0; i < documents.size(); ++i) {
            const PlanDocument& d = documents[i];
            json volumes = json::array();
            for (const std::string& name : d.volumes) {
                volumes.push_back(
                    {{"name", name}, {"source", "/media/" + name}, {"size", 5}, {"sha256", "0"}});
            }
            text +=
                json{{"kind", "document"},
                     {"index", i},
                     {"path", d.path},
                     {"source", "/media/" + d.path},
                     {"size", 5 * d.volumes.size()},
                     {"sha256", d.sha256},
                     {"volumes", volumes},
                     {"header",
                      {{"title", "planned title"}, {"width", 320}, {"height", 240}, {"sheets", 1}}}}
                    .dump() +
                "\n";
        }
        writeWholeFile(out.file("plan.jsonl"), text);
    }

    // A record appended to the ledger file `file`.
    void record(const std::string& file, json record) {
        std::ofstream(out.file("ledger/" + file), std::ios::app) << record.dump() << "\n";
    }

    const TemporaryDirectory& out;
};

json doneRecord(const std::string& path, const std::string& sha256, const std::string& finished,
                const std::vector<std::string>& outputs, const std::string& title = "Walk") {
    json list = json::array();
    for (const std::string& o : outputs) {
        list.push_back({{"path", "data/" + path + "/" + o}, {"size", 1}, {"sha256", "0"}});
    }
    return {{"kind", "document"},
            {"path", path},
            {"share", "0/1"},
            {"status", "done"},
            {"input", {{"sha256", sha256}, {"size", 1234}}},
            {"outputs", list},
            {"catalogue",
             {{"title", title},
              {"date", "26/12/1996"},
              {"time", "14:05"},
              {"width", 320},
              {"height", 240},
              {"sheets",
               {{{"number", 0}, {"frames", 120}, {"rate", 12}, {"seconds", 10.0}},
                {{"number", 1}, {"frames", 6}, {"rate", 6}, {"seconds", 1.0}}}}}},
            {"finished", finished}};
}

json failedRecord(const std::string& path, const std::string& sha256, const std::string& finished) {
    return {{"kind", "document"},
            {"path", path},
            {"status", "failed"},
            {"reason", "broken"},
            {"input", {{"sha256", sha256}, {"size", 1}}},
            {"outputs", json::array()},
            {"finished", finished}};
}

// The value a data script passes to the page: xkdCatalogue.head(VALUE); or
// xkdCatalogue.part(K,VALUE);
json scriptValue(const std::string& text, const std::string& call) {
    EXPECT_EQ(text.rfind(call, 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(text.substr(text.size() - 3), ");\n");
    return json::parse(text.substr(call.size(), text.size() - call.size() - 3));
}

json headOf(const TemporaryDirectory& out) {
    return scriptValue(readText(out.file("catalogue/head.js")), "xkdCatalogue.head(");
}

// Every entry of every part, in order.
json entriesOf(const TemporaryDirectory& out) {
    json entries = json::array();
    const int parts = headOf(out)["parts"];
    for (int k = 0; k < parts; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "catalogue/part-%05d.js", k);
        for (json& e : scriptValue(readText(out.file(name)),
                                   "xkdCatalogue.part(" + std::to_string(k) + ",")) {
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

// The player's files as scripts/build-web writes them (their bytes stand in for the real ones).
void writeFakePlayer(const std::string& folder, bool whole = true) {
    fs::create_directories(folder);
    for (const char* name : {"index.html", "player.css", "player.js", "save.js", "xkd.js"}) {
        writeWholeFile(folder + "/" + name, std::string("player file ") + name);
    }
    if (whole) writeWholeFile(folder + "/xkd.wasm", std::string("\0asm", 4));
}

TEST(CollectionPage, eachDocumentWhoseNewestRecordIsDoneForThePlansInputHasItsEntry) {
    const TemporaryDirectory out, player;
    writeFakePlayer(player.path());
    Collection c(out);
    c.plan({{"cd1/done.kd", "d1", {"done.kd", "DONE.2"}},
            {"cd1/failed.kd", "f1", {"failed.kd"}},
            {"cd1/failed-later.kd", "l1", {"failed-later.kd"}},
            {"cd1/done-later.kd", "r1", {"done-later.kd"}},
            {"cd1/changed.kd", "new", {"changed.kd"}},
            {"cd1/waiting.kd", "w1", {"waiting.kd"}},
            {"cd1/partly-kept.kd", "p1", {"partly-kept.kd", "PARTLY-K.2"}}});
    // Records of two tasks in two files; the newest of a path counts wherever it is.
    c.record("share-0-of-2.a.1.jsonl",
             doneRecord("cd1/done.kd", "d1", "2027-01-03T18:00:05Z",
                        {"sheet-0.png", "sheet-0.mp4", "sheet-0.mkv", "sheet-1.mov",
                         "original/done.kd", "original/DONE.2", "info.json"}));
    c.record("share-0-of-2.a.1.jsonl", failedRecord("cd1/failed.kd", "f1", "2027-01-03T18:00:06Z"));
    c.record("share-1-of-2.b.2.jsonl",
             doneRecord("cd1/failed-later.kd", "l1", "2027-01-03T18:00:01Z", {"sheet-0.mp4"}));
    c.record("share-0-of-2.a.1.jsonl",
             failedRecord("cd1/failed-later.kd", "l1", "2027-01-03T18:00:09Z"));
    c.record("share-0-of-2.a.1.jsonl",
             failedRecord("cd1/done-later.kd", "r1", "2027-01-03T18:00:02Z"));
    c.record("share-1-of-2.b.2.jsonl",
             doneRecord("cd1/done-later.kd", "r1", "2027-01-03T18:00:03Z", {"sheet-1.mp4"}));
    c.record("share-1-of-2.b.2.jsonl",
             doneRecord("cd1/changed.kd", "old", "2027-01-03T18:00:03Z", {"sheet-0.mp4"}));
    // Without its first volume kept, the document has nothing the player can open.
    c.record("share-1-of-2.b.2.jsonl",
             doneRecord("cd1/partly-kept.kd", "p1", "2027-01-03T18:00:04Z",
                        {"sheet-0.png", "original/PARTLY-K.2"}));
    // A path the plan does not hold is no document of this collection.
    c.record("share-1-of-2.b.2.jsonl",
             doneRecord("cd1/elsewhere.kd", "e1", "2027-01-03T18:00:04Z", {"sheet-0.mp4"}));

    const ToolRun run = runXkd(out, {"collection", "page", out.path(), "--player", player.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(withSlashes(run.out), out.file("index.html") + "\n");

    const json head = headOf(out);
    EXPECT_EQ(head["planned"], 7);
    EXPECT_EQ(head["entries"], 3);
    EXPECT_EQ(head["failed"], 2);
    EXPECT_EQ(head["waiting"], 2);  // the changed document and the one without a record
    EXPECT_EQ(head["player"], true);
    const json sheets = {{0, 120, 12, 10.0, 1 | 2 | 4}, {1, 6, 6, 1.0, 8}};
    const json expected = {{"cd1/done.kd",
                            "Walk",
                            "26/12/1996",
                            "14:05",
                            320,
                            240,
                            1234,
                            sheets,
                            {"done.kd", "DONE.2"}},
                           {"cd1/done-later.kd",
                            "Walk",
                            "26/12/1996",
                            "14:05",
                            320,
                            240,
                            1234,
                            {{0, 120, 12, 10.0, 0}, {1, 6, 6, 1.0, 2}},
                            json::array()},
                           {"cd1/partly-kept.kd",
                            "Walk",
                            "26/12/1996",
                            "14:05",
                            320,
                            240,
                            1234,
                            {{0, 120, 12, 10.0, 1}, {1, 6, 6, 1.0, 0}},
                            json::array()}};
    EXPECT_EQ(entriesOf(out), expected);
}

// Texts a document may hold that would be markup, end a script or break a string if written
// as they are.
struct HostileText {
    const char* fault;
    std::string text;
};
const HostileText hostileTexts[] = {
    {"a script's end tag", "</script><script>alert(1)</script>"},
    {"markup with an event", "<img src=x onerror=\"alert(1)\">"},
    {"a comment and a CDATA opening", "<!-- <![CDATA["},
    {"an entity", "&lt;b&gt; &amp; &#60;"},
    {"quotes and a backslash", "\"'\\\" \\u0041"},
    {"line and paragraph separators", "a\u2028b\u2029c"},
    {"text of the code page", "Caf\u00e9 \u20ac \u2122"},
};

TEST(CollectionPage, aHostileTitleOrPathReachesTheDataAsEscapedTextOnly) {
    const TemporaryDirectory out;
    Collection c(out);
    std::vector<PlanDocument> documents;
    for (std::size_t i = 0; i < std::size(hostileTexts); ++i) {
        // A plan's path holds no '\\' (readPlan refuses one).
        std::string folder = hostileTexts[i].text;
        std::replace(folder.begin(), folder.end(), '\\', '_');
        const std::string path = "cd/" + folder + "/" + std::to_string(i) + ".kd";
        documents.push_back({path, "s", {std::to_string(i) + ".kd"}});
        c.record("share-0-of-1.a.1.jsonl", doneRecord(path, "s", "2027-01-03T18:00:00Z",
                                                      {"sheet-0.png"}, hostileTexts[i].text));
    }
    c.plan(documents);
    ASSERT_EQ(runXkd(out, {"collection", "page", out.path()}).status, 0);

    const std::string part = readText(out.file("catalogue/part-00000.js"));
    for (const char c : part) {
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "a byte that is not printable ASCII";
        ASSERT_TRUE(c != '<' && c != '>' && c != '&') << part;
    }
    const json entries = entriesOf(out);
    ASSERT_EQ(entries.size(), std::size(hostileTexts));
    for (std::size_t i = 0; i < std::size(hostileTexts); ++i) {
        SCOPED_TRACE(hostileTexts[i].fault);
        EXPECT_EQ(entries[i][0], documents[i].path);
        EXPECT_EQ(entries[i][1], hostileTexts[i].text);
    }
    // The page itself holds no text of a document: it is the same for every collection.
    const std::string page = readText(out.file("index.html"));
    EXPECT_EQ(page.find("alert"), std::string::npos);
    EXPECT_NE(page.find("catalogue/head.js?v=" + headOf(out)["generation"].get<std::string>()),
              std::string::npos);
}

TEST(CollectionPage, thePlayerIsCopiedWhereFoundAndItsAbsenceIsSaidAndLeavesNoLinks) {
    // A copy of the tool in a folder of its own, so that what lies beside it is the test's.
    const TemporaryDirectory prefix, out;
    fs::create_directories(prefix.file("bin"));
    const std::string xkd = prefix.file("bin/xkd");
    fs::copy_file(XKD_CLI_PATH, xkd);
    Collection c(out);
    c.plan({{"a.kd", "s", {"a.kd"}}});
    c.record("share-0-of-1.a.1.jsonl",
             doneRecord("a.kd", "s", "2027-01-03T18:00:00Z", {"sheet-0.png", "original/a.kd"}));

    // A folder that lacks one of the player's files is named with what it lacks, and nothing is
    // written.
    writeFakePlayer(prefix.file("broken"), false);
    const ToolRun broken =
        runTool(xkd, {"collection", "page", out.path(), "--player", prefix.file("broken")});
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.err, "xkd collection page: the folder " + shownForm(prefix.file("broken")) +
                              " is not the browser player's: it lacks xkd.wasm (scripts/build-web"
                              " writes the player's folder)\n");
    EXPECT_FALSE(fs::exists(out.file("index.html")));
    EXPECT_FALSE(fs::exists(out.file("catalogue")));

    const ToolRun without = runTool(xkd, {"collection", "page", out.path()});
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_NE(without.err.find("warning: the browser player was not found"), std::string::npos)
        << without.err;
    EXPECT_NE(without.err.find("--player DIR"), std::string::npos);
    EXPECT_EQ(headOf(out)["player"], false);
    EXPECT_FALSE(fs::exists(out.file("player")));
    EXPECT_EQ(entriesOf(out).size(), 1u);

    // Installed, the player is in share/xkd/player beside bin/.
    writeFakePlayer(prefix.file("share/xkd/player"));
    writeWholeFile(prefix.file("share/xkd/player/xkd-player.html"), "single page");
    const ToolRun with = runTool(xkd, {"collection", "page", out.path()});
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(headOf(out)["player"], true);
    for (const char* name : {"index.html", "player.css", "player.js", "save.js", "xkd.js",
                             "xkd.wasm", "xkd-player.html"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readText(out.file(std::string("player/") + name)),
                  readText(prefix.file(std::string("share/xkd/player/") + name)));
    }
}

TEST(CollectionPage, entriesArePartedInPlanOrderAndASmallerPageRemovesThePartsItLacks) {
    const TemporaryDirectory out;
    Collection c(out);
    std::vector<PlanDocument> documents;
    std::string ledger;
    for (int i = 0; i < 4500; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "d/%05d.kd", i);
        documents.push_back({path, "s", {std::string(path + 2)}});
        ledger += doneRecord(path, "s", "2027-01-03T18:00:00Z", {"sheet-0.png"}).dump() + "\n";
    }
    c.plan(documents);
    writeWholeFile(out.file("ledger/share-0-of-1.a.1.jsonl"), ledger);
    ASSERT_EQ(runXkd(out, {"collection", "page", out.path()}).status, 0);
    EXPECT_EQ(headOf(out)["parts"], 3);
    json entries = entriesOf(out);
    ASSERT_EQ(entries.size(), 4500u);
    for (int i = 0; i < 4500; ++i) ASSERT_EQ(entries[i][0], documents[i].path) << i;

    // Planned again with fewer documents, the page has one part; the other files of the folder
    // stay.
    writeWholeFile(out.file("catalogue/notes.txt"), "mine");
    documents.resize(10);
    c.plan(documents);
    ASSERT_EQ(runXkd(out, {"collection", "page", out.path()}).status, 0);
    EXPECT_EQ(headOf(out)["parts"], 1);
    EXPECT_EQ(entriesOf(out).size(), 10u);
    EXPECT_TRUE(fs::exists(out.file("catalogue/part-00000.js")));
    EXPECT_FALSE(fs::exists(out.file("catalogue/part-00001.js")));
    EXPECT_FALSE(fs::exists(out.file("catalogue/part-00002.js")));
    EXPECT_EQ(readText(out.file("catalogue/notes.txt")), "mine");
    for (const auto& file : fs::directory_iterator(out.file("catalogue"))) {
        EXPECT_NE(file.path().filename().string().rfind(".xkd-", 0), 0u) << file.path();
    }
}

TEST(CollectionPage, aFolderWithoutAPlanIsWrongUsage) {
    const TemporaryDirectory out;
    const ToolRun run = runXkd(out, {"collection", "page", out.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(withSlashes(run.err).find(out.file("plan.jsonl")), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out.file("index.html")));
}

}  // namespace
