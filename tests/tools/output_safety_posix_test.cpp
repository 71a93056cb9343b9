// What the tool's outputs survive on a POSIX system: an export killed at any point, a full disk,
// exports running at once, -o through symbolic links, into devices and FIFOs and onto other file
// systems, and outputs of a kind never written. At every moment an output's name holds the
// earlier file or the whole new one, and nothing else is left beside it. (Outputs that exist
// already or are the command's inputs, and a missing work folder: output_safety_test.cpp.)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "output_safety_fixture.h"
#include "support/fifos_and_sockets.h"
#include "support/process.h"
#include "support/quiet_start.h"
#include "support/small_file_system.h"

namespace make_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How a killed run is started: as a host script through the plug-in, whose own movie is
// mirl0.mov in its work directory, and as `xkd export -o`.
struct KilledRun {
    const char* what;
    std::vector<std::string> args;
    const char* movie;
};

TEST(OutputSafety, anExportKilledAtAnyPointLeavesTheEarlierMovieAndNoOtherFile) {
    const TemporaryDirectory dir;
    writeSlowDocument(dir, "slow.kd", 12);
    writeWholeFile(dir.file("export.xks"), "xKDInit \"" + dir.path() + "\"\nxKDChargerFichier \"" +
                                               dir.file("slow.kd") +
                                               "\"\nxKDVoirFeuille 0 movie\n");
    const KilledRun runs[] = {
        {"the plug-in in a host", {"run", "export.xks"}, "mirl0.mov"},
        {"xkd export -o", {"export", "slow.kd", "-o", "out.mov", "-y"}, "out.mov"},
    };
    for (const KilledRun& r : runs) {
        SCOPED_TRACE(r.what);
        // The earlier movie, and how long a whole export takes.
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(waitFor(startXkd(r.args, dir.path())), 0);
        const auto whole = Clock::now() - start;
        const Bytes earlier = fileBytes(dir.file(r.movie));
        ASSERT_FALSE(earlier.empty());
        // Before the first sample, among the frames, with the sound and the movie atom.
        for (const double at : {0.05, 0.5, 0.9, 0.98}) {
            for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
                SCOPED_TRACE(std::to_string(at) + " of the way, signal " + std::to_string(signal));
                const std::vector<std::string> before = leftBehind(dir.path());
                const pid_t pid = startXkd(r.args, dir.path());
                std::this_thread::sleep_for(whole * at);
                kill(pid, signal);
                const int status = waitFor(pid);
                const Bytes now = fileBytes(dir.file(r.movie));
                if (WIFSIGNALED(status)) {
                    // The earlier movie, or, killed after the new one took its place, the new.
                    EXPECT_TRUE(now == earlier || isWholeMovie(dir.file(r.movie)));
                } else {
                    // Finished before the signal came: the whole new movie.
                    EXPECT_EQ(WEXITSTATUS(status), 0);
                    EXPECT_TRUE(isWholeMovie(dir.file(r.movie)));
                }
                for (const std::string& name : leftBehind(dir.path())) {
                    if (name == r.movie || name == "mirl0.mov" || name == "out.mov") continue;
                    // An export killed outright leaves its private folder, and one killed in the
                    // instant between naming its movie and renaming it a hidden file: the next
                    // export there removes them. One stopped before it came to that sweep leaves
                    // what the earlier runs left.
                    const bool earlier =
                        std::find(before.begin(), before.end(), name) != before.end();
                    EXPECT_TRUE(earlier || (signal == SIGKILL && isStaleFolder(name)) ||
                                isStaleFile(name))
                        << name << " holding " << testing::PrintToString(entriesOf(dir.file(name)));
                }
            }
        }
    }
    // The next export in the folder takes away the folders of the runs that were killed.
    ASSERT_EQ(waitFor(startXkd({"export", "slow.kd", "-o", "out.mov", "-y"}, dir.path())), 0);
    EXPECT_EQ(leftBehind(dir.path()), (std::vector<std::string>{"mirl0.mov", "out.mov"}));
}

// A stop that comes while the movie has only the hidden name its writer gave it, which the
// process's handler cannot know: it still leaves no folder behind.
TEST(OutputSafety, anExportStoppedWhileItsMovieHasAHiddenNameLeavesNoFolder) {
    const TemporaryDirectory dir;
    writeFramesDocument(dir.file("small.kd"), 2);
    const int status = waitFor(startXkd(
        {"export", "small.kd", "-o", "out.mov", "--plugin", XKD_FAKE_PLUGIN_PATH}, dir.path()));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the plug-in's sheet entry raises SIGTERM";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
}

