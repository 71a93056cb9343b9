#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "system/file_replacement.h"

// Windows has no unnamed files, so the new file is a hidden named one in the target's
// directory, made with CREATE_NEW under a fresh name; a process killed outright leaves it behind.
// MoveFileExW with MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length);
    return out;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash + 1);
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

}  // namespace

FileReplacement::~FileReplacement() {
    discard();
}

int FileReplacement::open(const std::string& path) {
    discard();
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    const std::string directory = directoryOf(path);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directory + ".xkd-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount() + attempt) + ".tmp";
        HANDLE handle = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return errnoOf(error);
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            DeleteFileW(wide(name).c_str());
            return EIO;
        }
        file = _fdopen(fd, "wb+");
        temporary = name;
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
    if (std::fclose(file) != 0 && error == 0) error = EIO;
    file = nullptr;
    if (error == 0) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (mayReplace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExW(wide(temporary).c_str(), wide(target).c_str(), flags)) {
            error = errnoOf(GetLastError());
        } else {
            temporary.clear();
        }
    }
    discard();
    return error;
}

void FileReplacement::discard() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!temporary.empty()) DeleteFileW(wide(temporary).c_str());
    temporary.clear();
}
