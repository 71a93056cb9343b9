// What the tool says of the inputs and outputs only a POSIX system has, and of causes in the C
// library's words: a work folder in /proc, a list that is missing or a folder, the folders a
// read-only file system (mounted in the test's own folder) refuses, and FIFOs and devices named
// as inputs.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "tool_messages_fixture.h"

namespace make_test {
namespace {

TEST(ToolMessages, aCauseOfTheSystemIsInTheCLibrarysWords) {
    const TemporaryDirectory dir;
    writeDocuments(dir);
    const MessageCase cases[] = {
        {{"export", "walk.kd", "--work", "/proc"},
         1,
         "xkd export: cannot make a work folder in /proc: No such file or directory"},
        {{"export", "--from", "gone.txt"},
         1,
         "xkd export: cannot read gone.txt: No such file or directory"},
        {{"export", "--from", "old"}, 1, "xkd export: cannot read old: Is a directory"},
    };
    expectOnlyLines(dir, cases);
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

}  // namespace
}  // namespace make_test
