// `xkd collection plan` and `xkd collection run`: the documents of a collection found by their
// header with their volumes; each converted once into its own folder, recorded on disk, and
// passed over when a later run finds it done from the same bytes, whatever stopped the runs
// before and however many tasks were given its share.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "authoring/document_writer.h"
#include "make_fixture.h"
#include "movie/movie_fixture.h"
#include "support/quiet_start.h"
#include "xkd_runner.h"

namespace make_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// What a shell command printed (a program of the system's, as an independent check).
std::string shellOutput(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char piece[4096];
        for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;)
            text.append(piece, got);
        pclose(pipe);
    }
    return text;
}

std::string sha256sumOf(const std::string& files) {
    return shellOutput("cat " + files + " | sha256sum").substr(0, 64);
}

std::vector<Json> jsonLines(const std::string& path) {
    std::vector<Json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
}

// Every record of every ledger of OUT.
std::vector<Json> ledgerRecords(const std::string& out) {
    std::vector<Json> records;
    std::error_code failed;
    for (const auto& e : fs::directory_iterator(out + "/ledger", failed)) {
        for (Json& r : jsonLines(e.path().string())) records.push_back(std::move(r));
    }
    return records;
}

std::map<std::string, int> doneCounts(const std::string& out) {
    std::map<std::string, int> counts;
    for (const Json& r : ledgerRecords(out)) {
        if (r["status"] == "done") ++counts[r["path"].get<std::string>()];
    }
    return counts;
}

// A small document of one sheet of `frames` frames, its pictures coloured by `colour`; with
// volumeSize, spread over several volumes.
void writeSmallDocument(const std::string& folder, const std::string& name, uint8_t colour,
                        int frames = 3, std::size_t volumeSize = 0, int rate = 12) {
    fs::create_directories(folder);
    DocumentSpec doc = blockDocument({colour, uint8_t(colour + 1), uint8_t(colour + 2)});
    doc.fileName = name;
    std::vector<int> cells;
    for (int f = 0; f < frames; ++f) cells.push_back(f % 3);
    doc.sheets.push_back(sheetOf(1, cells, rate));
    doc.volumeSize = volumeSize;
    writeDocument(doc, folder);
}

// A collection: documents of any name, one of several volumes, one whose sheet no movie can
// take (a rate beyond 600 frames a second), a file that is no document, and two documents of
// one name.
void writeCollection(const TemporaryDirectory& dir) {
    writeSmallDocument(dir.file("cd/anim"), "WALK.KD", 1);
    writeSmallDocument(dir.file("cd/anim"), "run.dat", 4);
    writeSmallDocument(dir.file("cd/other"), "WALK.KD", 7);
    writeSmallDocument(dir.file("cd/long"), "LONG.KD", 10, 3, 1500);
    writeSmallDocument(dir.file("cd"), "broken.kd", 13, 3, 0, 700);
    writeWholeFile(dir.file("cd/notes.txt"), "not a document\n");
}

TEST(CollectionPlan, findsDocumentsByTheirHeaderWithTheirVolumesAndListsTheRestAsSkipped) {
    const TemporaryDirectory dir;
    writeCollection(dir);
    ASSERT_GE(entriesOf(dir.file("cd/long")).size(), 3u) << "a document of several volumes";
    const ToolRun run = runXkd(dir, {"collection", "plan", "cd", "-o", "plan.jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Json> lines = jsonLines(dir.file("plan.jsonl"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["kind"], "plan");
    std::vector<std::string> paths, documents;
    std::map<std::string, Json> byPath;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        paths.push_back(lines[i]["path"]);
        byPath[lines[i]["path"]] = lines[i];
        if (lines[i]["kind"] == "document") documents.push_back(lines[i]["path"]);
    }
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(documents,
              (std::vector<std::string>{"cd/anim/WALK.KD", "cd/anim/run.dat", "cd/broken.kd",
                                        "cd/long/LONG.KD", "cd/other/WALK.KD"}));
    EXPECT_EQ(byPath["cd/notes.txt"]["kind"], "skipped");
    EXPECT_NE(byPath["cd/notes.txt"]["reason"].get<std::string>().find("not a document"),
              std::string::npos);
    // The later volumes are the document's, never lines of their own.
    const Json& multi = byPath["cd/long/LONG.KD"];
    ASSERT_GE(multi["volumes"].size(), 3u);
    std::string volumeFiles;
    for (const Json& v : multi["volumes"]) {
        const std::string source = v["source"];
        EXPECT_EQ(byPath.count("cd/long/" + v["name"].get<std::string>()),
                  v["name"] == "LONG.KD" ? 1u : 0u);
        EXPECT_EQ(v["sha256"], sha256sumOf(source));
        volumeFiles += " " + source;
    }
    EXPECT_EQ(multi["sha256"], sha256sumOf(volumeFiles)) << "one digest over every volume";
    EXPECT_EQ(multi["index"], 3);

    // Two folders of one name would give the same paths.
    fs::create_directories(dir.file("b/cd"));
    const ToolRun same = runXkd(dir, {"collection", "plan", "cd", "b/cd", "-o", "two.jsonl"});
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("the same name"), std::string::npos) << same.err;
    // A list names the inputs as well.
    writeWholeFile(dir.file("list.txt"), "cd/anim\n\ncd/long\n");
    const ToolRun listed =
        runXkd(dir, {"collection", "plan", "--from", "-", "-o", "listed.jsonl"}, "list.txt");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(jsonLines(dir.file("listed.jsonl"))[0]["documents"], 3);
}

