/*
 * Splits a file into lines, read in pieces of 64 KB, and on top of that parses them as JSON
 * objects; jsonLine does the reverse for one record. A line that crosses the end of a piece is
 * carried over in `pending`, while one that lies within a piece is handed out in place, without a
 * copy.
 */
#include "collection/json_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "system/files.h"

namespace collection {

bool readLines(const std::string& path,
               const std::function<void(std::string_view, long, uint64_t)>& take, int& error) {
    std::FILE* in = openInputFile(path, &error);
    if (in == nullptr) return false;
    std::string pending;
    std::vector<char> piece(1 << 16);
    long line = 0;
    uint64_t offset = 0;  // of the piece read
    for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
        std::size_t start = 0;
        for (const char* end; (end = static_cast<const char*>(std::memchr(
                                   piece.data() + start, '\n', got - start))) != nullptr;) {
            const std::size_t i = std::size_t(end - piece.data());
            if (pending.empty()) {
                take(std::string_view(piece.data() + start, i - start), ++line, offset + start);
            } else {
                // The line began in an earlier piece, so with 10 bytes pending at offset 65536 it
                // starts at 65526. This has to be worked out before the append makes `pending`
                // longer.
                const uint64_t lineStart = offset - pending.size();
                pending.append(piece.data() + start, i - start);
                take(pending, ++line, lineStart);
                pending.clear();
            }
            start = i + 1;
        }
        // Keeps the unfinished tail for the next piece; after the last piece nothing takes it,
        // which is how a cut last line is passed over.
        pending.append(piece.data() + start, got - start);
        offset += got;
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = EIO;
        return false;
    }
    return true;
}

bool readJsonLines(const std::string& path, const std::function<void(Json&&, long)>& take,
                   int& error, const std::function<void(long)>& badLine) {
    return readLines(
        path,
        [&](std::string_view bytes, long line, uint64_t) {
            // With exceptions off, a bad text yields a discarded value, which is no object, so it
            // goes the same way as an array or an empty line.
            Json object = Json::parse(bytes, nullptr, false);
            if (object.is_object()) {
                take(std::move(object), line);
            } else if (badLine) {
                badLine(line);
            }
        },
        error);
}

std::string jsonLine(const Json& object) {
    // Indent -1 keeps the dump on one line, with line breaks inside strings escaped; invalid UTF-8
    // becomes U+FFFD where the default handler would throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace collection
