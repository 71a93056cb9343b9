#include "system/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

TerminalInfo standardErrorTerminal() {
    TerminalInfo info;
    info.terminal = isatty(STDERR_FILENO) == 1;
    if (!info.terminal) return info;
    // A terminal that says it is dumb moves no cursor: its lines are only ever written over.
    const char* term = std::getenv("TERM");
    info.cursorMoves = term == nullptr || std::strcmp(term, "dumb") != 0;
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        info.rows = size.ws_row;
        info.columns = size.ws_col;
    }
    return info;
}

void keepStandardOutputBytes() {}
