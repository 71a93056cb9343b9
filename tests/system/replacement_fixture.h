#pragma once
// What the tests of file replacement share: a file's content, a folder's entries, and a whole
// replacement written in one call.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system/file_replacement.h"

inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline int replaceWith(const std::string& target, const std::string& text, bool mayReplace) {
    FileReplacement file;
    if (const int error = file.open(target)) return error;
    std::fwrite(text.data(), 1, text.size(), file.stream());
    return file.commit(mayReplace);
}