TEST(OutputSafety, aFullDiskFailsTheWorkAndKeepsTheEarlierFiles) {
    SmallFileSystem small(1536 * 1024);
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(small);
    const TemporaryDirectory dir;
    writeSlowDocument(dir, "slow.kd", 20);  // a movie of megabytes
    writeFramesDocument(dir.file("small.kd"), 4);
    struct Case {
        const char* what;
        std::vector<std::string> earlier;  // makes the file that must survive
        std::vector<std::string> filling;  // the same with more than the disk holds
        const char* kept;
    };
    const std::string out = small.path();
    const Case cases[] = {
        {"xkd export -o",
         {"export", "small.kd", "-o", out + "/m.mov"},
         {"export", "slow.kd", "-o", out + "/m.mov", "-y"},
         "m.mov"},
        {"the plug-in's own movie",
         {"export", "small.kd", "--work", out},
         {"export", "slow.kd", "--work", out, "-y"},
         "mirl0.mov"},
        {"xkd frames",
         {"frames", "small.kd", "--out", out, "--format", "ppm"},
         {"frames", "slow.kd", "--out", out, "--format", "ppm", "-y"},
         "frame-0001.ppm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : entriesOf(out)) fs::remove_all(fs::path(out) / name);
        const ToolRun first = runXkd(dir, c.earlier);
        ASSERT_EQ(first.status, 0) << first.err;
        const Bytes earlier = fileBytes(fs::path(out) / c.kept);
        const std::vector<std::string> names = entriesOf(out);
        const ToolRun run = runXkd(dir, c.filling);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot"), std::string::npos) << run.err;
        EXPECT_TRUE(fileBytes(fs::path(out) / c.kept) == earlier);
        // No file cut short under a name of its own: a frame is there whole or not at all.
        for (const std::string& name : entriesOf(out)) {
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            EXPECT_EQ(fs::path(name).extension(), ".ppm") << name;
            EXPECT_EQ(fs::file_size(fs::path(out) / name), fs::file_size(fs::path(out) / c.kept));
        }
    }
}

TEST(OutputSafety, exportsRunningAtOnceEachGiveTheirOwnWholeMovie) {
    const TemporaryDirectory dir;
    constexpr int exports = 6;
    std::vector<pid_t> pids;
    for (int d = 0; d < exports; ++d) {
        writeFramesDocument(dir.file("d" + std::to_string(d) + ".kd"), 2 + d, uint8_t(d + 1));
    }
    // Each with its own -o in one work folder: every movie is its own document's.
    for (int d = 0; d < exports; ++d) {
        const std::string n = std::to_string(d);
        pids.push_back(startXkd({"export", "d" + n + ".kd", "-o", "d" + n + ".mov"}, dir.path()));
    }
    for (const pid_t pid : pids) EXPECT_EQ(waitFor(pid), 0);
    for (int d = 0; d < exports; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(probe(dir.file("d" + std::to_string(d) + ".mov")).durations(0).size(),
                  std::size_t(2 + d));
    }
    // All for the plug-in's own mirl0.mov: one export writes it, the others find it taken.
    std::vector<ToolRun> results(exports);
    std::vector<std::thread> threads;
    for (int d = 0; d < exports; ++d) {
        threads.emplace_back([&, d] {
            results[d] = runXkd(dir, {"export", "d" + std::to_string(d) + ".kd"});
        });
    }
    for (std::thread& t : threads) t.join();
    int written = -1;
    for (int d = 0; d < exports; ++d) {
        if (results[d].status == 0) {
            EXPECT_EQ(written, -1) << "two exports said they wrote " << results[d].out;
            EXPECT_EQ(results[d].out, dir.file("mirl0.mov") + "\n");
            written = d;
        } else {
            EXPECT_EQ(results[d].status, 1);
            EXPECT_NE(results[d].err.find("exists"), std::string::npos) << results[d].err;
        }
    }
    ASSERT_NE(written, -1);
    EXPECT_EQ(probe(dir.file("mirl0.mov")).durations(0).size(), std::size_t(2 + written));
    EXPECT_EQ(leftBehind(dir.path()).size(), exports + 1u);
}

// With -y the file is replaced; a symbolic link leads to the file it names, which is replaced,
// and the link stays. A link to the document is the document.
TEST(OutputSafety, anOutputThroughALinkIsTheFileItNames) {
    const TemporaryDirectory dir;
    writeFramesDocument(dir.file("small.kd"), 4);
    writeWholeFile(dir.file("kept.mov"), "a user's own file");
    writeWholeFile(dir.file("mirl0.mov"), "a user's own file");
    ASSERT_EQ(symlink(dir.file("kept.mov").c_str(), dir.file("link.mov").c_str()), 0);
    ASSERT_EQ(symlink("small.kd", dir.file("doc-link.mov").c_str()), 0);
    const ToolRun refused = runXkd(dir, {"export", "small.kd", "-o", "link.mov"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("exists"), std::string::npos) << refused.err;
    EXPECT_EQ(runXkd(dir, {"export", "small.kd", "-o", "doc-link.mov", "-y"}).status, 2);
    EXPECT_EQ(runXkd(dir, {"export", "small.kd", "-o", "link.mov", "-y"}).status, 0);
    EXPECT_EQ(fs::read_symlink(dir.file("link.mov")), dir.file("kept.mov"));
    EXPECT_TRUE(isWholeMovie(dir.file("kept.mov")));
    EXPECT_EQ(runXkd(dir, {"export", "small.kd", "-y"}).status, 0);
    EXPECT_TRUE(isWholeMovie(dir.file("mirl0.mov")));
    // A frame's picture through the link: the same rule.
    const std::vector<std::string> frame = {"frames", "small.kd", "--frames",
                                            "1",      "-o",       "link.mov"};
    EXPECT_EQ(runXkd(dir, frame).status, 1);
    EXPECT_TRUE(isWholeMovie(dir.file("kept.mov")));
    std::vector<std::string> replacing = frame;
    replacing.push_back("-y");
    EXPECT_EQ(runXkd(dir, replacing).status, 0);
    EXPECT_EQ(fs::read_symlink(dir.file("link.mov")), dir.file("kept.mov"));
    const Bytes png = fileBytes(dir.file("kept.mov"));
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + std::min<long>(4, png.size())), "PNG");
}

