#pragma once
// The Windows sides' common ground: texts of the process's code page to and from the wide
// characters of the system's API, paths in their full "\\?\" form, the system's error codes as
// errno values, and arguments quoted for a command line. Included only by the *_windows.cpp files.
#include <cstdint>
#include <string>

// Code-page text to wide characters, and back. The code page is the process's (CP_ACP), as a host
// passes its texts, unless the module's program chose UTF-8 (useUtf8Texts). Each module (the
// plug-in's DLL, the tool) has its own choice.
void useUtf8Texts();
std::wstring wideText(const std::string& text);
std::string narrowText(const std::wstring& text);

// The path made full (relative to the current directory; "." and ".." resolved, '/' read as
// '\') and given the "\\?\" prefix ("\\?\UNC\" for a share), so that no length limit applies.
// A path already in that form, or a device path ("\\.\"), is kept; "" stays "".
std::wstring widePath(const std::string& path);

// One argument appended to a command line as the C runtime's parser reads it back: in quotes,
// with every run of backslashes before a quote (or before the closing quote) doubled.
void appendQuotedArgument(std::wstring& line, const std::wstring& arg);

// The errno value nearest to a system error code (GetLastError).
int errnoOfSystemError(uint32_t code);
