#pragma once
// The file system, for paths in the operating system's own form (systemPath in
// files/directories.h: '\' is the separator inside the system, and the POSIX side turns it into
// '/'). What the file layer and the movie files need of it, and no more: access tests, one level
// of directory creation, the current directory, opening, creating a new file, removal and
// replacement. Failures come back as the errno value of the nearest POSIX failure (ENOENT,
// EEXIST, EACCES, ENAMETOOLONG, EIO, ...), which each side maps its system's codes to.
//
// Paths have no length limit of their own. On Windows every path goes to the wide-character API
// in its full "\\?\" form, which lifts the 260-character limit; texts are in the process's
// code page, as a host passes them (the tool's own paths are UTF-8: useUtf8Texts in wide_paths.h).
#include <cstdio>
#include <functional>
#include <string>

// The separator of the operating system's paths: '/' on POSIX, '\' on Windows.
extern const char systemSeparator;

// The cause an errno value of this seam stands for, in plain words for a message: strerror's
// text on POSIX; on Windows the words a user of Windows knows the system's causes by ("no such
// file or folder"), where the C runtime's are POSIX's own, or wrong (its "Permission denied"
// for a missing drive).
std::string errorText(int error);

// Whether the path exists (readable false) or exists and can be read (readable true).
bool pathAccessible(const std::string& path, bool readable);

// Creates the directory (one level). 0, or the errno value of the failure.
int makeDirectory(const std::string& path);

// The process's current directory in the system's form; "" when it cannot be read.
std::string currentDirectory();

// std::fopen for a system path.
std::FILE* openFile(const std::string& path, const char* mode);

// The failure of openInputFile for a name that is no file of the file system.
constexpr int inputNotAFile = -1;
// std::fopen(path, "rb") for a file that is read as a whole (a document, a catalogue, a script):
// a file of the file system, or a folder, whose reads fail. A FIFO, a device or a socket could
// give bytes without end, or keep the open waiting for a writer; it is refused without waiting
// for either, with inputNotAFile in *error. nullptr and the errno value of any other failure.
std::FILE* openInputFile(const std::string& path, int* error);

// A new file opened for writing bytes ("wb"); fails with EEXIST when the name is taken. nullptr
// and the errno value of the failure in *error.
std::FILE* createNewFile(const std::string& path, int* error);

enum class PathKind { missing, directory, other };
// What the name is, without following a final symbolic link; 0, or the errno value of a failure
// other than a missing name.
int pathKind(const std::string& path, PathKind* kind);

// Removes a file (not a directory). 0, or the errno value of the failure.
int removeFile(const std::string& path);

// Renames from to to, replacing a file of that name in one step. 0, or the errno value.
int replaceFile(const std::string& from, const std::string& to);

// A new directory in folder (a system path; "" for the current directory) named prefix and six
// random letters or digits. Its path, or "" with the errno value of the failure in *error.
std::string makeUniqueDirectory(const std::string& folder, const std::string& prefix, int* error);
// The same for any kind of entry: `make` makes one at the path it is given, and its result (0, or
// an errno value; EEXIST has another name tried) is the outcome.
std::string makeUniqueEntry(const std::string& folder, const std::string& prefix, int* error,
                            const std::function<int(const std::string&)>& make);
