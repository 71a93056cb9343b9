#include "collection/json_lines.h"

#include <cerrno>
#include <cstdio>

#include "system/files.h"

namespace collection {

bool readJsonLines(const std::string& path, const std::function<void(Json&&, long)>& take,
                   int& error, const std::function<void(long)>& badLine) {
    std::FILE* in = openInputFile(path, &error);
    if (in == nullptr) return false;
    std::string text, pending;
    std::vector<char> piece(1 << 16);
    long line = 0;
    const auto takeLine = [&](const std::string& bytes) {
        ++line;
        Json object = Json::parse(bytes, nullptr, false);
        if (object.is_object()) {
            take(std::move(object), line);
        } else if (badLine) {
            badLine(line);
        }
    };
    for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < got; ++i) {
            if (piece[i] != '\n') continue;
            pending.append(piece.data() + start, i - start);
            takeLine(pending);
            pending.clear();
            start = i + 1;
        }
        pending.append(piece.data() + start, got - start);
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = EIO;
        return false;
    }
    return true;
}

std::string jsonLine(const Json& object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace collection