class CollectionRun : public testing::Test {
  protected:
    void SetUp() override {
        writeCollection(dir);
        ASSERT_EQ(runXkd(dir, {"collection", "plan", "cd", "-o", "plan.jsonl"}).status, 0);
    }
    ToolRun runShare(const std::string& shard = "0/1", const std::string& out = "OUT") {
        return runXkd(dir, {"collection", "run", "plan.jsonl", "--out", out, "--shard", shard,
                            "--formats", formats, "--jobs", "2"});
    }
    // The times of the outputs of the documents that are done (the failed one is tried again).
    std::map<std::string, fs::file_time_type> outputTimes(const std::string& out = "OUT") {
        std::map<std::string, fs::file_time_type> times;
        for (const auto& e : fs::recursive_directory_iterator(dir.file(out + "/data"))) {
            if (e.path().string().find("broken.kd") != std::string::npos) continue;
            times[e.path().string()] = fs::last_write_time(e.path());
        }
        return times;
    }
    const TemporaryDirectory dir;
    const std::string formats = "mov,mp4,png,info,original";
};

TEST_F(CollectionRun, convertsEachDocumentIntoItsOwnFolderRecordsItAndPassesOverItWhenDone) {
    const ToolRun first = runShare();
    EXPECT_EQ(first.status, 1) << "the document no load takes fails: " << first.err;
    EXPECT_NE(first.err.find("cd/broken.kd failed"), std::string::npos) << first.err;
    const std::map<std::string, int> done = doneCounts(dir.file("OUT"));
    EXPECT_EQ(done, (std::map<std::string, int>{{"cd/anim/WALK.KD", 1},
                                                {"cd/anim/run.dat", 1},
                                                {"cd/long/LONG.KD", 1},
                                                {"cd/other/WALK.KD", 1}}));
    // Two documents of one name keep their folders; every output is recorded with its digest.
    for (const Json& r : ledgerRecords(dir.file("OUT"))) {
        if (r["status"] != "done") {
            EXPECT_EQ(r["path"], "cd/broken.kd");
            EXPECT_FALSE(r["reason"].get<std::string>().empty());
            continue;
        }
        std::set<std::string> names;
        for (const Json& o : r["outputs"]) {
            const std::string path = o["path"];
            EXPECT_EQ(path.rfind("data/" + r["path"].get<std::string>() + "/", 0), 0u) << path;
            EXPECT_EQ(o["sha256"], sha256sumOf(dir.file("OUT/" + path)));
            names.insert(fs::path(path).filename().string());
        }
        EXPECT_TRUE(names.count("sheet-0.mov") && names.count("sheet-0.mp4") &&
                    names.count("sheet-0.png") && names.count("info.json"))
            << r.dump();
        if (r["path"] != "cd/long/LONG.KD") {
            EXPECT_EQ(r["input"]["sha256"], sha256sumOf(dir.file(r["path"].get<std::string>())));
        }
    }
    EXPECT_EQ(fileBytes(dir.file("OUT/data/cd/long/LONG.KD/original/LONG.2")),
              fileBytes(dir.file("cd/long/LONG.2")));
    EXPECT_EQ(fileBytes(dir.file("OUT/plan.jsonl")), fileBytes(dir.file("plan.jsonl")));

    // Again: every done document is passed over, untouched; the failed one is tried again.
    const auto times = outputTimes();
    const std::size_t records = ledgerRecords(dir.file("OUT")).size();
    const ToolRun second = runShare();
    EXPECT_NE(second.err.find("4 skipped"), std::string::npos) << second.err;
    EXPECT_EQ(outputTimes(), times);
    EXPECT_EQ(ledgerRecords(dir.file("OUT")).size(), records + 1);

    // A document whose bytes changed is converted again, and only it.
    writeSmallDocument(dir.file("cd/anim"), "run.dat", 20);
    const ToolRun third = runShare();
    EXPECT_NE(third.err.find("1 documents converted, 3 skipped"), std::string::npos) << third.err;
    EXPECT_EQ(doneCounts(dir.file("OUT"))["cd/anim/run.dat"], 2);
    EXPECT_EQ(doneCounts(dir.file("OUT"))["cd/anim/WALK.KD"], 1);
}

