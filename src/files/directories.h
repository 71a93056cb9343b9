#pragma once
// The document and work directories. Paths inside the system are Windows paths with '\' as the
// separator, which on Windows is the operating system's own; on POSIX the file layer turns each
// '\' into '/' only at the call into the operating system (system/files.h: open, access, mkdir),
// and reads the current directory back in the '\' form, so every report and host variable shows
// the system's own form. Paths are held in std::string: they have no length limit of their own.
#include <cstddef>
#include <string>
#include <string_view>

// Access modes of the access test, in the values the system passes.
constexpr int accessExists = 0;
constexpr int accessRead = 4;

// Makes the process's current directory the document directory.
void resetDocumentDirectory();

// Copies source (nullptr reads as "") into destination with every '/' turned into '\'; returns
// the length of the copy.
std::size_t normalizeSeparators(const char* source, std::string& destination);

// Splits path at its last '\': the name becomes what follows it, the directory part is handed to
// setDocumentDirectory and its result returned (0 or 102). A path without '\' is passed whole as
// the directory and leaves the name empty; an absent or empty path gives 0 and changes nothing
// but the name, which is always emptied first.
[[nodiscard]] int splitDocumentPath(const char* path, std::string& name);

// Makes directory the document directory when it can be read: every trailing '\' is removed, the
// trimmed text is written back into directory, and the result is 0. Otherwise reports 102 with the
// directory as passed, returns 102 and keeps the previous document directory.
[[nodiscard]] int setDocumentDirectory(std::string& directory);

// The document directory joined with name by one '\', or name alone when there is no document
// directory.
std::string resolveDocumentPath(std::string_view name);

// Tests the resolved name in the given access mode, reporting nothing. An empty name names no
// document and fails.
[[nodiscard]] bool documentAccessible(const char* name, int mode);
// documentAccessible, and 0, or 103 reported with the resolved path.
[[nodiscard]] int checkDocumentAccess(const char* name, int mode);

// Makes path (kept exactly as passed) the work directory when it can be read, or else when it can
// be created (one level); 0. Otherwise reports 114 with the work directory, always shown; -1.
[[nodiscard]] int setWorkDirectory(const char* path);

// The work directory, one '\' and fileName, written into out.
void makeWorkPath(const char* fileName, std::string& out);

// A system path in the form the operating system takes: every '\' turned into '/'.
std::string systemPath(std::string_view path);

const std::string& documentDirectory();
const std::string& workDirectory();
