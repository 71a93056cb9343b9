#pragma once
// What a load left out of a document, said to the user. A document whose next volume is missing,
// whose file is cut short, whose pictures overflow the picture store or whose sound cannot be
// held in memory loads with what it has, and a
// movie or pictures made from it lack the rest; the plug-in's entries say nothing of it (a host
// gets the results it expects). The tool reads the reader's account of a load of the document
// (document/body_account.h): its own load with the same library code, or in an export the
// plug-in's own, which the plug-in hands to the tool. It says each missing part once: as a
// warning, or with --strict as an error that fails the command before it writes anything.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "document/load_account_record.h"

// Adds --strict to a subcommand that makes output from a document.
void addStrictOption(CLI::App& command, bool& strict);

// What the last document load of this process left out of the document `written` (as the user
// wrote it), one phrase each, worded as document/load_account_text.h words them; none for a whole
// document.
std::vector<std::string> missingParts(const std::string& written);

// The same of the load the account tells of (document/load_account_record.h): the plug-in's own,
// whose memory budget the account carries.
std::vector<std::string> missingParts(const std::string& written, const DocumentLoadAccount& load);

// Says each part: as a warning (which -q hides), or with `strict` as an error followed by
// `nothingWritten` ("no movie was written"). The exit status to go on with: exitSuccess, or
// exitFailed when strict and a part is missing.
[[nodiscard]] int sayMissingParts(const std::vector<std::string>& parts, bool strict,
                                  const std::string& nothingWritten);
