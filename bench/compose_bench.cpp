// Frame composition at 768 × 576 (display mode 4) against memcpy of one frame (frameBytes,
// 1769472 bytes), the yardstick: the palette lookup and the multiply of one layer, each alone and
// together, and whole frames of ten layers, once of typical cels (a painted background under
// nine character cels: large flat areas, black outlines, white elsewhere) and once of noise.
// Every figure counts frameBytes per iteration, so its time divided by memcpy's is its ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pictures/compose.h"
#include "pictures/display.h"
#include "pictures/layer_composition.h"
#include "pictures/store.h"
#include "support/picture_state.h"
#include "support/pictures.h"
#include "support/placed_buffer.h"

namespace {

constexpr int benchMode = 4;

void countFrames(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes()));
}

void memcpyFrame(benchmark::State& state) {
    BenchPictureState pictures(benchMode);
    const PlacedBuffer in(frameBytes(), sourcePhase);
    const PlacedBuffer out(frameBytes(), targetPhase);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), frameBytes());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}
BENCHMARK(memcpyFrame);

void paletteToFrameBench(benchmark::State& state) {
    BenchPictureState pictures(benchMode);
    const PlacedBuffer indices(celPicture(displayWidth(), displayHeight(), 1), sourcePhase);
    const PlacedBuffer frame(frameBytes(), targetPhase);
    for (auto _ : state) {
        paletteToFrame(indices.data(), frame.data(), pixelCount());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}
BENCHMARK(paletteToFrameBench)->Name("paletteToFrame");

void multiplyLayerBench(benchmark::State& state) {
    BenchPictureState pictures(benchMode);
    const PlacedBuffer layer(frameBytes(), sourcePhase);
    const PlacedBuffer frame(frameBytes(), targetPhase);
    paletteToFrame(celPicture(displayWidth(), displayHeight(), 1).data(), layer.data(),
                   pixelCount());
    paletteToFrame(backgroundPicture(displayWidth(), displayHeight(), 2).data(), frame.data(),
                   pixelCount());
    for (auto _ : state) {
        multiplyLayer(layer.data(), frame.data(), frameBytes());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}
BENCHMARK(multiplyLayerBench)->Name("multiplyLayer");

// One later layer as composition treats it: through the palette into a layer buffer, then
// multiplied into the frame.
void paletteAndMultiply(benchmark::State& state) {
    BenchPictureState pictures(benchMode);
    const PlacedBuffer indices(celPicture(displayWidth(), displayHeight(), 1), sourcePhase);
    const PlacedBuffer layer(frameBytes(), targetPhase);
    const PlacedBuffer frame(frameBytes(), targetPhase + 1024);
    paletteToFrame(backgroundPicture(displayWidth(), displayHeight(), 2).data(), frame.data(),
                   pixelCount());
    for (auto _ : state) {
        paletteToFrame(indices.data(), layer.data(), pixelCount());
        multiplyLayer(layer.data(), frame.data(), frameBytes());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}
BENCHMARK(paletteAndMultiply)->Name("paletteToFrame+multiplyLayer");

enum Content { typicalCels = 0, noise = 1, rawCels = 2 };

// Pools of stored pictures for ten layers of `content` (0 typical cels, stored run-length coded;
// 1 noise; 2 the same cels kept raw); each frame of a run takes a different
// choice from them, as a sheet of distinct frames does.
class TenLayerPool {
  public:
    static constexpr int perLayer = 3;
    TenLayerPool(BenchPictureState& pictures, int64_t content) {
        const int w = displayWidth(), h = displayHeight();
        for (int layer = 0; layer < composedLayerCount; ++layer) {
            for (int k = 0; k < perLayer; ++k) {
                const uint32_t seed = uint32_t(layer * 100 + k);
                if (content == noise) {
                    pool.push_back(pictures.store(noisePicture(w, h, seed)));
                } else {
                    const PicturePixels cel =
                        layer == 0 ? backgroundPicture(w, h, seed) : celPicture(w, h, seed);
                    pool.push_back(content == rawCels ? pictures.storeRaw(cel)
                                                      : pictures.store(cel));
                }
            }
        }
    }
    void frame(int64_t n, LayerList& layers) const {
        for (int layer = 0; layer < composedLayerCount; ++layer) {
            layers[layer] = pool[std::size_t(layer * perLayer + (n + layer) % perLayer)];
        }
    }

  private:
    std::vector<int32_t> pool;
};

void composeTenLayers(benchmark::State& state) {
    BenchPictureState pictures(benchMode);
    const TenLayerPool pool(pictures, state.range(0));
    const PlacedBuffer frame(frameBytes(), targetPhase);
    int64_t n = 0;
    for (auto _ : state) {
        LayerList layers;
        pool.frame(n++, layers);
        benchmark::DoNotOptimize(composeFrame(layers, frame.data()));
        benchmark::ClobberMemory();
    }
    countFrames(state);
}
BENCHMARK(composeTenLayers)
    ->Name("composeFrame")
    ->ArgName("content")
    ->Arg(typicalCels)
    ->Arg(noise)
    ->Arg(rawCels);

// Composition from the stored records alone, with each form of the pixel kernels: 0 the best
// the processor has, 1 portable, 2 SSE2, 3 AVX2.
void composeStoredTenLayers(benchmark::State& state) {
    BenchPictureState pictures(benchMode);
    const TenLayerPool pool(pictures, state.range(0));
    const PixelPath paths[] = {PixelPath::best, PixelPath::portable, PixelPath::sse2,
                               PixelPath::avx2};
    const PixelPath path = paths[state.range(1)];
    if (!pixelPathAvailable(path)) return state.SkipWithError("not on this processor");
    const PlacedBuffer frame(frameBytes(), targetPhase);
    int64_t n = 0;
    for (auto _ : state) {
        LayerList layers;
        pool.frame(n++, layers);
        const PictureRecord* records[composedLayerCount];
        for (int layer = 0; layer < composedLayerCount; ++layer)
            records[layer] = pictureRecord(layers[layer]);
        benchmark::DoNotOptimize(
            composeStoredLayers(records, composedLayerCount, frame.data(), workBufferA(), path));
        benchmark::ClobberMemory();
    }
    countFrames(state);
}
BENCHMARK(composeStoredTenLayers)
    ->Name("composeStoredLayers")
    ->ArgNames({"content", "kernels"})
    ->ArgsProduct({{typicalCels, noise, rawCels}, {0, 1, 2, 3}});

}  // namespace
