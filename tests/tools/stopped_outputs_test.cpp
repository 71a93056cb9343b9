// What a stop leaves of every kind of output the tool writes: a run interrupted (SIGINT),
// terminated (SIGTERM) or killed outright (SIGKILL) leaves the earlier output or the whole new one,
// and nothing else, except that a run killed outright may leave its hidden files, which the next
// write into that folder removes. A set of outputs (the pictures of a sheet, the volumes of a
// document) is one run's whole set, whoever else writes the same set at the same time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "make_fixture.h"
#include "movie/movie_fixture.h"
#include "support/quiet_start.h"
#include "support/small_file_system.h"

namespace make_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every name under `dir`, as a path relative to it.
std::vector<std::string> everyEntry(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code failed;
    for (fs::recursive_directory_iterator it(dir, failed), end; !failed && it != end;
         it.increment(failed)) {
        names.push_back(fs::relative(it->path(), dir, failed).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the tool names its hidden files and work folders: a run killed outright leaves these.
bool isOwnHiddenName(const std::string& name) {
    return (name.size() == 11 && name.rfind(".xkd-", 0) == 0) || isStaleFolder(name);
}

bool isUnderOwnHiddenName(const std::string& relative) {
    for (const fs::path& part : fs::path(relative)) {
        if (isOwnHiddenName(part.string())) return true;
    }
    return false;
}

// Whether a process still holds (locks) one of the hidden files or folders under `dir`: the
// exports of a batch killed outright end a moment after it.
bool hiddenNamesHeld(const std::string& dir) {
    for (const std::string& name : everyEntry(dir)) {
        if (!isOwnHiddenName(fs::path(name).filename().string())) continue;
        const int fd = open((fs::path(dir) / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        if (held) return true;
    }
    return false;
}

// The processes a killed run started (a batch's exports) end a moment after it, and as orphans
// they are this process's to wait for: the test is their subreaper.
void waitForOrphans() {
    int status = 0;
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
}

void waitUntilNoneHeld(const std::string& dir) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
    while (hiddenNamesHeld(dir) && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(hiddenNamesHeld(dir)) << "a process still holds its hidden files";
}

// Waits until a name starting with '.' appears in `folder` (the run's hidden file or work folder
// exists) or the run ends.
void waitForHiddenEntry(const std::string& folder, pid_t pid) {
    std::vector<std::string> before;
    std::error_code failed;
    for (const auto& e : fs::directory_iterator(folder, failed)) {
        before.push_back(e.path().filename().string());
    }
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        for (const auto& e : fs::directory_iterator(folder, failed)) {
            const std::string name = e.path().filename().string();
            if (name[0] == '.' && std::find(before.begin(), before.end(), name) == before.end())
                return;
        }
        siginfo_t ended{};
        if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == pid)
            return;
        std::this_thread::yield();
    }
}

// Small documents that still take a while to write: frames of noise, which no coder makes small,
// at 768 x 576 (slow.kd, b.kd), or at 320 x 240 with many frames (long.kd, for the formats whose
// coding of a large picture takes longest); a long sound (sound.kd); a manifest of several
// volumes (volumes.json), dated, so that every make of it gives the same bytes whatever the clock.
void writeInputs(const TemporaryDirectory& dir) {
    writeSlowDocument(dir, "slow.kd", 6);
    fs::copy_file(dir.file("slow.kd"), dir.file("b.kd"));
    DocumentSpec many = blockDocument({1, 7});
    many.fileName = "long.kd";
    std::vector<int> cells;
    for (int f = 0; f < 16; ++f) cells.push_back(f % 2);
    many.sheets.push_back(sheetOf(1, cells));
    writeDocument(many, dir.path());
    DocumentSpec sound = blockDocument({1, 7});
    sound.fileName = "sound.kd";
    sound.sheets.push_back(sheetOf(1, {0, 1}));
    SoundSpec clip;
    clip.channels = 2;
    clip.sampleBytes = 2;
    clip.rateCode = 5;  // 16490 samples a second, a minute of them
    for (int i = 0; i < 16490 * 60 * 2; ++i) {
        clip.samples.push_back(uint8_t(i * 7));
        clip.samples.push_back(uint8_t(i >> 3));
    }
    sound.sound = clip;
    writeDocument(sound, dir.path());
    writeWholeFile(dir.file("volumes.json"),
                   R"({"header": {"displayMode": 4, "date": "2026-12-26", "time": "12:00"},
        "volumeSize": 300000, "pictures": [{"name": "n", "file": "noise.png"},
        {"name": "f", "file": "noise.png", "family": "blue"}],
        "sheets": [{"frames": [["n"], ["f"]]}]})");
    ASSERT_EQ(fs::create_directory(dir.file("frames")), true);
    ASSERT_EQ(fs::create_directory(dir.file("batch")), true);
}

struct StoppedRun {
    const char* name;
    std::vector<std::string> args;
    const char* folder;  // where it writes (relative to the test's folder)
    bool movies;         // its outputs are movies, which differ run to run in their times
};

void PrintTo(const StoppedRun& run, std::ostream* out) {
    *out << run.name;
}

const StoppedRun stoppedRuns[] = {
    {"mov", {"export", "slow.kd", "-o", "out.mov", "-y"}, ".", true},
    {"mp4", {"export", "slow.kd", "--format", "mp4", "-o", "out.mp4", "-y"}, ".", true},
    {"webm", {"export", "slow.kd", "--format", "webm", "-o", "out.webm", "-y"}, ".", true},
    {"mkv", {"export", "slow.kd", "--format", "mkv", "-o", "out.mkv", "-y"}, ".", true},
    {"gif", {"export", "long.kd", "--format", "gif", "-o", "out.gif", "-y"}, ".", true},
    {"apng", {"export", "long.kd", "--format", "apng", "-o", "out.apng", "-y"}, ".", true},
    {"sound", {"sound", "sound.kd", "-o", "out.wav", "-y"}, ".", false},
    {"frames", {"frames", "slow.kd", "--out", "frames", "-y"}, "frames", false},
    {"make", {"make", "volumes.json", "-o", "D.KD", "-y"}, ".", false},
    {"batch",
     {"export", "slow.kd", "b.kd", "--format", "mp4", "--work", "batch", "--jobs", "2", "-y"},
     "batch",
     true},
};

// The outputs of a run: what its first run added to the folder.
struct Outputs {
    std::map<std::string, Bytes> bytes;
    std::map<std::string, std::size_t> videoSamples;  // movies
};

class StoppedOutputs : public testing::TestWithParam<StoppedRun> {};

TEST_P(StoppedOutputs, aStopLeavesTheEarlierOutputOrTheWholeNewOneAndNothingElse) {
    const StoppedRun& r = GetParam();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const TemporaryDirectory dir;
    writeInputs(dir);
    const std::vector<std::string> inputs = everyEntry(dir.path());
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(waitFor(startXkd(r.args, dir.path())), 0);
    const auto whole = Clock::now() - start;
    const std::vector<std::string> written = everyEntry(dir.path());
    Outputs earlier;
    for (const std::string& name : written) {
        if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) continue;
        earlier.bytes[name] = fileBytes(dir.file(name));
        if (r.movies) earlier.videoSamples[name] = probe(dir.file(name)).durations(0).size();
    }
    ASSERT_FALSE(earlier.bytes.empty());

    // As soon as its hidden file or work folder is there, and a third and two thirds of the way.
    for (const double at : {0.0, 0.33, 0.66}) {
        for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
            SCOPED_TRACE(std::string(at == 0 ? "at its first hidden name" : "after ") +
                         (at == 0 ? "" : std::to_string(at) + " of its time") + ", signal " +
                         std::to_string(signal));
            const std::vector<std::string> before = everyEntry(dir.path());
            const pid_t pid = startXkd(r.args, dir.path());
            if (at == 0) {
                waitForHiddenEntry(dir.file(r.folder), pid);
            } else {
                std::this_thread::sleep_for(whole * at);
            }
            kill(pid, signal);
            const int status = waitFor(pid);
            if (signal == SIGKILL) {
                waitForOrphans();
                waitUntilNoneHeld(dir.path());
            }
            if (!WIFSIGNALED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << "finished before the signal came";
            }
            for (const auto& [name, bytes] : earlier.bytes) {
                SCOPED_TRACE(name);
                if (fileBytes(dir.file(name)) == bytes) continue;
                // Not the earlier one: the whole new one, every sample there.
                ASSERT_TRUE(r.movies) << "a file that is neither the earlier one nor the new one";
                EXPECT_EQ(probe(dir.file(name)).durations(0).size(), earlier.videoSamples[name]);
            }
            for (const std::string& name : everyEntry(dir.path())) {
                const bool known = std::find(written.begin(), written.end(), name) != written.end();
                const bool leftEarlier =
                    std::find(before.begin(), before.end(), name) != before.end();
                // Interrupted or terminated, a run leaves nothing; killed, its hidden names.
                EXPECT_TRUE(known || leftEarlier ||
                            (signal == SIGKILL && isUnderOwnHiddenName(name)))
                    << name << " is left";
            }
        }
    }
    // The next run in the folder removes what the killed ones left.
    waitUntilNoneHeld(dir.path());
    ASSERT_EQ(waitFor(startXkd(r.args, dir.path())), 0);
    EXPECT_EQ(everyEntry(dir.path()), written);
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, StoppedOutputs, testing::ValuesIn(stoppedRuns),
                         [](const testing::TestParamInfo<StoppedRun>& info) {
                             return std::string(info.param.name);
                         });

