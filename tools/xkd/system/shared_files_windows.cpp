/*
 * Shares files between processes through Win32 calls, with system errors turned into errno values
 * so that callers see the same results as on POSIX. Each file is opened with full sharing, which
 * lets one process rename or delete a file that another still reads. The lock and append objects
 * keep their handle as an integer, -1 meaning none, and close it when destroyed.
 */
#include <windows.h>

#include <atomic>
#include <cerrno>

#include "system/shared_files.h"
#include "system/wide_paths.h"

namespace {

// Without FILE_SHARE_DELETE here, an open reader would make the rename and the deletion in
// removeSharedFile() fail.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

int createNewFile(const std::string& path, const std::string& text) {
    const std::wstring name = widePath(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, shareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A taken name has to come out as EEXIST, since callers tell it apart from real failures.
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                   ? EEXIST
                   : errnoOfSystemError(error);
    }
    DWORD wrote = 0;
    int error = 0;
    if (!WriteFile(file, text.data(), DWORD(text.size()), &wrote, nullptr))
        error = errnoOfSystemError(GetLastError());
    else if (wrote != text.size())
        error = EIO;
    if (!CloseHandle(file) && error == 0) error = errnoOfSystemError(GetLastError());
    // The handle is closed first, so that the deletion takes effect and the name is free for
    // another try.
    if (error != 0) DeleteFileW(name.c_str());
    return error;
}

std::string readSharedFile(const std::string& path) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, shareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char piece[4096];
    // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop.
    for (DWORD got = 0; ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0;)
        text.append(piece, got);
    CloseHandle(file);
    return text;
}

int removeSharedFile(const std::string& path) {
    // The hidden name is this process's and counted, so no two removals share one.
    static std::atomic<unsigned> removals{0};
    const std::wstring name = widePath(path);
    const std::size_t slash = name.find_last_of(L'\\');
    // The hidden name stays in the same folder, so the move is a plain rename: C:\out\a removed
    // first by process 42 becomes C:\out\.removed-42-0. With no backslash, find_last_of gives
    // npos, npos + 1 wraps to 0 and the folder part is empty.
    const std::wstring hidden = name.substr(0, slash + 1) + L".removed-" +
                                std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(removals++);
    const bool renamed = MoveFileExW(name.c_str(), hidden.c_str(), 0) != 0;
    if (!renamed && GetLastError() == ERROR_FILE_NOT_FOUND) return ENOENT;
    // When the rename failed for another reason than a missing file, deletion is still tried under
    // the file's own name.
    if (DeleteFileW(renamed ? hidden.c_str() : name.c_str())) return 0;
    // Renamed, its name is free already: the hidden file goes once its last reader closes it.
    return renamed ? 0 : errnoOfSystemError(GetLastError());
}

FileLockHold::~FileLockHold() {
    if (lock != -1) CloseHandle(handleOf(lock));  // which releases the lock
}

int FileLockHold::hold(const std::string& path) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareAll,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return errnoOfSystemError(GetLastError());
    OVERLAPPED at{};
    // Locks the one byte at offset 0, which works on an empty file too, as a locked range may lie
    // past the end. Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the holder.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        const int error = errnoOfSystemError(GetLastError());
        CloseHandle(file);
        return error;
    }
    lock = reinterpret_cast<intptr_t>(file);
    return 0;
}

AppendedFile::~AppendedFile() {
    if (file != -1) CloseHandle(handleOf(file));
}

int AppendedFile::open(const std::string& path) {
    // GENERIC_WRITE, which FlushFileBuffers needs; each write goes to the end of the file by its
    // offset (append()).
    HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, shareAll, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return errnoOfSystemError(GetLastError());
    file = reinterpret_cast<intptr_t>(handle);
    return 0;
}

int AppendedFile::append(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD wrote = 0;
        OVERLAPPED atTheEnd{};  // both halves of the offset all ones: the file's end
        atTheEnd.Offset = atTheEnd.OffsetHigh = 0xFFFFFFFFu;
        if (!WriteFile(handleOf(file), bytes.data() + done, DWORD(bytes.size() - done), &wrote,
                       &atTheEnd))
            return errnoOfSystemError(GetLastError());
        // A write that succeeds but takes nothing would otherwise repeat this loop forever.
        if (wrote == 0) return EIO;
        done += wrote;
    }
    return 0;
}

int AppendedFile::sync() {
    return FlushFileBuffers(handleOf(file)) ? 0 : errnoOfSystemError(GetLastError());
}
