// What the tool says on standard error, through its process: each failure in the words a host
// shows a report in (kind, code, the catalogue's text, the path as the user wrote it), one
// wording for each failure across info, export and frames, the usage conventions, the language
// fallback and the rate, and the order of an input's and an output's failures. (FIFOs, devices,
// read-only folders and the C library's words: tool_messages_posix_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "base/memory.h"
#include "pictures/store.h"
#include "support/process.h"
#include "tool_messages_fixture.h"

namespace make_test {
namespace {

const MessageCase messageCases[] = {
    {{"export", "old/bounce.kd"},
     1,
     "xkd export: error 103: The document " + shownPath("old/bounce.kd") + " does not exist."},
    {{"info", "old/bounce.kd"},
     1,
     "xkd info: error 103: The document " + shownPath("old/bounce.kd") + " does not exist."},
    {{"frames", "old/bounce.kd"},
     1,
     "xkd frames: error 103: The document " + shownPath("old/bounce.kd") + " does not exist."},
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
    {{"info", "old/"},
     1,
     "xkd info: error 108: " + shownPath("old/") + " is a folder, not a document."},
    {{"export", "old/"},
     1,
     "xkd export: error 108: " + shownPath("old/") + " is a folder, not a document."},
    {{"frames", "."}, 1, "xkd frames: error 108: . is a folder, not a document."},
    {{"export", "walk.kd", "--jobs", "0"}, 2, "xkd export: --jobs takes 1 or more"},
    {{"export", "walk.kd", "--jobs", "-1"}, 2, "xkd export: --jobs takes 1 or more"},
    {{"export", "walk.kd", "--format", "gif", "--jobs", "0"},
     2,
     "xkd export: --jobs takes 1 or more"},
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
         "xkd export: " + shownPath(dir.file("old")) +
             " is a directory; an output is a file, or a device or a pipe that takes the bytes"},
        {{"export", "walk.kd", "-o", "old", "-y"},
         2,
         "xkd export: " + shownPath(dir.file("old")) +
             " is a directory; an output is a file, or a device or a pipe that takes the bytes"},
        {{"export", "walk.kd", "--format", "gif", "-o", "old", "-y"},
         2,
         "xkd export: old is a directory; an output is a file, or a device or a pipe that takes the"
         " bytes"},
    };
    expectOnlyLines(dir, cases);
    EXPECT_EQ(wholeFile(dir.file("mirl0.mov")), "a user's own file");
}

TEST(ToolMessages, theFallbackLanguageWordsTheReportsAfterItsWarning) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    const ToolRun run = runXkd(dir, {"export", "old/bounce.kd", "--language", "Z"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "xkd export: warning: the catalogue " + catalogue +
                           " has no language \"Z\"; its first language, E, words the reports\n"
                           "xkd export: error 103: The document " +
                           shownPath("old/bounce.kd") + " does not exist.\n");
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
    EXPECT_EQ(strict.out, shownPath(dir.file("movies/whole.mov")) + "\n");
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
    std::string paths = shownPath(dir.file("movies/whole.mov")) + "\n", warnings;
    for (const IncompleteDocument& d : documents) {
        paths += shownPath(
                     dir.file("movies/" + std::filesystem::path(d.name).stem().string() + ".mov")) +
                 "\n";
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
