#pragma once
// Starting the tool in the background, for the tests that watch or signal it while it runs
// (POSIX only).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// Starts `xkd` with arguments in directory cwd ("" for this process's own), its standard output
// and error thrown away, and sets *pid; what posix_spawn returned (0 when it started).
inline int startToolQuietly(const std::vector<std::string>& arguments, pid_t* pid,
                            const std::string& cwd = "") {
    std::vector<std::string> args = arguments;
    std::vector<char*> argv = {const_cast<char*>(XKD_CLI_PATH)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int started = posix_spawn(pid, XKD_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// The same for a test that only needs the process: a failed start fails the test.
inline pid_t startXkd(const std::vector<std::string>& arguments, const std::string& cwd) {
    pid_t pid = -1;
    EXPECT_EQ(startToolQuietly(arguments, &pid, cwd), 0);
    return pid;
}

// The wait status of the process, however often the wait is interrupted.
inline int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}
