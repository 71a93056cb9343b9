#include "output_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "system/files.h"

namespace fs = std::filesystem;

PendingOutput::~PendingOutput() {
    if (!temporary.empty()) (void)std::remove(temporary.c_str());
}

bool PendingOutput::begin(const std::string& path, bool overwrite, std::string& failure) {
    std::error_code error;
    if (!overwrite && fs::exists(path, error)) {
        failure = path + " exists already (-y or --overwrite replaces it)";
        return false;
    }
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    int failed = 0;
    const std::string name =
        createUniqueFile(folder.string(), "." + target.filename().string() + ".", &failed);
    if (name.empty()) {
        failure = "cannot write in " + folder.string() + ": " + std::strerror(failed);
        return false;
    }
    temporary = name;
    final = path;
    return true;
}

bool PendingOutput::commit(std::string& failure) {
    if (const int failed = replaceFile(temporary, final)) {
        failure = "cannot rename " + temporary + " to " + final + ": " + std::strerror(failed);
        return false;
    }
    temporary.clear();
    return true;
}
