#include "progress_receiver.h"

#include <mutex>

#include "system/progress_channel.h"

namespace {

std::mutex showing;
ProgressShow currentShow;

}  // namespace

// The video track reports from the thread that writes the movie; the lock keeps a display that
// ends from being called while it goes.
extern "C" XKD_PROGRAM_EXPORT void xkdToolExportProgress(int32_t framesDone, int32_t frameCount) {
    const std::lock_guard<std::mutex> lock(showing);
    if (currentShow) currentShow(framesDone, frameCount);
}

ShownProgress::ShownProgress(ProgressShow show) {
    const std::lock_guard<std::mutex> lock(showing);
    currentShow = std::move(show);
}

ShownProgress::~ShownProgress() {
    const std::lock_guard<std::mutex> lock(showing);
    currentShow = nullptr;
}
