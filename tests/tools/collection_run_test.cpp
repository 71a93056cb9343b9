// `xkd collection plan` and `xkd collection run`: the documents of a collection found by their
// header with their volumes; each converted once into its own folder, recorded on disk, and
// passed over when a later run finds it done from the same bytes, however many tasks were given
// its share. (What stops and claims of other processes do is in collection_run_posix_test.cpp.)
#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "collection_digests.h"
#include "collection_run_fixture.h"

namespace make_test {
namespace {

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
    std::vector<std::string> volumeFiles;
    for (const Json& v : multi["volumes"]) {
        const std::string source = v["source"];
        EXPECT_EQ(byPath.count("cd/long/" + v["name"].get<std::string>()),
                  v["name"] == "LONG.KD" ? 1u : 0u);
        EXPECT_EQ(v["sha256"], sha256OfFiles({source}));
        volumeFiles.push_back(source);
    }
    EXPECT_EQ(multi["sha256"], sha256OfFiles(volumeFiles)) << "one digest over every volume";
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
            EXPECT_EQ(o["sha256"], sha256OfFiles({dir.file("OUT/" + path)}));
            names.insert(fs::path(path).filename().string());
        }
        EXPECT_TRUE(names.count("sheet-0.mov") && names.count("sheet-0.mp4") &&
                    names.count("sheet-0.png") && names.count("info.json"))
            << r.dump();
        if (r["path"] != "cd/long/LONG.KD") {
            EXPECT_EQ(r["input"]["sha256"],
                      sha256OfFiles({dir.file(r["path"].get<std::string>())}));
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
        std::thread a([&] { runXkd(dir, args); });
        std::thread b([&] { runXkd(dir, args); });
        a.join();
        b.join();
        const std::map<std::string, int> done = doneCounts(dir.file(out));
        EXPECT_EQ(done.size(), 4u);
        for (const auto& [path, count] : done) EXPECT_EQ(count, 1) << path;
        EXPECT_TRUE(entriesOf(dir.file(out + "/claims")).size() <= 1u) << "claims are released";
    }
}

}  // namespace
}  // namespace make_test
