#pragma once
// Files that take the place of another only once they are whole. A FileReplacement is written in
// the directory of the file it is to replace, under no name that anyone looks for, and commit()
// flushes it to disk and puts it at the target's name in one step (a rename within the directory),
// so that at every moment the target is either the file it was or the new file complete. A file
// never committed is removed; on Linux it is made without any name at all (O_TMPFILE), so that
// even a process killed outright leaves nothing behind.
//
// A target is what its name comes to once every symbolic link on the way is followed
// (findOutputPlace): a link to a file has that file replaced and stays as it was, and a link that
// names nothing has the file made where it points. Only a regular file or a missing name is ever
// renamed over, also at the moment of the rename: a character device or a FIFO (/dev/null, a
// pipe) has the finished bytes written into it instead, from a file made in the system's
// temporary folder, so that nothing is ever made beside a device; any other kind of file is never
// written.
//
// Paths are the operating system's own (every '\' already turned into '/' on POSIX systems).
#include <cerrno>
#include <cstdio>
#include <string>

// What an output's name is, once every symbolic link on the way to it is followed.
enum class OutputKind {
    missing,  // nothing there: the file is made
    file,     // a regular file: replaced whole
    stream,   // a character device or a FIFO: the finished bytes are written into it
    other,    // a directory, a socket, a block device, ...: never written
};

struct OutputPlace {
    OutputKind kind = OutputKind::missing;
    // The name a rename puts the file at: where the links lead. A stream keeps the name it was
    // given, which the system follows when it is opened.
    std::string path;
    std::string what;  // for other, in words: "a directory", "a socket", ...
};

// Where the output named `name` goes. 0, or the errno value of a failure other than a missing
// name (ELOOP for links that never end, EACCES, ENOTDIR, ...).
[[nodiscard]] int findOutputPlace(const std::string& name, OutputPlace* place);

// The failure of a write whose target is, or has become, neither a regular file, a missing name
// nor a stream (EISDIR for a directory).
constexpr int errorNotAFile = ENOTSUP;

// The folder the new file for a target is made in: the target's own for a file or a missing
// name, and for a stream the system's temporary folder (TMPDIR on POSIX systems), or the current
// directory when there is none.
std::string replacementFolder(const OutputPlace& place);

// Whether the path names the file that is this process's standard output.
bool isStandardOutput(const std::string& path);

class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();  // discards a file that was not committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens the new file for `target` ("wb+"). 0, or the errno value of the failure (ENOENT for a
    // directory that does not exist, EISDIR when the target is a directory, errorNotAFile for
    // another kind that is never written, ...).
    [[nodiscard]] int open(const std::string& target);
    // The same, for a writer that opens the file by a name of its own (a library that takes a
    // path): the new file has a hidden name from the start, hiddenPath(), and the stream is there
    // only to hold it; the writer's bytes go through its own descriptor.
    [[nodiscard]] int openNamed(const std::string& target);
    // The new file's hidden name while it has one ("" for an unnamed file).
    const std::string& hiddenPath() const { return temporary; }
    // The new file while it is open; nullptr before open and after commit or discard.
    std::FILE* stream() const { return file; }
    // Writes out what the stream holds, syncs it to disk, closes it and gives it the target's
    // name: over an existing file when mayReplace, else EEXIST and the existing file kept; a
    // stream takes the bytes, mayReplace or not. A target that has become something other than
    // a regular file is not renamed over (errorNotAFile, EISDIR). On any failure the new file is
    // removed and the target stays as it was. 0 or an errno value.
    [[nodiscard]] int commit(bool mayReplace);
    // Closes and removes the new file; the target is untouched.
    void discard();

  private:
    [[nodiscard]] int openIn(const std::string& target, bool named);

    std::FILE* file = nullptr;
    std::string target;
    std::string temporary;    // the new file's own name, when it has one
    int listed = -1;          // where that name is listed for removeHiddenReplacements
    bool intoStream = false;  // the target is a stream, written into at commit
};

// A hidden file's life: its writer holds a lock on it for as long as the writer lives, and the name
// is listed (below) from the moment it is given until it is renamed or removed.
//
// Removes the hidden files that replacements of processes that died left in `directory`: only
// names of the replacements' own pattern, and only files whose lock nobody holds.
void removeStaleReplacements(const std::string& directory);

// Removes every hidden file that the replacements of this process have at this moment. It does
// only what a signal handler may do, so that a process interrupted or terminated removes them
// before it ends; a process killed outright leaves them to removeStaleReplacements.
void removeHiddenReplacements();

// Moves the finished file `from` to `to` so that `to` is at every moment the earlier file or the
// whole new one: a rename within one file system, and across file systems a copy into a
// FileReplacement beside `to`, committed, before `from` is removed. Without mayReplace an existing
// `to` is kept and the result is EEXIST. `to` is found as FileReplacement finds its target: a
// stream gets the bytes of `from` written into it. On failure `from` stays. 0 or an errno value.
[[nodiscard]] int moveFileWhole(const std::string& from, const std::string& to, bool mayReplace);

// The copy of the file at `from` into the replacement's stream; 0 or an errno value. Shared by the
// platforms' moveFileWhole.
[[nodiscard]] int copyInto(const std::string& from, FileReplacement& to);
