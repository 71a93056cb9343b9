// One picture decoder (XKD_FUZZ_ENCODING) on a stream from the input, as a picture chunk hands
// it over: a record of the display size with the descriptor's depth, decoded into a frame-sized
// buffer. The input's first byte chooses the display mode (0..4), the next two the depth
// (big-endian int16, as a descriptor holds it); the rest is the stream. Stream and target are heap
// blocks of exactly their sizes. The stored-picture codings (2 and 13) are also unpacked as the
// store holds them, and pictures that the coder compresses decode back to themselves.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_system.h"
#include "pictures/display.h"
#include "pictures/run_length.h"
#include "pictures/store.h"

#ifndef XKD_FUZZ_ENCODING
#error "XKD_FUZZ_ENCODING names the decoder under test"
#endif

namespace {

// Every coded picture becomes a stored one and then a frame: the coder and the decoder must agree.
void checkRoundTrip(const uint8_t* pixels, int32_t n) {
    std::unique_ptr<uint8_t[]> coded(new uint8_t[static_cast<std::size_t>(n)]);
    const int32_t length = compressPicture(pixels, coded.get(), n);
    if (length <= 0) return;
    fuzzCheck(length <= n - 1, "a compressed picture no shorter than the picture");
    PictureRecord stored{};
    stored.data = coded.get();
    stored.size = static_cast<uint32_t>(length);
    stored.encoding = encodingRunLength;
    std::unique_ptr<uint8_t[]> back(new uint8_t[static_cast<std::size_t>(n)]);
    fuzzCheck(unpackStoredPicture(stored, back.get(), static_cast<uint32_t>(n)) == 0,
              "a stored picture that cannot be unpacked");
    fuzzCheck(std::memcmp(back.get(), pixels, static_cast<std::size_t>(n)) == 0,
              "a compressed picture that does not decode to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const int32_t mode = data[0] % displayModeCount;
    if (mode != currentDisplayMode() || frameBuffer() == nullptr) {
        fuzzCheck(setDisplayMode(mode) == 0, "no frame buffers");
    }
    const int16_t depth = static_cast<int16_t>(data[1] << 8 | data[2]);
    const std::size_t streamBytes = size - 3;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[streamBytes]);
    std::memcpy(stream.get(), data + 3, streamBytes);
    // One target per display mode, made once: a heap block of exactly a frame's size.
    static std::unique_ptr<uint8_t[]> targets[displayModeCount];
    const uint32_t targetBytes = frameBytes();
    std::unique_ptr<uint8_t[]>& target = targets[mode];
    if (target == nullptr) target.reset(new uint8_t[targetBytes]);

    PictureRecord record{};
    record.data = stream.get();
    record.size = static_cast<uint32_t>(streamBytes);
    record.encoding = XKD_FUZZ_ENCODING;
    record.width = displayWidth();
    record.height = displayHeight();
    record.depth = depth;
    const uint32_t decoded = decodePicture(record, target.get(), targetBytes);
    fuzzCheck(decoded <= targetBytes, "a decoded size beyond the target");

    if (XKD_FUZZ_ENCODING == encodingRunLength || XKD_FUZZ_ENCODING == encodingRaw) {
        PictureRecord stored{};
        stored.data = stream.get();
        stored.size = static_cast<uint32_t>(streamBytes);
        stored.encoding = XKD_FUZZ_ENCODING;
        fuzzCheck(unpackStoredPicture(stored, target.get(), targetBytes) == 0,
                  "a stored picture that cannot be unpacked");
    }
    if (XKD_FUZZ_ENCODING == encodingRunLength && streamBytes > 0) {
        checkRoundTrip(stream.get(),
                       static_cast<int32_t>(std::min<std::size_t>(streamBytes, pixelCount())));
    }
    return 0;
}
