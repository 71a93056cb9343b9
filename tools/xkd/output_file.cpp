#include "output_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output_files.h"
#include "report_display.h"
#include "system/files.h"
#include "system/private_folder.h"

namespace fs = std::filesystem;

bool PendingOutput::begin(const std::string& path, bool overwrite, std::string& failure) {
    OutputPlace place;
    if (const int error = findOutputPlace(path, &place)) {
        failure = "cannot write " + shownPath(path) + ": " + errorText(error);
        return false;
    }
    if (place.kind == OutputKind::other) {
        failure = "cannot write " + shownPath(path) + ": it is " + place.what;
        return false;
    }
    if (!overwrite && place.kind == OutputKind::file) {
        failure = shownPath(path) + " exists already (-y or --overwrite replaces it)";
        return false;
    }
    // Beside the file the name leads to, so that the rename stays in its file system; for a
    // device or a FIFO in the system's temporary folder. What runs killed outright left in the
    // output's folder goes first (the hidden files of replacements go as the new one is opened).
    std::string folder = replacementFolder(place);
    if (folder.empty()) folder = ".";
    if (place.kind != OutputKind::stream) removeStaleFolders(folder);
    if (const int failed = file.openNamed(path)) {
        failure = folderFailure(path, folder, failed, "write");
        return false;
    }
    final = place.path;
    mayReplace = overwrite;
    return true;
}

// Without overwrite, a file that took the name since begin is kept (the link refuses to replace
// it).
bool PendingOutput::commit(std::string& failure) {
    if (const int failed = file.commit(mayReplace)) {
        failure = "cannot put the file at " + shownPath(final) + ": " + reasonOf(failed);
        return false;
    }
    return true;
}
