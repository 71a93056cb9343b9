// `xkd export A B C --jobs J` as a person at a terminal sees it, and stopped: by SIGTERM, which
// ends its exports and their work folders, and killed outright, which takes its exports with it.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_export_fixture.h"
#include "support/quiet_start.h"
#include "terminal_runner.h"

namespace make_test {
namespace {

TEST(BatchExport, onATerminalEachDocumentHasALineThatFollowsItsExport) {
    const TemporaryDirectory dir, work;
    const TerminalRun run = runInTerminal(exportArgs(fourDocuments(dir), work.path(), "2"));
    EXPECT_EQ(run.status, 1);
    for (const char* name : {"a", "c", "d"}) {
        const std::string line = dir.file(name) + ".kd: written as " + work.file(name) + ".mov";
        EXPECT_NE(run.screen.find(line), std::string::npos) << name << "\n" << run.screen;
    }
    EXPECT_NE(run.screen.find(dir.file("b.kd") + ": failed"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("frames encoded"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("1 of 4 documents failed"), std::string::npos) << run.screen;
    expectEveryMovieReadsCleanly(work.path());
}

bool holdsWorkFolder(const std::string& dir) {
    for (const std::string& name : entriesOf(dir)) {
        if (name.rfind(".xkd-export-", 0) == 0) return true;
    }
    return false;
}

TEST(BatchExport, aStoppedBatchEndsItsExportsAndLeavesNoWorkFolder) {
    const TemporaryDirectory dir, work;
    std::vector<std::string> documents;
    for (const char* name : {"s1.kd", "s2.kd", "s3.kd"}) {
        writeSlowDocument(dir, name);
        documents.push_back(dir.file(name));
    }
    pid_t batch = -1;
    ASSERT_EQ(startToolQuietly(exportArgs(documents, work.path(), "1"), &batch), 0);

    // Stopped while its first export runs in its work folder.
    for (int wait = 0; wait < 2000 && !holdsWorkFolder(work.path()); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(holdsWorkFolder(work.path()));
    kill(batch, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(batch, &status, 0), batch);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(holdsWorkFolder(work.path()));
    EXPECT_LT(entriesOf(work.path()).size(), documents.size());
}

// The processes a process started, as Linux lists them.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                       "/children");
    std::vector<pid_t> pids;
    for (pid_t pid; list >> pid;) pids.push_back(pid);
    return pids;
}

// Gone, or a zombie that nobody has reaped yet.
bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(BatchExport, aBatchKilledOutrightTakesItsExportsWithItAndTheNextRunClearsTheirFolders) {
    const TemporaryDirectory dir, work;
    std::vector<std::string> documents;
    for (const char* name : {"s1.kd", "s2.kd", "s3.kd"}) {
        writeSlowDocument(dir, name, 40);
        documents.push_back(dir.file(name));
    }
    pid_t batch = -1;
    ASSERT_EQ(startToolQuietly(exportArgs(documents, work.path(), "3"), &batch), 0);

    std::vector<pid_t> exports;
    for (int wait = 0; wait < 2000 && (exports.size() < 3 || !holdsWorkFolder(work.path()));
         ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        exports = childrenOf(batch);
    }
    ASSERT_EQ(exports.size(), 3u);
    kill(batch, SIGKILL);
    ASSERT_EQ(waitpid(batch, nullptr, 0), batch);
    for (const pid_t pid : exports) {
        for (int wait = 0; wait < 1000 && !hasEnded(pid); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(hasEnded(pid)) << "export " << pid << " outlived its batch";
    }
    // No movie was put in place after the batch ended; the next export there clears the folders,
    // those of an export killed while it was still making its own among them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const std::string& name : entriesOf(work.path())) {
        EXPECT_TRUE(isStaleFolder(name)) << name;
    }
    std::filesystem::create_directory(work.file(".xkd-new-Q1w2E3"));
    const ToolRun next = runTool(XKD_CLI_PATH, {"export", documents[0], "--work", work.path()});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(entriesOf(work.path()), std::vector<std::string>{"mirl0.mov"});
}

}  // namespace
}  // namespace make_test
