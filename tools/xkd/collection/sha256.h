#pragma once
// SHA-256 digests, as the collection's records, its fixity manifests and `sha256sum` write them:
// 64 lower-case hexadecimal digits. The digest is OpenSSL's libcrypto, which uses the processor's
// SHA instructions where it has them (1.6 GB/s on this project's machines, six times a portable
// implementation's): a collection hashes every byte it reads and writes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Sha256 {
  public:
    Sha256();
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

// The digest of the file at `path` and its size, read in pieces (memory bounded whatever its
// size); nullopt with errno's value in `error` when it cannot be read. `also`, when given, takes
// the same bytes (one digest of several files read as one stream).
struct FileDigest {
    std::string sha256;
    uint64_t size = 0;
};
std::optional<FileDigest> digestOfFile(const std::string& path, int& error, Sha256* also = nullptr);
