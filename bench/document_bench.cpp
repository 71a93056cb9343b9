// Huffman unpacking of pictures and sounds, against memcpy of the bytes they unpack to, and the
// load of a whole document of a few hundred pictures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "authoring/document_writer.h"
#include "authoring/huffman_encoder.h"
#include "document/huffman.h"
#include "document/load.h"
#include "document/picture_loading.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "support/sound.h"

namespace {

constexpr int32_t width = 768;
constexpr int32_t height = 576;
constexpr std::size_t pictureBytes = width * height;

// An 8-bit shade picture of animation content: flat areas of a few shades with dark outlines on
// a white ground, and a soft gradient behind one of them.
Bytes shadeFrame(int w, int h, int seed) {
    Bytes frame(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t& p = frame[static_cast<std::size_t>(y) * w + x];
            const double dx = double(x - w / 2 - seed % 40) / (w / 4);
            const double dy = double(y - h / 2) / (h / 3);
            const double r = dx * dx + dy * dy;
            if (y > h * 3 / 4) p = static_cast<uint8_t>(8 * (4 + x * 8 / w));
            if (r <= 1.08) p = r <= 1.0 ? 96 : 248;
            const double ex = double(x - w / 3) / (w / 10), ey = double(y - h / 3) / (h / 10);
            if (ex * ex + ey * ey <= 1.1) p = ex * ex + ey * ey <= 1.0 ? 160 : 248;
            if ((x + 2 * y + seed) % 301 == 0) p = 248;
        }
    }
    return frame;
}

// Room for `bytes` bytes at a chosen distance from a 4096-byte boundary. Sources sit on a
// boundary and targets half a page off, so no figure depends on where the allocator put them (a
// target a few bytes above its source at the same page offset slows every copy several times).
class PlacedBuffer {
  public:
    PlacedBuffer(std::size_t bytes, std::size_t phase) : storage(bytes + 8192, 0x5A) {
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        at = storage.data() + (4096 - base % 4096) % 4096 + phase;
    }
    uint8_t* data() const { return at; }

  private:
    std::vector<uint8_t> storage;
    uint8_t* at;
};

void memcpyOf(benchmark::State& state, std::size_t bytes) {
    const PlacedBuffer in(bytes, 0);
    const PlacedBuffer out(bytes, 2048);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void memcpyPicture(benchmark::State& state) {
    memcpyOf(state, pictureBytes);
}
BENCHMARK(memcpyPicture);

void huffmanDecodePicture(benchmark::State& state) {
    (void)allocHuffmanNodes();
    const Bytes block = huffmanPack(shadeFrame(width, height, 0));
    const PlacedBuffer out(pictureBytes, 2048);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            huffmanDecode(block.data(), block.size(), out.data(), pictureBytes));
        benchmark::ClobberMemory();
    }
    state.counters["packedBytes"] = static_cast<double>(block.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pictureBytes));
    releaseHuffmanNodes();
}
BENCHMARK(huffmanDecodePicture);

const Bytes& sound() {
    static const Bytes samples = chordSamples();
    return samples;
}

void memcpySound(benchmark::State& state) {
    memcpyOf(state, sound().size());
}
BENCHMARK(memcpySound);

// The unpacking a packed sound chunk does: Huffman decoding, then the delta decoding.
void huffmanDecodeSound(benchmark::State& state) {
    (void)allocHuffmanNodes();
    const Bytes block = huffmanPack(deltaEncode(sound()));
    const PlacedBuffer out(sound().size(), 2048);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            huffmanDecode(block.data(), block.size(), out.data(), sound().size()));
        deltaDecode(out.data(), sound().size());
        benchmark::ClobberMemory();
    }
    state.counters["packedBytes"] = static_cast<double>(block.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sound().size()));
    releaseHuffmanNodes();
}
BENCHMARK(huffmanDecodeSound);

// A document of `count` pictures of display mode `mode`, alternating a Huffman-packed chunk 24
// picture, a run-length coded chunk 24 picture and a planar chunk 22 picture, with one sheet
// showing them all. Loaded and unloaded again in each iteration, its pictures decoded on the
// calling thread (threads 1) or on the load's default worker threads (threads 0).
void loadDocumentBench(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    if (state.range(2) == 1) {
        setenv(loadThreadsVariable, "1", 1);
    } else {
        unsetenv(loadThreadsVariable);
    }
    const int w = displayWidthOf(mode), h = displayHeightOf(mode);
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = mode;
    std::vector<int> cells;
    for (int i = 0; i < count; ++i) {
        const Bytes shades = shadeFrame(w, h, i);
        if (i % 3 == 0) {
            doc.pictures.push_back(
                {.name = "h", .chunk = 24, .encoding = 13, .packed = true, .content = shades});
        } else if (i % 3 == 1) {
            doc.pictures.push_back({.name = "r", .chunk = 24, .encoding = 2, .content = shades});
        } else {
            Bytes colours(shades.size());
            for (std::size_t k = 0; k < shades.size(); ++k) colours[k] = shades[k] / 16;
            doc.pictures.push_back({.name = "p", .chunk = 22, .encoding = 2, .content = colours});
        }
        cells.push_back(i);
    }
    doc.sheets.push_back({.cells = cells});
    const std::string directory =
        (std::filesystem::temp_directory_path() / ("xkd-bench-" + std::to_string(::getpid())))
            .string();
    const std::string path = writeDocument(doc, directory).front();

    initFileAccess();
    setFrameDepth(startFrameDepth);
    setScreenHeightLimit(startScreenHeightLimit);
    (void)setDisplayMode(mode);
    (void)createPictureStore();
    (void)allocHuffmanNodes();
    initDocumentSlots();
    buildDefaultPalette();
    for (auto _ : state) {
        if (int slot = -1; loadDocument(path.c_str(), slot) != LoadStatus::loaded || slot != 0)
            state.SkipWithError("the document did not load");
        unloadDocument(0);
    }
    state.counters["documentBytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["pictures/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    releaseHuffmanNodes();
    destroyPictureStore();
    releaseFrameBuffers();
    std::filesystem::remove_all(directory);
    unsetenv(loadThreadsVariable);
}
BENCHMARK(loadDocumentBench)
    ->Name("loadDocument")
    ->ArgNames({"pictures", "mode", "threads"})
    ->Args({300, 0, 1})
    ->Args({300, 0, 0})
    ->Args({300, 4, 1})
    ->Args({300, 4, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
