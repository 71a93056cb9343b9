#include "output_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output_files.h"
#include "system/private_folder.h"

namespace fs = std::filesystem;

bool PendingOutput::begin(const std::string& path, bool overwrite, std::string& failure) {
    std::error_code error;
    if (!overwrite && fs::exists(path, error)) {
        failure = path + " exists already (-y or --overwrite replaces it)";
        return false;
    }
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // What runs killed outright left in the folder goes first (the hidden files of replacements
    // go as the new one is opened).
    removeStaleFolders(folder.string());
    if (const int failed = file.openNamed(path)) {
        failure = "cannot write in " + folder.string() + ": " + std::strerror(failed);
        return false;
    }
    final = path;
    mayReplace = overwrite;
    return true;
}

// Without overwrite, a file that took the name since begin is kept (the link refuses to replace
// it).
bool PendingOutput::commit(std::string& failure) {
    if (const int failed = file.commit(mayReplace)) {
        failure = "cannot put the file at " + final + ": " + reasonOf(failed);
        return false;
    }
    return true;
}
