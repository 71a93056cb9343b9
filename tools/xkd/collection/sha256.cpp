#include "collection/sha256.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "system/files.h"

#include <openssl/evp.h>

#include <new>

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state(std::make_unique<State>()) {
    state->context = EVP_MD_CTX_new();
    if (state->context == nullptr || EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(state->context);
}

void Sha256::add(const uint8_t* bytes, std::size_t size) {
    EVP_DigestUpdate(state->context, bytes, size);
}

std::string Sha256::hex() {
    uint8_t digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state->context, digest, &length);
    EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    return text;
}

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
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = EIO;
        return std::nullopt;
    }
    result.sha256 = digest.hex();
    return result;
}
