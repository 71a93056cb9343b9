// `xkd collection status`, `bag` and `verify` on output folders made by hand: a plan, ledger
// lines and data files, so that each test shows the records that matter. The digests expected
// are computed here (collection_digests.h), and each line of the manifests the bag writes is
// checked here as `sha256sum --check --strict` checks it. (The bag's lock held by another
// process is in collection_bag_posix_test.cpp and collection_bag_windows_test.cpp.)
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "collection_bag_fixture.h"

namespace collection_test {
namespace {

// Runs the tool's JSON form of the status and gives it parsed. The parse is told not to throw, so
// output that is no JSON fails the expectation with the tool's own words beside it. The exit
// status is handed out and not judged here, as callers expect different ones.
Json statusOf(const Collection& c, int* status = nullptr) {
    const ToolRun run = c.xkd({"collection", "status", c.out(), "--json"});
    if (status != nullptr) *status = run.status;
    const Json parsed = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << run.out << run.err;
    return parsed;
}

// Documents 4 and 5 each have records in both files, with the newer one in the first file for
// both, and their outcomes are opposite. Taking the last line read, or preferring done over
// failed, would get at least one of them wrong; only the finished times settle both.
TEST(CollectionStatus, eachDocumentStandsByItsNewestRecordAndItsInputsDigest) {
    Collection c(someDocuments(7), 2);
    // The record is done and its outputs are on disk, yet the digest put in below is not the one
    // the plan holds for document 3. That makes it pending, and changed as well.
    Json changed = c.convert(3, "movie", "2027-01-04T10:00:00Z");
    changed["input"]["sha256"] = std::string(64, 'a');  // converted before the volume changed
    // 4: done, then failed later (in the file read first); 5: failed, then done later.
    c.append("share-0-of-1.n1.100.jsonl",
             std::vector<Json>{c.convert(0, "movie", "2027-01-04T10:00:00Z"),
                               c.recordOf(1, "failed", "2027-01-04T10:00:01Z"), changed,
                               c.recordOf(4, "failed", "2027-01-04T12:00:00Z"),
                               c.recordOf(5, "done", "2027-01-04T12:00:00Z")});
    c.append("share-0-of-1.n2.200.jsonl",
             std::vector<Json>{c.recordOf(4, "done", "2027-01-04T11:00:00Z"),
                               c.recordOf(5, "failed", "2027-01-04T11:00:00Z")});
    // 2: its record cut short by a crash, as the last line of its file: not recorded.
    const std::string cut = c.recordOf(2, "done", "2027-01-04T13:00:00Z").dump();
    // With `cut` set, the half line also gets no '\n', as a write that broke off would leave it.
    // It is the only line of its file, so document 2 has no other record to fall back on.
    c.appendLines("share-0-of-1.n3.300.jsonl", {cut.substr(0, cut.size() / 2)}, true);

    int status = -1;
    const Json s = statusOf(c, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(s["complete"], false);
    EXPECT_EQ(s["documents"], 7);
    // Done, failed and pending add up to the seven documents: 2 + 2 + 3. The changed document is
    // one of the pending three, not a fourth group, and the two skipped files are counted apart
    // from the documents.
    EXPECT_EQ(s["done"], 2);     // 0 and 5
    EXPECT_EQ(s["failed"], 2);   // 1 and 4
    EXPECT_EQ(s["pending"], 3);  // 2 (cut), 3 (changed), 6 (no record)
    EXPECT_EQ(s["changed"], 1);
    EXPECT_EQ(s["skipped"], 2);
    ASSERT_EQ(s["failures"].size(), 2u);
    EXPECT_EQ(s["failures"][0]["path"], "cd1/anim/walk1.kd");
    EXPECT_EQ(s["failures"][1]["path"], "cd1/anim/walk4.kd");
    EXPECT_EQ(s["failures"][1]["reason"], "the document cannot be read");

    const ToolRun plain = c.xkd({"collection", "status", c.out()});
    EXPECT_EQ(plain.status, 1);
    const std::vector<std::string> lines = linesOf(plain.out);
    // Must stop the test when it fails, since the lines below are read by index.
    ASSERT_GE(lines.size(), 3u) << plain.out;
    EXPECT_EQ(lines[0], shownPath(c.out()) + ": not complete");
    EXPECT_EQ(lines[1], "  7 documents: 2 done, 2 failed, 3 pending (1 changed since done)");
    EXPECT_NE(plain.out.find("  failed: cd1/anim/walk4.kd: the document cannot be read\n"),
              std::string::npos)
        << plain.out;
}

// A document belongs to the share its index gives under the newest split, not to the one that its
// record names. Document 1 was done as part of 1/2 and is counted in 1/3, because 1 mod 3 is 1.
TEST(CollectionStatus, sharesAreCountedByTheSplitOfTheNewestRecord) {
    Collection c(someDocuments(6), 0);
    // An older run as 2 shares did 0 and 1; the newer one as 3 shares did 2 and failed 5.
    c.append("share-0-of-2.n1.1.jsonl",
             std::vector<Json>{c.recordOf(0, "done", "2027-01-04T10:00:00Z", "0/2"),
                               c.recordOf(1, "done", "2027-01-04T10:00:00Z", "1/2")});
    // These records finished an hour after those of the first file, so their 3 becomes the count
    // of shares, and the 2 of the older run is listed under the other counts.
    c.append("share-2-of-3.n1.2.jsonl",
             std::vector<Json>{c.recordOf(2, "done", "2027-01-04T11:00:00Z", "2/3"),
                               c.recordOf(5, "failed", "2027-01-04T11:00:01Z", "2/3")});
    const Json s = statusOf(c);
    EXPECT_EQ(s["shares"]["count"], 3);
    EXPECT_EQ(s["shares"]["otherCounts"], Json::array({2}));
    struct Share {
        const char* name;
        int done, failed, pending;
    };
    // By index mod 3: share 0 holds 0 and 3, share 1 holds 1 and 4, share 2 holds 2 and 5.
    const Share expected[] = {{"0/3", 1, 0, 1}, {"1/3", 1, 0, 1}, {"2/3", 1, 1, 0}};
    // Guards the indexing in the loop: a shorter list must end the test here.
    ASSERT_EQ(s["shares"]["each"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const Json& share = s["shares"]["each"][i];
        EXPECT_EQ(share["share"], expected[i].name);
        EXPECT_EQ(share["done"], expected[i].done);
        EXPECT_EQ(share["failed"], expected[i].failed);
        EXPECT_EQ(share["pending"], expected[i].pending);
    }
    const ToolRun plain = c.xkd({"collection", "status", c.out()});
    EXPECT_NE(plain.out.find("    2/3: 1 done, 1 failed, 0 pending\n"), std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("shares of 2"), std::string::npos) << plain.out;
}

TEST(CollectionStatus, aLineThatIsNoRecordIsPassedOverWhateverIsWrongInIt) {
    // Each line would make document 0 done if it were read as a record.
    const std::string head = R"({"kind":"document","path":"cd1/anim/walk0.kd","status":"done",)";
    // The end of a well-formed record: a finished time, one output and the closing brace. Cases
    // that do not use it close the object themselves, or leave it open where that is the fault.
    const std::string good = R"("finished":"2027-01-04T10:00:00Z","outputs":[{"size":1}]})";
    struct Case {
        const char* fault;
        std::string line;
    };
    Collection c(someDocuments(1), 0);
    // The input member carries the digest the plan holds for document 0, so no case below can miss
    // being done merely because its input differs. The empty finished time does not matter, as
    // only the digest is taken from this record.
    const std::string input =
        R"("input":{"sha256":")" +
        c.recordOf(0, "done", "").at("input").at("sha256").get<std::string>() + R"("},)";
    // Most of these faults lie in members that a hasty reader would skip or never reach, such as
    // outputs, seconds or warnings. The line must still be refused as a whole, even though its
    // path, status and digest can be read before the fault.
    const Case cases[] = {
        {"nothing after the record's end is allowed", head + input + good + "x"},
        {"a value left out inside an ignored member", head + input + R"("outputs":[1,,2]})"},
        {"a string that never ends", head + input + R"("finished":"2027)"},
        {"an escape that does not exist", head + input + R"("finished":"\q"})"},
        {"a number with a leading zero", head + input + R"("seconds":01})"},
        {"a control character inside a string", head + input + "\"finished\":\"a\tb\"}"},
        {"an input without its digest", head + R"("input":{"size":3},)" + good},
        {"a status other than done and failed", R"({"kind":"document","path":"cd1/anim/walk0.kd",)"
                                                R"("status":"maybe",)" +
                                                    input + good},
        {"no object at all", "[" + head + input + good + "]"},
        {"a string that is not UTF-8", head + input + "\"warnings\":[\"caf\xC3\"]," + good},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        // The collection and its plan serve all cases, but the ledger is emptied for each one.
        // Otherwise the lines of earlier cases would add to unreadLines, which has to be exactly
        // 1.
        std::filesystem::remove_all(c.file("ledger"));
        std::filesystem::create_directories(c.file("ledger"));
        c.appendLines("share-0-of-1.n1.1.jsonl", {k.line});
        const Json s = statusOf(c);
        EXPECT_EQ(s["done"], 0);
        EXPECT_EQ(s["unreadLines"], 1);
    }
    // The same record, well formed, is read: the cases above fail for their fault alone.
    std::filesystem::remove_all(c.file("ledger"));
    std::filesystem::create_directories(c.file("ledger"));
    c.appendLines("share-0-of-1.n1.1.jsonl", {head + input + good});
    EXPECT_EQ(statusOf(c)["done"], 1);
}

// The record's path must be compared after its escapes are resolved. A comparison of the raw text
// would find no record for the document and leave it pending, with exit status 1 in place of 0.
TEST(CollectionStatus, aPathWithEscapesInItsRecordIsTheSamePathAsThePlans) {
    // The plan holds the path as UTF-8 with a quote; the record escapes both.
    Collection c({{"cd1/\"caf\xC3\xA9\".kd", "bytes"}}, 0);
    Json record = c.recordOf(0, "done", "2027-01-04T10:00:00Z");
    std::string line = record.dump();
    const std::string escaped = R"(cd1/\"caf\u00e9\".kd)";
    line.replace(line.find(R"(cd1/\"caf)"), record["path"].dump().size() - 2, escaped);
    c.appendLines("share-0-of-1.n1.1.jsonl", {line});
    int status = -1;
    EXPECT_EQ(statusOf(c, &status)["done"], 1) << line;
    EXPECT_EQ(status, 0);
}

TEST(CollectionStatus, aRecordReadsAsTheRunsJsonReaderReadsIt) {
    // The run decides what to convert again from the same records, read with nlohmann: of two
    // members of one name the last counts, and a member's name may be written with escapes.
    Collection c(someDocuments(1), 0);
    const std::string digest =
        c.recordOf(0, "done", "").at("input").at("sha256").get<std::string>();
    const std::string head = R"({"kind":"document","path":"cd1/anim/walk0.kd",)";
    // Ends in "},", and one case below cuts off just these two characters to reopen the object and
    // add a second sha256 to it.
    const std::string input = R"("input":{"sha256":")" + digest + R"("},)";
    const std::string tail = R"("finished":"2027-01-04T10:00:00Z"})";
    struct Case {
        const char* record;
        std::string line;
        int done, failed;
    };
    // The repeated names stand at both levels: status and input in the record, sha256 inside the
    // input. When the last digest is not the plan's, the document is neither done nor failed but
    // pending, which is why that case expects 0 and 0.
    const Case cases[] = {
        {"failed, then done", head + R"("status":"failed","status":"done",)" + input + tail, 1, 0},
        {"done, then failed",
         head + R"("status":"done",)" + input + R"("status":"failed","reason":"r",)" + tail, 0, 1},
        {"an input of another digest, then of the plan's",
         head + R"("status":"done","input":{"sha256":"0"},)" + input + tail, 1, 0},
        {"the plan's digest, then another",
         head + R"("status":"done",)" + input.substr(0, input.size() - 2) + R"(,"sha256":"0"},)" +
             tail,
         0, 0},
        {"a name written with escapes", head + R"("st\u0061tus":"done",)" + input + tail, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.record);
        std::filesystem::remove_all(c.file("ledger"));
        std::filesystem::create_directories(c.file("ledger"));
        c.appendLines("share-0-of-1.n1.1.jsonl", {k.line});
        const Json s = statusOf(c);
        EXPECT_EQ(s["done"], k.done) << k.line;
        EXPECT_EQ(s["failed"], k.failed) << k.line;
        // Shows that the line was accepted as a record. Without this, the case that expects
        // neither done nor failed would also pass if the line had been thrown away.
        EXPECT_EQ(s["unreadLines"], 0) << k.line;
    }
}

// The exit status has three values: 0 when complete, 1 when documents are still to be done, 2 when
// there is no plan to judge by. The skipped file in the first collection does not keep it from
// being complete.
TEST(CollectionStatus, theExitStatusSaysWhetherTheCollectionIsComplete) {
    Collection complete(someDocuments(2), 1);
    complete.convertAll();
    Collection partial(someDocuments(2), 0);
    // Document 1 gets no record at all, so this collection is incomplete whatever is made of
    // document 0's record and its odd finished time.
    partial.append("share-0-of-1.n1.1.jsonl", std::vector<Json>{partial.convert(0, "m", "t")});
    const TemporaryDirectory empty;
    writeWholeFile(empty.file("plan.jsonl"), "not a plan\n");
    struct Case {
        const char* what;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"every document done", complete.out(), 0},
        {"one document not done", partial.out(), 1},
        {"a folder without a plan", partial.file("ledger"), 2},
        {"no folder at all", partial.file("nothing here"), 2},
        {"a plan that is no plan", empty.path(), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The exit status must not depend on the form of the output. The empty string stands for
        // the plain form and is left out of the arguments, since the tool would otherwise be
        // handed an empty argument.
        for (const char* json : {"--json", ""}) {
            std::vector<std::string> args = {"collection", "status", k.out};
            if (*json != '\0') args.push_back(json);
            const ToolRun run = runTool(XKD_CLI_PATH, args);
            EXPECT_EQ(run.status, k.status) << run.out << run.err;
            // Only status 2 concerns the folder itself, so only then must the error name it.
            if (k.status == 2) {
                EXPECT_NE(run.err.find(shownPath(k.out)), std::string::npos) << run.err;
            }
        }
    }
}

// The lines of the manifest file NAME of OUT.
std::vector<std::string> manifestLines(const Collection& c, const std::string& name) {
    return linesOf(wholeFile(c.file(name)));
}

// Checks each line of the manifest NAME of OUT as `sha256sum --check --strict` does: a digest of
// 64 lower-case hexadecimal digits, two spaces and a path relative to OUT, of a file whose bytes
// have that digest; every line so, and at least one.
void expectManifestChecks(const Collection& c, const std::string& name) {
    // A failed ASSERT here leaves this function and not the test that called it, so the caller
    // goes on to its next manifest.
    const std::string text = wholeFile(c.file(name));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line ends";
    for (const std::string& line : linesOf(text)) {
        SCOPED_TRACE(line);
        // 64 digits, two spaces and at least one character of path make 67. A shorter line has to
        // stop here, because taking the path from position 66 throws if the line ends before that.
        ASSERT_GT(line.size(), 66u);
        const std::string digest = line.substr(0, 64), path = line.substr(66);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(line.substr(64, 2), "  ");
        EXPECT_TRUE(fs::is_regular_file(c.file(path)));
        EXPECT_EQ(sha256Of(wholeFile(c.file(path))), digest);
    }
}

TEST(CollectionBag, aCompleteCollectionBecomesABagThatSha256sumChecks) {
    // "walk.kd-2" sorts before "walk.kd" once each is a folder ('-' < '/').
    Collection c({{"cd1/walk.kd", "first"}, {"cd1/walk.kd-2", "second"}, {"cd2/x.kd", "third"}}, 1);
    c.convertAll();
    // A manifest lists files, so this folder can appear in none. It must neither hinder the bag
    // nor be reported as extra by the verify below.
    fs::create_directories(c.file("data/cd1/walk.kd/empty folder"));
    // Pins the Bagging-Date compared below, which would otherwise change with the day the test
    // runs.
    const ScopedEnvironment date("SOURCE_DATE_EPOCH", "1767225600");  // 2026-01-01
    const ToolRun run = c.xkd({"collection", "bag", c.out()});
    ASSERT_EQ(run.status, 0) << run.err;

    EXPECT_EQ(wholeFile(c.file("bagit.txt")),
              "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n");
    // The expected lines are built in the order the manifest must have, and compared as a whole,
    // so a wrong order fails as surely as a wrong digest. Each of the three documents gives two
    // files: its volume and one movie.
    std::vector<std::string> payload;
    uint64_t bytes = 0;
    for (const char* path :
         {"data/cd1/walk.kd-2/original/walk.kd-2", "data/cd1/walk.kd-2/sheet-0.mov",
          "data/cd1/walk.kd/original/walk.kd", "data/cd1/walk.kd/sheet-0.mov",
          "data/cd2/x.kd/original/x.kd", "data/cd2/x.kd/sheet-0.mov"}) {
        const std::string bytesOfFile = wholeFile(c.file(path));
        payload.push_back(digestOf(bytesOfFile) + "  " + path);
        bytes += bytesOfFile.size();
    }
    EXPECT_EQ(manifestLines(c, "manifest-sha256.txt"), payload);

    const std::vector<std::string> info = manifestLines(c, "bag-info.txt");
    ASSERT_EQ(info.size(), 5u) << wholeFile(c.file("bag-info.txt"));
    EXPECT_EQ(info[0], "Bagging-Date: 2026-01-01");
    // The Payload-Oxum is the payload's bytes, a dot and its number of files. Here the volumes
    // have 5, 6 and 5 bytes and the movies 20, 22 and 17, which gives 75.6.
    EXPECT_EQ(info[1], "Payload-Oxum: " + std::to_string(bytes) + ".6");
    EXPECT_EQ(info[2], std::string("Bag-Software-Agent: xkd ") + XKD_VERSION);
    // /media/cd1 is named once, though two documents came from it.
    EXPECT_EQ(info[3], "Source: /media/cd1, /media/cd2");
    EXPECT_EQ(info[4].rfind("External-Description: 3 animation documents", 0), 0u) << info[4];

    std::vector<std::string> tagged;
    for (const std::string& line : manifestLines(c, "tagmanifest-sha256.txt")) {
        tagged.push_back(line.substr(66));
    }
    // The tag manifest covers the files outside data/, the ledger and the plan among them, but
    // does not list itself. The claims folder adds nothing, as it holds no file.
    EXPECT_EQ(tagged, (std::vector<std::string>{"bag-info.txt", "bagit.txt",
                                                "ledger/share-0-of-1.n1.100.jsonl",
                                                "manifest-sha256.txt", "plan.jsonl"}));
    for (const char* manifest : {"manifest-sha256.txt", "tagmanifest-sha256.txt"}) {
        SCOPED_TRACE(manifest);
        expectManifestChecks(c, manifest);
    }
    const ToolRun verify = c.xkd({"collection", "verify", c.out()});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out, shownPath(c.out()) + ": the bag verifies: 6 payload files, " +
                              std::to_string(bytes) + " bytes\n");
}

