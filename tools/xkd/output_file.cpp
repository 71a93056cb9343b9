/*
 * Writes output through a temporary file: begin creates it, the caller fills it at temporaryPath,
 * and commit moves it to the final name. A non-empty temporary means there is still a file for the
 * destructor to remove.
 */
#include "output_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output_files.h"
#include "system/file_replacement.h"
#include "system/files.h"

namespace fs = std::filesystem;

PendingOutput::~PendingOutput() {
    if (!temporary.empty()) (void)std::remove(temporary.c_str());
}

bool PendingOutput::begin(const std::string& path, bool overwrite, std::string& failure) {
    std::error_code error;
    // An early check, before any work is spent on the output; commit applies the same rule again
    // through mayReplace.
    if (!overwrite && fs::exists(path, error)) {
        failure = path + " exists already (-y or --overwrite replaces it)";
        return false;
    }
    const fs::path target(path);
    // A bare name such as "walk.avi" has no parent path, so the current folder is used.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    int failed = 0;
    const std::string name =
        createUniqueFile(folder.string(), "." + target.filename().string() + ".", &failed);
    if (name.empty()) {
        failure = "cannot write in " + folder.string() + ": " + std::strerror(failed);
        return false;
    }
    // Set only once the file exists, so a failed begin leaves nothing new to remove.
    temporary = name;
    final = path;
    mayReplace = overwrite;
    return true;
}

// The move of the tool's other outputs: without overwrite, a file that took the name since begin
// is kept (the rename refuses to replace it).
bool PendingOutput::commit(std::string& failure) {
    // On failure temporary stays set, and the destructor still removes the file.
    if (const int failed = moveFileWhole(temporary, final, mayReplace)) {
        failure = "cannot put the file at " + final + ": " + reasonOf(failed);
        return false;
    }
    temporary.clear();
    return true;
}
