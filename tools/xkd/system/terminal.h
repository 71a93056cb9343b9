#pragma once
// Whether the tool's standard error is a terminal, and what that terminal offers the progress
// lines: its size and whether it takes the cursor moves (ESC [ n A, ESC [ n B, ESC [ 2 K) that
// rewrite a line in place. A Windows console takes them once asked to (virtual terminal
// processing); one that refuses, and one whose TERM is dumb, gets the lines one after the other.
struct TerminalInfo {
    bool terminal = false;
    bool cursorMoves = false;
    int rows = 0;     // 0: unknown
    int columns = 0;  // 0: unknown
};

TerminalInfo standardErrorTerminal();

// Makes the tool's standard output take its bytes as they are written when it is a file or a
// pipe, so that what a command prints into a file (`xkd info --json > info.json`, the contents a
// collection keeps) is the same bytes on every system. Windows: binary mode, in place of the C
// runtime's text mode that writes each line end as CR LF; a console keeps its text mode.
// Elsewhere: nothing to do.
void keepStandardOutputBytes();
