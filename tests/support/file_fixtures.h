#pragma once
// Helpers for tests of file access and document reading: a temporary directory, files written
// from bytes, and a catalogue whose error reports show their code and text in a form a test can
// take apart.
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/bytes.h"

// A fresh directory under the system's temporary directory, removed with all it holds.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The directory and its entries in the host's '/' form.
    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + "/" + name; }
    // The same in the system's '\' form, as the file layer holds them.
    std::string systemForm() const;
    std::string systemForm(const std::string& name) const;

  private:
    std::string root;
};

// A path as the tool prints it: in the system's own form, with '\\' separators on Windows and as
// it is on POSIX systems.
inline std::string shownPath(std::filesystem::path path) {
    return path.make_preferred().string();
}

// Writes bytes as the whole content of the file at path ('/' form).
void writeBytes(const std::string& path, const Bytes& bytes);

// Loads a catalogue in which every error report reads "[TEXT] titled \"P CODE\"".
void loadCodeCatalogue();

struct Report {
    int code = 0;  // 0: messageBuffer is empty
    std::string text;
    bool operator==(const Report&) const = default;
};
// messageBuffer taken apart; a text that is not such a report gives code -1 and the whole text.
Report lastReport();

// What a run of a program gave: its exit status (-1 when it did not exit normally) and its two
// output streams.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    // The program's peak resident memory, -1 where the system does not say. Linux starts a
    // spawned program's count at the peak of the process that spawned it: a test that measures
    // keeps its own process small.
    long peakBytes = -1;
};
// Runs program with args, standard input from stdinPath ("" for /dev/null), in directory cwd
// ("" for the current one).
ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& stdinPath = "", const std::string& cwd = "");
