/*
 * Reads a file once in pieces of 64 KiB, hashing and counting as it goes, so the size is that of
 * the bytes hashed.
 */
#include "collection/sha256.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "system/files.h"

std::optional<FileDigest> digestOfFile(const std::string& path, int& error, Sha256* also) {
    // A FIFO or a device is no file to keep: refused, never waited on.
    std::FILE* in = openInputFile(path, &error);
    if (in == nullptr) return std::nullopt;
    Sha256 digest;
    FileDigest result;
    std::vector<uint8_t> piece(1 << 16);
    for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
        digest.add(piece.data(), got);
        if (also != nullptr) also->add(piece.data(), got);
        result.size += got;
    }
    // fread returns 0 at the end and on an error alike, so ferror decides, asked before fclose
    // ends the stream.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = EIO;
        return std::nullopt;
    }
    result.sha256 = digest.hex();
    return result;
}
