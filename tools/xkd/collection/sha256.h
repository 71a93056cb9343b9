#pragma once
// The digests of the files of a collection (system/sha256.h).
#include <cstdint>
#include <optional>
#include <string>

#include "system/sha256.h"

// The digest of the file at `path` and its size, read in pieces (memory bounded whatever its
// size); nullopt with errno's value in `error` when it cannot be read. `also`, when given, takes
// the same bytes (one digest of several files read as one stream).
struct FileDigest {
    std::string sha256;
    uint64_t size = 0;
};
std::optional<FileDigest> digestOfFile(const std::string& path, int& error, Sha256* also = nullptr);
