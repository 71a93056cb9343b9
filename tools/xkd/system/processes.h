#pragma once
// The export processes of a batch: the tool itself run again with other arguments, each with its
// standard output discarded (or written into a file named at its start), its standard error on a
// pipe of the batch's and a progress channel on another, which the process finds named in an
// environment variable (a descriptor number on POSIX, a handle number on Windows). While an
// ExportProcesses lives, a request to stop (Ctrl-C; SIGINT, SIGTERM or SIGHUP on POSIX; a console's
// interrupt or close on Windows) does not end the tool: it is noted and ends the wait, so that the
// batch can clear its exports away first.
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What one wait brought: bytes from a process's standard error or progress channel, or the end
// of one of them.
struct ProcessOutput {
    int process = -1;
    bool progress = false;  // the progress channel, else standard error
    std::string bytes;
    bool closed = false;  // the process closed it (or ended)
};

// How a process ended.
struct ProcessEnd {
    bool exited = false;  // by its own exit, with status
    int status = -1;
    std::string how;  // otherwise: "signal 9 (Killed)", "exception 0xC0000005", ...
};

class ExportProcesses {
  public:
    ExportProcesses();
    ~ExportProcesses();
    ExportProcesses(const ExportProcesses&) = delete;
    ExportProcesses& operator=(const ExportProcesses&) = delete;

    // Starts the tool with args (args[0] is its name) and the tool's environment with the given
    // variables set, progressVariable naming the progress channel, and its standard output
    // written into the existing file `standardOutput` when one is named. The process's number,
    // or -1 with the reason in error.
    int start(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& variables,
              const char* progressVariable, std::string& error,
              const std::string& standardOutput = "");
    // Waits until a running process writes to a pipe or closes one, and appends what came.
    // false, with nothing appended, when a stop was asked.
    bool wait(std::vector<ProcessOutput>& outputs);
    // Waits for a process whose two pipes are closed, and says how it ended.
    ProcessEnd finish(int process);
    // Ends a running process and waits for it.
    void stop(int process);
    // The request to stop that came, 0 for none (a signal number on POSIX); it stays readable
    // after the ExportProcesses is gone, which is when a request held back until then arrives.
    static int stopRequest();

  private:
    struct State;
    std::unique_ptr<State> state;
};

// Ends the tool the way the stop request would have ended it, once the batch is cleared away.
[[noreturn]] void endAsStopped(int request);
