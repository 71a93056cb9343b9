/*
 * Serves file-system requests with the Win32 API and the C runtime's streams. Paths are widened on
 * the way in, and the current directory is narrowed on the way out. Errors have two sources: a
 * Win32 call leaves a code that lastErrno maps to an errno value, while the runtime's own opens
 * set errno themselves. Both end as the same kind of number, which errorText puts in words.
 */
#include "system/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "system/wide_paths.h"

const char systemSeparator = '\\';

namespace {

// Call this straight after the failed Win32 call, since a later one may replace the thread's code.
// Where a caller does both in one expression, the temporary wide path lives until that expression
// ends, so freeing it cannot come between.
int lastErrno() {
    return errnoOfSystemError(GetLastError());
}

}  // namespace

std::string errorText(int error) {
    // The errno values errnoOfSystemError gives, each for the system's codes it stands for.
    switch (error) {
        case ENOENT:
            return "no such file or folder";
        case EEXIST:
            return "the name is taken";
        case EACCES:
            return "access is denied";
        case ENAMETOOLONG:
            return "the name is too long";
        case EINVAL:
            return "the name is not a valid path";
        case ENOMEM:
            return "not enough memory";
        case ENOSPC:
            return "the disk is full";
        case EIO:
            return "the device could not read or write";
        case ENOTDIR:
            return "a part of the path is not a folder";
        // EMFILE from createNewFile, for one, has no words above and takes the runtime's text.
        default:
            return std::strerror(error);
    }
}

bool pathAccessible(const std::string& path,
                    bool /*readable: every file that exists can be read*/) {
    return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int makeDirectory(const std::string& path) {
    return CreateDirectoryW(widePath(path).c_str(), nullptr) ? 0 : lastErrno();
}

std::string currentDirectory() {
    // Without a buffer the call gives the room needed including the closing null, and on success
    // the length without it: for "C:\a" first 5, then 4. A second result of 5 or more would mean
    // that the directory changed to a longer one in between, and the answer is then empty.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return std::string();
    std::vector<wchar_t> text(needed);
    const DWORD length = GetCurrentDirectoryW(needed, text.data());
    if (length == 0 || length >= needed) return std::string();
    return narrowText(std::wstring(text.data(), length));
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widePath(path).c_str(), wideText(mode).c_str());
}

std::FILE* openInputFile(const std::string& path, int* error) {
    std::FILE* stream = _wfopen(widePath(path).c_str(), L"rb");
    if (stream == nullptr) {
        *error = errno;
        return nullptr;
    }
    // A console, a printer port or a pipe is no disk file: it could give bytes without end.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        // The handle was only borrowed from the stream, so fclose closes stream, descriptor and
        // handle together.
        std::fclose(stream);
        *error = inputNotAFile;
        return nullptr;
    }
    *error = 0;
    return stream;
}

std::FILE* createNewFile(const std::string& path, int* error) {
    // CREATE_NEW makes the test for a taken name and the creation one step. While the file is
    // open, others may read it but not write or delete it.
    const HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = lastErrno();
        return nullptr;
    }
    // Ownership moves up with each step: CloseHandle is right until _open_osfhandle succeeds, then
    // _close takes the handle along with the descriptor, and after _fdopen the caller's fclose
    // closes all three.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        *error = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
        *error = EMFILE;
        return nullptr;
    }
    *error = 0;
    return stream;
}

int pathKind(const std::string& path, PathKind* kind) {
    // A junction has both the directory and the reparse bit set, so its kind is other.
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *kind = PathKind::missing;
        const int error = lastErrno();
        return error == ENOENT ? 0 : error;
    }
    // A reparse point (a link) is taken as itself, as lstat takes a symbolic link.
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    *kind = directory ? PathKind::directory : PathKind::other;
    return 0;
}

int removeFile(const std::string& path) {
    return DeleteFileW(widePath(path).c_str()) ? 0 : lastErrno();
}

int replaceFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED, a move of a file to another volume fails instead of turning
    // into a copy.
    return MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastErrno();
}
