#include "batch_export.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "movie/encoding_threads.h"
#include "path_text.h"
#include "progress_meter.h"
#include "report_display.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/process_guard.h"
#include "system/processes.h"
#include "system/terminal.h"

namespace {

namespace fs = std::filesystem;

// What a failed export said is kept up to this size for the summary.
constexpr std::size_t keptMessageBytes = 16384;

enum class JobState { waiting, running, done, failed };

struct Job {
    std::string document;
    std::string name;   // the document as the lines show it
    std::string movie;  // WORK/NAME.EXT
    JobState state = JobState::waiting;
    int process = -1;
    bool errorsOpen = false;
    bool progressOpen = false;
    std::string errors;
    std::string pendingProgress;
    long framesDone = -1, frameCount = 0;
    std::string failure;  // why it failed, for the summary
};

// The variables an export process gets besides the tool's own: unless the user set it or the
// exports run one at a time, the export's share of the encoding threads. (The progress channel
// is named by the processes.)
std::vector<std::pair<std::string, std::string>> childVariables(int jobsAtOnce) {
    std::vector<std::pair<std::string, std::string>> variables;
    // One export at a time chooses its own count, which knows its document's size.
    if (std::getenv(encodingThreadsVariable) == nullptr && jobsAtOnce > 1) {
        variables.emplace_back(encodingThreadsVariable,
                               std::to_string(encodingThreadsForEachExport(jobsAtOnce)));
    }
    return variables;
}

// One document's export, as a single-document `xkd export` that writes the movie of its document
// (in a work folder of its own beside it, every export of sheet N being called mirlN.mov there)
// and ends when the batch ends.
bool startJob(const BatchExportRequest& request, Job& job, ExportProcesses& processes,
              int jobsAtOnce) {
    std::vector<std::string> args = {"xkd",
                                     "export",
                                     job.document,
                                     "--sheet",
                                     std::to_string(request.sheet),
                                     "-o",
                                     job.movie,
                                     "--quiet-progress",
                                     "--batch-parent",
                                     std::to_string(currentProcessId()),
                                     "--language",
                                     request.language};
    if (request.rate) args.insert(args.end(), {"--rate", std::to_string(*request.rate)});
    args.insert(args.end(), request.formatArgs.begin(), request.formatArgs.end());
    if (request.overwrite) args.push_back("--overwrite");
    if (request.strict) args.push_back("--strict");
    if (quietOutput()) args.push_back("--quiet");
    if (!request.pluginPath.empty()) args.insert(args.end(), {"--plugin", request.pluginPath});
    if (!request.catalogueFile.empty()) {
        args.insert(args.end(), {"--catalogue", request.catalogueFile});
    }
    job.process =
        processes.start(args, childVariables(jobsAtOnce), batchProgressVariable, job.failure);
    if (job.process < 0) return false;
    job.errorsOpen = job.progressOpen = true;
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
void finishJob(Job& job, ExportProcesses& processes) {
    const ProcessEnd end = processes.finish(job.process);
    if (end.exited && end.status == exitSuccess) {
        job.state = JobState::done;
        return;
    }
    job.state = JobState::failed;
    const std::string said = messageOf(job.errors);
    if (!end.exited) {
        job.failure = "its export process ended by " + end.how;
        if (!said.empty()) job.failure += "\n" + said;
    } else if (!said.empty()) {
        job.failure = said;
    } else {
        job.failure = "its export ended with status " + std::to_string(end.status);
    }
}

// The lines of a batch on standard error, when progress is shown (progress_meter.h): one per
// document, following its export. A terminal that takes cursor moves has them rewritten in
// place; when the documents do not fit its rows, each finished one is written once, above, and
// the rows below show the exports started most recently. Elsewhere (a dumb terminal, a file with
// --progress) each document gets its line once, when it is finished.
class ProgressBoard {
  public:
    ProgressBoard(const std::vector<Job>& jobs, const TerminalInfo& screen)
        : jobs(jobs), started(jobs.size()), logged(jobs.size(), false) {
        on = progressWanted();
        live = screen.terminal && screen.cursorMoves;
        const std::size_t rows = screen.rows > 0 ? std::size_t(screen.rows) : 24;
        allFit = jobs.size() < rows;
        liveRows = rows - 1;
        // A line that wrapped would take two rows and throw the cursor moves out.
        if (screen.columns > 1) columns = std::size_t(screen.columns - 1);
        if (on && live) redraw();
    }

    void update(std::size_t i) {
        if (!on) return;
        const Job& job = jobs[i];
        if (job.state == JobState::running && started[i] == Clock::time_point{}) {
            started[i] = Clock::now();
        }
        const bool finished = job.state == JobState::done || job.state == JobState::failed;
        if (!live) {
            if (finished && !logged[i]) {
                logged[i] = true;
                std::fprintf(stderr, "%s\n", lineOf(i).c_str());
                std::fflush(stderr);
            }
            return;
        }
        if (finished && !allFit) pendingLog.push_back(i);
        // Progress alone is drawn ten times a second at most; a change of phase (waiting,
        // loading, encoding, its last frame, finished) at once.
        const Clock::time_point now = Clock::now();
        if (phaseOf(job) == phases[i] && now - lastDrawn < redrawInterval) return;
        redraw();
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto redrawInterval = std::chrono::milliseconds(100);

    static int phaseOf(const Job& job) {
        if (job.state != JobState::running) return int(job.state) * 4;
        if (job.framesDone < 0) return 1;
        return job.framesDone < job.frameCount ? 2 : 3;
    }

    std::string lineOf(std::size_t i) const {
        const Job& job = jobs[i];
        std::string line = job.name + ": ";
        switch (job.state) {
            case JobState::waiting:
                line += "waiting";
                break;
            case JobState::running:
                if (job.framesDone < 0) {
                    line += "loading";
                } else {
                    const double seconds =
                        std::chrono::duration<double>(Clock::now() - started[i]).count();
                    line += progressText(job.framesDone, job.frameCount, "frames encoded", seconds);
                }
                break;
            case JobState::done:
                line += "written as " + job.movie;
                break;
            case JobState::failed:
                line += "failed";
                break;
        }
        return line.substr(0, columns);
    }

    // The documents of the rows in place: all of them, or the most recently started exports
    // still running.
    std::vector<std::size_t> window() const {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (allFit || jobs[i].state == JobState::running) rows.push_back(i);
        }
        if (rows.size() > liveRows) rows.erase(rows.begin(), rows.end() - long(liveRows));
        return rows;
    }

    // From the top of the rows in place: the finished lines to keep, then the rows, then the
    // rest of the screen cleared of what the rows held before.
    void redraw() {
        std::string out;
        if (drawn > 0) out += "\033[" + std::to_string(drawn) + "A";
        out += "\r";
        for (const std::size_t i : pendingLog) {
            out += "\033[2K" + lineOf(i) + "\n";
            logged[i] = true;
        }
        pendingLog.clear();
        const std::vector<std::size_t> rows = window();
        for (const std::size_t i : rows) out += "\033[2K" + lineOf(i) + "\n";
        out += "\033[J";
        drawn = rows.size();
        for (std::size_t i = 0; i < jobs.size(); ++i) phases[i] = phaseOf(jobs[i]);
        lastDrawn = Clock::now();
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }

    const std::vector<Job>& jobs;
    std::vector<Clock::time_point> started;
    std::vector<bool> logged;
    std::vector<int> phases = std::vector<int>(jobs.size(), -1);
    std::vector<std::size_t> pendingLog;
    bool on = false;
    bool live = false;
    bool allFit = true;
    std::size_t liveRows = 23;
    std::size_t drawn = 0;
    Clock::time_point lastDrawn{};
    std::size_t columns = std::string::npos;
};

void stopJobs(std::vector<Job>& jobs, ExportProcesses& processes) {
    for (Job& job : jobs) {
        if (job.state != JobState::running) continue;
        processes.stop(job.process);
        job.state = JobState::failed;
        job.failure = "stopped";
    }
}

// The exports, J at a time. Interrupted or terminated, the batch ends its exports, each of which
// removes its own work folder; no movie is put in place after that. 0, or the
// request that stopped them.
int runJobs(const BatchExportRequest& request, std::vector<Job>& jobs, ProgressBoard& board) {
    tieChildrenToThisProcess();
    ExportProcesses processes;
    // A document that failed before its start (its movie's name is another's) takes no share.
    const auto exporting = std::count_if(jobs.begin(), jobs.end(),
                                         [](const Job& j) { return j.state == JobState::waiting; });
    const int jobsAtOnce = int(std::min<std::ptrdiff_t>(request.jobs, exporting));
    std::size_t next = 0, running = 0;
    std::vector<ProcessOutput> outputs;
    for (;;) {
        if (ExportProcesses::stopRequest() != 0) {
            stopJobs(jobs, processes);
            return ExportProcesses::stopRequest();
        }
        while (running < static_cast<std::size_t>(request.jobs) && next < jobs.size()) {
            Job& job = jobs[next];
            if (job.state == JobState::waiting) {
                if (startJob(request, job, processes, jobsAtOnce)) {
                    ++running;
                } else {
                    job.state = JobState::failed;
                }
            }
            board.update(next++);
        }
        if (running == 0) return 0;

        outputs.clear();
        if (!processes.wait(outputs)) {
            stopJobs(jobs, processes);
            return ExportProcesses::stopRequest();
        }
        for (const ProcessOutput& out : outputs) {
            const auto owner = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) {
                return j.state == JobState::running && j.process == out.process;
            });
            if (owner == jobs.end()) continue;
            Job& job = *owner;
            if (out.progress) {
                takeProgress(job, out.bytes.data(), out.bytes.size());
                if (out.closed) job.progressOpen = false;
            } else {
                if (job.errors.size() < keptMessageBytes) {
                    job.errors.append(out.bytes, 0, keptMessageBytes - job.errors.size());
                }
                if (out.closed) job.errorsOpen = false;
            }
            if (!job.errorsOpen && !job.progressOpen) {
                finishJob(job, processes);
                --running;
            }
            board.update(std::size_t(owner - jobs.begin()));
        }
    }
}

}  // namespace

