#pragma once
// The tool's end of the plug-in's progress (system/progress_channel.h): the executable exports
// the receiver the plug-in looks for, and the receiver hands the frames to whatever shows them
// while an export of this process is under way. Outside such an export (in `xkd run`, say) the
// frames are dropped, so a script's records stay exactly its records.
#include <cstdint>
#include <functional>

using ProgressShow = std::function<void(int32_t framesDone, int32_t frameCount)>;

// While a ShownProgress lives, the plug-in's frames go to `show`.
class ShownProgress {
  public:
    explicit ShownProgress(ProgressShow show);
    ~ShownProgress();
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;
};
