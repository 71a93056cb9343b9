#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "system/file_replacement.h"
#include "system/files.h"

namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

constexpr int linkHopLimit = 40;  // as the system's own limit on a path's links

// The name a chain of symbolic links that starts at `name` ends at: the first name on it that is
// no link, or that is missing. 0 or an errno value.
int followLinks(const std::string& name, std::string& end) {
    std::string path = name;
    for (int hop = 0; hop <= linkHopLimit; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return errno;
            end = path;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            end = path;
            return 0;
        }
        std::string target(std::size_t(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return errno;
        if (std::size_t(length) >= target.size()) return ENAMETOOLONG;  // it grew meanwhile
        target.resize(std::size_t(length));
        path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
    }
    return ELOOP;
}

bool isStream(mode_t mode) {
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

const char* kindInWords(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "a special file";
}

// The failure to give for a name that is not to be written: EISDIR for a directory.
int refusalOf(const OutputPlace& place) {
    return place.what == "a directory" ? EISDIR : errorNotAFile;
}

// Whether a rename may put a file at `path` now: it is missing or a regular file.
int checkRenameTarget(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : errorNotAFile;
}

// Writes what the descriptor `from` holds, from its start, into the stream `to`, which is opened
// without being made: a name that has become anything but a stream is not written.
int copyIntoStream(int from, const std::string& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return errno;
    struct stat info {};
    int error = fstat(out, &info) != 0 ? errno : (isStream(info.st_mode) ? 0 : errorNotAFile);
    if (error == 0 && lseek(from, 0, SEEK_SET) != 0) error = errno;
    char buffer[1 << 16];
    while (error == 0) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t put = write(out, buffer + done, std::size_t(n - done));
            if (put < 0 && errno != EINTR) error = errno;
            if (put > 0) done += put;
        }
    }
    if (close(out) != 0 && error == 0) error = errno;
    return error;
}

constexpr const char* hiddenPrefix = ".xkd-";
constexpr std::size_t hiddenNameLength = 11;  // ".xkd-" and six letters or digits

// The hidden names of this process, where a signal handler reads them with neither a lock nor an
// allocation. A slot's version says what it holds (a multiple of 4: nothing; one more: a name
// being written; two more: a name) and grows at every change, so that a reader that finds the
// same version before and after it copies the name has a name nobody changed meanwhile.
constexpr int hiddenSlots = 64;
constexpr std::size_t hiddenPathBytes = 4096;
struct HiddenSlot {
    std::atomic<unsigned> version{0};
    std::atomic<char> path[hiddenPathBytes];
};
HiddenSlot hiddenNames[hiddenSlots];

// The slot of a name listed, or -1: a name too long or more names than slots are left to
// removeStaleReplacements.
int listHidden(const std::string& name) {
    if (name.size() >= hiddenPathBytes) return -1;
    for (int i = 0; i < hiddenSlots; ++i) {
        HiddenSlot& slot = hiddenNames[i];
        unsigned version = slot.version.load();
        if (version % 4 != 0 || !slot.version.compare_exchange_strong(version, version + 1))
            continue;
        for (std::size_t k = 0; k <= name.size(); ++k)
            slot.path[k].store(name.c_str()[k], std::memory_order_relaxed);
        slot.version.store(version + 2, std::memory_order_release);
        return i;
    }
    return -1;
}

void unlistHidden(int& listed) {
    if (listed >= 0) hiddenNames[listed].version.fetch_add(2, std::memory_order_release);
    listed = -1;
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

// The mode of a file made by name: O_TMPFILE takes its own as given.
mode_t fileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Each hidden name is listed before the file takes it and stays listed until it is gone, so that
// no moment passes at which a stop signal would find the file without its name.
//
// Links a locked file without a name into the directory under a fresh hidden name.
int linkHidden(int fd, const std::string& directory, std::string& name, int& listed) {
    int error = 0;
    name = makeUniqueEntry(directory, hiddenPrefix, &error, [&](const std::string& path) {
        listed = listHidden(path);
        const int failed = linkDescriptor(fd, path);
        if (failed != 0) unlistHidden(listed);
        return failed;
    });
    return error;
}

// A new hidden file made by name, for file systems without unnamed files; its descriptor, locked,
// or -1 with errno set. The file is locked only after it is made, and a sweep of another run may
// take it in between (it is not locked yet): the name is checked to be still this file's.
int createHidden(const std::string& directory, std::string& name, int& listed) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = -1;
        int error = 0;
        name = makeUniqueEntry(directory, hiddenPrefix, &error, [&](const std::string& path) {
            listed = listHidden(path);
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) return 0;
            const int failed = errno;
            unlistHidden(listed);
            return failed;
        });
        if (fd < 0) {
            errno = error;
            return -1;
        }
        const bool locked = flock(fd, LOCK_EX) == 0;
        struct stat opened {};
        struct stat named {};
        const bool ours = fstat(fd, &opened) == 0 && stat(name.c_str(), &named) == 0 &&
                          opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        if (locked && ours) return fd;
        if (ours) unlink(name.c_str());
        close(fd);
        unlistHidden(listed);
        name.clear();
    }
    errno = EEXIST;
    return -1;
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
        // Without waiting for a writer, should a FIFO have the name (it is left, as no file of
        // ours).
        const int fd =
            openat(dirfd(entries), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Its writer holds the lock for as long as it lives.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(entries), name.c_str(), 0);
        close(fd);
    }
    closedir(entries);
}

