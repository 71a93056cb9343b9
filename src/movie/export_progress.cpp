#include "movie/export_progress.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "messages/format.h"
#include "movie/video_track.h"

namespace {

int namedDescriptor() {
    const char* text = std::getenv(exportProgressVariable);
    if (text == nullptr || *text == '\0') return -1;
    int fd = -1;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, fd);
    if (error != std::errc() || last != end || fd < 0) return -1;
    return fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

// Writes with SIGPIPE held back for this thread, and takes back a SIGPIPE that the write raised,
// so that a closed pipe costs the line and not the host process.
void writeQuietly(int fd, const char* text, size_t length) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written = 0;
    do {
        written = write(fd, text, length);
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void reportFrames(int32_t done, int32_t total, void* context) {
    const std::string line = formatText("%d %d\n", {numberArg(done), numberArg(total)});
    writeQuietly(*static_cast<const int*>(context), line.data(), line.size());
}

}  // namespace

ExportProgress::ExportProgress() : descriptor(namedDescriptor()) {
    if (descriptor >= 0) setVideoProgress(reportFrames, &descriptor);
}

ExportProgress::~ExportProgress() {
    if (descriptor >= 0) setVideoProgress(nullptr, nullptr);
}