// The pictures `xkd frames` left in `folder`: by name, each one's size and a digest of its bytes.
std::map<std::string, std::string> pictureSet(const std::string& folder) {
    std::map<std::string, std::string> set;
    for (const std::string& name : entriesOf(folder)) {
        if (name[0] == '.') continue;
        const Bytes bytes = fileBytes(fs::path(folder) / name);
        set[name] =
            std::to_string(bytes.size()) + " bytes, digest " +
            std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end())));
    }
    return set;
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// `xkd frames -y` of one sheet over the pictures of another, stopped as its first picture takes
// its name and halfway through its time: the pictures in the folder are all the earlier set's or
// all the new one's, never the new frames 1 to k beside the earlier k+1 to n.
TEST(WholeFrameSets, aStoppedRunLeavesTheEarlierSetOrTheWholeNewOne) {
    const TemporaryDirectory dir;
    writeSlowDocument(dir, "new.kd", 8, 2);
    writeSlowDocument(dir, "earlier.kd", 8, 1);
    const std::vector<std::string> earlierRun = {"frames",   "earlier.kd", "--out", "set",
                                                 "--format", "ppm",        "-y"};
    const std::vector<std::string> newRun = {"frames",   "new.kd", "--out", "set",
                                             "--format", "ppm",    "-y"};
    ASSERT_EQ(runXkd(dir, {"frames", "new.kd", "--out", "new", "--format", "ppm"}).status, 0);
    ASSERT_EQ(runXkd(dir, earlierRun).status, 0);
    const std::map<std::string, std::string> newSet = pictureSet(dir.file("new"));
    const std::map<std::string, std::string> earlierSet = pictureSet(dir.file("set"));
    ASSERT_EQ(newSet.size(), 8u);
    ASSERT_NE(newSet, earlierSet);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(runXkd(dir, newRun).status, 0);
    const auto whole = Clock::now() - start;
    enum class When { firstName, halfway, writing };
    struct Stop {
        const char* when;
        int signal;
        When at;
    };
    // A run killed outright as its pictures take their names is the one case that leaves part of
    // each set; it is not tried: the kill comes while the pictures are written, whatever the
    // machine's load makes of the run's time.
    const Stop stops[] = {
        {"terminated as its first picture takes its name", SIGTERM, When::firstName},
        {"interrupted as its first picture takes its name", SIGINT, When::firstName},
        {"terminated halfway", SIGTERM, When::halfway},
        {"interrupted halfway", SIGINT, When::halfway},
        {"killed as it writes its pictures", SIGKILL, When::writing},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.when);
        ASSERT_EQ(runXkd(dir, earlierRun).status, 0);
        const ino_t first = inodeOf(dir.file("set/frame-0001.ppm"));
        const pid_t pid = startXkd(newRun, dir.path());
        siginfo_t ended{};
        const auto running = [&] {
            return !(waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                     ended.si_pid == pid);
        };
        if (stop.at == When::firstName) {
            while (inodeOf(dir.file("set/frame-0001.ppm")) == first && running()) {
                std::this_thread::yield();
            }
        } else if (stop.at == When::writing) {
            // Until its work folder holds a picture, none of which has taken its name yet.
            const auto writing = [&] {
                for (const std::string& name : everyEntry(dir.file("set"))) {
                    if (isUnderOwnHiddenName(name) && fs::path(name).filename() != name)
                        return true;
                }
                return false;
            };
            while (!writing() && running()) std::this_thread::yield();
            if (inodeOf(dir.file("set/frame-0001.ppm")) != first) {  // too late to try
                (void)waitFor(pid);
                continue;
            }
        } else {
            std::this_thread::sleep_for(whole / 2);
        }
        kill(pid, stop.signal);
        (void)waitFor(pid);
        const std::map<std::string, std::string> left = pictureSet(dir.file("set"));
        EXPECT_TRUE(left == earlierSet || left == newSet)
            << "a set of pictures from both runs: " << testing::PrintToString(left);
    }
}

