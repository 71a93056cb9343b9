/*
 * Decides whether progress is shown and writes it as a line on standard error. A meter settles
 * this when it is made, so --progress must be parsed before that. An update is dropped when it
 * comes too soon or repeats the last count; otherwise progressText words it and show writes it to
 * suit the terminal or file.
 */
#include "progress_meter.h"

#include <cstdio>

#include "report_display.h"
#include "system/terminal.h"

namespace {

bool forced = false;

using Clock = std::chrono::steady_clock;

// A line rewritten in place ten times a second reads as moving; in a file, once a second.
constexpr auto terminalInterval = std::chrono::milliseconds(100);
constexpr auto fileInterval = std::chrono::seconds(1);

// Rounds to one decimal: 45.26 becomes 453 tenths, then 45.3.
std::string tenths(double value) {
    const long t = static_cast<long>(value * 10 + 0.5);
    return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

// 19 gives 0:19 and 3725 gives 1:02:05.
std::string clockText(long seconds) {
    const auto two = [](long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (seconds >= 3600) {
        return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" +
               two(seconds % 60);
    }
    return std::to_string(seconds / 60) + ":" + two(seconds % 60);
}

}  // namespace

void addProgressOption(CLI::App& command) {
    command.add_flag_callback(
        "--progress", [] { forced = true; },
        "Show the progress on standard error even when it is no terminal");
}

bool progressWanted() {
    return !quietOutput() && (forced || standardErrorTerminal().terminal);
}

std::string progressText(long done, long total, const std::string& what, double seconds) {
    std::string text = std::to_string(done) + " of " + std::to_string(total) + " " + what;
    // Whole division rounds down, so 998 of 999 is still 99%.
    if (total > 0) text += " (" + std::to_string(done * 100 / total) + "%)";
    // Both must be above zero: the rate divides by the seconds, and the time left divides by the
    // rate.
    if (done > 0 && seconds > 0) {
        const double rate = done / seconds;
        // The rate in the unit the work counts: "frames encoded" gives frames/s.
        text += ", " + tenths(rate) + " " + what.substr(0, what.find(' ')) + "/s";
        if (done < total) {
            // With 120 of 999 done at 45.3 a second, 879 / 45.3 is 19.4, shown as 0:19.
            text += ", " + clockText(static_cast<long>((total - done) / rate + 0.5)) + " left";
        }
    }
    return text;
}

ProgressMeter::ProgressMeter(std::string what) : what(std::move(what)), start(Clock::now()) {
    on = progressWanted();
    const TerminalInfo terminal = standardErrorTerminal();
    inPlace = terminal.terminal;
    cursorMoves = terminal.cursorMoves;
}

ProgressMeter::~ProgressMeter() {
    // The line rewritten in place has no newline of its own; this keeps later output off it.
    if (on && inPlace && shownLength > 0) std::fputc('\n', stderr);
}

void ProgressMeter::update(long done, long total) {
    if (!on || done == lastDone) return;
    const Clock::time_point now = Clock::now();
    const bool last = done >= total;
    // The first update and the last skip the wait, so short work still shows its end.
    if (!last && lastDone >= 0 && now - lastShown < (inPlace ? terminalInterval : fileInterval)) {
        return;
    }
    lastDone = done;
    lastShown = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    show(progressText(done, total, what, seconds));
}

void ProgressMeter::show(const std::string& text) {
    std::string line = messagePrefix() + text;
    // Measured before padding and control characters are added, so the next call compares text
    // with text.
    const std::size_t length = line.size();
    if (!inPlace) {
        line += "\n";
    } else if (cursorMoves) {
        line = "\r\033[2K" + line;
    } else {
        if (length < shownLength) line.append(shownLength - length, ' ');
        line = "\r" + line;
    }
    shownLength = length;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
