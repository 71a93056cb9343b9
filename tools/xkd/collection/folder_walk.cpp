/*
 * Walks a folder tree depth first by recursion. walkFolder starts walkInside at depth 0 with an
 * empty relative path; walkInside lists a folder, classifies an entry with kindOf, shows it to the
 * visitor and then descends if told to. The first error unwinds through all levels with the
 * failing folder's path already stored. causeText stands apart and puts filesystem errors into
 * words.
 */
#include "collection/folder_walk.h"

#include <filesystem>
#include <vector>

#include "path_text.h"
#include "system/files.h"
#include "system/folders.h"

namespace collection {

namespace fs = std::filesystem;

namespace {

EntryKind kindOf(const std::string& path) {
    std::error_code failed;
    // symlink_status looks at the link itself; status would follow it and make a linked folder
    // look like a real one, which walkInside would then enter.
    const fs::file_status own = fs::symlink_status(fileSystemPath(path), failed);
    if (failed) return EntryKind::other;
    if (fs::is_symlink(own)) {
        const fs::file_status target = fs::status(fileSystemPath(path), failed);
        if (failed) return EntryKind::other;
        return fs::is_directory(target)      ? EntryKind::linkedFolder
               : fs::is_regular_file(target) ? EntryKind::file
                                             : EntryKind::other;
    }
    return fs::is_directory(own)      ? EntryKind::folder
           : fs::is_regular_file(own) ? EntryKind::file
                                      : EntryKind::other;
}

int walkInside(const std::string& folder, const std::string& relative, int depth,
               const std::function<bool(const FolderEntry&)>& visit, std::string* failedFolder) {
    std::vector<std::string> names;
    if (const int error = listDirectory(folder, &names)) {
        *failedFolder = folder;
        return error;
    }
    // The whole list is read before the first visit, so a visitor that adds or removes entries
    // here does not disturb the loop; a name gone before its turn gets the kind `other`.
    for (const std::string& name : names) {
        FolderEntry entry;
        entry.path = pathInFolder(folder, name);
        entry.relative = relative.empty() ? name : relative + "/" + name;
        entry.name = name;
        entry.depth = depth;
        entry.kind = kindOf(entry.path);
        const bool enter = visit(entry);
        if (entry.kind == EntryKind::folder && enter) {
            if (const int error =
                    walkInside(entry.path, entry.relative, depth + 1, visit, failedFolder))
                return error;
        }
    }
    return 0;
}

}  // namespace

int walkFolder(const std::string& root, const std::function<bool(const FolderEntry&)>& visit,
               std::string* failedFolder) {
    return walkInside(root, "", 0, visit, failedFolder);
}

std::string causeText(const std::error_code& failed) {
    // Maps a system code, such as a Windows error number, to its errno equivalent where there is
    // one.
    const std::error_condition cause = failed.default_error_condition();
    return cause.category() == std::generic_category() ? errorText(cause.value())
                                                       : failed.message();
}

}  // namespace collection