int runBatchExport(const BatchExportRequest& request) {
    const std::string work = absolutePath(request.work.empty() ? "." : request.work);
    const fs::path directory = pathOfText(work);
    std::error_code failed;
    fs::create_directories(fileSystemPath(work), failed);
    if (!fs::is_directory(fileSystemPath(work), failed)) {
        showError("the work folder " + shownPath(work) + " cannot be made");
        return exitFailed;
    }

    std::vector<Job> jobs;
    std::map<std::string, std::vector<std::size_t>> sharing;  // movie: the documents named so
    for (const std::string& d : request.documents) {
        Job job;
        job.document = d;
        job.name = shownPath(d);
        job.movie = textOfPath(directory / pathOfText(d).stem()) + "." + request.format;
        sharing[job.movie].push_back(jobs.size());
        jobs.push_back(std::move(job));
    }
    // Documents of one name in different folders would have one movie between them: whichever
    // came last would replace the others' with -y, or fail on the first's without it. None of
    // them is exported, each fails with the names of the others, and the rest of the batch goes
    // on.
    for (const auto& [movie, documents] : sharing) {
        if (documents.size() < 2) continue;
        std::string names;
        for (std::size_t k = 0; k < documents.size(); ++k) {
            names += (k == 0                      ? ""
                      : k + 1 == documents.size() ? " and "
                                                  : ", ") +
                     jobs[documents[k]].name;
        }
        for (const std::size_t j : documents) {
            jobs[j].state = JobState::failed;
            jobs[j].failure = "not exported: " + names + " would " +
                              (documents.size() == 2 ? "both" : "all") + " be written as " +
                              shownPath(movie) +
                              "; xkd collection keeps the documents' folders in the movies'"
                              " names, so that no two meet";
        }
    }

    ProgressBoard board(jobs, standardErrorTerminal());
    int stoppedBy = runJobs(request, jobs, board);
    // A request held back until the exports were all done arrives as they are cleared away.
    if (stoppedBy == 0) stoppedBy = ExportProcesses::stopRequest();
    if (stoppedBy != 0) endAsStopped(stoppedBy);

    std::size_t failures = 0;
    for (const Job& job : jobs) {
        if (job.state == JobState::done) {
            std::printf("%s\n", job.movie.c_str());
        } else {
            ++failures;
        }
    }
    std::fflush(stdout);
    // What a written movie's export warned of, after the paths.
    for (const Job& job : jobs) {
        if (job.state != JobState::done) continue;
        const std::string said = messageOf(job.errors);
        for (std::size_t start = 0; start < said.size();) {
            std::size_t end = said.find('\n', start);
            if (end == std::string::npos) end = said.size();
            showError(job.name + ": " + said.substr(start, end - start));
            start = end + 1;
        }
    }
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
