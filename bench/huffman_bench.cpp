// The entropy decoder against zlib's inflate on the same bytes, and both against memcpy of the
// bytes they decode to. Four contents: a character cel and a painted background as a packed
// picture chunk holds them (raw 8-bit pixels, 768 × 576), four seconds of delta-coded 8-bit
// stereo sound as a packed sound chunk holds it, and random bytes of a skewed distribution whose
// codes run from a few bits to more than 16 (uniform noise would say nothing of zlib, which
// stores incompressible blocks as they are). zlib codes each twice, as raw deflate streams (no
// checksum to verify): Huffman codes only (Z_HUFFMAN_ONLY, the same kind of coding as a packed
// block) and at its default level, where string matches do most of the work. Bytes per second
// count the decoded bytes in every case.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "authoring/huffman_encoder.h"
#include "document/huffman.h"
#include "support/pictures.h"
#include "support/placed_buffer.h"
#include "support/sound.h"

namespace {

constexpr int width = 768;
constexpr int height = 576;

// Four seconds of stereo 8-bit sound at 16490 samples per second, a chord with some noise, as
// the delta coding leaves it for the packer.
Bytes soundDeltas() {
    return deltaEncode(chordSamples());
}

// Bytes of an exponential distribution of mean 24: entropy near 6.3 bits, long codes for the
// rare large values.
Bytes skewedBytes(std::size_t count) {
    std::mt19937 random(11);
    std::exponential_distribution<double> spread(1.0 / 24);
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(std::min(255.0, spread(random)));
    return bytes;
}

enum Content { cel, background, sound, skewed };

const Bytes& content(int64_t which) {
    static const Bytes contents[] = {celPicture(width, height, 7),
                                     backgroundPicture(width, height, 7), soundDeltas(),
                                     skewedBytes(std::size_t(width) * height)};
    return contents[which];
}

void countBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void memcpyOf(benchmark::State& state) {
    const Bytes& bytes = content(state.range(0));
    const PlacedBuffer in(bytes, sourcePhase);
    const PlacedBuffer out(bytes.size(), targetPhase);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countBytes(state, bytes.size());
}

void huffmanDecodeOf(benchmark::State& state) {
    if (allocHuffmanNodes() != 0) return state.SkipWithError("no Huffman nodes");
    const Bytes& bytes = content(state.range(0));
    const PlacedBuffer block(huffmanPack(bytes), sourcePhase);
    const PlacedBuffer out(bytes.size(), targetPhase);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            huffmanDecode(block.data(), block.size(), out.data(), bytes.size()));
        benchmark::ClobberMemory();
    }
    if (std::memcmp(out.data(), bytes.data(), bytes.size()) != 0)
        state.SkipWithError("the block did not decode to its bytes");
    state.counters["packedBytes"] = double(block.size());
    countBytes(state, bytes.size());
    releaseHuffmanNodes();
}

Bytes rawDeflate(const Bytes& bytes, int level, int strategy) {
    z_stream z{};
    Bytes out(compressBound(uLong(bytes.size())) + 64);
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : Bytes{};
}

void inflateOf(benchmark::State& state, int level, int strategy) {
    const Bytes& bytes = content(state.range(0));
    const PlacedBuffer stream(rawDeflate(bytes, level, strategy), sourcePhase);
    const PlacedBuffer out(bytes.size(), targetPhase);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return state.SkipWithError("no inflate");
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = stream.data();
        z.avail_in = uInt(stream.size());
        z.next_out = out.data();
        z.avail_out = uInt(bytes.size());
        benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
        benchmark::ClobberMemory();
    }
    inflateEnd(&z);
    if (std::memcmp(out.data(), bytes.data(), bytes.size()) != 0)
        state.SkipWithError("the stream did not inflate to its bytes");
    state.counters["packedBytes"] = double(stream.size());
    countBytes(state, bytes.size());
}

void inflateHuffmanOnly(benchmark::State& state) {
    inflateOf(state, Z_DEFAULT_COMPRESSION, Z_HUFFMAN_ONLY);
}
void inflateDefault(benchmark::State& state) {
    inflateOf(state, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY);
}

void contents(benchmark::internal::Benchmark* b) {
    b->ArgName("content");
    for (int c : {cel, background, sound, skewed}) b->Arg(c);
}

BENCHMARK(memcpyOf)->Name("memcpy")->Apply(contents);
BENCHMARK(huffmanDecodeOf)->Name("huffmanDecode")->Apply(contents);
BENCHMARK(inflateHuffmanOnly)->Name("inflate/huffmanOnly")->Apply(contents);
BENCHMARK(inflateDefault)->Name("inflate/defaultLevel")->Apply(contents);

}  // namespace
