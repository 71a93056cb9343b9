// xkd export: the plug-in driven by the tool, as a host script drives it. (Its progress on a
// terminal: export_tool_posix_test.cpp.)
#include <filesystem>

#include "export_tool_fixture.h"

namespace {

TEST_F(ExportTool, writesTheSheetInTheWorkDirectoryAndPrintsItsPath) {
    // Sheet 0 is exported when no --sheet is given. Its cells are 0, 1, 1, so it has three frames,
    // while sheet 1 has four.
    const std::string doc = write(twoSheets(), "WALK.KD");
    const ToolRun run = xkd({"export", doc, "--work", work.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, shownPath(work.file("mirl0.mov")) + "\n");
    EXPECT_EQ(run.err, "") << "quiet when standard error is not a terminal";
    const Probe p = probe(work.file("mirl0.mov"));
    EXPECT_EQ(p.streams.size(), 3u);
    // Stream 1 carries one packet per sheet frame, even where a picture repeats, so its packet
    // count tells which sheet was exported.
    EXPECT_EQ(p.durations(1).size(), 3u);
}

TEST_F(ExportTool, movesTheMovieWhereDashOSays) {
    const std::string doc = write(twoSheets(), "WALK.KD");
    // TearDown checks only the movies in the work folder, so for this one the probe below is what
    // checks that it reads without errors.
    const TemporaryDirectory elsewhere;
    const std::string target = elsewhere.file("walk.mov");
    const ToolRun run = xkd({"export", doc, "--sheet", "1", "--work", work.path(), "-o", target});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, shownPath(target) + "\n");
    // An empty work folder shows that the movie was moved and not copied.
    EXPECT_TRUE(workFiles().empty());
    EXPECT_EQ(probe(target).durations(1).size(), 4u) << "sheet 1";
}

TEST_F(ExportTool, theRateOptionSetsTheRateOfSheetsWithoutOne) {
    DocumentSpec doc = blockDocument({4});
    SheetSpec sheet = sheetOf(1, {0, 0});
    sheet.headerChunk = 6;  // no rate of its own: the current frame rate
    doc.sheets = {sheet};
    const std::string path = write(doc, "SLOW.KD");
    const ToolRun run = xkd({"export", path, "--work", work.path(), "--rate", "10"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Durations count in 600ths of a second: at 10 frames a second each frame lasts 600 / 10 = 60.
    // The usual rate of 25 would give 24.
    EXPECT_EQ(probe(work.file("mirl0.mov")).durations(1), (std::vector<int64_t>{60, 60}));
}

TEST_F(ExportTool, failuresExitWithAMessageAndNoMovie) {
    const std::string doc = write(twoSheets(), "WALK.KD");
    struct Failure {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    // Status 2 is for a command line that is refused as it stands, status 1 for a well-formed one
    // whose export fails. Sheet 5 counts as the second kind, like sheet 2, which is in range but
    // absent from a document with sheets 0 and 1.
    const Failure failures[] = {
        {"a missing document", {"export", documents.file("NONE.KD"), "--work", work.path()}, 1},
        {"a sheet the document lacks", {"export", doc, "--sheet", "2", "--work", work.path()}, 1},
        {"a sheet number outside 0 to 2",
         {"export", doc, "--sheet", "5", "--work", work.path()},
         1},
        {"no document", {"export"}, 2},
        {"-o with several documents",
         {"export", doc, doc, "--work", work.path(), "-o", work.file("x.mov")},
         2},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        const ToolRun run = xkd(f.args);
        EXPECT_EQ(run.status, f.status) << run.err;
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
        // The cases share one work folder, so a file left by one would also fail those after it.
        EXPECT_TRUE(workFiles().empty());
    }
}

TEST_F(ExportTool, severalDocumentsGiveMoviesNamedAfterThem) {
    const std::vector<std::string> docs = {
        write(twoSheets(), "WALK.KD"), write(twoSheets(), "RUN.KD"), write(twoSheets(), "JUMP.KD")};
    const ToolRun run = xkd({"export", docs[0], docs[1], docs[2], "--jobs", "2", "--sheet", "1",
                             "--work", work.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Paths are printed in the order of the arguments, even with two jobs sharing three documents.
    EXPECT_EQ(run.out, shownPath(work.file("WALK.mov")) + "\n" + shownPath(work.file("RUN.mov")) +
                           "\n" + shownPath(work.file("JUMP.mov")) + "\n");
    // The exact list also rules out a leftover mirl0.mov, the name a single document's movie gets.
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"JUMP.mov", "RUN.mov", "WALK.mov"}));
    for (const char* name : {"JUMP.mov", "RUN.mov", "WALK.mov"}) {
        EXPECT_EQ(probe(work.file(name)).durations(1).size(), 4u) << name;
    }
}

TEST_F(ExportTool, oneFailingDocumentOfSeveralFailsTheRunAndKeepsTheOthers) {
    const std::string good = write(twoSheets(), "WALK.KD");
    const ToolRun run =
        xkd({"export", good, documents.file("GONE.KD"), "--jobs", "2", "--work", work.path()});
    // One failure sets the status of the whole run, yet the finished movie is still printed and
    // kept, under its document's name.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, shownPath(work.file("WALK.mov")) + "\n");
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"WALK.mov"}));
}

}  // namespace
