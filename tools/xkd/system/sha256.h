#pragma once
// SHA-256 digests, as the collection's records, its fixity manifests and `sha256sum` write them:
// 64 lower-case hexadecimal digits. The digest is the system's: OpenSSL's libcrypto on POSIX
// systems, which uses the processor's SHA instructions where it has them (1.6 GB/s on this
// project's machines, six times a portable implementation's: a collection hashes every byte it
// reads and writes), and on Windows the system's own, BCrypt's SHA-256 (bcrypt.dll).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Sha256 {
  public:
    Sha256();  // std::bad_alloc when the system gives no digest
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const uint8_t* bytes, std::size_t size);
    // The digest of everything added, in hexadecimal; the digest starts afresh after it.
    std::string hex();

  private:
    struct State;
    std::unique_ptr<State> state;
};

// The 32 bytes of a digest in hexadecimal, as both sides give it.
inline std::string hexOfDigest(const uint8_t* digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    return text;
}
