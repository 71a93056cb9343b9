// One compressed plane of a legacy picture into the 320 x 200 four-plane buffer, then the planes
// to chunky pixels. The input's first byte chooses the plane (0..3); the rest is the plane's
// stream, as many whole words as it holds (a chunk's plane length is at most 32767 words).
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_system.h"
#include "pictures/bitplanes.h"

namespace {

constexpr std::size_t maxPlaneWords = 32767;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const int32_t plane = data[0] % 4;
    const std::size_t words = std::min((size - 1) / 2, maxPlaneWords);
    std::unique_ptr<uint8_t[]> stream(new uint8_t[words * 2]);
    std::memcpy(stream.get(), data + 1, words * 2);
    std::unique_ptr<uint8_t[]> planar(new uint8_t[legacyPlanarBytes]);
    std::memset(planar.get(), 0xFF, legacyPlanarBytes);

    decodePlaneWords(stream.get(), planar.get(), static_cast<int32_t>(words), plane);
    std::unique_ptr<uint8_t[]> chunky(new uint8_t[legacyWidth * legacyHeight]);
    planarToChunky(planar.get(), chunky.get(), legacyWidth, legacyHeight);
    return 0;
}
