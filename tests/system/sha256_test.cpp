// The system's SHA-256 behind tools/xkd/system/sha256.h (libcrypto on Linux, BCrypt on Windows)
// gives the published digests, whatever the pieces its bytes come in, and starts afresh after
// each digest: a collection made on one system is verified on the other by these digests.
#include <gtest/gtest.h>

#include <string>

#include "system/sha256.h"

namespace {

struct Vector {
    const char* what;
    std::string bytes;
    const char* digest;
};

// The examples of FIPS 180-2 and the empty message.
const Vector vectors[] = {
    {"nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"one block", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million bytes", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

const uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(Sha256, theSystemsDigestIsThePublishedOneInWholeOrInPieces) {
    Sha256 digest;
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.what);
        digest.add(bytesOf(v.bytes), v.bytes.size());
        EXPECT_EQ(digest.hex(), v.digest) << "whole";
        // Pieces that end inside a block, on a block's end and beyond one; the same digest object
        // again, which each hex() starts afresh.
        for (std::size_t at = 0, piece = 1; at < v.bytes.size(); at += piece, piece = piece * 3 + 1)
            digest.add(bytesOf(v.bytes) + at, std::min(piece, v.bytes.size() - at));
        EXPECT_EQ(digest.hex(), v.digest) << "in pieces";
    }
}

}  // namespace
