/*
 * Carries texts and paths over to the wide-character API and brings its error codes back as errno
 * values. Both text conversions read one module-wide code page that has no lock, so useUtf8Texts
 * belongs before the first conversion. widePath goes through wideText, so that choice decides
 * which file a path names.
 */
#include "system/wide_paths.h"

#include <windows.h>

#include <cerrno>
#include <vector>

namespace {
UINT textCodePage = CP_ACP;
}  // namespace

void useUtf8Texts() {
    textCodePage = CP_UTF8;
}

std::wstring wideText(const std::string& text) {
    if (text.empty()) return std::wstring();
    // This call only measures. The explicit size keeps a terminator out of the count, and 0, the
    // sign of failure, yields an empty string.
    const int length =
        MultiByteToWideChar(textCodePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(textCodePage, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string narrowText(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int length = WideCharToMultiByte(textCodePage, 0, text.data(), int(text.size()), nullptr,
                                           0, nullptr, nullptr);
    std::string narrow(std::size_t(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(textCodePage, 0, text.data(), int(text.size()), narrow.data(), length,
                            nullptr, nullptr);
    }
    return narrow;
}

std::wstring widePath(const std::string& path) {
    const std::wstring wide = wideText(path);
    if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
        return wide;
    }
    // GetFullPathNameW has no length limit of its own: it says how much room it needs.
    std::vector<wchar_t> full(wide.size() + MAX_PATH);
    for (;;) {
        const DWORD needed =
            GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (needed == 0) return wide;
        // On success the count leaves out the terminator and so is below the buffer's size;
        // otherwise it is the room required, and the loop asks again.
        if (needed < full.size()) {
            full.resize(needed);
            break;
        }
        full.resize(needed + 1);
    }
    std::wstring made(full.begin(), full.end());
    // A device name such as NUL comes back as "\\.\NUL" and must not gain a second prefix.
    if (made.rfind(L"\\\\.\\", 0) == 0 || made.rfind(L"\\\\?\\", 0) == 0) return made;
    // "\\server\share" becomes "\\?\UNC\server\share": substr(2) drops the two leading
    // backslashes.
    if (made.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + made.substr(2);
    return L"\\\\?\\" + made;
}

int errnoOfSystemError(uint32_t code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        // Zero and every unlisted code end up here.
        default:
            return EIO;
    }
}

void appendQuotedArgument(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last escaping the quote: one becomes
        // three. Before other characters they stay as they are.
        line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    // Without the doubling, the last backslash of "C:\dir\" would escape the closing quote and the
    // argument would run on.
    line.append(2 * slashes, L'\\');
    line += L'"';
}
