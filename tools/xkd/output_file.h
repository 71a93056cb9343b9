#pragma once
// A file that appears under its final name only when it is complete, for a writer that opens the
// file by name (libavformat, libsndfile): it is written under a hidden name beside the final one
// (same folder, so the rename cannot cross file systems), then renamed. An output that is never
// committed leaves only what was there before. An existing file is replaced only when the user
// said so.
//
// The hidden file is a FileReplacement's (system/file_replacement.h), as every other output's:
// locked while its writer lives, taken away on a stop signal, and, left by a run killed outright,
// removed by the next write into that folder.
#include <string>

#include "system/file_replacement.h"

class PendingOutput {
  public:
    PendingOutput() = default;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Makes the temporary file for `path`; false with the reason in `failure` when path exists
    // and may not be replaced, or its folder takes no file.
    bool begin(const std::string& path, bool overwrite, std::string& failure);
    const std::string& temporaryPath() const { return file.hiddenPath(); }
    // Renames the temporary file to the final name.
    bool commit(std::string& failure);

  private:
    FileReplacement file;  // discarded, if never committed, when the PendingOutput ends
    std::string final;
    bool mayReplace = false;
};
