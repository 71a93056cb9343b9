// What a stop leaves of every kind of output the tool writes: a run interrupted (SIGINT),
// terminated (SIGTERM) or killed outright (SIGKILL) leaves the earlier output or the whole new one,
// and nothing else, except that a run killed outright may leave its hidden files, which the next
// write into that folder removes. A set of outputs (the pictures of a sheet, the volumes of a
// document) is one run's whole set, whoever else writes the same set at the same time.
#include <fcntl.h>
#include <sys/file.h>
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

pid_t startXkd(const std::vector<std::string>& arguments, const std::string& cwd) {
    pid_t pid = -1;
    EXPECT_EQ(startToolQuietly(arguments, &pid, cwd), 0);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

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
// volumes (volumes.json).
void writeInputs(const TemporaryDirectory& dir) {
    writeSlowDocument(dir, "slow.kd", 8);
    fs::copy_file(dir.file("slow.kd"), dir.file("b.kd"));
    DocumentSpec many = blockDocument({1, 7});
    many.fileName = "long.kd";
    std::vector<int> cells;
    for (int f = 0; f < 24; ++f) cells.push_back(f % 2);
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
    writeWholeFile(dir.file("volumes.json"), R"({"header": {"displayMode": 4},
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
            if (signal == SIGKILL) waitUntilNoneHeld(dir.path());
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

// Eight makes of one document name from eight manifests, each of several volumes, run at once
// twenty times over: the volumes in place are always those of one manifest.
TEST(ConcurrentMakes, makesOfOneDocumentAtOnceLeaveTheVolumesOfOneOfThem) {
    const TemporaryDirectory dir;
    constexpr int makes = 8;
    std::vector<std::map<std::string, Bytes>> expected(makes);
    for (int k = 0; k < makes; ++k) {
        const std::string n = std::to_string(k);
        writePng(dir.file("p" + n + ".png"), noisePicture(32, 32, uint32_t(k + 1)));
        writeWholeFile(dir.file("m" + n + ".json"),
                       R"({"volumeSize": 1500, "pictures": [{"name": "a", "file": "p)" + n +
                           R"(.png"}, {"name": "b", "file": "p)" + n +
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
            pids.push_back(startXkd({"make", "m" + std::to_string(k) + ".json", "-o",
                                     dir.file("out/D.KD"), "-y"},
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
