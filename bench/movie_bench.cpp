// The frame-counter track against the video track it runs beside, and the 1-bit 'rle ' encoder
// against memcpy of the picture bytes it codes (a 24 × 11 world, 4 bytes a row: 44 bytes).
// The tracks are built on a movie in memory from a sheet of distinct frames of ten layers at
// 768 × 576 (a painted background under nine character cels), exactly as the export builds them;
// their "frames/s" counters compare directly, and the counter's share of the video's time is
// the ratio of the video's rate to the counter's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "document/sheets.h"
#include "movie/counter_track.h"
#include "movie/platform/services.h"
#include "movie/sheet_movie.h"
#include "movie/video_track.h"
#include "pictures/display.h"
#include "support/picture_state.h"
#include "support/pictures.h"
#include "support/placed_buffer.h"

namespace {

constexpr qt::Rect counterBounds{0, 0, counterHeight, counterWidth};

// The movie services started, and a 1-bit world of the counter's size made current.
class CounterWorld {
  public:
    CounterWorld() {
        if (qt::newGWorld(&world, 1, &counterBounds, nullptr, nullptr, 0) != qt::noErr) return;
        qt::getGWorld(&savedPort, &savedDevice);
        qt::setGWorld(world, nullptr);
        description = qt::newHandle(4);
        int32_t largest = 0;
        (void)qt::getMaxCompressionSize(world, &counterBounds, 0, qt::codecHighQuality,
                                        qt::animationCodecType, qt::anyCodec, &largest);
        data.resize(std::size_t(largest));
    }
    ~CounterWorld() {
        qt::setGWorld(savedPort, savedDevice);
        qt::disposeHandle(description);
        qt::disposeGWorld(world);
    }
    void draw(int number) {
        qt::eraseRect(&counterBounds);
        qt::moveTo(0, 10);
        const unsigned char digits[4] = {3, uint8_t('0' + number / 100 % 10),
                                         uint8_t('0' + number / 10 % 10),
                                         uint8_t('0' + number % 10)};
        qt::drawString(digits);
    }
    qt::OSErr compress() {
        return qt::compressImage(world, &counterBounds, qt::codecHighQuality,
                                 qt::animationCodecType, description,
                                 reinterpret_cast<char*>(data.data()));
    }
    std::size_t pictureBytes() const {
        return std::size_t(qt::getPixRowBytes(world)) * counterHeight;
    }
    const uint8_t* pixels() const {
        return reinterpret_cast<const uint8_t*>(qt::getPixBaseAddr(world));
    }

    qt::GWorldPtr world = nullptr;
    qt::GWorldPtr savedPort = nullptr;
    qt::GDHandle savedDevice = nullptr;
    qt::Handle description = nullptr;
    std::vector<uint8_t> data;
};

void memcpyCounterPicture(benchmark::State& state) {
    CounterWorld w;
    w.draw(123);
    uint8_t out[256];
    for (auto _ : state) {
        std::memcpy(out, w.pixels(), w.pictureBytes());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.pictureBytes()));
}
BENCHMARK(memcpyCounterPicture)->Name("memcpy/counterPicture");

void rleCounterPicture(benchmark::State& state) {
    CounterWorld w;
    w.draw(123);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.compress());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.pictureBytes()));
    state.counters["codedBytes"] = double(qt::imageDescription(w.description)->dataSize);
}
BENCHMARK(rleCounterPicture)->Name("rleEncoder/counterPicture");

// A sheet of `frames` distinct frames of ten layers over a pool of stored pictures, exported as
// the export does: the sheet in the export record, each track built on a movie in memory.
class SheetTracks {
  public:
    explicit SheetTracks(int32_t frames) : pictures(4), timeline(new SheetTimeline{}) {
        const int w = displayWidth(), h = displayHeight();
        constexpr int pool = 7;
        std::vector<int32_t> stored;
        for (int layer = 0; layer < maxSheetLayers; ++layer) {
            for (int k = 0; k < pool; ++k) {
                const uint32_t seed = uint32_t(layer * 100 + k);
                stored.push_back(pictures.store(layer == 0 ? backgroundPicture(w, h, seed)
                                                           : celPicture(w, h, seed)));
            }
        }
        timeline->frameCount = frames;
        timeline->layerCount = maxSheetLayers;
        timeline->firstLayer = 0;
        timeline->rate = 25;
        for (int32_t f = 0; f < frames; ++f) {
            for (int layer = 0; layer < maxSheetLayers; ++layer) {
                timeline->cells[f][layer] = stored[layer * pool + (f + layer) % pool];
            }
        }
        started = qt::initializeMovieLayer(0) == 0 && qt::enterMovies() == qt::noErr;
        sheetExport().timeline = timeline.get();
    }
    ~SheetTracks() {
        qt::exitMovies();
        qt::terminateMovieLayer();
    }
    template <typename Build>
    bool build(Build track) {
        int16_t file = 0;
        qt::Movie movie = nullptr;
        if (!started || qt::createMovieInMemory(&file, &movie) != qt::noErr) return false;
        (void)track(movie);
        qt::disposeMovie(movie);
        (void)qt::closeMovieFile(file);
        return true;
    }

  private:
    BenchPictureState pictures;
    std::unique_ptr<SheetTimeline> timeline;
    bool started = false;
};

void countFrames(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(
        double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void counterTrack(benchmark::State& state) {
    SheetTracks sheet(int32_t(state.range(0)));
    for (auto _ : state) {
        if (!sheet.build(buildCounterTrack)) state.SkipWithError("no movie");
    }
    countFrames(state);
}
BENCHMARK(counterTrack)
    ->Name("buildCounterTrack")
    ->ArgName("frames")
    ->Arg(999)
    ->Unit(benchmark::kMillisecond);

void videoTrack(benchmark::State& state) {
    SheetTracks sheet(int32_t(state.range(0)));
    for (auto _ : state) {
        if (!sheet.build(buildVideoTrack)) state.SkipWithError("no movie");
    }
    countFrames(state);
}
BENCHMARK(videoTrack)
    ->Name("buildVideoTrack")
    ->ArgName("frames")
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
