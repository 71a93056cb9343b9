// The Windows SDK's headers leave the status codes to ntstatus.h; BCrypt's functions return them.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <new>

#include "system/sha256.h"

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

Sha256::Sha256() : state(std::make_unique<State>()) {
    // The hash object's memory is the system's (null, 0): Windows 7 and later allocate it.
    if (!succeeded(
            BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0))) {
        if (state->algorithm != nullptr) BCryptCloseAlgorithmProvider(state->algorithm, 0);
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() {
    if (state->hash != nullptr) BCryptDestroyHash(state->hash);
    BCryptCloseAlgorithmProvider(state->algorithm, 0);
}

void Sha256::add(const uint8_t* bytes, std::size_t size) {
    // BCryptHashData takes a ULONG length and a pointer to modifiable bytes that it only reads.
    while (size > 0) {
        const ULONG piece = ULONG(std::min<std::size_t>(size, 1u << 30));
        BCryptHashData(state->hash, const_cast<PUCHAR>(bytes), piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::hex() {
    uint8_t digest[32] = {};
    BCryptFinishHash(state->hash, digest, sizeof digest, 0);
    // A finished hash takes no more data: a new one starts afresh (a reusable hash needs
    // Windows 8).
    BCryptDestroyHash(state->hash);
    state->hash = nullptr;
    if (!succeeded(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
    return hexOfDigest(digest);
}
