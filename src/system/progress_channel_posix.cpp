#include "system/progress_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

ProgressReceiver programProgressReceiver() {
    return reinterpret_cast<ProgressReceiver>(programFunction(progressReceiverName));
}

intptr_t progressChannelNamed(const char* text) {
    if (text == nullptr || *text == '\0') return noProgressChannel;
    int fd = -1;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, fd);
    if (error != std::errc() || last != end || fd < 0) return noProgressChannel;
    return fcntl(fd, F_GETFD) == -1 ? noProgressChannel : fd;
}

// SIGPIPE is held back for this thread during the write, and a SIGPIPE that the write raised is
// taken back, so that a closed pipe costs the line and not the host process.
void writeProgressChannel(intptr_t channel, const char* text, std::size_t length) {
    if (channel < 0) return;
    const int fd = static_cast<int>(channel);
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
