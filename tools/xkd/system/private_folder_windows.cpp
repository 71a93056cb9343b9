#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "path_text.h"
#include "system/private_folder.h"

// A folder in use is held open without delete sharing, so removing it fails while its run lives.
namespace fs = std::filesystem;

namespace {
constexpr const wchar_t* folderPrefix = L".xkd-export-";

HANDLE holdOpen(const fs::path& folder) {
    return CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

PrivateFolder::~PrivateFolder() {
    if (folder.empty()) return;
    if (lock != -1) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock)));
    std::error_code ignored;
    fs::remove_all(pathOfText(folder), ignored);
}

int PrivateFolder::create(const std::string& parent) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            pathOfText(parent) /
            (std::wstring(folderPrefix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount() + attempt));
        if (!CreateDirectoryW(candidate.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return EACCES;
        }
        const std::u8string text = candidate.u8string();
        folder.assign(text.begin(), text.end());
        HANDLE handle = holdOpen(candidate);
        if (handle == INVALID_HANDLE_VALUE) return EACCES;
        lock = static_cast<long>(reinterpret_cast<intptr_t>(handle));
        return 0;
    }
    return EEXIST;
}

void removeStaleFolders(const std::string& parent) {
    std::error_code failed;
    for (fs::directory_iterator it(pathOfText(parent), failed), end; !failed && it != end;
         it.increment(failed)) {
        if (it->path().filename().wstring().rfind(folderPrefix, 0) != 0) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);  // fails for a folder that a live run holds
    }
}