// Each case spoils either the record or the files of document 0, while document 1 stays in order.
// The bag must be refused with an error that names the cause.
TEST(CollectionBag, noBagIsMadeOfACollectionItsRecordsDoNotDescribe) {
    struct Case {
        const char* fault;
        // A plain function pointer, so the lambdas can capture nothing and have to spell out their
        // paths.
        void (*spoil)(Collection& c, Json& record);
        const char* named;  // in the error
    };
    // In these records outputs[0] is the movie, as convert() lists it before the volume. The path
    // with ".." begins with the document's own folder, so comparing beginnings alone would let it
    // pass, and the one in walk1.kd lies under data/ but belongs to the other document.
    const Case cases[] = {
        {"a document not done", [](Collection&, Json& r) { r["status"] = "failed"; },
         "1 of its 2 documents are not done"},
        {"an output outside its document's folder",
         [](Collection&, Json& r) { r["outputs"][0]["path"] = "data/cd1/anim/walk0.kd/../x"; },
         "data/cd1/anim/walk0.kd/../x"},
        {"an output of another document",
         [](Collection&, Json& r) { r["outputs"][0]["path"] = "data/cd1/anim/walk1.kd/x"; },
         "data/cd1/anim/walk1.kd/x"},
        {"an output missing from data/",
         [](Collection& c, Json&) { fs::remove(c.file("data/cd1/anim/walk0.kd/sheet-0.mov")); },
         "data/cd1/anim/walk0.kd/sheet-0.mov is missing"},
        {"an output of another size than recorded",
         [](Collection& c, Json&) {
             writeWholeFile(c.file("data/cd1/anim/walk0.kd/sheet-0.mov"), "longer than it was");
         },
         "data/cd1/anim/walk0.kd/sheet-0.mov is not the file its record describes"},
        {"an output without a digest",
         [](Collection&, Json& r) { r["outputs"][0]["sha256"] = "0"; }, "no SHA-256"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Collection c(someDocuments(2), 0);
        Json first = c.convert(0, "movie", "2027-01-04T10:00:00Z");
        // Spoiling comes after convert() has written the files and before the record is appended,
        // so that a case can alter either of them.
        k.spoil(c, first);
        c.append("share-0-of-1.n1.1.jsonl",
                 std::vector<Json>{first, c.convert(1, "movie", "2027-01-04T10:00:00Z")});
        const ToolRun run = c.xkd({"collection", "bag", c.out()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(k.named), std::string::npos) << run.err;
        // A folder with bagit.txt is taken for a bag by verify, so a refused bag must not leave
        // one behind.
        EXPECT_FALSE(fs::exists(c.file("bagit.txt")));
    }
}

// Four processes make the same bag at once, and all four must succeed: one that finds another at
// work may not give up. From the second round on they also write over a bag that is already there.
TEST(CollectionBag, bagsMadeAtOnceLeaveOneWholeBag) {
    Collection c(someDocuments(40), 0);
    c.convertAll();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::thread> bags;
        // Sized before any thread starts, because each thread writes to its own element and the
        // vector must not move them meanwhile. The index is captured by value, as the loop goes on
        // changing it.
        std::vector<ToolRun> runs(4);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            bags.emplace_back([&, i] { runs[i] = c.xkd({"collection", "bag", c.out()}); });
        }
        for (std::thread& t : bags) t.join();
        for (const ToolRun& run : runs) EXPECT_EQ(run.status, 0) << run.err;
        const ToolRun verify = c.xkd({"collection", "verify", c.out()});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    }
}

