/*
 * Passes the video track's progress on to the program's receiver for as long as an ExportProgress
 * lives.
 */
#include "movie/export_progress.h"

#include "movie/video_track.h"

namespace {

void reportFrames(int32_t done, int32_t total, void* context) {
    (*static_cast<const ProgressReceiver*>(context))(done, total);
}

}  // namespace

ExportProgress::ExportProgress() : receiver(programProgressReceiver()) {
    // The callback gets this member's address, so the destructor must unregister it.
    if (receiver != nullptr) setVideoProgress(reportFrames, &receiver);
}

ExportProgress::~ExportProgress() {
    if (receiver != nullptr) setVideoProgress(nullptr, nullptr);
}
