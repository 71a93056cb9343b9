/*
 * Turns script text into calls and writes text back in the same quoting. parseScript cuts the text
 * at newlines and hands each piece to splitScriptLine, which scans it with one index that
 * readQuoted moves on through quoted strings. A failure travels up as false with a message, and
 * parseScript, which alone counts lines, puts the number in front. Words written as @PATH are only
 * marked as files here; nothing in this code opens them.
 */
#include "script.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the quoted string that starts at line[i] == '"'; i ends past the closing quote.
bool readQuoted(const std::string& line, std::size_t& i, std::string& text, std::string& error) {
    // The first step skips the opening quote. Characters are appended to text without clearing it,
    // so the caller passes it in empty.
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        // A backslash as the last character has nothing to escape, so it ends up as an unclosed
        // string.
        if (++i == line.size()) break;
        switch (line[i]) {
            case '\\':
                text.push_back('\\');
                break;
            case '"':
                text.push_back('"');
                break;
            case 'n':
                text.push_back('\n');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case 't':
                text.push_back('\t');
                break;
            case 'x': {
                // Each digit's position is checked first, so a \x cut off by the end of the line
                // gives -1 like a wrong digit. For \x4A the byte is 4 * 16 + 10 = 74, and i then
                // rests on the last digit for the loop to step past.
                const int high = i + 1 < line.size() ? hexValue(line[i + 1]) : -1;
                const int low = i + 2 < line.size() ? hexValue(line[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    error = "\\x needs two hexadecimal digits";
                    return false;
                }
                text.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + line[i];
                return false;
        }
    }
    error = "a quoted string is not closed";
    return false;
}

}  // namespace

bool splitScriptLine(const std::string& line, std::vector<ScriptWord>& words, std::string& error) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    // Only a '#' that comes first starts a comment; in `play #1` it belongs to the argument.
    if (i == line.size() || line[i] == '#') return true;

    while (i < line.size()) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        ScriptWord word{ScriptWord::Kind::bare, ""};
        if (line[i] == '"') {
            word.kind = ScriptWord::Kind::quoted;
            if (!readQuoted(line, i, word.text, error)) return false;
            // Without this check `"a"b` would silently become two words.
            if (i < line.size() && !isBlank(line[i])) {
                error = "a quoted string must be followed by a blank";
                return false;
            }
        } else {
            // The '@' counts only outside quotes: `@a.txt` is a file word with the text a.txt,
            // while `"@a.txt"` stays plain text. The path is read as a bare word, so it can hold
            // neither blanks nor quotes.
            if (line[i] == '@') {
                word.kind = ScriptWord::Kind::file;
                ++i;
            }
            for (; i < line.size() && !isBlank(line[i]); ++i) {
                if (line[i] == '"') {
                    error = "a quote inside a bare word";
                    return false;
                }
                word.text.push_back(line[i]);
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool parseScript(const std::string& script, std::vector<ScriptLine>& lines, std::string& error) {
    lines.clear();
    std::size_t start = 0;
    // With <=, the empty piece after a final newline is read too and skipped as a blank line. When
    // no newline is left, start becomes size + 1, which ends the loop.
    for (int number = 1; start <= script.size(); ++number) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(start, end - start);
        start = end + 1;

        std::vector<ScriptWord> words;
        std::string why;
        if (!splitScriptLine(line, words, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (words.empty()) continue;
        if (words[0].kind != ScriptWord::Kind::bare) {
            error = "line " + std::to_string(number) + ": the entry name must be a bare word";
            return false;
        }
        ScriptLine call{number, words[0].text, {}};
        // The empty case has been skipped above, so begin() + 1 is valid; for a call without
        // arguments it equals end().
        call.args.assign(words.begin() + 1, words.end());
        lines.push_back(std::move(call));
    }
    return true;
}

std::string quoteScriptText(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test;
        // the unsigned copy prevents that. Byte 0x1F gives hex[1] and hex[15], so \x1F, with the
        // two digits readQuoted demands.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\x";
                    out += hex[byte >> 4];
                    out += hex[byte & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}
