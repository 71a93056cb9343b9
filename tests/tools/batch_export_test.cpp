// `xkd export A B C --jobs J`: each document by a process of its own into the work folder, its
// movie named after it; a broken document is reported in the summary and stops no other. (The
// batch on a terminal and stopped by signals: batch_export_posix_test.cpp.)
#include <filesystem>
#include <string>
#include <vector>

#include "batch_export_fixture.h"

namespace make_test {
namespace {

namespace fs = std::filesystem;

TEST(BatchExport, threeMoviesAreWrittenAndABrokenFourthIsReportedWithoutStoppingThem) {
    const TemporaryDirectory dir, work;
    const ToolRun run = runTool(XKD_CLI_PATH, exportArgs(fourDocuments(dir), work.path(), "2"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, shownPath(work.file("a.mov")) + "\n" + shownPath(work.file("c.mov")) + "\n" +
                           shownPath(work.file("d.mov")) + "\n");
    for (const char* movie : {"a.mov", "c.mov", "d.mov"}) {
        SCOPED_TRACE(movie);
        const Probe p = probe(work.file(movie));
        ASSERT_EQ(p.streams.size(), 2u);
        EXPECT_EQ(p.streams[0]["codec_name"], "svq1");
        EXPECT_EQ(p.durations(0), (std::vector<int64_t>{24, 48, 24}));
    }
    // The movies are the documents' own: their first frames differ.
    EXPECT_NE(decodeStream(work.file("a.mov"), 0, {"-f", "rawvideo", "-pix_fmt", "rgb24"}),
              decodeStream(work.file("c.mov"), 0, {"-f", "rawvideo", "-pix_fmt", "rgb24"}));
    // The summary names the broken document with the plug-in's report of it.
    EXPECT_EQ(
        run.err.rfind(
            "xkd export: 1 of 4 documents failed:\n  " + shownPath(dir.file("b.kd")) + ": ", 0),
        0u)
        << run.err;
    EXPECT_NE(run.err.find("error 120: " + shownPath(dir.file("b.kd")) + " is not a document"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(entriesOf(work.path()), (std::vector<std::string>{"a.mov", "c.mov", "d.mov"}));
}

TEST(BatchExport, documentsThatAllExportGiveStatus0AndNoSummary) {
    const TemporaryDirectory dir, work;
    std::vector<std::string> documents = fourDocuments(dir);
    // Takes out b.kd and leaves a, c and d.
    documents.erase(documents.begin() + 1);
    // One export at a time, one process for each document, and more jobs than there are documents.
    for (const char* jobs : {"1", "3", "8"}) {
        SCOPED_TRACE(jobs);
        // Each job count writes to a folder of its own, so movies from an earlier round cannot
        // satisfy the checks.
        const ToolRun run = runTool(XKD_CLI_PATH, exportArgs(documents, work.file(jobs), jobs));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(entriesOf(work.file(jobs)),
                  (std::vector<std::string>{"a.mov", "c.mov", "d.mov"}));
        expectEveryMovieReadsCleanly(work.file(jobs));
    }
}

TEST(BatchExport, aRequestThatCannotBeRunIsWrongUsageAndStartsNothing) {
    const TemporaryDirectory dir, work;
    fs::create_directories(dir.file("other"));
    writeSmallDocument(dir.path(), "a.kd", 1);
    writeSmallDocument(dir.file("other"), "a.kd", 2);
    writeWholeFile(dir.file("blank.txt"), "\n  \n\t\r\n");
    const std::vector<std::string> usages[] = {
        exportArgs({dir.file("a.kd"), dir.file("other/a.kd")}, work.path(), "0"),
        {"export", dir.file("a.kd"), dir.file("other/a.kd"), "-o", work.file("x.mov")},
        {"export", dir.file("a.kd"), "--jobs", "1", "-o", work.file("x.mov")},
        {"export", "--from", dir.file("blank.txt"), "--work", work.path()},
        {"export", "--work", work.path()},
    };
    for (const std::vector<std::string>& args : usages) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun run = runTool(XKD_CLI_PATH, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err, "");
        EXPECT_TRUE(fs::is_empty(work.path()));
    }
}

// Documents of one name in different folders would share one movie, which with -y the last to
// finish would take for itself: each of them fails, naming all that share the name, and the
// batch's other documents are exported.
TEST(BatchExport, documentsOfOneNameFailEachNamingTheOthersAndTheRestAreExported) {
    const TemporaryDirectory dir, work;
    for (const char* folder : {"x", "y", "z"}) fs::create_directories(dir.file(folder));
    writeSmallDocument(dir.path(), "a.kd", 1);
    writeSmallDocument(dir.file("x"), "a.kd", 2);
    writeSmallDocument(dir.path(), "c.kd", 3);
    writeSmallDocument(dir.file("x"), "d.kd", 4);
    writeSmallDocument(dir.file("y"), "d.kd", 5);
    writeSmallDocument(dir.file("z"), "d.kd", 6);
    const std::vector<std::string> documents = {dir.file("a.kd"),   dir.file("x/d.kd"),
                                                dir.file("c.kd"),   dir.file("x/a.kd"),
                                                dir.file("y/d.kd"), dir.file("z/d.kd")};
    std::vector<std::string> args = exportArgs(documents, work.path(), "3");
    args.push_back("-y");
    const ToolRun run = runTool(XKD_CLI_PATH, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, shownPath(work.file("c.mov")) + "\n");
    EXPECT_EQ(entriesOf(work.path()), std::vector<std::string>{"c.mov"});
    const std::string pair = "not exported: " + shownPath(dir.file("a.kd")) + " and " +
                             shownPath(dir.file("x/a.kd")) + " would both be written as " +
                             shownPath(work.file("a.mov")) +
                             "; xkd collection keeps the documents' folders in the movies' names";
    const std::string three = "not exported: " + shownPath(dir.file("x/d.kd")) + ", " +
                              shownPath(dir.file("y/d.kd")) + " and " +
                              shownPath(dir.file("z/d.kd")) + " would all be written as " +
                              shownPath(work.file("d.mov")) + "; xkd collection";
    EXPECT_EQ(run.err.rfind("xkd export: 5 of 6 documents failed:\n", 0), 0u) << run.err;
    for (const char* document : {"a.kd", "x/a.kd"}) {
        EXPECT_NE(run.err.find("  " + shownPath(dir.file(document)) + ": " + pair),
                  std::string::npos)
            << document << "\n"
            << run.err;
    }
    for (const char* document : {"x/d.kd", "y/d.kd", "z/d.kd"}) {
        EXPECT_NE(run.err.find("  " + shownPath(dir.file(document)) + ": " + three),
                  std::string::npos)
            << document << "\n"
            << run.err;
    }
}

// A batch of one, as a script that exports whatever its list holds makes it: with --jobs (or
// --from) the movie is named after its document, as in any batch, never the plug-in's mirl0.
TEST(BatchExport, oneDocumentWithJobsIsABatchOfOneNamedAfterIt) {
    const TemporaryDirectory dir;
    writeSmallDocument(dir.path(), "walk.kd", 1);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* movie;
    };
    const Case cases[] = {
        {"one job", {"--jobs", "1"}, "walk.mov"},
        {"more jobs than documents", {"--jobs", "4"}, "walk.mov"},
        {"another format", {"--jobs", "2", "--format", "mp4"}, "walk.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryDirectory work;
        std::vector<std::string> args = exportArgs({dir.file("walk.kd")}, work.path(), "1");
        args.resize(args.size() - 4);  // without --jobs 1 --work W
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--work", work.path()});
        const ToolRun run = runTool(XKD_CLI_PATH, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, shownPath(work.file(c.movie)) + "\n");
        EXPECT_EQ(entriesOf(work.path()), std::vector<std::string>{c.movie});
        EXPECT_FALSE(probe(work.file(c.movie)).streams.empty());
    }
}

// --from LIST names documents one a line, alone or after those of the command line, from a file
// or from standard input: blank lines and a Windows line end are no part of a path, a relative
// path is taken from where xkd runs, and the movies come in the order they were named.
TEST(BatchExport, fromTakesTheDocumentsOfAListFileOrStandardInput) {
    const TemporaryDirectory dir, lists;
    writeSmallDocument(dir.path(), "a.kd", 1);
    writeSmallDocument(dir.path(), "c.kd", 2);
    writeSmallDocument(dir.path(), "d.kd", 3);
    writeWholeFile(lists.file("list.txt"), "\n" + dir.file("d.kd") + "\r\n   \n\nc.kd\n\t\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;  // the file standard input reads
        std::vector<const char*> movies;
    };
    const Case cases[] = {
        {"a list alone", {"--from", lists.file("list.txt")}, "", {"d", "c"}},
        {"after a document", {"a.kd", "--from", lists.file("list.txt")}, "", {"a", "d", "c"}},
        {"standard input", {"--from", "-", "--jobs", "2"}, lists.file("list.txt"), {"d", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryDirectory work;
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--work", work.path()});
        const ToolRun run = runTool(XKD_CLI_PATH, args, c.input, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        std::string out;
        for (const char* name : c.movies) {
            out += shownPath(work.file(std::string(name) + ".mov")) + "\n";
        }
        EXPECT_EQ(run.out, out);
        expectEveryMovieReadsCleanly(work.path());
    }
    // A list that cannot be read exports nothing and says why, naming it.
    const TemporaryDirectory work;
    const ToolRun missing = runTool(
        XKD_CLI_PATH, {"export", "a.kd", "--from", lists.file("gone.txt"), "--work", work.path()},
        "", dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "xkd export: cannot read " + shownPath(lists.file("gone.txt")) +
                               ": No such file or directory\n");
    EXPECT_TRUE(fs::is_empty(work.path()));
}

}  // namespace
}  // namespace make_test
