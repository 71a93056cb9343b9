/*
 * Reads input whole into memory under a byte limit and turns a list's text into paths. Both the
 * file reader and the list reader pass an opened stream to one chunked loop, which enforces the
 * limit. The list reader then splits the text into lines, and reports failure as a message, with
 * an empty string for success.
 */
#include "input_files.h"
#include "path_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "system/files.h"
#include "system/folders.h"

InputRead readInputStream(std::FILE* in, std::string& text, std::size_t limit) {
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
        // Bytes already in `text` count towards the limit, and `min` keeps the unsigned
        // subtraction from wrapping. With a limit of 100 and 90 held, a chunk of 11 is refused and
        // not appended.
        if (n > limit - std::min(limit, text.size())) return InputRead::tooLarge;
        text.append(chunk, n);
    }
    // `fread` gives 0 both at the end and on an error; only `ferror` tells them apart.
    return std::ferror(in) == 0 ? InputRead::whole : InputRead::failed;
}

InputRead readInputFile(const std::string& path, std::string& text, std::size_t limit) {
    int error = 0;
    std::FILE* in = openInputFile(path, &error);
    if (in == nullptr) return error == inputNotAFile ? InputRead::notAFile : InputRead::failed;
    const InputRead read = readInputStream(in, text, limit);
    std::fclose(in);
    return read;
}

std::string specialFileKind(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::file_status status = fs::status(fileSystemPath(path), failed);
    if (fs::is_fifo(status)) return "a FIFO";
    if (fs::is_character_file(status) || fs::is_block_file(status)) return "a device";
    if (fs::is_socket(status)) return "a socket";
    // `is_other` also holds for the kinds above, so it must come last; it is false for a missing
    // name.
    return fs::is_other(status) ? "not a file" : "";
}

std::string readPathList(const std::string& list, std::vector<std::string>& paths) {
    const bool standardInput = list == "-";
    const std::string name = standardInput ? "the list on standard input" : list;
    int error = 0;
    std::FILE* in = standardInput ? stdin : openInputFile(list, &error);
    if (in == nullptr && error == inputNotAFile) {
        return list + " is " + specialFileKind(list) +
               ", and a list is read from a file (or from standard input with -)";
    }
    if (in == nullptr) return "cannot read " + list + ": " + errorText(error);
    std::string text;
    // Cleared so that a nonzero value afterwards comes from the read, and saved before `fclose`
    // can change it.
    errno = 0;
    const InputRead read = readInputStream(in, text, maxPathListBytes);
    const int readError = errno;
    if (!standardInput) std::fclose(in);
    if (read == InputRead::tooLarge) {
        return name + " holds more than a list may (" + mebibytes(maxPathListBytes) + ")";
    }
    if (read != InputRead::whole) {
        return "cannot read " + name +
               (readError != 0 ? ": " + std::string(errorText(readError)) : "");
    }
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so the number in a message matches the list's
        // own lines.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line.find('\0') != std::string::npos) {
            // Paths from earlier lines stay in `paths` on this failure.
            return "line " + std::to_string(number) + " of " + name +
                   " holds a NUL byte, which no path does";
        }
        paths.push_back(std::move(line));
    }
    return "";
}

std::string mebibytes(std::size_t bytes) {
    // The shift rounds down: 1.5 MiB gives "1 MiB".
    return std::to_string(bytes >> 20) + " MiB";
}
