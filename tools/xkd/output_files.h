#pragma once
// The rules every file the tool writes follows, whatever the subcommand:
// - a file is written whole beside its name and put there in one step (FileReplacement), so that
//   a failure, a full disk or a killed process leaves the earlier file as it was;
// - an output name is followed through its symbolic links (system/file_replacement.h): a file
//   there is replaced and the link stays, a device or a FIFO (/dev/null, a pipe) takes the
//   finished bytes, -y or not, since no stored file is lost, and any other kind (a directory, a
//   socket, a block device) is refused outright;
// - an existing file is replaced only when the user said so (-y, --overwrite), and an output
//   that is one of the command's own inputs (a document and every volume its load opens) is
//   refused outright, -y or not;
// - a finished file made elsewhere (a work folder) is moved into place the same way, copied to
//   a file beside its name first when the two are on different file systems.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "document/body_account.h"

// Adds -y/--overwrite to a subcommand.
void addOverwriteOption(CLI::App& command, bool& overwrite);

// Whether the tool may write `path`: 0, or, after an error shown for the subcommand, the exit
// status to end with (exitUsage for an output that is one of `inputs` or of a kind never written,
// exitFailed for an existing file without overwrite).
[[nodiscard]] int checkOutput(const std::string& path, bool overwrite,
                              const std::vector<std::string>& inputs);

// Whether `path` is a device or a FIFO, which takes the bytes of one file and has nothing beside
// it.
bool isStreamOutput(const std::string& path);

// The folder where the files that become `path` are made: beside the file the name leads to, or
// for a device or a FIFO a temporary folder of the system's (nothing is made beside a device).
std::string outputFolder(const std::string& path);

// The files a load of the document `document` (as the user wrote it) opened or tried to open, as
// `account` (its load's) tells them: the document, then each later volume in its folder. A volume
// the load found missing is there too, since the next load would read whatever takes its name.
std::vector<std::string> documentInputs(const std::string& document, const BodyAccount& account);

// Makes the folder an output goes to when it is missing, with `parents` the folders above it as
// well. 0, or after an error naming the folder and the cause, exitFailed; *made says whether this
// call made it.
[[nodiscard]] int makeOutputFolder(const std::string& folder, bool parents, bool* made = nullptr);

// Why no file for the output `path` can be made in `folder` (doing, in words, what failed there,
// for `error`): "cannot write PATH: the folder F does not exist", or "cannot DOING in F: REASON".
std::string folderFailure(const std::string& path, const std::string& folder, int error,
                          const std::string& doing);

// Prints the written output's path on standard output, as every command does, unless the output
// is standard output itself (a pipe given as /dev/stdout), where the path would follow the bytes.
void sayWritten(const std::string& path);

// Writes the file at `path` whole: `write` fills the stream and says whether it could. "" on
// success, else the reason in plain words.
[[nodiscard]] std::string writeWholeFile(const std::string& path, bool overwrite,
                                         const std::function<bool(std::FILE*)>& write);

// Moves the finished file `from` to `path` whole. "" on success, else the reason.
[[nodiscard]] std::string moveWholeFile(const std::string& from, const std::string& path,
                                        bool overwrite);

// The text of an errno value from the file seam, with "exists" worded for the tool's rule.
std::string reasonOf(int error);
