#pragma once
// The rules every file the tool writes follows, whatever the subcommand:
// - a file is written whole beside its name and put there in one step (FileReplacement), so that
//   a failure, a full disk or a killed process leaves the earlier file as it was;
// - an existing file is replaced only when the user said so (-y, --overwrite), and an output
//   that is one of the command's own inputs is refused outright, -y or not;
// - a finished file made elsewhere (a work folder) is moved into place the same way, copied to
//   a file beside its name first when the two are on different file systems.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Adds -y/--overwrite to a subcommand.
void addOverwriteOption(CLI::App& command, bool& overwrite);

// Whether the tool may write `path`: 0, or, after an error shown for the subcommand, the exit
// status to end with (exitUsage for an output that is one of `inputs`, exitFailed for an existing
// file without overwrite).
[[nodiscard]] int checkOutput(const std::string& path, bool overwrite,
                              const std::vector<std::string>& inputs);

// Writes the file at `path` whole: `write` fills the stream and says whether it could. "" on
// success, else the reason in plain words.
[[nodiscard]] std::string writeWholeFile(const std::string& path, bool overwrite,
                                         const std::function<bool(std::FILE*)>& write);

// Moves the finished file `from` to `path` whole. "" on success, else the reason.
[[nodiscard]] std::string moveWholeFile(const std::string& from, const std::string& path,
                                        bool overwrite);

// The text of an errno value from the file seam, with "exists" worded for the tool's rule.
std::string reasonOf(int error);
