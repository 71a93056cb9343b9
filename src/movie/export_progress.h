#pragma once
// Progress of a sheet export for the xkd tool. While an ExportProgress lives, the video track's
// frames done of the frame count go to the receiver that the program the plug-in runs in exports
// (system/progress_channel.h): the tool's. In any other host nothing is reported, and nothing is
// written anywhere.
#include <cstdint>

#include "system/progress_channel.h"

class ExportProgress {
  public:
    ExportProgress();
    ~ExportProgress();
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

  private:
    ProgressReceiver receiver;
};