// In `dir`: sound.kd, a document of two pictures, a sheet and a sound in one volume.
void writeSoundDocument(const TemporaryDirectory& dir) {
    DocumentSpec doc = blockDocument({1, 7});
    doc.fileName = "sound.kd";
    doc.sheets.push_back(sheetOf(1, {0, 1}));
    doc.sound = SoundSpec{.samples = Bytes(4000, 0x80)};
    writeDocument(doc, dir.path());
}

// What a reader at the FIFO `fifo` receives while `run` runs.
Bytes readWhile(const std::string& fifo, const std::function<void()>& run) {
    const std::string received = readFifoWhile(fifo, run);
    return Bytes(received.begin(), received.end());
}

// A character device or a FIFO as an output (made in the test's folder), named or through a
// link, takes the finished bytes, -y or not: it stays what it was, and nothing is made beside it
// (the file is finished in the system's temporary folder, TMPDIR here).
TEST(OutputSafety, aDeviceOrAFifoAsAnOutputTakesTheBytesAndNothingIsMadeBesideIt) {
    const TemporaryDirectory dir, temporary;
    const ScopedEnvironment tmp("TMPDIR", temporary.path().c_str());
    writeFramesDocument(dir.file("small.kd"), 4);
    writeSoundDocument(dir);
    writePng(dir.file("p.png"), Picture(8, 8));
    writeWholeFile(
        dir.file("m.json"),
        R"({"pictures": [{"name": "p", "file": "p.png"}], "sheets": [{"frames": [["p"]]}]})");
    const std::string dev = dir.file("dev");
    fs::create_directories(dev);
    ASSERT_EQ(mkfifo((dev + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", (dev + "/fifo-link").c_str()), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;  // writing to OUT
        const char* probed;             // what a reader finds in the bytes: the movie's streams
    };
    const Case cases[] = {
        {"the sheet movie", {"export", "small.kd", "-o", "OUT"}, "svq1 qtrle"},
        {"an mp4", {"export", "small.kd", "--format", "mp4", "-o", "OUT"}, "h264"},
        {"a sound", {"sound", "sound.kd", "-o", "OUT"}, "pcm_u8"},
        {"a document", {"make", "m.json", "-o", "OUT"}, nullptr},
        {"a frame",
         {"frames", "small.kd", "--frames", "3", "--format", "ppm", "-o", "OUT"},
         nullptr},
    };
    const auto withOutput = [](std::vector<std::string> args, const std::string& out) {
        std::replace(args.begin(), args.end(), std::string("OUT"), out);
        return args;
    };
    for (const Case& c : cases) {
        for (const char* name : {"fifo", "fifo-link"}) {
            SCOPED_TRACE(std::string(c.what) + " into " + name);
            ToolRun run;
            const Bytes received = readWhile(
                dev + "/fifo", [&] { run = runXkd(dir, withOutput(c.args, dev + "/" + name)); });
            EXPECT_EQ(run.status, 0) << run.err;
            ASSERT_FALSE(received.empty());
            if (c.probed != nullptr) {
                writeBytes(dir.file("received"), received);
                std::string codecs;
                for (const auto& stream : probe(dir.file("received")).streams)
                    codecs += (codecs.empty() ? "" : " ") + stream["codec_name"].get<std::string>();
                EXPECT_EQ(codecs, c.probed);
            }
        }
    }
    // Each frame into a FIFO that takes a frame's name.
    const std::string frames = dir.file("frames");
    fs::create_directories(frames);
    for (int f = 1; f <= 4; ++f) {
        ASSERT_EQ(mkfifo((frames + "/frame-000" + std::to_string(f) + ".ppm").c_str(), 0600), 0);
    }
    // Four readers, one a frame, around one run.
    std::vector<Bytes> received(4);
    ToolRun framesRun;
    const std::function<void()> run = [&] {
        framesRun = runXkd(dir, {"frames", "small.kd", "--out", frames, "--format", "ppm"});
    };
    std::function<void()> nested = run;
    for (int f = 3; f >= 0; --f) {
        nested = [&, f, inner = nested] {
            received[f] = readWhile(frames + "/frame-000" + std::to_string(f + 1) + ".ppm", inner);
        };
    }
    nested();
    EXPECT_EQ(framesRun.status, 0) << framesRun.err;
    for (const Bytes& frame : received) {
        EXPECT_EQ(std::string(frame.begin(), frame.begin() + std::min<long>(2, frame.size())),
                  "P6");
    }

    // A FIFO that is also standard output gets the movie and not the path after it.
    ToolRun shell;
    const Bytes piped = readWhile(dev + "/fifo", [&] {
        shell =
            runTool("/bin/sh",
                    {"-c", std::string(XKD_CLI_PATH) + " export small.kd -o dev/fifo > dev/fifo"},
                    "", dir.path());
    });
    EXPECT_EQ(shell.status, 0) << shell.err;
    writeBytes(dir.file("piped.mov"), piped);
    EXPECT_TRUE(isWholeMovie(dir.file("piped.mov")));
    const std::string tail(piped.end() - std::min<std::size_t>(piped.size(), 64), piped.end());
    EXPECT_EQ(tail.find("dev/fifo"), std::string::npos);

    // A character device, the null device's numbers: every command writes into it without -y.
    if (geteuid() != 0)
        GTEST_SKIP() << "a character device needs root (mknod); the FIFOs were tested";
    ASSERT_EQ(mknod((dev + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    ASSERT_EQ(symlink("null", (dev + "/null-link").c_str()), 0);
    for (const Case& c : cases) {
        for (const char* name : {"null", "null-link"}) {
            SCOPED_TRACE(std::string(c.what) + " into " + name);
            const ToolRun run = runXkd(dir, withOutput(c.args, dev + "/" + name));
            EXPECT_EQ(run.status, 0) << run.err;
        }
    }
    struct stat info {};
    ASSERT_EQ(lstat((dev + "/null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    ASSERT_EQ(lstat((dev + "/fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(entriesOf(dev), (std::vector<std::string>{"fifo", "fifo-link", "null", "null-link"}));
    EXPECT_EQ(entriesOf(temporary.path()), std::vector<std::string>{});
    // A document of several volumes would have its later volumes made beside the device.
    writePng(dir.file("noise.png"), noisePicture(64, 48, 7));
    writeWholeFile(dir.file("volumes.json"),
                   R"({"volumeSize": 300, "pictures": [{"name": "p", "file": "noise.png"}],
                       "sheets": [{"frames": [["p"], ["p"]]}]})");
    const ToolRun volumes = runXkd(dir, {"make", "volumes.json", "-o", dev + "/null"});
    EXPECT_EQ(volumes.status, 2) << volumes.err;
    EXPECT_EQ(entriesOf(dev), (std::vector<std::string>{"fifo", "fifo-link", "null", "null-link"}));
}

// A directory, a socket or a block device as an output is refused at once (status 2), -y or not,
// and stays as it was.
TEST(OutputSafety, anOutputOfAnotherKindIsRefusedAndKept) {
    const TemporaryDirectory dir;
    writeFramesDocument(dir.file("small.kd"), 2);
    fs::create_directories(dir.file("folder"));
    const std::string socketPath = dir.file("socket");
    ASSERT_TRUE(makeSocketAt(socketPath));
    std::vector<std::pair<std::string, std::string>> outputs = {{"folder", "a directory"},
                                                                {"socket", "a socket"}};
    if (geteuid() == 0) {
        ASSERT_EQ(mknod(dir.file("block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
        outputs.push_back({"block", "a block device"});
    }
    for (const auto& [name, kind] : outputs) {
        for (const std::string format : {"mov", "gif"}) {
            for (const bool overwrite : {false, true}) {
                SCOPED_TRACE(name + " as " + format + (overwrite ? " -y" : ""));
                std::vector<std::string> args = {"export", "small.kd", "--format",
                                                 format,   "-o",       name};
                if (overwrite) args.push_back("-y");
                const ToolRun run = runXkd(dir, args);
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.err, "xkd export: " + (format == "mov" ? dir.file(name) : name) +
                                       " is " + kind +
                                       "; an output is a file, or a device or a pipe that takes"
                                       " the bytes\n");
            }
        }
        SCOPED_TRACE(name + " as a frame's picture");
        const ToolRun frame =
            runXkd(dir, {"frames", "small.kd", "--frames", "1", "-o", name, "-y"});
        EXPECT_EQ(frame.status, 2);
        EXPECT_EQ(frame.err, "xkd frames: " + name + " is " + kind +
                                 "; an output is a file, or a device or a pipe that takes the"
                                 " bytes\n");
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    EXPECT_TRUE(fs::is_socket(dir.file("socket")));
    EXPECT_EQ(leftBehind(dir.path()).size(), outputs.size());
}

// A link to a volume is the volume: no command writes through it, -y or not.
TEST(OutputSafety, aVolumeNamedThroughALinkIsAnInput) {
    const TemporaryDirectory dir;
    ASSERT_NO_FATAL_FAILURE(writeVolumeDocuments(dir));
    ASSERT_EQ(symlink("vol.3", dir.file("link.wav").c_str()), 0);
    const Bytes before = fileBytes(dir.file("vol.3"));
    const ToolRun run = runXkd(dir, {"sound", "vol.kd", "-o", "link.wav", "-y"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("is one of the inputs and is never written over"), std::string::npos)
        << run.err;
    EXPECT_TRUE(fileBytes(dir.file("vol.3")) == before);
}

TEST(OutputSafety, anOutputOnAnotherFileSystemIsPutThereWhole) {
    SmallFileSystem other(8 * 1024 * 1024);
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(other);
    const TemporaryDirectory dir;
    writeFramesDocument(dir.file("small.kd"), 4);
    writeWholeFile(dir.file("mirl0.mov"), "a user's own file");
    const ToolRun run = runXkd(dir, {"export", "small.kd", "-o", other.file("m.mov")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, other.file("m.mov") + "\n");
    EXPECT_TRUE(isWholeMovie(other.file("m.mov")));
    // The work folder is not touched: neither the user's mirl0.mov nor any file of the export.
    EXPECT_EQ(fileBytes(dir.file("mirl0.mov")).size(), 17u);
    EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{"mirl0.mov"});
    EXPECT_EQ(entriesOf(other.path()), std::vector<std::string>{"m.mov"});
}

TEST(OutputSafety, aLaterVolumeThatCannotBeWrittenLeavesTheEarlierDocument) {
    SmallFileSystem small(256 * 1024);
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(small);
    const TemporaryDirectory dir;
    writePng(dir.file("noise.png"), noisePicture(320, 240, 7));
    writeWholeFile(dir.file("small.json"), R"({"pictures": [{"name": "a", "file": "noise.png"}],
        "sheets": [{"frames": [["a"]]}]})");
    ASSERT_EQ(runXkd(dir, {"make", "small.json", "-o", small.file("DOC.KD")}).status, 0);
    const Bytes earlier = fileBytes(small.file("DOC.KD"));
    // Volumes of more than the disk holds: the first, written last, is never reached.
    std::string pictures, frames;
    for (const char* family : {"red", "green", "blue", "yellow", "cyan", "magenta"}) {
        pictures += std::string(pictures.empty() ? "" : ", ") + R"({"name": ")" + family +
                    R"(", "file": "noise.png", "family": ")" + family + "\"}";
        frames += std::string(frames.empty() ? "" : ", ") + "[\"" + family + "\"]";
    }
    writeWholeFile(dir.file("big.json"), R"({"volumeSize": 40000, "pictures": [)" + pictures +
                                             R"(], "sheets": [{"frames": [)" + frames + "]}]}");
    const ToolRun run = runXkd(dir, {"make", "big.json", "-o", small.file("DOC.KD"), "-y"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fileBytes(small.file("DOC.KD")) == earlier);
    for (const std::string& name : entriesOf(small.path())) EXPECT_NE(name[0], '.') << name;
}

}  // namespace
}  // namespace make_test
