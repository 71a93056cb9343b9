// What a stop leaves of an export on Windows: a console's break (Ctrl-Break, sent to the tool
// started in a process group of its own, as a console sends Ctrl-C to its programs) removes the
// tool's hidden files and leaves the earlier movie, or the whole new one; a run ended outright
// (TerminateProcess) may leave its hidden files, which the next export in the folder removes.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "make_fixture.h"
#include "movie/movie_fixture.h"
#include "support/process.h"
#include "system/wide_paths.h"

namespace make_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A document whose export takes a while: frames of palette noise at 768 x 576, no two alike in
// a row, made in this process.
void writeNoiseDocument(const TemporaryDirectory& dir, const std::string& name, int frames) {
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = 4;
    doc.fileName = name;
    for (uint32_t seed : {1u, 2u}) {
        Bytes noise(768 * 576);
        uint32_t state = seed;
        for (uint8_t& p : noise) {
            state = state * 1103515245u + 12345u;
            p = static_cast<uint8_t>(state >> 24);
        }
        doc.pictures.push_back(mappedPicture(noise, 2));
    }
    std::vector<int> cells;
    for (int f = 0; f < frames; ++f) cells.push_back(f % 2);
    doc.sheets.push_back(sheetOf(1, cells));
    writeDocument(doc, dir.path());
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

bool hasHiddenFile(const std::string& dir) {
    for (const std::string& name : everyEntry(dir)) {
        if (fs::path(name).filename().string().rfind(".xkd-", 0) == 0 &&
            fs::is_regular_file(fs::path(dir) / name))
            return true;
    }
    return false;
}

// `xkd export DOC --work WORK -y` started in a process group of its own, its output to nothing.
// The break goes to the processes of a console, so this process makes one for the export to
// share where it runs without (under a test runner its output goes to files).
PROCESS_INFORMATION startExport(const std::string& document, const std::string& work) {
    if (GetConsoleWindow() == nullptr) (void)AllocConsole();
    std::wstring line;
    for (const std::string& a : {std::string(XKD_CLI_PATH), std::string("export"), document,
                                 std::string("--work"), work, std::string("-y")}) {
        if (!line.empty()) line += L' ';
        appendQuotedArgument(line, wideText(a));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(wideText(XKD_CLI_PATH).c_str(), line.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &started));
    return started;
}

DWORD waitForEnd(const PROCESS_INFORMATION& run) {
    EXPECT_EQ(WaitForSingleObject(run.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(run.hProcess, &code);
    CloseHandle(run.hThread);
    CloseHandle(run.hProcess);
    return code;
}

// Waits until the run's hidden movie file exists under `work`, or the run ends.
bool waitForHiddenFile(const std::string& work, const PROCESS_INFORMATION& run) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        if (hasHiddenFile(work)) return true;
        if (WaitForSingleObject(run.hProcess, 0) == WAIT_OBJECT_0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(StoppedOutputsOnWindows, aBreakRemovesTheHiddenFilesAndKeepsTheEarlierMovie) {
    const TemporaryDirectory dir, work;
    writeNoiseDocument(dir, "slow.kd", 40);
    writeWholeFile(work.file("mirl0.mov"), "a user's own movie");
    const PROCESS_INFORMATION run = startExport(dir.file("slow.kd"), work.path());
    ASSERT_TRUE(waitForHiddenFile(work.path(), run)) << "the export ended before its movie began";
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, run.dwProcessId)) {
        const DWORD error = GetLastError();
        TerminateProcess(run.hProcess, 9);
        waitForEnd(run);
        GTEST_SKIP() << "this system sends no console break to the export (error " << error
                     << "; Wine without a console of its own)";
    }
    const DWORD code = waitForEnd(run);
    EXPECT_NE(code, 0u) << "the export was not stopped";
    EXPECT_EQ(wholeFile(work.file("mirl0.mov")), "a user's own movie");
    EXPECT_FALSE(hasHiddenFile(work.path())) << ::testing::PrintToString(everyEntry(work.path()));
    // The next export finds nothing of the stopped one's and writes its whole movie.
    const ToolRun next =
        runTool(XKD_CLI_PATH, {"export", dir.file("slow.kd"), "--work", work.path(), "-y", "-q"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(everyEntry(work.path()), std::vector<std::string>{"mirl0.mov"});
}

TEST(StoppedOutputsOnWindows, aRunEndedOutrightLeavesWhatTheNextExportRemoves) {
    const TemporaryDirectory dir, work;
    writeNoiseDocument(dir, "slow.kd", 40);
    writeWholeFile(work.file("mirl0.mov"), "a user's own movie");
    const PROCESS_INFORMATION run = startExport(dir.file("slow.kd"), work.path());
    ASSERT_TRUE(waitForHiddenFile(work.path(), run)) << "the export ended before its movie began";
    ASSERT_TRUE(TerminateProcess(run.hProcess, 9));
    EXPECT_EQ(waitForEnd(run), 9u);
    EXPECT_EQ(wholeFile(work.file("mirl0.mov")), "a user's own movie");
    const ToolRun next =
        runTool(XKD_CLI_PATH, {"export", dir.file("slow.kd"), "--work", work.path(), "-y", "-q"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(everyEntry(work.path()), std::vector<std::string>{"mirl0.mov"});
}

}  // namespace
}  // namespace make_test
