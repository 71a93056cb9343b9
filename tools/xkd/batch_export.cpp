#include "batch_export.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "movie/encoding_threads.h"
#include "movie/export_progress.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Each export process finds its progress pipe at this descriptor, named by XKD_PROGRESS_FD.
constexpr int childProgressDescriptor = 3;
// Pipes are kept above the descriptors a child is given, so that placing one never closes
// another.
constexpr int lowestPipeDescriptor = 10;
// What a failed export said is kept up to this size for the summary.
constexpr std::size_t keptMessageBytes = 16384;

enum class JobState { waiting, running, done, failed };

struct Job {
    std::string document;
    std::string name;   // the document as the lines show it
    std::string movie;  // WORK/NAME.EXT
    std::string work;   // the process's own work folder
    JobState state = JobState::waiting;
    pid_t pid = -1;
    int errorPipe = -1;
    int progressPipe = -1;
    std::string errors;
    std::string pendingProgress;
    long framesDone = -1, frameCount = 0;
    std::string failure;  // why it failed, for the summary
};

std::string fullPath(const std::string& path) {
    std::error_code failed;
    const fs::path full = fs::absolute(path, failed);
    return failed ? path : full.lexically_normal().string();
}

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

// The tool's environment for an export, with the progress pipe's descriptor and, unless the user
// set it, the export's share of the encoding threads.
std::vector<std::string> childEnvironment(int jobsAtOnce) {
    std::vector<std::string> env;
    const std::string prefix = std::string(exportProgressVariable) + "=";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(prefix + std::to_string(childProgressDescriptor));
    if (std::getenv(encodingThreadsVariable) == nullptr) {
        env.push_back(std::string(encodingThreadsVariable) + "=" +
                      std::to_string(encodingThreadsForEachExport(jobsAtOnce)));
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStopSignal(int signal) {
    stopSignal = signal;
}

// Interrupted or terminated, the batch ends its exports and removes their work folders, so that
// no half-written movie is left in a folder of its own. The signals are held back except while
// the batch waits (ppoll), so that none slips in between the check and the wait; the exports
// start with the signal mask the batch had.
class StopSignals {
  public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = noteStopSignal;
        sigemptyset(&action.sa_mask);
        sigset_t stops;
        sigemptyset(&stops);
        for (std::size_t i = 0; i < std::size(signals); ++i) {
            sigaction(signals[i], &action, &previous[i]);
            sigaddset(&stops, signals[i]);
        }
        sigprocmask(SIG_BLOCK, &stops, &mask);
    }
    ~StopSignals() {
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (std::size_t i = 0; i < std::size(signals); ++i) {
            sigaction(signals[i], &previous[i], nullptr);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The mask from before: the one to wait with, and the exports' own.
    const sigset_t& waitingMask() const { return mask; }

  private:
    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous[std::size(signals)]{};
    sigset_t mask{};
};

// One document's export, as a single-document `xkd export` that writes into a work folder of
// its own (every export of sheet N is called mirlN.mov there) and moves its movie to the name
// of its document.
bool startJob(const BatchExportRequest& request, Job& job, const StopSignals& stopSignals) {
    std::string folder = (fs::path(job.movie).parent_path() / ".xkd-export-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        job.failure = "cannot make a work folder in " + fs::path(job.movie).parent_path().string() +
                      ": " + std::strerror(errno);
        return false;
    }
    job.work = folder;

    std::vector<std::string> args = {"xkd",
                                     "export",
                                     fullPath(job.document),
                                     "--sheet",
                                     std::to_string(request.sheet),
                                     "--work",
                                     job.work,
                                     "-o",
                                     job.movie,
                                     "--quiet-progress",
                                     "--language",
                                     request.language};
    if (request.rate) args.insert(args.end(), {"--rate", std::to_string(*request.rate)});
    args.insert(args.end(), request.formatArgs.begin(), request.formatArgs.end());
    if (!request.pluginPath.empty()) args.insert(args.end(), {"--plugin", request.pluginPath});
    if (!request.catalogueFile.empty()) {
        args.insert(args.end(), {"--catalogue", request.catalogueFile});
    }
    const auto jobsAtOnce = std::min(std::size_t(request.jobs), request.documents.size());
    std::vector<std::string> env = childEnvironment(int(jobsAtOnce));

    int errors[2], progress[2];
    if (!closeOnExecPipe(errors)) {
        job.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (!closeOnExecPipe(progress)) {
        job.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(errors[0]);
        close(errors[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, progress[1], childProgressDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &stopSignals.waitingMask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    const int spawned =
        posix_spawn(&job.pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    close(progress[1]);
    if (spawned != 0) {
        close(errors[0]);
        close(progress[0]);
        job.failure = std::string("cannot start its export: ") + std::strerror(spawned);
        return false;
    }
    job.errorPipe = errors[0];
    job.progressPipe = progress[0];
    job.state = JobState::running;
    return true;
}

// The plug-in's progress lines, "FRAMES-DONE FRAME-COUNT"; the last whole one counts.
void takeProgress(Job& job, const char* bytes, std::size_t length) {
    job.pendingProgress.append(bytes, length);
    for (std::size_t end; (end = job.pendingProgress.find('\n')) != std::string::npos;) {
        long done = 0, total = 0;
        if (std::sscanf(job.pendingProgress.substr(0, end).c_str(), "%ld %ld", &done, &total) ==
            2) {
            job.framesDone = done;
            job.frameCount = total;
        }
        job.pendingProgress.erase(0, end + 1);
    }
}

// What an export process wrote to standard error, without the "xkd export: " each of its lines
// starts with and without the trailing line feed.
std::string messageOf(const std::string& errors) {
    const std::string prefix = "xkd export: ";
    std::string text;
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    return text;
}

// Collects the process's outcome once both of its pipes are closed.
void finishJob(Job& job) {
    int status = 0;
    while (waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code failed;
    fs::remove_all(job.work, failed);
    if (WIFEXITED(status) && WEXITSTATUS(status) == exitSuccess) {
        job.state = JobState::done;
        return;
    }
    job.state = JobState::failed;
    const std::string said = messageOf(job.errors);
    if (WIFSIGNALED(status)) {
        job.failure = "its export process ended by signal " + std::to_string(WTERMSIG(status)) +
                      " (" + strsignal(WTERMSIG(status)) + ")";
        if (!said.empty()) job.failure += "\n" + said;
    } else if (!said.empty()) {
        job.failure = said;
    } else {
        job.failure = "its export ended with status " + std::to_string(WEXITSTATUS(status));
    }
}

// The lines on a terminal: one per document, rewritten in place as its export goes on. When the
// documents do not fit the terminal, each gets its line once, when it is finished.
class ProgressBoard {
  public:
    ProgressBoard(const std::vector<Job>& jobs, bool terminal) : jobs(jobs), terminal(terminal) {
        if (!terminal) return;
        winsize size{};
        const int rows =
            ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 ? size.ws_row : 24;
        inPlace = static_cast<int>(jobs.size()) < rows;
        // A line that wrapped would take two rows and throw the cursor moves out.
        if (size.ws_col > 1) columns = size.ws_col - 1;
        shown.assign(jobs.size(), "");
        if (!inPlace) return;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            shown[i] = lineOf(jobs[i]).substr(0, columns);
            std::fprintf(stderr, "%s\n", shown[i].c_str());
        }
    }

    void update(std::size_t i) {
        if (!terminal) return;
        const std::string line = lineOf(jobs[i]).substr(0, columns);
        if (line == shown[i]) return;
        if (!inPlace) {
            const bool finished =
                jobs[i].state == JobState::done || jobs[i].state == JobState::failed;
            if (finished) std::fprintf(stderr, "%s\n", line.c_str());
            shown[i] = line;
            return;
        }
        const int up = static_cast<int>(jobs.size() - i);
        std::fprintf(stderr, "\033[%dA\r\033[2K%s\033[%dB\r", up, line.c_str(), up);
        std::fflush(stderr);
        shown[i] = line;
    }

  private:
    static std::string lineOf(const Job& job) {
        switch (job.state) {
            case JobState::waiting:
                return job.name + ": waiting";
            case JobState::running:
                if (job.framesDone < 0) return job.name + ": loading";
                return job.name + ": " + std::to_string(job.framesDone) + " of " +
                       std::to_string(job.frameCount) + " frames encoded";
            case JobState::done:
                return job.name + ": written as " + job.movie;
            case JobState::failed:
                return job.name + ": failed";
        }
        return job.name;
    }

    const std::vector<Job>& jobs;
    bool terminal;
    bool inPlace = false;
    std::size_t columns = std::string::npos;
    std::vector<std::string> shown;
};

// Reads what is there on one of a job's pipes; false once it is closed.
bool drain(int fd, std::string& into, std::size_t keep) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    if (into.size() < keep)
        into.append(buffer, std::min(static_cast<std::size_t>(n), keep - into.size()));
    return true;
}

void stopJobs(std::vector<Job>& jobs) {
    for (Job& job : jobs) {
        if (job.state != JobState::running) continue;
        kill(job.pid, SIGTERM);
        closeDescriptor(job.errorPipe);
        closeDescriptor(job.progressPipe);
        while (waitpid(job.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        std::error_code failed;
        fs::remove_all(job.work, failed);
        job.state = JobState::failed;
        job.failure = "stopped";
    }
}

// The exports, J at a time. 0, or the signal that stopped them.
int runJobs(const BatchExportRequest& request, std::vector<Job>& jobs, ProgressBoard& board) {
    const StopSignals stopSignals;
    stopSignal = 0;
    std::size_t next = 0, running = 0;
    for (;;) {
        if (stopSignal != 0) {
            stopJobs(jobs);
            return stopSignal;
        }
        while (running < static_cast<std::size_t>(request.jobs) && next < jobs.size()) {
            Job& job = jobs[next];
            if (startJob(request, job, stopSignals)) {
                ++running;
            } else {
                job.state = JobState::failed;
                std::error_code failed;
                if (!job.work.empty()) fs::remove_all(job.work, failed);
            }
            board.update(next++);
        }
        if (running == 0) return 0;

        std::vector<pollfd> fds;
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            for (const int fd : {jobs[i].errorPipe, jobs[i].progressPipe}) {
                if (fd < 0) continue;
                fds.push_back({fd, POLLIN, 0});
                owners.push_back(i);
            }
        }
        if (ppoll(fds.data(), fds.size(), nullptr, &stopSignals.waitingMask()) < 0) {
            if (errno == EINTR) continue;
            stopJobs(jobs);
            return 0;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            Job& job = jobs[owners[k]];
            if (fds[k].fd == job.errorPipe) {
                if (!drain(job.errorPipe, job.errors, keptMessageBytes))
                    closeDescriptor(job.errorPipe);
            } else {
                std::string bytes;
                if (drain(job.progressPipe, bytes, SIZE_MAX)) {
                    takeProgress(job, bytes.data(), bytes.size());
                } else {
                    closeDescriptor(job.progressPipe);
                }
            }
            if (job.errorPipe < 0 && job.progressPipe < 0) {
                finishJob(job);
                --running;
            }
            board.update(owners[k]);
        }
    }
}

}  // namespace

int runBatchExport(const BatchExportRequest& request) {
    if (request.jobs < 1) {
        std::cerr << "xkd export: --jobs takes 1 or more\n";
        return exitUsage;
    }
    const fs::path directory = fullPath(request.work.empty() ? "." : request.work);
    std::error_code failed;
    fs::create_directories(directory, failed);
    if (!fs::is_directory(directory)) {
        std::cerr << "xkd export: the work folder " << directory.string() << " cannot be made\n";
        return exitFailed;
    }

    std::vector<Job> jobs;
    std::map<std::string, std::string> names;
    for (const std::string& d : request.documents) {
        const std::string movie = (directory / fs::path(d).stem()).string() + "." + request.format;
        if (!names.emplace(movie, d).second) {
            std::cerr << "xkd export: " << names[movie] << " and " << d
                      << " would both be written as " << movie << "\n";
            return exitUsage;
        }
        Job job;
        job.document = d;
        job.name = d;
        job.movie = movie;
        jobs.push_back(std::move(job));
    }

    ProgressBoard board(jobs, isatty(STDERR_FILENO) == 1);
    int stoppedBy = runJobs(request, jobs, board);
    if (stoppedBy == 0) stoppedBy = stopSignal;  // held back until the exports were all done
    if (stoppedBy != 0) {
        // Ended the way the signal ends a process, once the exports are cleared away.
        std::signal(stoppedBy, SIG_DFL);
        std::raise(stoppedBy);
    }

    std::size_t failures = 0;
    for (const Job& job : jobs) {
        if (job.state == JobState::done) {
            std::printf("%s\n", job.movie.c_str());
        } else {
            ++failures;
        }
    }
    std::fflush(stdout);
    if (failures == 0) return exitSuccess;
    std::fprintf(stderr, "xkd export: %zu of %zu documents failed:\n", failures, jobs.size());
    for (const Job& job : jobs) {
        if (job.state == JobState::done) continue;
        std::string text = job.failure.empty() ? "not exported" : job.failure;
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 5) {
            text.replace(at, 1, "\n    ");
        }
        std::fprintf(stderr, "  %s: %s\n", job.name.c_str(), text.c_str());
    }
    return exitFailed;
}