TEST(CollectionBag, filesWrittenBesideABagJoinItsTagManifestWhenItIsMadeAgain) {
    Collection c(someDocuments(1), 0);
    c.convertAll();
    ASSERT_EQ(c.xkd({"collection", "bag", c.out()}).status, 0);
    writeWholeFile(c.file("index.html"), "<p>the page</p>");
    // The page's files written after the bag: the tag manifest no longer covers them, and the
    // bag made again lists them.
    EXPECT_EQ(wholeFile(c.file("tagmanifest-sha256.txt")).find("index.html"), std::string::npos);
    ASSERT_EQ(c.xkd({"collection", "bag", c.out()}).status, 0);
    // The two spaces before the name and the line end after it make this match a whole path, not
    // the tail of a longer one.
    EXPECT_NE(wholeFile(c.file("tagmanifest-sha256.txt")).find("  index.html\n"),
              std::string::npos);
    EXPECT_EQ(c.xkd({"collection", "verify", c.out()}).status, 0);
}

TEST(CollectionVerify, eachFaultOfABagIsNamedOnALineOfItsOwn) {
    struct Case {
        const char* fault;
        void (*spoil)(Collection& c);
        // The beginnings of the lines expected, in any order and with repeats: "extra: " four
        // times stands for four lines whose paths are left open.
        std::vector<std::string> lines;
    };
    const std::string mov = "data/cd1/anim/walk0.kd/sheet-0.mov";
    // A missing payload manifest leaves all four payload files, two for each document, both extra
    // and not in the manifest, which makes eight lines beside the two that name the manifest
    // itself. With bag-info.txt gone there is no Payload-Oxum to compare, so only the missing file
    // is named.
    const Case cases[] = {
        {"nothing", [](Collection&) {}, {}},
        {"a payload file missing",
         [](Collection& c) { fs::remove(c.file("data/cd1/anim/walk0.kd/sheet-0.mov")); },
         // The payload holds one file and its bytes fewer than Payload-Oxum counts.
         {"missing: " + mov, "wrong Payload-Oxum"}},
        {"a payload file changed, its size kept",
         [](Collection& c) {
             // The last letter alone differs from the movie convertAll() wrote. With the length
             // unchanged the Payload-Oxum still holds, and only the digest can tell.
             writeWholeFile(c.file("data/cd1/anim/walk0.kd/sheet-0.mov"),
                            "movie of cd1/anim/walk0.kX");
         },
         {"changed: " + mov}},
        {"a file added to the payload",
         [](Collection& c) { writeWholeFile(c.file("data/cd1/anim/walk1.kd/notes.txt"), ""); },
         {"extra: data/cd1/anim/walk1.kd/notes.txt", "wrong Payload-Oxum"}},
        {"a tag file changed",
         [](Collection& c) {
             std::string plan = wholeFile(c.file("plan.jsonl"));
             // Seven characters lead up to the version's first digit, so 0.1 becomes 9.1. The plan
             // stays well formed and of the same size, which leaves its digest in the tag manifest
             // as the one thing that no longer fits.
             plan[plan.find("\"xkd\":\"0.1\"") + 7] = '9';
             writeWholeFile(c.file("plan.jsonl"), plan);
         },
         {"changed: plan.jsonl"}},
        {"a tag file missing",
         [](Collection& c) { fs::remove(c.file("bag-info.txt")); },
         {"missing: bag-info.txt"}},
        {"the payload manifest missing",
         [](Collection& c) { fs::remove(c.file("manifest-sha256.txt")); },
         {"missing: manifest-sha256.txt", "missing: manifest-sha256.txt",
          "extra: ", "extra: ", "extra: ", "extra: ", "not in the manifest: ",
          "not in the manifest: ", "not in the manifest: ", "not in the manifest: "}},
        {"a manifest path that leaves the bag",
         [](Collection& c) {
             std::string m = wholeFile(c.file("manifest-sha256.txt"));
             // The path goes up from data/ to OUT and from there out of it. Adding the line alters
             // the manifest as well, so its own digest in the tag manifest fails too and the case
             // expects two lines.
             m += std::string(64, '0') + "  data/../../elsewhere\n";
             writeWholeFile(c.file("manifest-sha256.txt"), m);
         },
         {"outside the bag: data/../../elsewhere", "changed: manifest-sha256.txt"}},
        {"a document converted again after the bag was made",
         [](Collection& c) {
             // The new movie is seven bytes longer, so both its digest and the Payload-Oxum are
             // off. The file agrees with its newest record, but the manifest still holds the old
             // digest, hence the third line.
             Json again = c.convert(0, "movie of cd1/anim/walk0.kd, again", "2027-01-05T10:00:00Z");
             // This adds a ledger file that the tag manifest does not list, and no line is
             // expected for it: files added outside data/ are no fault, unlike those added to the
             // payload.
             c.append("share-0-of-1.n9.9.jsonl", std::vector<Json>{again});
         },
         {"changed: " + mov, "wrong Payload-Oxum", "not as recorded: " + mov}},
        {"a newer record that gives an output a number for its digest",
         [](Collection& c) {
             // The same bytes as before are written again, so the files still match the manifests.
             // The fault lies only in the newer record, whose digest is a number and must be
             // reported like any other mismatch.
             Json again = c.convert(0, "movie of cd1/anim/walk0.kd", "2027-01-05T10:00:00Z");
             again["outputs"][0]["sha256"] = 5;
             c.append("share-0-of-1.n9.9.jsonl", std::vector<Json>{again});
         },
         {"not as recorded: " + mov}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        Collection c(someDocuments(2), 0);
        c.convertAll();
        ASSERT_EQ(c.xkd({"collection", "bag", c.out()}).status, 0);
        k.spoil(c);
        const ToolRun run = c.xkd({"collection", "verify", c.out()});
        EXPECT_EQ(run.status, k.lines.empty() ? 0 : 1) << run.out << run.err;
        std::vector<std::string> lines = linesOf(run.out);
        ASSERT_FALSE(lines.empty());
        lines.pop_back();  // the summary
        // Equal counts are required before the lines are compared in pairs, both for the indexing
        // and so that no unexpected fault goes unseen.
        ASSERT_EQ(lines.size(), k.lines.size()) << run.out;
        std::vector<std::string> expected = k.lines;
        // Sorting both sides frees the test from the order in which verify reports. Beginnings and
        // full lines sort alike here, so each expected beginning meets its own line.
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i] << " / " << expected[i];
        }
    }
}

// The collection is complete, but no bag was made of it. Status 2 sets this apart from the 1 of a
// bag that has faults.
TEST(CollectionVerify, aFolderWithoutBagitTxtIsNoBag) {
    Collection c(someDocuments(1), 0);
    c.convertAll();
    const ToolRun run = c.xkd({"collection", "verify", c.out()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("bagit.txt"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace collection_test
