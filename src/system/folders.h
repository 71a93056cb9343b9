#pragma once
// Folders and paths as the tool's calls on the file system take them, where std::filesystem
// alone falls short on Windows: the C runtime it lists folders with has the 260-character limit
// (beyond it, a listing of a "\\?\" path lists the current folder instead), and its paths
// beyond that limit work only in the "\\?\" form, which its lexical functions do not keep
// ("\\?\C:\a" comes back from lexically_normal as "\?\C:\a"). Texts are as in files.h.
#include <filesystem>
#include <string>
#include <vector>

// The path for std::filesystem's calls on the file system (status, create_directory, rename,
// equivalent, ...): on POSIX the same path; on Windows its full "\\?\" form (widePath), so that
// no length limit applies. A result of such a call is no text to show.
std::filesystem::path fileSystemPath(const std::string& path);

// The path made full: relative to the current directory, "." and ".." resolved; on Windows with
// '\' separators, and a "\\?\" path kept as it is. The path itself when it cannot be made full.
std::string absolutePath(const std::string& path);

// The names in a folder, "." and ".." left out, in no set order. 0, or the errno value of the
// failure (names then empty).
[[nodiscard]] int listDirectory(const std::string& path, std::vector<std::string>* names);

// Removes a file, or a folder and everything in it; a link is removed, not followed. 0 (also
// when nothing has the name), or the errno value of the first failure; what can be removed is.
int removeTree(const std::string& path);
