/*
 * Computes SHA-256 with OpenSSL's EVP functions: the constructor makes one context, add() feeds it
 * piece by piece, and hex() finishes the digest and readies the same context for the next input.
 */
#include <openssl/evp.h>

#include <new>

#include "system/sha256.h"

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
    // A finished context takes no more data until it is initialised again.
    EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr);
    return hexOfDigest(digest);
}
