/*
 * Builds paths under OUT from '/' separated relative ones, and judges such a path by its text
 * alone, without touching the disk.
 */
#include "collection/layout.h"

#include "path_text.h"

namespace collection {

std::string pathIn(const std::string& out, const std::string& relative) {
    // The record's '/' become the system's separators: a "\\?\" path takes no other.
    return textOfPath(pathOfText(out) / pathOfText(relative).make_preferred());
}

std::string documentFolder(const std::string& documentPath) {
    return std::string(dataFolderName) + "/" + documentPath;
}

bool isRelativeInside(std::string_view path) {
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    // `start` may equal the size, so that a trailing '/' shows as an empty last part: "a/" gives
    // "a", then "" at 2, and is refused, while "a/b" ends with `start` at 4, past its size of 3.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace collection
