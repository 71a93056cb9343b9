#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "system/file_replacement.h"
#include "system/wide_paths.h"

// Windows has no unnamed files, so the new file is a hidden named one in the target's
// directory, made with CREATE_NEW under a fresh name; a process killed outright leaves it behind.
// MoveFileExW with MOVEFILE_WRITE_THROUGH returns only once the move is on disk. A file open for
// a writer by name shares reading and writing, never deletion, so a sweep still cannot take it.
//
// A file of our own stream is open with the right to delete it through its own handle (and
// shares nothing), so that a console's stop can mark it for deletion while it is still open: the
// system removes it when the process ends and its handle closes. A writer by name opens the file
// again without sharing deletion, which no handle of ours with that right would let it do, so its
// file is removed at a stop only once it is closed, and otherwise left to the next sweep.
namespace {

// The hidden names of this process, each with the handle of our own stream while it is open
// (nullptr for a writer by name's file, and once the stream is closed); a console's stop is
// handled on a thread of its own, which takes the lock, so a stream is closed under it.
struct HiddenFile {
    std::string name;
    HANDLE handle;
};
std::mutex listing;
std::vector<HiddenFile> hiddenFiles;

void listHidden(const std::string& name, HANDLE handle) {
    const std::lock_guard<std::mutex> held(listing);
    hiddenFiles.push_back({name, handle});
}

void unlistHidden(const std::string& name) {
    const std::lock_guard<std::mutex> held(listing);
    for (std::size_t i = 0; i < hiddenFiles.size(); ++i) {
        if (hiddenFiles[i].name != name) continue;
        hiddenFiles.erase(hiddenFiles.begin() + long(i));
        return;
    }
}

// Closes the stream of the hidden file `name`; its handle is forgotten at the same moment.
int closeHidden(std::FILE* stream, const std::string& name) {
    const std::lock_guard<std::mutex> held(listing);
    const int closed = std::fclose(stream);
    for (HiddenFile& f : hiddenFiles) {
        if (f.name == name) f.handle = nullptr;
    }
    return closed;
}

// The folder without its last separator ("C:\a" for "C:\a\b.mov"), which a message names, but a
// drive's root ("C:\", "\\?\C:\") keeps its own.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0 || path[slash - 1] == ':') return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

}  // namespace

// Windows names no devices or FIFOs by path a tool would be given, and its links are left to the
// system: a name is a directory, a file or missing.
int findOutputPlace(const std::string& name, OutputPlace* place) {
    *place = OutputPlace{};
    place->path = name;
    const DWORD attributes = GetFileAttributesW(widePath(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
        return errnoOfSystemError(error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        place->kind = OutputKind::other;
        place->what = "a directory";
        return 0;
    }
    place->kind = OutputKind::file;
    return 0;
}

std::string replacementFolder(const OutputPlace& place) {
    return directoryOf(place.path);
}

bool isStandardOutput(const std::string& /*path: never a file's own name here*/) {
    return false;
}

namespace {

// Whether `name` is one that openIn gives: ".xkd-PROCESS-TICKS.tmp"; a user's name that only
// looks alike is never swept.
bool isReplacementName(const std::wstring& name) {
    const std::wstring prefix = L".xkd-", suffix = L".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::wstring numbers =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = numbers.find(L'-');
    return dash != std::wstring::npos && dash > 0 && dash + 1 < numbers.size() &&
           numbers.find_first_not_of(L"0123456789-") == std::wstring::npos &&
           numbers.find(L'-', dash + 1) == std::wstring::npos;
}

}  // namespace

// A hidden file whose writer lives is open without delete sharing, so only stale ones go.
void removeStaleReplacements(const std::string& directory) {
    WIN32_FIND_DATAW found;
    std::wstring folder = widePath(directory);
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    HANDLE search = FindFirstFileW((folder + L".xkd-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (isReplacementName(found.cFileName)) DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A file of our own stream is marked for deletion, which the system carries out when its handle
// closes (at the latest when the process ends), and a closed one is removed now; a writer by
// name's file still open is left to removeStaleReplacements once the process is gone.
void removeHiddenReplacements() {
    const std::lock_guard<std::mutex> held(listing);
    for (const HiddenFile& f : hiddenFiles) {
        if (f.handle != nullptr) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            SetFileInformationByHandle(f.handle, FileDispositionInfo, &disposition,
                                       sizeof disposition);
        } else {
            DeleteFileW(widePath(f.name).c_str());
        }
    }
}

FileReplacement::~FileReplacement() {
    discard();
}

int FileReplacement::open(const std::string& path) {
    return openIn(path, false);
}

int FileReplacement::openNamed(const std::string& path) {
    return openIn(path, true);
}

int FileReplacement::openIn(const std::string& path, bool named) {
    discard();
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    const std::string directory = directoryOf(path);
    removeStaleReplacements(directory);
    const bool separated = directory.back() == '\\' || directory.back() == '/';
    const std::string inside = separated ? directory : directory + '\\';
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = inside + ".xkd-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount() + attempt) + ".tmp";
        const DWORD sharing = named ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
        const DWORD access = GENERIC_READ | GENERIC_WRITE | (named ? 0 : DELETE);
        HANDLE handle = CreateFileW(widePath(name).c_str(), access, sharing, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return errnoOfSystemError(error);
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            DeleteFileW(widePath(name).c_str());
            return EIO;
        }
        file = _fdopen(fd, "wb+");
        temporary = name;
        listHidden(name, named || file == nullptr ? nullptr : handle);
        if (file == nullptr) {
            _close(fd);
            discard();
            return EIO;
        }
        target = path;
        return 0;
    }
    return EEXIST;
}

int FileReplacement::commit(bool mayReplace) {
    if (file == nullptr) return EBADF;
    int error = 0;
    if (std::ferror(file) || std::fflush(file) != 0 || _commit(_fileno(file)) != 0) error = EIO;
    if (closeHidden(file, temporary) != 0 && error == 0) error = EIO;
    file = nullptr;
    if (error == 0) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (mayReplace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExW(widePath(temporary).c_str(), widePath(target).c_str(), flags)) {
            error = errnoOfSystemError(GetLastError());
        } else {
            unlistHidden(temporary);
            temporary.clear();
        }
    }
    discard();
    return error;
}

void FileReplacement::discard() {
    if (file != nullptr) (void)closeHidden(file, temporary);
    file = nullptr;
    if (!temporary.empty()) {
        DeleteFileW(widePath(temporary).c_str());
        unlistHidden(temporary);
    }
    temporary.clear();
}

int moveFileWhole(const std::string& from, const std::string& to, bool mayReplace) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (mayReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), flags)) return 0;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails with this code, the one case
    // that goes on to the copy.
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return errnoOfSystemError(GetLastError());
    FileReplacement copy;
    if (const int error = copy.open(to)) return error;
    if (const int error = copyInto(from, copy)) return error;
    if (const int error = copy.commit(mayReplace)) return error;
    // Runs last, so a failed copy or commit returns with the source still there, and the
    // destructor of copy removes the partial file.
    DeleteFileW(widePath(from).c_str());
    return 0;
}
