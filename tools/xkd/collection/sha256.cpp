#include "collection/sha256.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "system/files.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

struct Sha256::State {
    AVSHA* context = nullptr;
};

Sha256::Sha256() : state(std::make_unique<State>()) {
    state->context = av_sha_alloc();
    if (state->context == nullptr) throw std::bad_alloc();
    av_sha_init(state->context, 256);
}

Sha256::~Sha256() {
    av_free(state->context);
}

void Sha256::add(const uint8_t* bytes, std::size_t size) {
    av_sha_update(state->context, bytes, size);
}

std::string Sha256::hex() {
    uint8_t digest[32];
    av_sha_final(state->context, digest);
    av_sha_init(state->context, 256);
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
