/*
 * Lists and removes folders with the Win32 search calls, and makes paths full without asking
 * whether they exist. eachEntry walks one folder and hands its entries to a callback:
 * listDirectory gathers names that way, and removeWideTree calls itself for what a folder holds.
 * The path is widened once at the top, and the recursion only appends names to it.
 */
#include "system/folders.h"

#include <windows.h>

#include <cerrno>
#include <vector>

#include "system/wide_paths.h"

namespace fs = std::filesystem;

namespace {

int lastErrno() {
    return errnoOfSystemError(GetLastError());
}

// The tests stop at the first mismatch, so nothing past the closing null is read; "..a" fails at
// its third character.
bool isDotName(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// FindFirstFileW over "FOLDER\*"; `take` sees each entry but "." and "..".
template <typename Take>
int eachEntry(const std::wstring& folder, Take take) {
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // An ordinary folder matches at least "." and "..". No match at all is what an empty drive
        // root gives, so it counts as a folder without entries.
        return code == ERROR_FILE_NOT_FOUND ? 0 : errnoOfSystemError(code);
    }
    int status = 0;
    do {
        if (!isDotName(found.cFileName)) take(found);
    } while (FindNextFileW(search, &found));
    // FindNextFileW returns false both at the end and on a failure; only the code tells them
    // apart, and it is read before FindClose can change it.
    if (GetLastError() != ERROR_NO_MORE_FILES) status = lastErrno();
    FindClose(search);
    return status;
}

int removeWideTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                   ? 0
                   : errnoOfSystemError(code);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return DeleteFileW(path.c_str()) ? 0 : lastErrno();
    }
    int status = 0;
    // A linked folder (a junction, a symbolic link) goes as itself; what it leads to stays.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        status = eachEntry(path, [&](const WIN32_FIND_DATAW& entry) {
            const int failed = removeWideTree(path + L'\\' + entry.cFileName);
            if (status == 0) status = failed;
        });
    }
    // RemoveDirectoryW takes only an empty folder, which is why the contents go first.
    if (!RemoveDirectoryW(path.c_str()) && status == 0) status = lastErrno();
    return status;
}

}  // namespace

fs::path fileSystemPath(const std::string& path) {
    return fs::path(widePath(path));
}

std::string absolutePath(const std::string& path) {
    const std::wstring wide = wideText(path);
    if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
        return path;
    }
    // GetFullPathNameW has no length limit of its own: it says how much room it needs.
    std::vector<wchar_t> full(wide.size() + MAX_PATH);
    for (;;) {
        const DWORD needed =
            GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
        // When the text fits, needed is its length without the closing null; when it does not, it
        // is the room required with it. A value below the buffer's size therefore means success.
        // The loop asks again after growing, as the current directory may have changed meanwhile.
        if (needed == 0) return path;
        if (needed < full.size()) return narrowText(std::wstring(full.data(), needed));
        full.resize(needed + 1);
    }
}

int listDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    const int status = eachEntry(widePath(path), [&](const WIN32_FIND_DATAW& entry) {
        names->push_back(narrowText(entry.cFileName));
    });
    if (status != 0) names->clear();
    return status;
}

int removeTree(const std::string& path) {
    return removeWideTree(widePath(path));
}
