/*
 * Shares files between processes through POSIX calls, with failures handed back as errno values.
 * Creation relies on O_EXCL to let one process win a name, locking on flock, and appending on
 * O_APPEND with fsync. The lock and append objects each own a descriptor that their destructors
 * close.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "system/shared_files.h"

int createNewFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = 0;
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    // A half-written file left under this name would give later callers EEXIST for a text that was
    // never completed.
    if (error != 0) ::unlink(path.c_str());
    return error;
}

std::string readSharedFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int removeSharedFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

FileLockHold::~FileLockHold() {
    if (lock >= 0) ::close(int(lock));
}

int FileLockHold::hold(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    while (flock(fd, LOCK_EX) != 0) {
        // A signal can break off the wait without the lock being refused, so it waits again.
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return error;
    }
    lock = fd;
    return 0;
}

AppendedFile::~AppendedFile() {
    if (file >= 0) ::close(int(file));
}

int AppendedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    file = fd;
    return 0;
}

int AppendedFile::append(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(int(file), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        // A write may take fewer bytes than asked: after 4 of 10, the next one starts at byte 4
        // with 6 left.
        done += std::size_t(wrote);
    }
    return 0;
}

int AppendedFile::sync() {
    return fsync(int(file)) == 0 ? 0 : errno;
}
