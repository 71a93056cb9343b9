#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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

constexpr const char* hiddenPrefix = ".xkd-";
constexpr std::size_t hiddenNameLength = 11;  // ".xkd-" and mkstemp's six characters

// A name of the form DIR/.xkd-XXXXXX made by mkstemp, for a file opened by name.
int openNamed(const std::string& directory, std::string& name) {
    name = directory + "/" + hiddenPrefix + "XXXXXX";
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
        name = directory + "/" + hiddenPrefix + "XXXXXX";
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

void removeStaleReplacements(const std::string& directory) {
    DIR* entries = opendir(directory.c_str());
    if (entries == nullptr) return;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.size() != hiddenNameLength || name.rfind(hiddenPrefix, 0) != 0) continue;
        const int fd = openat(dirfd(entries), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Its writer holds the lock for as long as it lives.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(entries), name.c_str(), 0);
        close(fd);
    }
    closedir(entries);
}

int FileReplacement::open(const std::string& path) {
    discard();
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
    const std::string directory = directoryOf(path);
    removeStaleReplacements(directory);
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)fchmod(fd, fileMode());
    } else {
        // File systems without unnamed files get a hidden named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        fd = openNamed(directory, temporary);
        if (fd < 0) return errno;
    }
    (void)flock(fd, LOCK_EX);  // the file is new: nobody else holds it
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

int moveFileWhole(const std::string& from, const std::string& to, bool mayReplace) {
    const int moved =
        mayReplace ? rename(from.c_str(), to.c_str())
                   : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (moved == 0) {
        syncDirectory(directoryOf(to));
        return 0;
    }
    // File systems without a no-replace rename still refuse to link over a name.
    if (!mayReplace && (errno == EINVAL || errno == ENOSYS)) {
        if (link(from.c_str(), to.c_str()) != 0) {
            if (errno != EXDEV) return errno;
        } else {
            unlink(from.c_str());
            syncDirectory(directoryOf(to));
            return 0;
        }
    }
    if (errno != EXDEV) return errno;
    FileReplacement copy;
    if (const int error = copy.open(to)) return error;
    if (const int error = copyInto(from, copy)) return error;
    if (const int error = copy.commit(mayReplace)) return error;
    unlink(from.c_str());
    return 0;
}
