// What the tool says on standard error, through its process: each failure in the words a host
// shows a report in (kind, code, the catalogue's text, the path as the user wrote it), one
// wording for each failure across info, export and frames, the usage conventions, the language
// fallback and the rate, the order of an input's and an output's failures, and the folders an
// output cannot go to.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "base/memory.h"
#include "make_fixture.h"
#include "movie/movie_fixture.h"
#include "pictures/store.h"
#include "support/process.h"

namespace make_test {
namespace {

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// In `dir`: walk.kd (sheet 0 of 2 frames, its own rate 12), free.kd (a sheet without a rate of
// its own), fast.kd (its own rate 700), text.kd (not a
// document), v99.kd (a version xkd does not know), short.kd (a header cut short), old/ (empty).
void writeDocuments(const TemporaryDirectory& dir) {
    const auto write = [&](const std::string& name, SheetSpec sheet) {
        DocumentSpec doc = blockDocument({1, 7});
        doc.fileName = name;
        doc.sheets.push_back(std::move(sheet));
        writeDocument(doc, dir.path());
    };
    write("walk.kd", sheetOf(1, {0, 1}, 12));
    SheetSpec free = sheetOf(1, {0, 1});
    free.headerChunk = 6;
    write("free.kd", free);
    write("fast.kd", sheetOf(1, {0, 1}, 700));
    writeWholeFile(dir.file("text.kd"), "this is not a document");
    writeBytes(dir.file("v99.kd"), Bytes{0x00, 0x63, 0, 0, 0, 0});
    const Bytes walk = fileBytes(dir.file("walk.kd"));
    writeBytes(dir.file("short.kd"), Bytes(walk.begin(), walk.begin() + 20));
    std::filesystem::create_directories(dir.file("old"));
}

struct MessageCase {
    std::vector<std::string> args;
    int status;
    std::string firstLine;  // of standard error
};

// Runs each case in `dir` and checks its status and that standard error is its one line.
template <typename Cases>
void expectOnlyLines(const TemporaryDirectory& dir, const Cases& cases) {
    for (const MessageCase& c : cases) {
        std::string command;
        for (const std::string& a : c.args) command += " " + a;
        SCOPED_TRACE(command);
        const ToolRun run = runXkd(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.firstLine + "\n");
    }
}

const std::string catalogue = std::string(XKD_BINARY_DIR) + "/share/xkd/catalogue.txt";

const MessageCase messageCases[] = {
    {{"export", "old/bounce.kd"},
     1,
     "xkd export: error 103: The document old/bounce.kd does not exist."},
    {{"info", "old/bounce.kd"},
     1,
     "xkd info: error 103: The document old/bounce.kd does not exist."},
    {{"frames", "old/bounce.kd"},
     1,
     "xkd frames: error 103: The document old/bounce.kd does not exist."},
    {{"export", "gone/bounce.kd"}, 1, "xkd export: error 102: The folder gone cannot be read."},
    {{"info", "text.kd"},
     1,
     "xkd info: error 120: text.kd is not a document of the animation format."},
    {{"export", "text.kd"},
     1,
     "xkd export: error 120: text.kd is not a document of the animation format."},
    {{"frames", "v99.kd"},
     1,
     "xkd frames: error 120: This document has a version that xkd does not know."},
    {{"export", "short.kd"}, 1, "xkd export: error 108: The file short.kd cannot be read."},
    {{"info", "short.kd"}, 1, "xkd info: error 108: The file short.kd cannot be read."},
    {{"frames", "short.kd"}, 1, "xkd frames: error 108: The file short.kd cannot be read."},
    {{"export", "walk.kd", "--language", "F"}, 0, ""},
    {{"info", "short.kd", "--language", "F"},
     1,
     "xkd info: error 108: Le fichier short.kd ne peut pas être lu."},
    {{"export", "walk.kd", "--sheet", "2"},
     1,
     "xkd export: walk.kd has no sheet 2 (its sheets: 0); no movie was written"},
    {{"frames", "walk.kd", "--sheet", "2"},
     1,
     "xkd frames: walk.kd has no sheet 2 (its sheets: 0)"},
    {{"export", "fast.kd"},
     1,
     "xkd export: sheet 0 of fast.kd has a rate of 700 frames per second, its own, and a movie "
     "takes 1 to 600; no movie was written"},
    // A folder named as the document, and a count of jobs below one with one document.
    {{"info", "old"}, 1, "xkd info: error 108: old is a folder, not a document."},
    {{"info", "old/"}, 1, "xkd info: error 108: old/ is a folder, not a document."},
    {{"export", "old/"}, 1, "xkd export: error 108: old/ is a folder, not a document."},
    {{"frames", "."}, 1, "xkd frames: error 108: . is a folder, not a document."},
    {{"export", "walk.kd", "--jobs", "0"}, 2, "xkd export: --jobs takes 1 or more"},
    {{"export", "walk.kd", "--jobs", "-1"}, 2, "xkd export: --jobs takes 1 or more"},
    {{"export", "walk.kd", "--format", "gif", "--jobs", "0"},
     2,
     "xkd export: --jobs takes 1 or more"},
    {{"export", "walk.kd", "--work", "/proc"},
     1,
     "xkd export: cannot make a work folder in /proc: No such file or directory"},
    // The rate: refused where no movie can take it, and said where the sheet has its own.
    {{"export", "walk.kd", "--rate", "0"},
     2,
     "xkd export: --rate: Value 0 not in range 1 to 600 (see xkd export --help)"},
    {{"export", "walk.kd", "--rate", "-5"},
     2,
     "xkd export: --rate: Value -5 not in range 1 to 600 (see xkd export --help)"},
    {{"export", "walk.kd", "--rate", "1000"},
     2,
     "xkd export: --rate: Value 1000 not in range 1 to 600 (see xkd export --help)"},
    {{"export", "walk.kd", "--rate", "30"},
     0,
     "xkd export: warning: sheet 0 of walk.kd carries its own rate, 12 frames per second, which "
     "--rate does not change (it sets the rate of sheets that carry none)"},
    {{"export", "walk.kd", "--rate", "30", "-q"}, 0, ""},
    {{"export", "free.kd", "--rate", "30"}, 0, ""},
    {{"export", "walk.kd", "--rate", "12"}, 0, ""},
    // The language: one the catalogue lacks gives its first, with a warning.
    {{"export", "walk.kd", "--language", "Z"},
     0,
     "xkd export: warning: the catalogue " + catalogue +
         " has no language \"Z\"; its first language, E, words the reports"},
    {{"info", "walk.kd", "--language", "Z", "--quiet"}, 0, ""},
    // Usage.
    {{"foo"},
     2,
     "xkd: foo is not a subcommand of xkd; the subcommands are collection, export, frames, info, "
     "make, run, sound, table (see xkd --help)"},
    {{}, 2, "xkd: A subcommand is required (see xkd --help)"},
    {{"export"}, 2, "xkd export: DOC or --from LIST is required (see xkd export --help)"},
    {{"export", "--from", "gone.txt"},
     1,
     "xkd export: cannot read gone.txt: No such file or directory"},
    {{"export", "--from", "old"}, 1, "xkd export: cannot read old: Is a directory"},
    {{"export", "walk.kd", "--jobs", "1", "-o", "x.mov"},
     2,
     "xkd export: -o names the movie of a single export; a batch (several documents, --from or"
     " --jobs) names each movie after its document in the --work directory"},
    {{"info", "walk.kd", "--no-such-option"},
     2,
     "xkd info: The following argument was not expected: --no-such-option (see xkd info --help)"},
    {{"frames", "walk.kd", "--sheet", "x"},
     2,
     "xkd frames: Could not convert: --sheet = x (see xkd frames --help)"},
    {{"--version"}, 0, ""},
};

TEST(ToolMessages, eachFailureHasItsOneLineInTheWordsOfAHost) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    for (const MessageCase& c : messageCases) {
        std::string command;
        for (const std::string& a : c.args) command += " " + a;
        SCOPED_TRACE(command);
        // Every export writes walk.kd's movie, so each replaces the one before.
        std::vector<std::string> args = c.args;
        if (!args.empty() && args[0] == "export") args.push_back("-y");
        const ToolRun run = runXkd(dir, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(firstLine(run.err), c.firstLine) << run.err;
        // A warning is the only line; a failure has one line.
        if (!run.err.empty()) {
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
    }
}

// The input's failure is told before any complaint about the output, and a folder as the output
// is refused once, plainly, -y or not.
TEST(ToolMessages, theInputIsToldFirstAndAFolderAsOutputOnce) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    writeWholeFile(dir.file("mirl0.mov"), "a user's own file");
    writeWholeFile(dir.file("mirl0.gif"), "a user's own file");
    const MessageCase cases[] = {
        {{"export", "nothere.kd"},
         1,
         "xkd export: error 103: The document nothere.kd does not exist."},
        {{"export", "nothere.kd", "--format", "gif"},
         1,
         "xkd export: error 103: The document nothere.kd does not exist."},
        {{"export", "text.kd", "-o", "old"},
         1,
         "xkd export: error 120: text.kd is not a document of the animation format."},
        {{"export", "walk.kd", "-o", "old"},
         2,
         "xkd export: " + dir.file("old") +
             " is a directory; an output is a file, or a device or a pipe that takes the bytes"},
        {{"export", "walk.kd", "-o", "old", "-y"},
         2,
         "xkd export: " + dir.file("old") +
             " is a directory; an output is a file, or a device or a pipe that takes the bytes"},
        {{"export", "walk.kd", "--format", "gif", "-o", "old", "-y"},
         2,
         "xkd export: old is a directory; an output is a file, or a device or a pipe that takes the"
         " bytes"},
    };
    expectOnlyLines(dir, cases);
    EXPECT_EQ(wholeFile(dir.file("mirl0.mov")), "a user's own file");
}

// A folder that cannot take an output is named, with the cause: a read-only file system (a
// tmpfs mounted read-only in the test's folder, since permissions do not stop root), or a folder
// that is not there for -o, which names a file in a folder that exists.
TEST(ToolMessages, aFolderThatCannotTakeTheOutputIsNamedWithItsCause) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    const std::string ro = dir.file("ro");
    std::filesystem::create_directories(ro);
    if (geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
    ASSERT_EQ(mount("xkd-test", ro.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=65536"), 0);
    std::filesystem::create_directories(ro + "/in");
    ASSERT_EQ(
        mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
        0);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{ro};
    const std::string readOnly = "Read-only file system";
    const MessageCase cases[] = {
        {{"export", "walk.kd", "-o", "ro/sub/x.mov"},
         1,
         "xkd export: cannot write " + ro + "/sub/x.mov: the folder " + ro + "/sub does not exist"},
        {{"export", "walk.kd", "-o", "ro/in/x.mov"},
         1,
         "xkd export: cannot make a work folder in " + ro + "/in: " + readOnly},
        {{"export", "walk.kd", "--work", "ro/sub"},
         1,
         "xkd export: cannot make the folder " + ro + "/sub: " + readOnly},
        {{"export", "walk.kd", "--work", "ro/in"},
         1,
         "xkd export: cannot make a work folder in " + ro + "/in: " + readOnly},
        {{"export", "walk.kd", "--format", "mp4", "-o", "ro/sub/x.mp4"},
         1,
         "xkd export: cannot write ro/sub/x.mp4: the folder ro/sub does not exist"},
        {{"export", "walk.kd", "--format", "mp4", "--work", "ro/sub"},
         1,
         "xkd export: cannot make the folder ro/sub: " + readOnly},
        {{"export", "walk.kd", "--format", "mp4", "--work", "ro/in"},
         1,
         "xkd export: cannot write in ro/in: " + readOnly},
        {{"frames", "walk.kd", "--out", "ro/sub"},
         1,
         "xkd frames: cannot make the folder ro/sub: " + readOnly},
        {{"frames", "walk.kd", "--out", "ro/in"},
         1,
         "xkd frames: cannot make a work folder in ro/in: " + readOnly +
             "; no picture was written"},
    };
    expectOnlyLines(dir, cases);
}

TEST(ToolMessages, theFallbackLanguageWordsTheReportsAfterItsWarning) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    const ToolRun run = runXkd(dir, {"export", "old/bounce.kd", "--language", "Z"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "xkd export: warning: the catalogue " + catalogue +
                           " has no language \"Z\"; its first language, E, words the reports\n"
                           "xkd export: error 103: The document old/bounce.kd does not exist.\n");
}

// XKD_MEMORY_LIMIT: a budget too small for the work is a plain failure that names it (never the
// script command of the catalogue's own out-of-memory report), and a value that is no amount is
// wrong usage, refused before any work, for every subcommand.
TEST(ToolMessages, aMemoryBudgetTooSmallOrUnreadableIsSaidInPlainWords) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    writeWholeFile(dir.file("script.xks"), "xKDVitesse 12\n");
    writeWholeFile(dir.file("empty.json"), "{}");
    const std::vector<std::vector<std::string>> commands = {
        {"info", "walk.kd"},
        {"export", "walk.kd", "-y"},
        {"frames", "walk.kd", "--out", "frames", "-y"},
        {"sound", "walk.kd", "-o", "walk.wav", "-y"}};
    struct BudgetCase {
        const char* value;
        std::string shown;  // after "xkd SUB: "
    };
    const BudgetCase small[] = {
        {"0",
         "error: not enough memory for the message catalogue (memory budget: 0 bytes, "
         "XKD_MEMORY_LIMIT=0)"},
        {"10",
         "error: not enough memory for the message catalogue (memory budget: 10 bytes, "
         "XKD_MEMORY_LIMIT=10)"},
        {"1K",
         "error: not enough memory for the message catalogue (memory budget: 1 KiB, "
         "XKD_MEMORY_LIMIT=1K)"},
    };
    for (const BudgetCase& c : small) {
        const ScopedEnvironment budget(memoryLimitVariable, c.value);
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(std::string(c.value) + " " + args[0]);
            const ToolRun run = runXkd(dir, args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "xkd " + args[0] + ": " + c.shown + "\n");
            EXPECT_EQ(run.err.find("titled"), std::string::npos);
        }
    }
    {
        // Room for the catalogue, not for the picture store: the plug-in's report, and the budget.
        const ScopedEnvironment budget(memoryLimitVariable, "64K");
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(args[0]);
            const ToolRun run = runXkd(dir, args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "xkd " + args[0] +
                                   ": error 410: There is not enough memory. (memory budget: 64 "
                                   "KiB, XKD_MEMORY_LIMIT=64K)\n");
        }
    }
    std::vector<std::vector<std::string>> everyCommand = commands;
    everyCommand.push_back({"run", "script.xks"});
    everyCommand.push_back({"make", "empty.json", "-o", "made.kd"});
    for (const char* value : {"abc", "-1", "1e400", "12MB", "0x10", " 5", "5 "}) {
        const ScopedEnvironment budget(memoryLimitVariable, value);
        for (const std::vector<std::string>& args : everyCommand) {
            SCOPED_TRACE(std::string(value) + " " + args[0]);
            const ToolRun run = runXkd(dir, args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "xkd " + args[0] + ": XKD_MEMORY_LIMIT=" + value +
                                   " is not an amount of memory: it takes a whole number of "
                                   "bytes, alone or followed by K, M or G (1024, 1024² or 1024³ "
                                   "bytes), as in 65536, 64K, 512M or 2G\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("made.kd")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("walk.wav")));
    // An empty value is no setting: the default budget.
    const ScopedEnvironment empty(memoryLimitVariable, "");
    EXPECT_EQ(runXkd(dir, {"info", "walk.kd"}).status, 0);
}

// Every file the tool and the plug-in read whole, named by a FIFO or a device: each is refused at
// once with a message that names it, where reading it would wait for a writer or take bytes
// without end. `xkd run -` still reads standard input. `kind` is "FIFO" or "device", `name` a
// node of that kind in `dir`; walk.kd and short.kd are there (writeDocuments).
void expectInputsRefused(const TemporaryDirectory& dir, const std::string& name,
                         const std::string& kind) {
    const std::string is = name + " is a " + kind;
    struct InputCase {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    writeWholeFile(dir.file("at.xks"), "xKDVitesse @" + name + "\n");
    writeWholeFile(dir.file("prefs.xks"), "xKDLoadPrefs " + name + " rate second\n");
    const InputCase cases[] = {
        {{"info", name},
         1,
         "xkd info: error 106: " + is + "; a document is read from files only.\n"},
        {{"info", name, "--sheets"},
         1,
         "xkd info: error 106: " + is + "; a document is read from files only.\n"},
        {{"export", name, "-y"},
         1,
         "xkd export: error 106: " + is + "; a document is read from files only.\n"},
        {{"frames", name, "-y"},
         1,
         "xkd frames: error 106: " + is + "; a document is read from files only.\n"},
        {{"sound", name, "-o", "x.wav"},
         1,
         "xkd sound: error 106: " + is + "; a document is read from files only.\n"},
        {{"info", "walk.kd", "--catalogue", name},
         1,
         "xkd info: the catalogue " + is + "; a catalogue is read from a file\n"},
        {{"export", "walk.kd", "--catalogue", name, "-y"},
         1,
         "xkd export: the catalogue " + is + "; a catalogue is read from a file\n"},
        {{"run", name},
         2,
         "xkd run: the script " + is +
             "; a script is read from a file, or from standard input"
             " with -\n"},
        {{"run", "at.xks"},
         2,
         "xkd run: line 1: @" + is + ", and @PATH takes the content of a file\n"},
        {{"make", name, "-o", "made.kd"},
         1,
         "xkd make: " + name + ": " + name +
             " is not a regular file (a device, a pipe or a folder cannot be read as one)\n"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = runXkd(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_LT(run.peakBytes, 256l << 20);
    }
    // Preferences that are no file are no preferences: the defaults.
    const ToolRun prefs = runXkd(dir, {"run", "prefs.xks"});
    EXPECT_EQ(prefs.status, 0) << prefs.err;
    EXPECT_NE(prefs.out.find("rate = \"25\""), std::string::npos) << prefs.out;
    // A next volume that is no file is a volume that is missing.
    DocumentSpec doc = blockDocument({1, 7});
    doc.fileName = "parts.kd";
    doc.sheets.push_back(sheetOf(1, {0, 1}, 12));
    doc.volumeStarts = {2};
    const std::vector<std::string> paths = writeDocument(doc, dir.path());
    ASSERT_EQ(paths.size(), 2u);
    std::filesystem::remove(paths.back());
    std::filesystem::rename(dir.file(name), paths.back());
    const ToolRun parts = runXkd(dir, {"info", "parts.kd", "--sheets"});
    EXPECT_EQ(parts.status, 0) << parts.err;
    EXPECT_NE(parts.out.find("parts.2 missing"), std::string::npos) << parts.out;
    std::filesystem::rename(paths.back(), dir.file(name));
}

TEST(ToolMessages, aFifoAsAnInputIsRefusedWithoutWaitingForAWriter) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    expectInputsRefused(dir, "pipe", "FIFO");
}

// A device that never ends (a node with the numbers of the system's zero device, made in the
// test's own folder): refused before a byte is read.
TEST(ToolMessages, aDeviceAsAnInputIsRefusedBeforeItIsRead) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const TemporaryDirectory dir;
    writeDocuments(dir);
    ASSERT_EQ(mknod(dir.file("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
    expectInputsRefused(dir, "zero", "device");
}

// Files that are files but larger than the tool reads whole: a catalogue, a script and a
// manifest of more than 64 MiB (sparse files, read as zeros) are refused once they pass it.
TEST(ToolMessages, aCatalogueScriptOrManifestPastItsBoundIsRefused) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    for (const char* name : {"big.txt", "big.xks", "big.json"}) {
        writeWholeFile(dir.file(name), "");
        std::filesystem::resize_file(dir.file(name), (std::size_t(64) << 20) + 1);
    }
    struct BoundCase {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const BoundCase cases[] = {
        {{"info", "walk.kd", "--catalogue", "big.txt"},
         1,
         "xkd info: the catalogue big.txt is longer than 64 MiB, the most a catalogue may hold\n"},
        {{"run", "big.xks"},
         2,
         "xkd run: the script big.xks is longer than 64 MiB, the most a script may hold\n"},
        {{"make", "big.json", "-o", "made.kd"},
         1,
         "xkd make: big.json: the manifest is longer than 64 MiB, the most a manifest may hold\n"},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = runXkd(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_LT(run.peakBytes, 256l << 20);
    }
}

// In `dir`: whole.kd (two pictures, a sheet and a sound), and four documents that lack part of
// it: volumes.kd, whose second volume (the sound) is missing; cut.kd, cut short inside the sound;
// sound.kd, whose sound is declared at 1 GiB, which a budget of 256 MiB cannot hold; and store.kd,
// whose first picture comes again 9,948 times before the second, so that the second is one more
// than the picture store holds (its sound is there). Each phrase is what the tool says of its
// document.
struct IncompleteDocument {
    std::string name;
    std::string phrase;
};
std::vector<IncompleteDocument> writeIncompleteDocuments(const TemporaryDirectory& dir) {
    DocumentSpec doc = blockDocument({1, 7});
    doc.sheets.push_back(sheetOf(1, {0, 1, 0}));
    doc.sound = SoundSpec{.samples = Bytes(4000, 0x80)};
    doc.fileName = "whole.kd";
    writeDocument(doc, dir.path());

    // The chunks: two descriptors and pictures, the sheet's two, the sound header and data.
    const std::vector<Bytes> chunks = documentChunks(doc);
    DocumentSpec volumes = doc;
    volumes.fileName = "volumes.kd";
    volumes.volumeStarts = {6};
    const std::vector<std::string> paths = writeDocument(volumes, dir.path());
    EXPECT_EQ(paths.size(), 2u);
    std::filesystem::remove(paths.back());

    const Bytes whole = fileBytes(dir.file("whole.kd"));
    const std::size_t cut = whole.size() - 1000;
    writeBytes(dir.file("cut.kd"), Bytes(whole.begin(), whole.begin() + long(cut)));

    // The sound header's size field follows its tag, 4 bytes passed over and its number.
    std::vector<Bytes> declared = chunks;
    Bytes size;
    putInt32(size, 1 << 30);
    std::copy(size.begin(), size.end(), declared[6].begin() + 8);
    DocumentSpec huge = doc;
    huge.fileName = "sound.kd";
    writeVolumes(layOutVolumes(huge, documentHeader(huge), declared), dir.path());

    std::vector<Bytes> crowded(chunks.begin(), chunks.begin() + 2);
    crowded.insert(crowded.end(), storeLimit - 2, chunks[1]);
    crowded.insert(crowded.end(), chunks.begin() + 2, chunks.end());
    DocumentSpec full = doc;
    full.fileName = "store.kd";
    HeaderFields header = documentHeader(full);
    header.pictureCount = storeLimit;
    writeVolumes(layOutVolumes(full, header, crowded), dir.path());

    return {{"volumes.kd", "volume volumes.2 of volumes.kd is missing; left out: the sound"},
            {"cut.kd", "cut.kd is cut short: it ends after " + std::to_string(cut) +
                           " bytes, inside the sound chunk; left out: the sound"},
            {"sound.kd",
             "the sound of sound.kd, 1073741824 bytes, cannot be held in memory (the"
             " budget is 256 MiB; XKD_MEMORY_LIMIT sets it); it is left out"},
            {"store.kd",
             "1 picture of store.kd cannot be held: the picture store is full (it holds 9949"
             " pictures); it is left out"}};
}

// What `command` says of the document. The frames need no sound, and their load passes over its
// bytes without trying to hold them: of sound.kd, whose sound is declared far larger than the
// bytes that follow, they say that the file ends inside the sound, which is so.
std::string framesPhrase(const TemporaryDirectory& dir, const std::string& command,
                         const IncompleteDocument& d) {
    if (command != "frames" || d.name != "sound.kd") return d.phrase;
    return "sound.kd is cut short: it ends after " +
           std::to_string(std::filesystem::file_size(dir.file(d.name))) +
           " bytes, inside the sound chunk; left out: the sound";
}

// A document that lacks part of itself makes its movie or pictures with the rest and says what is
// missing, one warning each; with --strict the command fails and writes nothing: the earlier
// movie at -o stays as it was, and no frame is written. -q hides the warning, not the failure.
TEST(ToolMessages, whatADocumentLacksIsAWarningOrWithStrictAFailure) {
    const TemporaryDirectory dir;
    const std::vector<IncompleteDocument> documents = writeIncompleteDocuments(dir);
    const ScopedEnvironment budget(memoryLimitVariable, "256M");
    for (const std::string command : {"export", "frames"}) {
        const std::string prefix = "xkd " + command + ": ";
        for (const IncompleteDocument& d : documents) {
            for (const bool strict : {false, true}) {
                for (const bool quiet : {false, true}) {
                    SCOPED_TRACE(command + " " + d.name + (strict ? " --strict" : "") +
                                 (quiet ? " -q" : ""));
                    writeWholeFile(dir.file("earlier.mov"), "earlier");
                    std::filesystem::remove_all(dir.file("frames"));
                    std::vector<std::string> args = {command, d.name, "-y"};
                    if (command == "export") {
                        args.insert(args.end(), {"-o", "earlier.mov"});
                    } else {
                        args.insert(args.end(), {"--out", "frames"});
                    }
                    if (strict) args.push_back("--strict");
                    if (quiet) args.push_back("-q");
                    const ToolRun run = runXkd(dir, args);
                    const std::string phrase = framesPhrase(dir, command, d);
                    const bool written = !strict;
                    EXPECT_EQ(run.status, strict ? 1 : 0) << run.err;
                    const std::string nothing =
                        command == "export" ? "no movie was written" : "no pictures were written";
                    EXPECT_EQ(run.err, strict ? prefix + phrase + "\n" + prefix +
                                                    "--strict: " + nothing + "\n"
                                       : quiet ? ""
                                               : prefix + "warning: " + phrase + "\n");
                    if (command == "export") {
                        EXPECT_EQ(wholeFile(dir.file("earlier.mov")) != "earlier", written);
                    } else {
                        EXPECT_EQ(std::filesystem::exists(dir.file("frames/frame-0003.png")),
                                  written);
                    }
                }
            }
        }
        // A whole document says nothing, --strict or not.
        for (const bool strict : {false, true}) {
            std::vector<std::string> args = {command, "whole.kd", "-y", "--out", "frames"};
            if (command == "export") args = {command, "whole.kd", "-y", "-o", "whole.mov"};
            if (strict) args.push_back("--strict");
            const ToolRun run = runXkd(dir, args);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
        }
    }
}

// `xkd sound` says what a document lacks alike: with the rest it writes the sound when the load
// kept it (store.kd) and otherwise fails for want of one; with --strict it fails before writing.
TEST(ToolMessages, theSoundCommandSaysWhatADocumentLacksAndStrictWritesNoSound) {
    const TemporaryDirectory dir;
    const std::vector<IncompleteDocument> documents = writeIncompleteDocuments(dir);
    const ScopedEnvironment budget(memoryLimitVariable, "256M");
    const std::string prefix = "xkd sound: ";
    for (const IncompleteDocument& d : documents) {
        const bool soundKept = d.name == "store.kd";
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(d.name + (strict ? " --strict" : ""));
            std::filesystem::remove(dir.file("clip.wav"));
            std::vector<std::string> args = {"sound", d.name, "-o", "clip.wav"};
            if (strict) args.push_back("--strict");
            const ToolRun run = runXkd(dir, args);
            const bool written = !strict && soundKept;
            EXPECT_EQ(run.status, written ? 0 : 1) << run.err;
            EXPECT_EQ(run.err, strict ? prefix + d.phrase + "\n" + prefix +
                                            "--strict: no sound was written\n"
                                      : prefix + "warning: " + d.phrase + "\n" +
                                            (written ? "" : prefix + d.name + " has no sound\n"));
            EXPECT_EQ(std::filesystem::exists(dir.file("clip.wav")), written);
        }
    }
    const ToolRun whole = runXkd(dir, {"sound", "whole.kd", "-o", "clip.wav", "-y", "--strict"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
}

// In a batch each export says what its document lacks after the paths; with --strict those
// exports fail, their movies are not written and the others are.
TEST(ToolMessages, aBatchSaysWhatEachDocumentLacksAndStrictFailsThoseExports) {
    const TemporaryDirectory dir;
    const std::vector<IncompleteDocument> documents = writeIncompleteDocuments(dir);
    const ScopedEnvironment budget(memoryLimitVariable, "256M");
    std::vector<std::string> args = {"export", "whole.kd"};
    for (const IncompleteDocument& d : documents) args.push_back(d.name);
    args.insert(args.end(), {"--jobs", "2", "--work", "movies"});

    std::vector<std::string> strictArgs = args;
    strictArgs.push_back("--strict");
    const ToolRun strict = runXkd(dir, strictArgs);
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_EQ(strict.out, dir.file("movies/whole.mov") + "\n");
    std::string summary = "xkd export: " + std::to_string(documents.size()) + " of " +
                          std::to_string(documents.size() + 1) + " documents failed:\n";
    for (const IncompleteDocument& d : documents) {
        summary += "  " + d.name + ": " + d.phrase + "\n    --strict: no movie was written\n";
        EXPECT_FALSE(std::filesystem::exists(
            dir.file("movies/" + std::filesystem::path(d.name).stem().string() + ".mov")));
    }
    EXPECT_EQ(strict.err, summary);

    args.push_back("-y");  // whole.mov is there now
    const ToolRun warned = runXkd(dir, args);
    EXPECT_EQ(warned.status, 0) << warned.err;
    std::string paths = dir.file("movies/whole.mov") + "\n", warnings;
    for (const IncompleteDocument& d : documents) {
        paths += dir.file("movies/" + std::filesystem::path(d.name).stem().string() + ".mov\n");
        warnings += "xkd export: " + d.name + ": warning: " + d.phrase + "\n";
    }
    EXPECT_EQ(warned.out, paths);
    EXPECT_EQ(warned.err, warnings);
}

TEST(ToolMessages, versionAndHelpNameTheToolAsXkd) {
    const TemporaryDirectory dir;
    for (const char* flag : {"--version", "-V"}) {
        const ToolRun run = runXkd(dir, {flag});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("xkd ") + XKD_VERSION + "\n");
    }
    const ToolRun help = runXkd(dir, {"export", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Write a sheet", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Usage: xkd export [OPTIONS] [DOC...]"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace make_test
