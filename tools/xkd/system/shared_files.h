#pragma once
// The files that the tasks of a collection share in its output folder, which tasks on one host,
// or on the nodes of a cluster, make, read, append to and remove at once (collection/claims.h,
// collection/ledger.h).
//
// POSIX: open with O_EXCL (which holds on local file systems and on NFS from version 3), flock,
// O_APPEND and fsync. Windows: CreateFileW with CREATE_NEW, LockFileEx, FILE_APPEND_DATA and
// FlushFileBuffers. There a file that another process has open cannot lose its name, so every
// reader here shares the file's deletion, and a file removed first takes a hidden name of its
// own: its name is free at once, as a POSIX unlink leaves it.
#include <cstdint>
#include <string>

// Makes the file `path` holding `text`, only when no file has that name: 0, EEXIST when one has,
// or another errno value (and no file is left).
[[nodiscard]] int createNewFile(const std::string& path, const std::string& text);
// The whole content of the file, "" when it cannot be read.
std::string readSharedFile(const std::string& path);
// Removes the file. 0, or an errno value (ENOENT when there is none).
int removeSharedFile(const std::string& path);

// An exclusive lock on a file that stays (made when missing), held from hold() until the
// FileLockHold ends, or its process does.
class FileLockHold {
  public:
    FileLockHold() = default;
    ~FileLockHold();
    FileLockHold(const FileLockHold&) = delete;
    FileLockHold& operator=(const FileLockHold&) = delete;

    // Waits until the lock is this process's. 0, or an errno value.
    [[nodiscard]] int hold(const std::string& path);

  private:
    intptr_t lock = -1;  // a descriptor or a handle
};

// A file that one process alone appends to (made when missing); what it appended is on disk once
// sync() returns.
class AppendedFile {
  public:
    AppendedFile() = default;
    ~AppendedFile();
    AppendedFile(const AppendedFile&) = delete;
    AppendedFile& operator=(const AppendedFile&) = delete;

    // 0, or an errno value.
    [[nodiscard]] int open(const std::string& path);
    [[nodiscard]] int append(const std::string& bytes);
    [[nodiscard]] int sync();
    bool isOpen() const { return file != -1; }

  private:
    intptr_t file = -1;  // a descriptor or a handle
};
