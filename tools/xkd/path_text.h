#pragma once
// The tool keeps every path as UTF-8 text, on every system. std::filesystem reads a char text in
// the narrow code page on Windows (which cannot hold every name), so paths cross into it and back
// as char8_t text: the same bytes on POSIX, the whole of Unicode through the wide API on Windows.
#include <filesystem>
#include <string>

inline std::filesystem::path pathOfText(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string textOfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// FOLDER/NAME, with the system's separator (NAME whole when it is full itself).
inline std::string pathInFolder(const std::string& folder, const std::string& name) {
    return textOfPath(pathOfText(folder) / pathOfText(name));
}
