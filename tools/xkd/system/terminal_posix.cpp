#include "system/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

TerminalInfo standardErrorTerminal() {
    TerminalInfo info;
    info.terminal = isatty(STDERR_FILENO) == 1;
    if (!info.terminal) return info;
    info.cursorMoves = true;
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        info.rows = size.ws_row;
        info.columns = size.ws_col;
    }
    return info;
}
