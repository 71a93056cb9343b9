#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "system/private_folder.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* folderPrefix = ".xkd-export-";
constexpr const char* newFolderPrefix = ".xkd-new-";
}  // namespace

PrivateFolder::~PrivateFolder() {
    if (folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (lock >= 0) close(int(lock));
}

// The folder is made under a name that only sweeps of folders nobody holds look at, locked, and
// only then given its name, so that a run sweeping at the same moment never takes it for a dead
// one's. A sweep that takes the new folder away before its lock is held (a run killed between
// the two leaves one that nobody else would remove) only makes this try again.
int PrivateFolder::create(const std::string& parent) {
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        error = createOnce(parent);
        if (error != ENOENT && error != EWOULDBLOCK) return error;
    }
    return error;
}

int PrivateFolder::createOnce(const std::string& parent) {
    std::string pattern = (fs::path(parent) / (std::string(newFolderPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return errno;
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (fd >= 0) close(fd);
        rmdir(pattern.c_str());
        return error;
    }
    const std::string named =
        (fs::path(parent) / (std::string(folderPrefix) + pattern.substr(pattern.size() - 6)))
            .string();
    if (renameat2(AT_FDCWD, pattern.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        close(fd);
        rmdir(pattern.c_str());
        return error;
    }
    folder = named;
    lock = fd;
    return 0;
}

void removeStaleFolders(const std::string& parent) {
    std::error_code failed;
    for (fs::directory_iterator it(parent, failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(folderPrefix, 0) != 0 && name.rfind(newFolderPrefix, 0) != 0) continue;
        const int fd = open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A lock that can be had belongs to no live run.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        close(fd);
    }
}