int findOutputPlace(const std::string& name, OutputPlace* place) {
    *place = OutputPlace{};
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
        // Missing, or a link that names nothing: the file is made at the chain's end.
        if (errno != ENOENT) return errno;
        if (const int error = followLinks(name, place->path)) return error;
        struct stat end {};
        if (lstat(place->path.c_str(), &end) == 0) return findOutputPlace(place->path, place);
        return 0;
    }
    if (isStream(info.st_mode)) {
        place->kind = OutputKind::stream;
        place->path = name;
        return 0;
    }
    if (!S_ISREG(info.st_mode)) {
        place->kind = OutputKind::other;
        place->path = name;
        place->what = kindInWords(info.st_mode);
        return 0;
    }
    // A regular file is replaced at the name the links lead to; a file that no name leads to
    // (a link of /proc to a removed file) has no name to replace. The file at the end may be
    // another one than stat found: a run beside this one can have replaced it meanwhile.
    if (const int error = followLinks(name, place->path)) return error;
    struct stat end {};
    if (lstat(place->path.c_str(), &end) != 0 || !S_ISREG(end.st_mode)) {
        place->kind = OutputKind::other;
        place->path = name;
        place->what = "a file that no path names";
        return 0;
    }
    place->kind = OutputKind::file;
    return 0;
}

std::string replacementFolder(const OutputPlace& place) {
    if (place.kind != OutputKind::stream) return directoryOf(place.path);
    std::error_code failed;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
    return failed ? std::string(".") : folder.string();
}

bool isStandardOutput(const std::string& path) {
    struct stat named {
    }, out{};
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

int FileReplacement::open(const std::string& path) {
    return openIn(path, false);
}

int FileReplacement::openNamed(const std::string& path) {
    return openIn(path, true);
}

int FileReplacement::openIn(const std::string& name, bool named) {
    discard();
    OutputPlace place;
    if (const int error = findOutputPlace(name, &place)) return error;
    if (place.kind == OutputKind::other) return refusalOf(place);
    const std::string& path = place.path;
    const std::string directory = replacementFolder(place);
    intoStream = place.kind == OutputKind::stream;
    // The system's temporary folder is shared: only the tool's own folders are swept.
    if (!intoStream) removeStaleReplacements(directory);
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)fchmod(fd, fileMode());
        (void)flock(fd, LOCK_EX);  // the file is new: nobody else holds it
        if (named) {
            if (const int error = linkHidden(fd, directory, temporary, listed)) {
                close(fd);
                return error;
            }
        }
    } else {
        // File systems without unnamed files get a hidden named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        fd = createHidden(directory, temporary, listed);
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
    if (intoStream) {
        errno = 0;
        int error = std::fflush(file) == 0 ? 0 : (errno != 0 ? errno : EIO);
        if (error == 0 && std::ferror(file)) error = EIO;
        if (error == 0) error = copyIntoStream(fd, target);
        discard();
        return error;
    }
    // A write that failed earlier (a full disk) leaves only the stream's error flag behind. A
    // writer by name wrote through a descriptor of its own: the sync is the file's, not the
    // descriptor's, and takes its bytes too.
    errno = 0;
    int error = std::fflush(file) == 0 && fsync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0 && std::ferror(file)) error = EIO;
    // The file is put in place while its descriptor is open: the lock goes with the descriptor,
    // and a hidden name whose lock is free is one that another run's sweep takes away.
    bool placed = false;
    if (error == 0 && temporary.empty()) {
        // Without replacing, an unnamed file is linked straight at its name, which fails when one
        // is there already; to replace, it gets a hidden name first and is renamed over.
        if (mayReplace) {
            error = linkHidden(fd, directoryOf(target), temporary, listed);
        } else {
            error = linkDescriptor(fd, target);
            placed = error == 0;
        }
    }
    if (error == 0 && !placed) {
        if (!mayReplace) {
            if (link(temporary.c_str(), target.c_str()) != 0) error = errno;
        } else if ((error = checkRenameTarget(target)) == 0) {
            // The name is looked at again just before the rename, so that one that has become a
            // device, a FIFO or a link since open is not renamed over.
            if (rename(temporary.c_str(), target.c_str()) == 0) {
                temporary.clear();
                unlistHidden(listed);
            } else {
                error = errno;
            }
        }
    }
    discard();  // the bytes are synced already: closing cannot lose any
    if (error == 0) syncDirectory(directoryOf(target));
    return error;
}

void FileReplacement::discard() {
    if (!temporary.empty()) unlink(temporary.c_str());
    temporary.clear();
    unlistHidden(listed);
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    intoStream = false;
}

void removeHiddenReplacements() {
    char name[hiddenPathBytes];
    for (HiddenSlot& slot : hiddenNames) {
        const unsigned version = slot.version.load(std::memory_order_acquire);
        if (version % 4 != 2) continue;
        std::size_t k = 0;
        for (; k + 1 < sizeof name; ++k) {
            name[k] = slot.path[k].load(std::memory_order_relaxed);
            if (name[k] == 0) break;
        }
        name[k] = 0;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.version.load(std::memory_order_relaxed) == version) unlink(name);
    }
}

int moveFileWhole(const std::string& from, const std::string& name, bool mayReplace) {
    OutputPlace place;
    if (const int error = findOutputPlace(name, &place)) return error;
    if (place.kind == OutputKind::other) return refusalOf(place);
    if (place.kind == OutputKind::stream) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return errno;
        const int error = copyIntoStream(in, place.path);
        close(in);
        if (error == 0) unlink(from.c_str());
        return error;
    }
    const std::string& to = place.path;
    if (mayReplace) {
        if (const int error = checkRenameTarget(to)) return error;  // as at a commit
    }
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
