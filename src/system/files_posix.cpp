/*
 * Serves file-system requests with POSIX system calls and C streams, on paths passed through as
 * they are. A call that reports a failure reads errno right after the system call that failed, and
 * hands it on unmapped. Opening an input file is the one job of several steps: the name is
 * checked, opened, checked again through its descriptor, and only then made a stream.
 */
#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

const char systemSeparator = '/';

std::string errorText(int error) {
    return std::strerror(error);
}

bool pathAccessible(const std::string& path, bool readable) {
    return access(path.c_str(), readable ? R_OK : F_OK) == 0;
}

int makeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

std::string currentDirectory() {
    std::error_code failure;
    std::string current = std::filesystem::current_path(failure).string();
    return failure ? std::string() : current;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

namespace {

bool isInputKind(mode_t mode) {
    return S_ISREG(mode) || S_ISDIR(mode);
}

}  // namespace

std::FILE* openInputFile(const std::string& path, int* error) {
    // The name is looked at before the open, which would wait on a FIFO without a writer, and the
    // open file after it, in case the name changed between the two; O_NONBLOCK keeps that open
    // from waiting too.
    struct stat info {};
    // A failing stat is passed over here: the open below meets the same missing or forbidden name
    // and gives its errno.
    if (stat(path.c_str(), &info) == 0 && !isInputKind(info.st_mode)) {
        *error = inputNotAFile;
        return nullptr;
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *error = errno;
        return nullptr;
    }
    // Only O_NONBLOCK is cleared and the other flags are kept, so the stream's reads act as after
    // a plain fopen.
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &info) != 0 || !isInputKind(info.st_mode) || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = isInputKind(info.st_mode) ? errno : inputNotAFile;
        close(descriptor);
        return nullptr;
    }
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both; on failure it
    // must still be closed by hand.
    std::FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) {
        *error = errno;
        close(descriptor);
        return nullptr;
    }
    *error = 0;
    return stream;
}

std::FILE* createNewFile(const std::string& path, int* error) {
    // The x has a taken name refused in the same step that creates the file, so no other process
    // can slip in between a check and the creation.
    std::FILE* stream = std::fopen(path.c_str(), "wbx");
    *error = stream == nullptr ? errno : 0;
    return stream;
}

int pathKind(const std::string& path, PathKind* kind) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        *kind = PathKind::missing;
        // For a/b where a is a plain file, lstat gives ENOTDIR, which is returned although *kind
        // says missing.
        return errno == ENOENT ? 0 : errno;
    }
    *kind = S_ISDIR(info.st_mode) ? PathKind::directory : PathKind::other;
    return 0;
}

int removeFile(const std::string& path) {
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

int replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
