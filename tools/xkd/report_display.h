#pragma once
// Everything the tool says on standard error goes through here, so that every line starts with
// "xkd SUB: " and the plug-in's reports read as a person reads the dialog a host shows for them,
// not as the script command that shows it.
#include <string>
#include <vector>

// The subcommand the messages speak for ("export"); before one is chosen, "xkd: ".
void setMessageCommand(const std::string& name);
// "xkd SUB: ", which every line on standard error starts with.
const std::string& messagePrefix();
// -q: no warnings and no progress.
void setQuiet(bool quiet);
bool quietOutput();

void showError(const std::string& text);    // "xkd SUB: text"
void showWarning(const std::string& text);  // "xkd SUB: warning: text", unless quiet

// A path as every message and listing of the tool shows it: in the system's form, with '\'
// separators on Windows; as it is on POSIX (where '\' is a character of a name).
std::string shownPath(const std::string& path);

// A path as the tool handed it to the plug-in (full, '/' separators) and as the user wrote it.
struct PathSpelling {
    std::string full;
    std::string written;
};

// The spellings of a document named `written` on the command line: the document itself and its
// folder, which the plug-in reports when the folder is missing.
std::vector<PathSpelling> documentSpellings(const std::string& written);

// A report of the plug-in, `answer error TEXT titled "Error 103"`, as a host shows it:
// `error 103: TEXT`, each path of `paths` in the user's spelling and every path in the system's
// form (every '\' of the plug-in's a '/' on POSIX).
// A text that is no such command is kept as it is.
std::string hostReport(const std::string& report, const std::vector<PathSpelling>& paths = {});
