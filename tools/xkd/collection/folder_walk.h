#pragma once
// A walk over everything under a folder, through the folder listing of src/system/folders.h:
// on Windows it takes any name and any length, where std::filesystem's directory iterators list
// folders through the C runtime (the code page's names, 260 characters at most). Paths are
// UTF-8 texts, as the tool keeps them everywhere.
#include <functional>
#include <string>
#include <system_error>

namespace collection {

enum class EntryKind {
    file,          // a regular file, or a link to one
    folder,        // a folder, entered when the visitor asks
    linkedFolder,  // a link to a folder: never entered, so a loop of links cannot hold a walk
    other,         // a FIFO, a device, a socket, a link that leads nowhere
};

struct FolderEntry {
    std::string path;      // the root joined with `relative`, in the system's form
    std::string relative;  // relative to the root, '/' separated
    std::string name;      // the last part of the path
    int depth = 0;         // 0 for the root's own entries
    EntryKind kind = EntryKind::other;
};

// Calls `visit` for each entry under `root` (not the root itself), a folder before what it
// holds, in no set order. A folder is entered when `visit` returns true for it (its result does
// not matter for other kinds). 0, or the errno value of the first folder that could not be
// listed, with that folder's path in `failedFolder`; the walk stops there.
[[nodiscard]] int walkFolder(const std::string& root,
                             const std::function<bool(const FolderEntry&)>& visit,
                             std::string* failedFolder);

// The words for a failure std::filesystem reported: those of errorText for the system's causes,
// the library's own otherwise.
std::string causeText(const std::error_code& failed);

}  // namespace collection
