#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "system/folder_lock.h"

FolderLock::~FolderLock() {
    if (lock >= 0) close(int(lock));
}

int FolderLock::hold(const std::string& folder, const std::function<void()>& waiting) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int held = flock(fd, LOCK_EX | LOCK_NB);
    if (held != 0 && errno == EWOULDBLOCK) {
        waiting();
        while ((held = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    // A file system that keeps no locks (some network ones refuse them on a folder) cannot keep
    // the runs apart; the run goes on as it would have without the lock.
    if (held != 0) {
        close(fd);
        return 0;
    }
    lock = fd;
    return 0;
}
