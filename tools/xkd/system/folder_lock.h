#pragma once
// Runs of the tool that put a set of files into one folder (the volumes of a document, the
// pictures of a sheet) do it one at a time: each holds the folder's lock while it puts its files
// in place, so that two sets put there at once never mix. A run that finds the lock held waits
// for it. The lock ends with the FolderLock, or with the process however it ends.
//
// POSIX: a lock (flock) on the folder itself, which leaves nothing behind; on a file system that
// refuses it the runs are not kept apart. Windows: a hidden file ".xkd-lock" in the folder, open
// unshared while it is held and deleted by the system as its last handle closes.
#include <functional>
#include <string>

class FolderLock {
  public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Holds the lock of `folder`; `waiting` is called once before a wait for another run that
    // holds it. 0, or an errno value (a folder that cannot be opened).
    [[nodiscard]] int hold(const std::string& folder, const std::function<void()>& waiting);

  private:
    long lock = -1;  // a descriptor or a handle
};
