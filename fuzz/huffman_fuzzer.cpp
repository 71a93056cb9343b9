// One Huffman-packed block into an output of a capacity taken from the input, then the delta
// decoding of what it gave. The input's first three bytes are the capacity (big-endian, up to a
// frame of the largest display mode); the rest is the block. Block and output are heap blocks of
// exactly their sizes, so a read or write past either is a sanitizer report.
#include <cstdint>
#include <cstring>
#include <memory>

#include "document/huffman.h"
#include "fuzz_system.h"

namespace {

constexpr std::size_t largestFrame = 768 * 576 * 4;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzCheck(allocHuffmanNodes() == 0, "no Huffman nodes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const std::size_t capacity = std::min<std::size_t>(
        static_cast<std::size_t>(data[0]) << 16 | data[1] << 8 | data[2], largestFrame);
    const std::size_t blockSize = size - 3;
    std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
    std::memcpy(block.get(), data + 3, blockSize);
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);

    const std::size_t written = huffmanDecode(block.get(), blockSize, output.get(), capacity);
    fuzzCheck(written <= capacity, "more bytes decoded than the output holds");
    deltaDecode(output.get(), written);
    return 0;
}
