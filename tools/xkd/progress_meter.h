#pragma once
// The progress of long work on standard error: "120 of 999 frames encoded (12%), 45.3 frames/s,
// 0:19 left". Shown on a terminal unless -q; with --progress wherever standard error goes. A
// terminal that takes cursor moves has the line rewritten in place; one that does not (TERM=dumb)
// gets it rewritten after a carriage return alone, padded over the longer line before it; a file
// or pipe gets one line a second and the last.
#include <chrono>
#include <string>

#include <CLI/CLI.hpp>

// --progress: show it even when standard error is no terminal.
void addProgressOption(CLI::App& command);
// Whether progress is shown at all.
bool progressWanted();

// DONE of TOTAL WHAT (P%), the rate since `seconds` ago began the work (in WHAT's first word a
// second), and the time left.
std::string progressText(long done, long total, const std::string& what, double seconds);

class ProgressMeter {
  public:
    // what: "frames encoded", "frames written"; the line starts with the subcommand's prefix.
    explicit ProgressMeter(std::string what);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void update(long done, long total);

  private:
    void show(const std::string& line);

    std::string what;
    bool on;
    bool inPlace;
    bool cursorMoves;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown{};
    std::size_t shownLength = 0;
    long lastDone = -1;
};
