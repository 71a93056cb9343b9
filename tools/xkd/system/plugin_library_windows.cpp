/*
 * Does with the Windows loader what dlopen does on POSIX, turning UTF-16 paths and messages into
 * the narrow strings callers use and numeric failures into readable text.
 */
#include "system/plugin_library.h"

#include <windows.h>

#include "system/wide_paths.h"

const char pluginFileName[] = "xkd.dll";
const char pluginPlaces[] = "xkd.dll beside xkd.exe";

void* openPluginLibrary(const std::string& path, std::string& error) {
    // The library's own folder is searched for what it needs, not the tool's current one.
    const HMODULE module =
        LoadLibraryExW(widePath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        // Read at once, since later system calls may overwrite it.
        const DWORD code = GetLastError();
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string why = text != nullptr ? narrowText(text) : std::string();
        if (text != nullptr) LocalFree(text);
        // System messages usually end in "\r\n", which would break the caller's error line.
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
            why.pop_back();
        error = path + ": " + (why.empty() ? "system error " + std::to_string(code) : why);
    }
    return module;
}

void* pluginSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closePluginLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A buffer that is too small is filled and its whole size returned, so a length equal to
        // the size means a cut path. The buffer then doubles, 260 to 520 to 1040, until the path
        // fits.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) {
            path.resize(length);
            return narrowText(path);
        }
        path.resize(path.size() * 2);
    }
}
