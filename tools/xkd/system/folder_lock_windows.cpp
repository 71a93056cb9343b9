#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "system/folder_lock.h"
#include "system/wide_paths.h"

FolderLock::~FolderLock() {
    if (lock != -1) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock)));
}

// A lock file whose deletion is pending refuses opens for a moment (access denied) before it is
// gone; a folder that refuses them for longer is one the run cannot write in.
int FolderLock::hold(const std::string& folder, const std::function<void()>& waiting) {
    std::wstring name = widePath(folder);
    if (!name.empty() && name.back() != L'\\') name += L'\\';
    name += L".xkd-lock";
    bool told = false;
    for (int refused = 0; refused < 100;) {
        HANDLE handle =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            lock = static_cast<long>(reinterpret_cast<intptr_t>(handle));
            return 0;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            ++refused;
        } else if (error != ERROR_SHARING_VIOLATION) {
            return errnoOfSystemError(error);
        } else if (!told) {
            waiting();
            told = true;
        }
        Sleep(50);
    }
    return EACCES;
}
