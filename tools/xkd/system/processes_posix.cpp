/*
 * Runs copies of the tool as child processes and gathers what each writes on two pipes, standard
 * error and progress. A child is known by its index in a shared list: start adds it, wait polls
 * the open pipes of all children and appends what came, and finish reaps a child whose pipes have
 * closed, while stop ends one early. A stop signal is only recorded by the handler; wait then
 * returns false, and the caller clears up before ending the tool with endAsStopped.
 */
#include "system/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

extern char** environ;

namespace {

// Each export process finds its progress pipe at this descriptor.
constexpr int childProgressDescriptor = 3;
// Pipes are kept above the descriptors a child is given, so that placing one never closes
// another.
constexpr int lowestPipeDescriptor = 10;

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStopSignal(int signal) {
    stopSignal = signal;
}

// Both ends come back close-on-exec and numbered 10 or higher: a raw pair 4 and 5 is copied to,
// say, 10 and 11 and then closed. If either copy fails, the other is closed too, so false leaves
// nothing open.
bool closeOnExecPipe(int ends[2]) {
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        ends[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, lowestPipeDescriptor);
        close(raw[i]);
    }
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return false;
}

void closeDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The result points into texts, which must outlive it unchanged; the trailing null ends the list
// as posix_spawn expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// A pipe of -1 is closed and no longer polled. Entries are never erased, so a child's number stays
// valid.
struct Child {
    pid_t pid = -1;
    int errorPipe = -1;
    int progressPipe = -1;
    bool running = false;
};

}  // namespace

// The signals are held back except while the batch waits (ppoll), so that none slips in between
// the check and the wait; the exports start with the signal mask the batch had.
struct ExportProcesses::State {
    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous[std::size(signals)]{};
    sigset_t mask{};
    std::vector<Child> children;
};

ExportProcesses::ExportProcesses() : state(new State) {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (std::size_t i = 0; i < std::size(State::signals); ++i) {
        sigaction(State::signals[i], &action, &state->previous[i]);
        sigaddset(&stops, State::signals[i]);
    }
    sigprocmask(SIG_BLOCK, &stops, &state->mask);
}

ExportProcesses::~ExportProcesses() {
    for (std::size_t i = 0; i < state->children.size(); ++i) {
        if (state->children[i].running) stop(static_cast<int>(i));
    }
    // Unblocking comes before the old handlers return, so a stop still pending reaches
    // noteStopSignal and shows in stopRequest instead of ending the tool here.
    sigprocmask(SIG_SETMASK, &state->mask, nullptr);
    for (std::size_t i = 0; i < std::size(State::signals); ++i) {
        sigaction(State::signals[i], &state->previous[i], nullptr);
    }
}

int ExportProcesses::start(const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& variables,
                           const char* progressVariable, std::string& error,
                           const std::string& standardOutput) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        const std::string name(*e, equals == nullptr ? std::strlen(*e) : std::size_t(equals - *e));
        // Inherited entries about to be set again are left out, so the child does not find an old
        // value first.
        bool replaced = name == progressVariable;
        for (const auto& [n, v] : variables) replaced = replaced || n == name;
        if (!replaced) env.emplace_back(*e);
    }
    env.push_back(std::string(progressVariable) + "=" + std::to_string(childProgressDescriptor));
    for (const auto& [n, v] : variables) env.push_back(n + "=" + v);

    int errors[2], progress[2];
    if (!closeOnExecPipe(errors)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return -1;
    }
    if (!closeOnExecPipe(progress)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(errors[0]);
        close(errors[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     standardOutput.empty() ? "/dev/null" : standardOutput.c_str(),
                                     standardOutput.empty() ? O_WRONLY : O_WRONLY | O_TRUNC, 0);
    // The copies made by dup2 lose close-on-exec, so the child keeps 2 and 3 while the
    // high-numbered originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, progress[1], childProgressDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &state->mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> argTexts = args;
    std::vector<char*> argv = pointers(argTexts);
    std::vector<char*> envp = pointers(env);
    Child child;
    const int spawned =
        posix_spawn(&child.pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The batch must drop its own write ends, or reads would never reach end of file after the
    // child exits and wait would never report the pipes closed.
    close(errors[1]);
    close(progress[1]);
    if (spawned != 0) {
        close(errors[0]);
        close(progress[0]);
        error = std::string("cannot start its export: ") + std::strerror(spawned);
        return -1;
    }
    child.errorPipe = errors[0];
    child.progressPipe = progress[0];
    child.running = true;
    state->children.push_back(child);
    return static_cast<int>(state->children.size() - 1);
}

bool ExportProcesses::wait(std::vector<ProcessOutput>& outputs) {
    for (;;) {
        if (stopSignal != 0) return false;
        std::vector<pollfd> fds;
        std::vector<std::pair<int, bool>> owners;
        for (std::size_t i = 0; i < state->children.size(); ++i) {
            const Child& c = state->children[i];
            if (c.errorPipe >= 0) {
                fds.push_back({c.errorPipe, POLLIN, 0});
                owners.emplace_back(int(i), false);
            }
            if (c.progressPipe >= 0) {
                fds.push_back({c.progressPipe, POLLIN, 0});
                owners.emplace_back(int(i), true);
            }
        }
        // With no open pipe, ppoll without a timeout would sleep until a signal came; true with
        // nothing appended is the answer instead.
        if (fds.empty()) return true;
        // The mask from before the constructor applies only during this call. A stop arriving here
        // gives EINTR, and the next pass sees stopSignal and returns false.
        if (ppoll(fds.data(), fds.size(), nullptr, &state->mask) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            Child& c = state->children[std::size_t(owners[k].first)];
            int& fd = owners[k].second ? c.progressPipe : c.errorPipe;
            ProcessOutput out;
            out.process = owners[k].first;
            out.progress = owners[k].second;
            char buffer[4096];
            // One read for each ready pipe, so 10000 waiting bytes take at least three rounds. A
            // hang-up is reported without being asked for, and once the pipe is drained read gives
            // 0, which becomes the closed entry.
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                closeDescriptor(fd);
                out.closed = true;
            } else {
                out.bytes.assign(buffer, std::size_t(n));
            }
            outputs.push_back(std::move(out));
        }
        if (!outputs.empty()) return true;
    }
}

ProcessEnd ExportProcesses::finish(int process) {
    Child& c = state->children.at(std::size_t(process));
    closeDescriptor(c.errorPipe);
    closeDescriptor(c.progressPipe);
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused by the system; clearing running keeps stop and the
    // destructor from signalling a stranger.
    c.running = false;
    ProcessEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.how =
            "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    }
    return end;
}

void ExportProcesses::stop(int process) {
    Child& c = state->children.at(std::size_t(process));
    if (!c.running) return;
    // SIGTERM, unlike SIGKILL, can be handled, so an export that has armed its removal takes its
    // private folder away first.
    kill(c.pid, SIGTERM);
    // Closed before the wait, so a child blocked on a full pipe fails its write instead of holding
    // up the batch.
    closeDescriptor(c.errorPipe);
    closeDescriptor(c.progressPipe);
    while (waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    c.running = false;
}

int ExportProcesses::stopRequest() {
    return stopSignal;
}

void endAsStopped(int request) {
    std::signal(request, SIG_DFL);
    std::raise(request);
    // Reached only if the signal did not end the process, for instance because it is blocked;
    // SIGINT, 2, then gives status 130, as shells report it.
    std::_Exit(128 + request);
}
