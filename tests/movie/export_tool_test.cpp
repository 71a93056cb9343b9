// xkd export: the plug-in driven by the tool, as a host script drives it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "movie_fixture.h"

// Handed to posix_spawn so that the child gets this process's environment; POSIX leaves its
// declaration to the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Each export runs in a process of its own, so this class needs none of MovieTest's set-up, only a
// folder for the documents and one for the movies.
class ExportTool : public testing::Test {
  public:
    // Runs before the members are destroyed, while the work folder still exists. A movie moved out
    // of it by -o is not looked at here.
    void TearDown() override { expectEveryMovieReadsCleanly(work.path()); }
    std::string write(DocumentSpec doc, const std::string& fileName) {
        doc.fileName = fileName;
        return writeDocument(doc, documents.path()).front();
    }
    // Two sheets (0: three frames, 1: four) and a sound.
    static DocumentSpec twoSheets() {
        DocumentSpec doc = blockDocument({4, 2});
        SheetSpec second = sheetOf(1, {1, 0, 1, 0});
        second.number = 1;
        doc.sheets = {sheetOf(1, {0, 1, 1}), second};
        doc.sound = SoundSpec{.samples = Bytes(4000, 0x30)};
        return doc;
    }
    // Sorted, because a directory is listed in no particular order and the tests compare whole
    // lists.
    std::vector<std::string> workFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static ToolRun xkd(const std::vector<std::string>& args) { return runTool(XKD_CLI_PATH, args); }

    TemporaryDirectory documents;
    TemporaryDirectory work;
};

TEST_F(ExportTool, writesTheSheetInTheWorkDirectoryAndPrintsItsPath) {
    const std::string doc = write(twoSheets(), "WALK.KD");
    const ToolRun run = xkd({"export", doc, "--work", work.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, work.file("mirl0.mov") + "\n");
    EXPECT_EQ(run.err, "") << "quiet when standard error is not a terminal";
    const Probe p = probe(work.file("mirl0.mov"));
    EXPECT_EQ(p.streams.size(), 3u);
    // Stream 1 has one sample per frame, so it counts the three frames of sheet 0, the sheet taken
    // without --sheet; the video holds the last two frames in one sample.
    EXPECT_EQ(p.durations(1).size(), 3u);
}

TEST_F(ExportTool, movesTheMovieWhereDashOSays) {
    const std::string doc = write(twoSheets(), "WALK.KD");
    const TemporaryDirectory elsewhere;
    const std::string target = elsewhere.file("walk.mov");
    const ToolRun run = xkd({"export", doc, "--sheet", "1", "--work", work.path(), "-o", target});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, target + "\n");
    // The movie is moved, not copied: nothing stays behind in the work folder.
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
    // At 25 frames a second a frame lasts 24 units, which makes 600 units a second; at 10 it lasts
    // 60. The counter track is measured, as the video would merge the two equal frames into one
    // sample.
    EXPECT_EQ(probe(work.file("mirl0.mov")).durations(1), (std::vector<int64_t>{60, 60}));
}

TEST_F(ExportTool, failuresExitWithAMessageAndNoMovie) {
    const std::string doc = write(twoSheets(), "WALK.KD");
    struct Failure {
        const char* what;
        std::vector<std::string> args;
        // 1 when the export itself fails, 2 when the command line cannot be used as given.
        int status;
    };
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
        // Checked after every run, so that a file left behind is blamed on the case that left it.
        EXPECT_TRUE(workFiles().empty());
    }
}

TEST_F(ExportTool, severalDocumentsGiveMoviesNamedAfterThem) {
    const std::vector<std::string> docs = {
        write(twoSheets(), "WALK.KD"), write(twoSheets(), "RUN.KD"), write(twoSheets(), "JUMP.KD")};
    const ToolRun run = xkd({"export", docs[0], docs[1], docs[2], "--jobs", "2", "--sheet", "1",
                             "--work", work.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Paths come in the order of the arguments, though with two jobs the documents may finish in
    // another.
    EXPECT_EQ(run.out, work.file("WALK.mov") + "\n" + work.file("RUN.mov") + "\n" +
                           work.file("JUMP.mov") + "\n");
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"JUMP.mov", "RUN.mov", "WALK.mov"}));
    for (const char* name : {"JUMP.mov", "RUN.mov", "WALK.mov"}) {
        EXPECT_EQ(probe(work.file(name)).durations(1).size(), 4u) << name;
    }
}

TEST_F(ExportTool, oneFailingDocumentOfSeveralFailsTheRunAndKeepsTheOthers) {
    const std::string good = write(twoSheets(), "WALK.KD");
    const ToolRun run =
        xkd({"export", good, documents.file("GONE.KD"), "--jobs", "2", "--work", work.path()});
    EXPECT_EQ(run.status, 1);
    // The good document's movie is still written and its path printed, though the exit status
    // reports the failure.
    EXPECT_EQ(run.out, work.file("WALK.mov") + "\n");
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"WALK.mov"}));
}

// Runs xkd with standard error on a pseudo-terminal; what the terminal received.
std::string onTerminal(const std::vector<std::string>& args, int* status) {
    // O_NOCTTY here and on the child's side keeps the pseudo-terminal from becoming a controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no pty>";
    const std::string terminal = ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Opened by the child itself, so this process never holds that side and its reading can end.
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    std::vector<std::string> all = {XKD_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, which must not change until the child has been
    // spawned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    std::string seen;
    if (posix_spawn(&pid, XKD_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        char buffer[512];
        // The terminal reads end (EIO) once the child, its only other holder, has gone.
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, size_t(n));
        int wait = 0;
        // Reaped only after the output is drained; waiting first could hang with the child blocked
        // on a full terminal buffer.
        waitpid(pid, &wait, 0);
        *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(master);
    return seen;
}

TEST_F(ExportTool, showsTheFramesEncodedOnATerminal) {
    DocumentSpec doc = blockDocument({4, 2, 1});
    doc.sheets = {sheetOf(1, {0, 0, 1, 2, 2, 0})};
    const std::string path = write(doc, "WALK.KD");
    // Keeps -1 when no terminal or no child could be had, so the status check fails then.
    int status = -1;
    const std::string seen = onTerminal({"export", path, "--work", work.path()}, &status);
    EXPECT_EQ(status, 0) << seen;
    // The display shows the latest count of what it has read, so a loaded machine may skip
    // counts in between; the last one always comes.
    EXPECT_NE(seen.find("\r"), std::string::npos) << seen;
    EXPECT_NE(seen.find("xkd export: 6 of 6 frames encoded (100%)"), std::string::npos) << seen;
    // Cells 0 0 1 2 2 0 give runs of 2, 1, 2 and 1 frames; the display above counts the six
    // frames, not these four samples.
    EXPECT_EQ(probe(work.file("mirl0.mov")).durations(0), (std::vector<int64_t>{48, 24, 48, 24}));
}

}  // namespace
