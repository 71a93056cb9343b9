#pragma once
// Runs the built `xkd` on a pseudo-terminal of the test's own, as a person at a terminal runs
// it: what it writes there (standard output and error together, escape codes and all) and its
// exit status.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

struct TerminalRun {
    int status = -1;
    std::string screen;
};

// `term` is the TERM the tool gets; `rows` the terminal's height.
inline TerminalRun runInTerminal(const std::vector<std::string>& args,
                                 const std::string& term = "xterm", int rows = 40,
                                 const std::string& cwd = "") {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = 200;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", term.c_str(), 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>(XKD_CLI_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(XKD_CLI_PATH, argv.data());
        _exit(127);
    }
    TerminalRun run;
    if (pid < 0) return run;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) run.screen.append(buffer, n);
    close(terminal);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}