// A shorter set replaces a longer one whole: -y takes the earlier set's later pictures away. And a
// set the disk cannot hold leaves the earlier one, and says so.
TEST(WholeFrameSets, aNewSetReplacesTheEarlierOneWholeOrNotAtAll) {
    const TemporaryDirectory dir;
    writeSlowDocument(dir, "short.kd", 3, 2);
    writeSlowDocument(dir, "long.kd", 8, 1);
    ASSERT_EQ(runXkd(dir, {"frames", "long.kd", "--out", "set"}).status, 0);
    writeWholeFile(dir.file("set/frame-0001.ppm"), "a picture of another format");
    ASSERT_EQ(runXkd(dir, {"frames", "short.kd", "--out", "set", "-y"}).status, 0);
    ASSERT_EQ(runXkd(dir, {"frames", "short.kd", "--out", "short"}).status, 0);
    std::map<std::string, std::string> expected = pictureSet(dir.file("short"));
    expected["frame-0001.ppm"] = pictureSet(dir.file("set"))["frame-0001.ppm"];
    EXPECT_EQ(pictureSet(dir.file("set")), expected) << "the earlier set's frames 4 to 8 are left";

    // Pictures of noise fill the disk halfway through; flat ones fit. The earlier set stays
    // whole, beside no picture of the new one.
    SmallFileSystem small(3 * 1024 * 1024);
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(small);
    writePng(dir.file("flat.png"), Picture(768, 576));
    ASSERT_EQ(runMake(dir, R"({"header": {"displayMode": 4}, "pictures": [
        {"name": "a", "file": "flat.png"}, {"name": "b", "file": "flat.png", "family": "blue"}],
        "sheets": [{"frames": [["a"], ["b"], ["a"], ["b"], ["a"], ["b"], ["a"], ["b"]]}]})",
                      "flat.kd")
                  .status,
              0);
    ASSERT_EQ(runXkd(dir, {"frames", "flat.kd", "--out", small.path()}).status, 0);
    const std::map<std::string, std::string> earlier = pictureSet(small.path());
    const ToolRun full = runXkd(dir, {"frames", "long.kd", "--out", small.path(), "-y"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(
        full.err.find("no picture was written, and those in " + small.path() + " are as they were"),
        std::string::npos)
        << full.err;
    EXPECT_EQ(pictureSet(small.path()), earlier);
    EXPECT_EQ(entriesOf(small.path()).size(), earlier.size()) << "its work folder is left";
}

// Eight makes of one document name from eight manifests, each of several volumes, run at once
// twenty times over: the volumes in place are always those of one manifest. The manifests are
// dated: a document made without a date carries the minute it was made.
TEST(ConcurrentMakes, makesOfOneDocumentAtOnceLeaveTheVolumesOfOneOfThem) {
    const TemporaryDirectory dir;
    constexpr int makes = 8;
    std::vector<std::map<std::string, Bytes>> expected(makes);
    for (int k = 0; k < makes; ++k) {
        const std::string n = std::to_string(k);
        writePng(dir.file("p" + n + ".png"), noisePicture(32, 32, uint32_t(k + 1)));
        writeWholeFile(dir.file("m" + n + ".json"),
                       R"({"header": {"date": "2026-12-26", "time": "12:00"},
                           "volumeSize": 1500, "pictures": [{"name": "a", "file": "p)" +
                           n + R"(.png"}, {"name": "b", "file": "p)" + n +
                           R"(.png", "family": "blue"}], "sheets": [{"frames": [["a"], ["b"]]}]})");
        ASSERT_TRUE(fs::create_directory(dir.file("alone" + n)));
        const ToolRun alone = runXkd(dir, {"make", "m" + n + ".json", "-o", "alone" + n + "/D.KD"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        for (const std::string& name : entriesOf(dir.file("alone" + n)))
            expected[k][name] = fileBytes(dir.file("alone" + n + "/" + name));
        ASSERT_GE(expected[k].size(), 2u) << "a document of several volumes";
        if (k > 0) {
            // As many volumes in each, so that no volume of one is left beside another's.
            ASSERT_EQ(expected[k].size(), expected[0].size());
            ASSERT_NE(expected[k], expected[0]);
        }
    }
    ASSERT_TRUE(fs::create_directory(dir.file("out")));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> pids;
        for (int k = 0; k < makes; ++k) {
            pids.push_back(startXkd(
                {"make", "m" + std::to_string(k) + ".json", "-o", dir.file("out/D.KD"), "-y"},
                dir.path()));
        }
        for (const pid_t pid : pids) EXPECT_EQ(waitFor(pid), 0);
        std::map<std::string, Bytes> inPlace;
        for (const std::string& name : entriesOf(dir.file("out")))
            inPlace[name] = fileBytes(dir.file("out/" + name));
        EXPECT_NE(std::find(expected.begin(), expected.end(), inPlace), expected.end())
            << "the volumes in place are not all one manifest's";
    }
}

}  // namespace
}  // namespace make_test
