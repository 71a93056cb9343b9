/*
 * Asks the Windows console behind standard error for its size and for cursor moves, switching
 * these on where needed, and puts redirected standard output into binary mode.
 */
#include "system/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

TerminalInfo standardErrorTerminal() {
    TerminalInfo info;
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which is how redirection is told from a console.
    info.terminal =
        errors != INVALID_HANDLE_VALUE && errors != nullptr && GetConsoleMode(errors, &mode) != 0;
    if (!info.terminal) return info;
    info.cursorMoves = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                       SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(errors, &screen)) {
        // The window's edges are inclusive: Top 0 and Bottom 29 make 30 rows.
        info.rows = screen.srWindow.Bottom - screen.srWindow.Top + 1;
        info.columns = screen.srWindow.Right - screen.srWindow.Left + 1;
    }
    return info;
}

void keepStandardOutputBytes() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetConsoleMode(output, &mode) != 0)
        return;
    _setmode(_fileno(stdout), _O_BINARY);
}
