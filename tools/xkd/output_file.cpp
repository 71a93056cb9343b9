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
    OutputPlace place;
    if (const int error = findOutputPlace(path, &place)) {
        failure = "cannot write " + path + ": " + std::strerror(error);
        return false;
    }
    if (place.kind == OutputKind::other) {
        failure = "cannot write " + path + ": it is " + place.what;
        return false;
    }
    if (!overwrite && place.kind == OutputKind::file) {
        failure = path + " exists already (-y or --overwrite replaces it)";
        return false;
    }
    // Beside the file the name leads to, so that the rename stays in its file system; for a
    // device or a FIFO in the system's temporary folder.
    const fs::path target(place.path);
    std::string folder = replacementFolder(place);
    if (folder.empty()) folder = ".";
    int failed = 0;
    const std::string name =
        createUniqueFile(folder, "." + target.filename().string() + ".", &failed);
    if (name.empty()) {
        failure = folderFailure(path, folder, failed, "write");
        return false;
    }
    temporary = name;
    final = place.path;
    mayReplace = overwrite;
    return true;
}

// The move of the tool's other outputs: without overwrite, a file that took the name since begin
// is kept (the rename refuses to replace it).
bool PendingOutput::commit(std::string& failure) {
    if (const int failed = moveFileWhole(temporary, final, mayReplace)) {
        failure = "cannot put the file at " + final + ": " + reasonOf(failed);
        return false;
    }
    temporary.clear();
    return true;
}
