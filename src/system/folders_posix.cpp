/*
 * Does the folder work through std::filesystem, with error codes in place of exceptions.
 */
#include "system/folders.h"

#include <cerrno>

namespace fs = std::filesystem;

fs::path fileSystemPath(const std::string& path) {
    return fs::path(path);
}

std::string absolutePath(const std::string& path) {
    std::error_code failed;
    const fs::path full = fs::absolute(path, failed);
    return failed ? path : full.lexically_normal().string();
}

int listDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    std::error_code failed;
    // A failed increment ends the loop too, and the names read so far are dropped below, so a
    // caller cannot take part of a listing for the whole.
    for (fs::directory_iterator it(path, failed), end; !failed && it != end; it.increment(failed)) {
        names->push_back(it->path().filename().string());
    }
    if (failed) names->clear();
    return failed ? (failed.value() != 0 ? failed.value() : EIO) : 0;
}

int removeTree(const std::string& path) {
    std::error_code failed;
    fs::remove_all(path, failed);
    return failed && failed != std::errc::no_such_file_or_directory ? failed.value() : 0;
}
