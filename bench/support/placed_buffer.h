#pragma once
// Room for some bytes at a chosen distance from a 4096-byte boundary. Benchmarks put sources on
// a boundary and targets half a page off, so that no figure depends on where the allocator put
// the two: a target a few bytes above its source at the same page offset (4K aliasing) slows
// every copy, memcpy included, several times over on the machines we measure on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class PlacedBuffer {
  public:
    PlacedBuffer(std::size_t bytes, std::size_t phase) : storage(bytes + 8192, 0x5A), bytes(bytes) {
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        at = storage.data() + (4096 - base % 4096) % 4096 + phase;
    }
    PlacedBuffer(const std::vector<uint8_t>& content, std::size_t phase)
        : PlacedBuffer(content.size(), phase) {
        std::memcpy(at, content.data(), content.size());
    }
    uint8_t* data() const { return at; }
    std::size_t size() const { return bytes; }

  private:
    std::vector<uint8_t> storage;
    std::size_t bytes;
    uint8_t* at;
};

constexpr std::size_t sourcePhase = 0;
constexpr std::size_t targetPhase = 2048;
