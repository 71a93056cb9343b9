// The picture coder and decoders on full 768 × 576 frames of animation content: flat areas of a
// few colours with dark outlines, on a white ground. Every figure counts the bytes of the picture
// (442368), so they compare directly with memcpy of the same bytes, the yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "authoring/bytes.h"
#include "authoring/picture_encoders.h"
#include "pictures/display.h"
#include "pictures/run_length.h"
#include "pictures/store.h"

namespace {

constexpr int32_t width = 768;
constexpr int32_t height = 576;
constexpr int32_t pictureBytes = width * height;

// Filled ellipses and rectangles outlined two pixels wide, and a few thin strokes.
Bytes animationFrame() {
    Bytes frame(pictureBytes, 0);
    struct Ellipse {
        int cx, cy, rx, ry;
        uint8_t fill;
    };
    const Ellipse ellipses[] = {{384, 300, 180, 220, 40},
                                {250, 200, 70, 60, 75},
                                {520, 190, 60, 70, 75},
                                {384, 420, 90, 30, 140}};
    auto inside = [](const Ellipse& e, int x, int y, int grow) {
        const double dx = double(x - e.cx) / (e.rx + grow);
        const double dy = double(y - e.cy) / (e.ry + grow);
        return dx * dx + dy * dy <= 1.0;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t& p = frame[y * width + x];
            if (x >= 40 && x < 728 && y >= 500 && y < 560)
                p = (x < 42 || x >= 726 || y < 502 || y >= 558) ? 255 : 110;
            for (const Ellipse& e : ellipses) {
                if (inside(e, x, y, 2)) p = inside(e, x, y, 0) ? e.fill : 255;
            }
            if ((x + 2 * y) % 301 == 0 && y < 480) p = 255;
        }
    }
    return frame;
}

const Bytes& frame() {
    static const Bytes picture = animationFrame();
    return picture;
}

// A copy of some bytes at a chosen distance from a 4096-byte boundary. Sources sit on a boundary
// and targets half a page off, so that no figure depends on where the allocator happened to put
// the two: a target a few bytes above its source on the same page offset (4K aliasing) slows
// every copy, memcpy included, several times over on this machine.
class PlacedBytes {
  public:
    PlacedBytes(const Bytes& bytes, std::size_t phase) : storage(bytes.size() + 8192) {
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        at = storage.data() + ((4096 - base % 4096) % 4096 + phase);
        std::memcpy(at, bytes.data(), bytes.size());
        size = bytes.size();
    }
    uint8_t* data() const { return at; }
    std::size_t size;

  private:
    std::vector<uint8_t> storage;
    uint8_t* at;
};

PlacedBytes source(const Bytes& bytes) {
    return PlacedBytes(bytes, 0);
}
PlacedBytes target() {
    return PlacedBytes(Bytes(pictureBytes, 0), 2048);
}

// Decoders and raw copies take the sizes of the current display mode.
void useLargestMode() {
    if (currentDisplayMode() != 4 || workBufferA() == nullptr) (void)setDisplayMode(4);
}

void countBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * pictureBytes);
}

void memcpyYardstick(benchmark::State& state) {
    const PlacedBytes in = source(frame());
    const PlacedBytes out = target();
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), pictureBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countBytes(state);
}
BENCHMARK(memcpyYardstick);

void compressPictureBench(benchmark::State& state) {
    const PlacedBytes in = source(frame());
    const PlacedBytes out = target();
    int32_t coded = 0;
    for (auto _ : state) {
        coded = compressPicture(in.data(), out.data(), pictureBytes);
        benchmark::DoNotOptimize(coded);
        benchmark::ClobberMemory();
    }
    state.counters["codedBytes"] = coded;
    countBytes(state);
}
BENCHMARK(compressPictureBench)->Name("compressPicture");

void unpackStoredPictureBench(benchmark::State& state) {
    useLargestMode();
    const PlacedBytes stored = source(encodePicture(static_cast<int32_t>(state.range(0)), frame()));
    PictureRecord record{};
    record.data = stored.data();
    record.size = static_cast<uint32_t>(stored.size);
    record.encoding = static_cast<int32_t>(state.range(0));
    const PlacedBytes out = target();
    for (auto _ : state) {
        benchmark::DoNotOptimize(unpackStoredPicture(record, out.data(), pictureBytes));
        benchmark::ClobberMemory();
    }
    state.counters["streamBytes"] = static_cast<double>(stored.size);
    countBytes(state);
}
BENCHMARK(unpackStoredPictureBench)
    ->Name("unpackStoredPicture")
    ->ArgName("encoding")
    ->Arg(2)
    ->Arg(13);

void decodePictureBench(benchmark::State& state) {
    useLargestMode();
    const auto encoding = static_cast<int32_t>(state.range(0));
    const PlacedBytes stream = source(encodePicture(encoding, frame()));
    const PlacedBytes out = target();
    PictureRecord record{};
    record.data = stream.data();
    record.size = static_cast<uint32_t>(stream.size);
    record.encoding = encoding;
    record.width = width;
    record.height = height;
    record.depth = 8;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodePicture(record, out.data(), pictureBytes));
        benchmark::ClobberMemory();
    }
    state.counters["streamBytes"] = static_cast<double>(stream.size);
    countBytes(state);
}
BENCHMARK(decodePictureBench)
    ->Name("decodePicture")
    ->ArgName("code")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(6)
    ->Arg(7)
    ->Arg(8)
    ->Arg(9)
    ->Arg(13);

}  // namespace
