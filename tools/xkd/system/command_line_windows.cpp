/*
 * Converts between the tool's UTF-8 and the two Windows encodings by way of wide characters.
 * Arguments are taken from the system's wide command line instead of argv; a path for the plug-in
 * is tried in the ANSI code page first and then as its short form, and a path from the plug-in
 * goes the opposite way.
 */
#include "system/command_line.h"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "system/wide_paths.h"

namespace {
std::string utf8Text(const wchar_t* text, int length) {
    if (length <= 0) return std::string();
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly the text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string made(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, made.data(), size, nullptr, nullptr);
    return made;
}

// The ANSI code page's text of a wide one; false when a character has no place in it.
bool ansiText(const std::wstring& wide, std::string& text) {
    text.clear();
    if (wide.empty()) return true;
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character could turn into a similar one without being
    // reported, and the path would name another file.
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                         int(wide.size()), nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return false;
    text.assign(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), text.data(),
                        size, nullptr, &lossy);
    return !lossy;
}
}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    useUtf8Texts();
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8Text(wide[i], int(wcslen(wide[i]))));
    LocalFree(wide);
    return arguments;
}

std::string pluginPath(const std::string& path) {
    const std::wstring wide = wideText(path);
    std::string text;
    if (ansiText(wide, text)) return text;
    // The short form's names are ASCII; a long path keeps its "\\?\" prefix, which the plug-in
    // passes on as it is.
    const std::wstring full = widePath(path);
    // This size counts the terminator, but the length returned by the second call does not. A
    // length of `needed` or more therefore means the path grew between the calls and the buffer
    // was not filled.
    const DWORD needed = GetShortPathNameW(full.c_str(), nullptr, 0);
    if (needed == 0) return std::string();
    std::wstring shortForm(needed, L'\0');
    const DWORD length = GetShortPathNameW(full.c_str(), shortForm.data(), needed);
    if (length == 0 || length >= needed) return std::string();
    shortForm.resize(length);
    // Drops the four-character prefix when at most 258 characters remain: 262 in all are
    // shortened, 263 are not. A text shorter than four wraps to a huge size and fails the test.
    // The UNC form is kept, since cutting it would leave "UNC\server\...", a relative path.
    if (shortForm.size() - 4 < MAX_PATH - 1 && shortForm.rfind(L"\\\\?\\", 0) == 0 &&
        shortForm.rfind(L"\\\\?\\UNC\\", 0) != 0) {
        shortForm.erase(0, 4);
    }
    return ansiText(shortForm, text) ? text : std::string();
}

std::string pathFromPlugin(const std::string& path) {
    if (path.empty()) return path;
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), wide.data(), length);
    return utf8Text(wide.data(), int(wide.size()));
}
