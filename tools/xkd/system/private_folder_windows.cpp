#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "path_text.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/private_folder.h"
#include "system/wide_paths.h"

// A folder in use is held open without delete sharing, so removing it fails while its run lives.
// Every call goes through the wide seams (system/folders.h), which take paths of any length.
namespace {
constexpr const char* folderPrefix = ".xkd-export-";

// Whether a run holds the folder: its hold shares no deletion, so an open for deletion fails.
bool isHeld(const std::string& folder) {
    const HANDLE handle = CreateFileW(widePath(folder).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

HANDLE holdOpen(const std::string& folder) {
    return CreateFileW(widePath(folder).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

PrivateFolder::~PrivateFolder() {
    if (folder.empty()) return;
    if (lock != -1) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock)));
    (void)removeTree(folder);
}

int PrivateFolder::create(const std::string& parent) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            textOfPath(pathOfText(parent) / (folderPrefix + std::to_string(GetCurrentProcessId()) +
                                             "-" + std::to_string(GetTickCount() + attempt)));
        const int error = makeDirectory(candidate);
        if (error == EEXIST) continue;
        if (error != 0) return error;
        folder = candidate;
        HANDLE handle = holdOpen(candidate);
        if (handle == INVALID_HANDLE_VALUE) return errnoOfSystemError(GetLastError());
        lock = static_cast<long>(reinterpret_cast<intptr_t>(handle));
        return 0;
    }
    return EEXIST;
}

void removeStaleFolders(const std::string& parent) {
    std::vector<std::string> names;
    if (listDirectory(parent, &names) != 0) return;
    for (const std::string& name : names) {
        if (name.rfind(folderPrefix, 0) != 0) continue;
        // A live run's folder is left whole, the files it has finished included.
        const std::string stale = textOfPath(pathOfText(parent) / pathOfText(name));
        if (!isHeld(stale)) (void)removeTree(stale);
    }
}
