#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "system/file_replacement.h"

namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A directory entry is only lasting once the directory itself is synced; a file system that
// cannot sync a directory still has the file in place, so this is done as well as it can be.
void syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

int linkDescriptor(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

// The mode of a file made by name: O_TMPFILE and mkstemp both take theirs as given.
mode_t fileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A name of the form DIR/.xkd-XXXXXX made by mkstemp, for a file opened by name.
int openNamed(const std::string& directory, std::string& name) {
    name = directory + "/.xkd-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        name.clear();
        return fd;
    }
    (void)fchmod(fd, fileMode());
    return fd;
}

// Links a file without a name into the directory under a fresh hidden name.
int linkAnonymous(int fd, const std::string& directory, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = directory + "/.xkd-XXXXXX";
        const int probe = mkostemp(name.data(), O_CLOEXEC);  // a free name, given back at once
        if (probe < 0) break;
        close(probe);
        unlink(name.c_str());
        const int error = linkDescriptor(fd, name);
        if (error == 0) return 0;
        if (error != EEXIST) {
            name.clear();
            return error;
        }
    }
    const int error = errno == 0 ? EEXIST : errno;
    name.clear();
    return error;
}

}  // namespace

FileReplacement::~FileReplacement() {
    discard();
}

int FileReplacement::open(const std::string& path) {
    discard();
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
    const std::string directory = directoryOf(path);
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)fchmod(fd, fileMode());
    } else {
        // File systems without unnamed files get a hidden named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        fd = openNamed(directory, temporary);
        if (fd < 0) return errno;
    }
    file = fdopen(fd, "wb+");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        discard();
        return error;
    }
    target = path;
    return 0;
}

int FileReplacement::commit(bool mayReplace) {
    if (file == nullptr) return EBADF;
    const int fd = fileno(file);
    // A write that failed earlier (a full disk) leaves only the stream's error flag behind.
    errno = 0;
    int error = std::fflush(file) == 0 && fsync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0 && std::ferror(file)) error = EIO;
    bool placed = false;
    if (error == 0 && temporary.empty()) {
        // Without replacing, an unnamed file is linked straight at its name, which fails when one
        // is there already; to replace, it gets a hidden name first and is renamed over.
        if (mayReplace) {
            error = linkAnonymous(fd, directoryOf(target), temporary);
        } else {
            error = linkDescriptor(fd, target);
            placed = error == 0;
        }
    }
    if (std::fclose(file) != 0 && error == 0) error = EIO;
    file = nullptr;
    if (error == 0 && !placed) {
        if (mayReplace) {
            if (rename(temporary.c_str(), target.c_str()) == 0) {
                temporary.clear();
            } else {
                error = errno;
            }
        } else if (link(temporary.c_str(), target.c_str()) != 0) {
            error = errno;
        }
    }
    if (error != 0 && placed) unlink(target.c_str());
    discard();
    if (error == 0) syncDirectory(directoryOf(target));
    return error;
}

void FileReplacement::discard() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!temporary.empty()) unlink(temporary.c_str());
    temporary.clear();
}
