#pragma once
// How an export's progress leaves the plug-in, and where the tool sends it on.
//
// The plug-in reaches only the xkd tool. No descriptor or handle is ever named to the plug-in by
// the environment, which any host, script or user can set to point at whatever the host has
// open; instead the tool exports a function of its own executable, progressReceiverName, and the
// plug-in looks for it among the symbols of the program it was loaded into. A host that defines
// no such function gets no progress, and nothing is written anywhere.
//
// Between the tool's own processes (a batch and its exports) the progress goes over a channel the
// batch opens and names to each export it starts: on POSIX a file descriptor number, on Windows the
// number of an inheritable handle (a pipe's write end). Only the tool reads that name, and only in
// an export that a batch started. A write never stops the process: when the reader went away the
// line is dropped (and on POSIX no SIGPIPE is raised).
#include <cstddef>
#include <cstdint>

#include "system/program_functions.h"

extern "C" {
typedef void (*ProgressReceiver)(int32_t framesDone, int32_t frameCount);
}
constexpr const char* progressReceiverName = "xkdToolExportProgress";

// The receiver the program exports, or nullptr in any other host.
ProgressReceiver programProgressReceiver();

constexpr intptr_t noProgressChannel = -1;

// The channel the decimal text names, or noProgressChannel when the text is not a number or
// names nothing open.
intptr_t progressChannelNamed(const char* text);

// Writes the bytes to the channel, or drops them.
void writeProgressChannel(intptr_t channel, const char* text, std::size_t length);
