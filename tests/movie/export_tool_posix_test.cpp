// xkd export with standard error on a terminal: the count of frames encoded, updated in place.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export_tool_fixture.h"

extern char** environ;

namespace {

// Runs xkd with standard error on a pseudo-terminal; what the terminal received.
std::string onTerminal(const std::vector<std::string>& args, int* status) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no pty>";
    const std::string terminal = ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    std::vector<std::string> all = {XKD_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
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
    int status = -1;
    const std::string seen = onTerminal({"export", path, "--work", work.path()}, &status);
    EXPECT_EQ(status, 0) << seen;
    // The display shows the latest count of what it has read, so a loaded machine may skip
    // counts in between; the last one always comes.
    EXPECT_NE(seen.find("\r"), std::string::npos) << seen;
    EXPECT_NE(seen.find("xkd export: 6 of 6 frames encoded (100%)"), std::string::npos) << seen;
    EXPECT_EQ(probe(work.file("mirl0.mov")).durations(0), (std::vector<int64_t>{48, 24, 48, 24}));
}

}  // namespace
