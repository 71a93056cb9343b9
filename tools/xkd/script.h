#pragma once
// The script language of `xkd run`: one call per line, an entry name and its arguments separated
// by spaces or tabs. Blank lines and lines whose first non-blank character is '#' are skipped.
// An argument is a bare word (no blanks, no quotes), a double-quoted string with the escapes
// \\ \" \n \r \t \xHH, or @PATH, which stands for the whole content of the file at PATH.
#include <string>
#include <vector>

struct ScriptWord {
    enum class Kind { bare, quoted, file };
    Kind kind;
    std::string text;  // for Kind::file, the path
};

struct ScriptLine {
    int number;  // from 1
    std::string entry;
    std::vector<ScriptWord> args;
};

// Splits one line into words. Returns false with a message in `error` for bad quoting; `words`
// is empty for a line that is skipped.
[[nodiscard]] bool splitScriptLine(const std::string& line, std::vector<ScriptWord>& words,
                                   std::string& error);

// Splits a whole script into its calls; false with "line N: ..." in `error` at the first line
// that cannot be read.
[[nodiscard]] bool parseScript(const std::string& script, std::vector<ScriptLine>& lines,
                               std::string& error);

// A text written back in the script's own quoting: \\ \" \n \r \t, \xHH for the other bytes
// below 0x20 and for 0x7F; bytes from 0x80 up stay as they are.
std::string quoteScriptText(const std::string& text);
