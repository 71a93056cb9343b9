// What other processes do to `xkd collection run` on POSIX systems: a run stopped by a signal
// (SIGINT, SIGTERM, SIGKILL) is completed by the next one, and a claim whose holder lives (its
// start read from /proc) is left to it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "collection_digests.h"
#include "collection_run_fixture.h"
#include "support/quiet_start.h"

namespace make_test {
namespace {

// A task stopped mid-document (interrupted or terminated, as a cancelled Slurm task is) ends its
// processes and releases its claims; one killed outright leaves its claim and hidden files. Either
// way the next run takes the document (a dead holder's claim is taken over), removes what was left
// and completes it.
TEST_F(CollectionRun, aRunStoppedOrKilledMidDocumentIsCompletedByTheNextOne) {
    writeSlowDocument(dir, "cd/slow.kd", 12);
    ASSERT_EQ(runXkd(dir, {"collection", "plan", "cd", "-o", "plan.jsonl", "-y"}).status, 0);
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const std::string out = "OUT" + std::to_string(signal);
        const pid_t pid = startXkd(
            {"collection", "run", "plan.jsonl", "--out", out, "--formats", formats, "--jobs", "1"},
            dir.path());
        // Until it works on the slow document, whose movie takes a while.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(dir.file(out + "/data/cd/slow.kd/info.json")) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, signal);
        const int status = waitFor(pid);
        // Killed by the signal, or ended as a shell reports it (128 + the signal).
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal))
            << status;
        EXPECT_EQ(doneCounts(dir.file(out)).count("cd/slow.kd"), 0u);
        std::size_t claims = 0;
        for (const std::string& name : entriesOf(dir.file(out + "/claims")))
            claims += fs::path(name).extension() == ".claim";
        EXPECT_EQ(claims, signal == SIGKILL ? 1u : 0u) << "claims left";
        // Its export processes end with it (they follow their parent).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        const ToolRun again = runShare("0/1", out);
        EXPECT_EQ(again.status, 1) << again.err;  // the broken document, again
        EXPECT_EQ(doneCounts(dir.file(out))["cd/slow.kd"], 1);
        for (const auto& e : fs::recursive_directory_iterator(dir.file(out + "/data")))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " is left";
    }
}

// A claim whose holder lives is left to it; the run ends well and says so.
TEST_F(CollectionRun, aDocumentClaimedByALiveTaskIsLeftToIt) {
    const std::string path = "cd/anim/run.dat";
    const std::string name = sha256Of(path).substr(0, 32);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    fs::create_directories(dir.file("OUT/claims"));
    // This test's own process, alive all along.
    std::ifstream statFile("/proc/self/stat");
    std::string stat;
    std::getline(statFile, stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field, start;
    for (int i = 3; i <= 22 && fields >> field; ++i) start = field;
    writeBytes(dir.file("OUT/claims/" + name + ".claim"), Bytes{});
    writeWholeFile(
        dir.file("OUT/claims/" + name + ".claim"),
        Json{{"path", path}, {"host", host}, {"pid", long(getpid())}, {"start", start}}.dump() +
            "\n");
    fs::copy_file(dir.file("plan.jsonl"), dir.file("OUT/plan.jsonl"));
    const ToolRun run = runShare();
    EXPECT_NE(run.err.find("1 left to other tasks"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(path + ": held by host"), std::string::npos) << run.err;
    EXPECT_EQ(doneCounts(dir.file("OUT")).count(path), 0u);
    EXPECT_EQ(doneCounts(dir.file("OUT")).size(), 3u);
}

}  // namespace
}  // namespace make_test