TEST_F(CollectionRun, sharesSplitThePlanAndAnOutputFolderKeepsItsPlan) {
    // Documents 0, 2 (the broken one) and 4, then 1 and 3.
    EXPECT_EQ(runShare("0/2").status, 1);
    EXPECT_EQ(doneCounts(dir.file("OUT")),
              (std::map<std::string, int>{{"cd/anim/WALK.KD", 1}, {"cd/other/WALK.KD", 1}}));
    EXPECT_EQ(runShare("1/2").status, 0);
    const std::map<std::string, int> all = doneCounts(dir.file("OUT"));
    EXPECT_EQ(all.size(), 4u);
    for (const auto& [path, count] : all) EXPECT_EQ(count, 1) << path;

    for (const char* bad : {"2/2", "1/0", "x", "-1/3", "1/2/3"}) {
        const ToolRun run = runShare(bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.err.find("--shard"), std::string::npos) << run.err;
    }
    // A plan that is not the one OUT was made from is refused.
    writeWholeFile(dir.file("other.jsonl"), "");
    ASSERT_EQ(runXkd(dir, {"collection", "plan", "cd/anim", "-o", "other.jsonl", "-y"}).status, 0);
    const ToolRun other =
        runXkd(dir, {"collection", "run", "other.jsonl", "--out", "OUT", "--formats", formats});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("another plan"), std::string::npos) << other.err;
}

// Two tasks given the same share at once, again and again: each document is written once.
TEST_F(CollectionRun, twoTasksOfOneShareAtOnceConvertEachDocumentOnce) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string out = "OUT" + std::to_string(round);
        const std::vector<std::string> args = {"collection", "run",   "plan.jsonl", "--out", out,
                                               "--formats",  formats, "--jobs",     "1"};
        const pid_t a = startXkd(args, dir.path());
        const pid_t b = startXkd(args, dir.path());
        waitFor(a);
        waitFor(b);
        const std::map<std::string, int> done = doneCounts(dir.file(out));
        EXPECT_EQ(done.size(), 4u);
        for (const auto& [path, count] : done) EXPECT_EQ(count, 1) << path;
        EXPECT_TRUE(entriesOf(dir.file(out + "/claims")).size() <= 1u) << "claims are released";
    }
}

// A task stopped mid-document (interrupted or terminated, as a cancelled Slurm task is) ends its
// processes and releases its claims; one killed outright leaves its claim and hidden files. Either
// way the next run takes the document (a dead holder's claim is taken over), removes what was left
// and completes it.
TEST_F(CollectionRun, aRunStoppedOrKilledMidDocumentIsCompletedByTheNextOne) {
    writeSlowDocument(dir, "cd/slow.kd", 12);
    ASSERT_EQ(runXkd(dir, {"collection", "plan", "cd", "-o", "plan.jsonl", "-y"}).status, 0);
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const std::string out = "OUT" + std::to_string(signal);
        const pid_t pid = startXkd(
            {"collection", "run", "plan.jsonl", "--out", out, "--formats", formats, "--jobs", "1"},
            dir.path());
        // Until it works on the slow document, whose movie takes a while.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(dir.file(out + "/data/cd/slow.kd/info.json")) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, signal);
        const int status = waitFor(pid);
        // Killed by the signal, or ended as a shell reports it (128 + the signal).
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal))
            << status;
        EXPECT_EQ(doneCounts(dir.file(out)).count("cd/slow.kd"), 0u);
        std::size_t claims = 0;
        for (const std::string& name : entriesOf(dir.file(out + "/claims")))
            claims += fs::path(name).extension() == ".claim";
        EXPECT_EQ(claims, signal == SIGKILL ? 1u : 0u) << "claims left";
        // Its export processes end with it (they follow their parent).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        const ToolRun again = runShare("0/1", out);
        EXPECT_EQ(again.status, 1) << again.err;  // the broken document, again
        EXPECT_EQ(doneCounts(dir.file(out))["cd/slow.kd"], 1);
        for (const auto& e : fs::recursive_directory_iterator(dir.file(out + "/data")))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " is left";
    }
}

// A claim whose holder lives is left to it; the run ends well and says so.
TEST_F(CollectionRun, aDocumentClaimedByALiveTaskIsLeftToIt) {
    const std::string path = "cd/anim/run.dat";
    const std::string name = shellOutput("printf %s '" + path + "' | sha256sum").substr(0, 32);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    fs::create_directories(dir.file("OUT/claims"));
    // This test's own process, alive all along.
    std::ifstream statFile("/proc/self/stat");
    std::string stat;
    std::getline(statFile, stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field, start;
    for (int i = 3; i <= 22 && fields >> field; ++i) start = field;
    writeBytes(dir.file("OUT/claims/" + name + ".claim"), Bytes{});
    writeWholeFile(
        dir.file("OUT/claims/" + name + ".claim"),
        Json{{"path", path}, {"host", host}, {"pid", long(getpid())}, {"start", start}}.dump() +
            "\n");
    fs::copy_file(dir.file("plan.jsonl"), dir.file("OUT/plan.jsonl"));
    const ToolRun run = runShare();
    EXPECT_NE(run.err.find("1 left to other tasks"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(path + ": held by host"), std::string::npos) << run.err;
    EXPECT_EQ(doneCounts(dir.file("OUT")).count(path), 0u);
    EXPECT_EQ(doneCounts(dir.file("OUT")).size(), 3u);
}

}  // namespace
}  // namespace make_test
