/*
 * Makes the pipe, names its write end in the environment and reads the other end. A failed pipe
 * leaves both ends at -1 and the variable untouched.
 */
#include "system/progress_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

ProgressPipe::ProgressPipe(const char* name) : variable(name) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    // Close-on-exec keeps the write end from programs started meanwhile, which could otherwise
    // hold the reader's end of file back.
    readEnd = ends[0];
    writeEnd = ends[1];
    setenv(variable, std::to_string(writeEnd).c_str(), 1);
}

ProgressPipe::~ProgressPipe() {
    closeWriteEnd();
    if (readEnd >= 0) close(int(readEnd));
}

bool ProgressPipe::isOpen() const {
    return readEnd >= 0;
}

long ProgressPipe::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(int(readEnd), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void ProgressPipe::closeWriteEnd() {
    // The destructor calls this again, so a second call must do nothing.
    if (writeEnd < 0) return;
    unsetenv(variable);
    close(int(writeEnd));
    writeEnd = -1;
}
