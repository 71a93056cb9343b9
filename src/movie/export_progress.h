#pragma once
// Progress of a sheet export for the process that hosts the plug-in. The plug-in's only way out
// is its Xtable, so a host that wants to show how far an export has come names a file descriptor
// (on Windows an inheritable handle) in the environment variable XKD_PROGRESS_FD; while an
// ExportProgress lives, the video track's progress goes there as lines of two decimal numbers,
// "FRAMES-DONE FRAME-COUNT\n". Without the variable, or when it names nothing open, nothing is
// written. A write that fails (a reader that went away) is dropped and never raises SIGPIPE.
#include <cstdint>

constexpr const char* exportProgressVariable = "XKD_PROGRESS_FD";

class ExportProgress {
  public:
    ExportProgress();
    ~ExportProgress();
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

  private:
    intptr_t channel;
};
