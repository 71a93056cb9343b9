#pragma once
// The SHA-256 digests that the collection tests expect, in hexadecimal as `sha256sum` gives them.
// They come from the tool's own Sha256 (libcrypto on POSIX systems, BCrypt on Windows), which
// tests/system/sha256_test.cpp checks on both systems against the published digests
// (Sha256.theSystemsDigestIsThePublishedOneInWholeOrInPieces): a digest that is right there is
// a sound expectation here, and the tests need no Linux program to run under Windows.
#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"
#include "system/sha256.h"

inline std::string sha256Of(const std::string& bytes) {
    Sha256 digest;
    digest.add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return digest.hex();
}

// The digest of the files' bytes one after the other, as `cat FILES | sha256sum` gives it.
inline std::string sha256OfFiles(const std::vector<std::string>& paths) {
    Sha256 digest;
    for (const std::string& path : paths) {
        const std::string bytes = wholeFile(path);
        digest.add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return digest.hex();
}
