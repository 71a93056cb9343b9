#pragma once
// A file that appears under its final name only when it is complete: it is written as a
// temporary file beside the final one (same folder, so the rename cannot cross file systems),
// then renamed. An output that is never committed leaves only what was there before. An existing
// file is replaced only when the user said so.
#include <string>

class PendingOutput {
  public:
    PendingOutput() = default;
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Makes the temporary file for `path`; false with the reason in `failure` when path exists
    // and may not be replaced, or its folder takes no file.
    bool begin(const std::string& path, bool overwrite, std::string& failure);
    const std::string& temporaryPath() const { return temporary; }
    // Renames the temporary file to the final name.
    bool commit(std::string& failure);

  private:
    std::string temporary;
    std::string final;
    bool mayReplace = false;
};
