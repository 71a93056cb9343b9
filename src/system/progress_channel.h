#pragma once
// The channel a host opens for an export's progress lines and names in the environment: on POSIX
// a file descriptor number, on Windows the number of an inheritable handle (a pipe's write end).
// A write never stops the process: when the reader went away the line is dropped (and on POSIX no
// SIGPIPE is raised).
#include <cstddef>
#include <cstdint>

constexpr intptr_t noProgressChannel = -1;

// The channel the decimal text names, or noProgressChannel when the text is not a number or
// names nothing open.
intptr_t progressChannelNamed(const char* text);

// Writes the bytes to the channel, or drops them.
void writeProgressChannel(intptr_t channel, const char* text, std::size_t length);
