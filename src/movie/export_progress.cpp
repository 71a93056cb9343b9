#include "movie/export_progress.h"

#include <cstdlib>
#include <string>

#include "messages/format.h"
#include "movie/video_track.h"
#include "system/progress_channel.h"

namespace {

void reportFrames(int32_t done, int32_t total, void* context) {
    const std::string line = formatText("%d %d\n", {numberArg(done), numberArg(total)});
    writeProgressChannel(*static_cast<const intptr_t*>(context), line.data(), line.size());
}

}  // namespace

ExportProgress::ExportProgress()
    : channel(progressChannelNamed(std::getenv(exportProgressVariable))) {
    if (channel != noProgressChannel) setVideoProgress(reportFrames, &channel);
}

ExportProgress::~ExportProgress() {
    if (channel != noProgressChannel) setVideoProgress(nullptr, nullptr);
}
