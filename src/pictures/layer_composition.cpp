#include "pictures/layer_composition.h"

#include <algorithm>
#include <cstring>

#include "pictures/counted_records.h"
#include "pictures/display.h"
#include "pictures/pixel_kernels.h"
#include "pictures/run_length.h"

namespace {

// Whether a palette entry is white: multiplying by it changes nothing.
bool isWhite(const uint8_t* colour) {
    return colour[1] == 255 && colour[2] == 255 && colour[3] == 255;
}

// Paints the pixels [from, to) of the frame from 8-bit pixels: the base layer through the
// palette, a later one multiplied in.
template <typename Pixels>
void paintIndices(uint8_t* frame, const uint8_t* indices, int64_t from, int64_t to,
                  const uint8_t* palette, bool base) {
    if (to <= from) return;
    const auto count = static_cast<uint32_t>(to - from);
    if (base) {
        Pixels::lookUp(frame + 4 * from, indices, palette, count);
    } else {
        Pixels::multiplyByIndices(frame + 4 * from, indices, palette, count);
    }
}

// Paints a raw 8-bit picture's pixels [0, count) of the frame. Cels are mostly index 0 (white in
// the default palette), so the picture is taken in chunks of 64 pixels, each painted as soon as
// it is looked at, while its bytes are at hand: a chunk of index 0 alone is filled with entry 0
// in the base layer and, when entry 0 is white, passed over in a later one; any other chunk is
// looked up or multiplied pixel by pixel.
template <typename Pixels>
void paintRawPicture(uint8_t* frame, const uint8_t* indices, int64_t count, const uint8_t* palette,
                     bool base) {
    constexpr int64_t chunk = 64;
    const auto zeroChunk = [&](int64_t at) {
        for (int64_t i = 0; i < chunk; i += 8) {
            uint64_t word;
            std::memcpy(&word, indices + at + i, sizeof word);
            if (word != 0) return false;
        }
        return true;
    };
    const bool skipZeros = !base && isWhite(palette);
    int64_t at = 0;
    for (; at + chunk <= count; at += chunk) {
        if (!zeroChunk(at)) {
            paintIndices<Pixels>(frame, indices + at, at, at + chunk, palette, base);
        } else if (base) {
            Pixels::fill(frame + 4 * at, palette, static_cast<uint32_t>(chunk));
        } else if (!skipZeros) {
            Pixels::multiplyByColour(frame + 4 * at, palette, static_cast<uint32_t>(chunk));
        }
    }
    paintIndices<Pixels>(frame, indices + at, at, count, palette, base);
}

// Where the records of one stored picture go: the units a picture buffer of `capacity` bytes
// would receive, as the unpacker places them, painted into the frame where they fall within the
// picture's `visible` bytes.
template <typename Pixels>
class LayerPainter {
  public:
    LayerPainter(uint8_t* frame, const uint8_t* palette, int64_t capacity, int64_t visible,
                 bool base)
        : frame(frame), palette(palette), capacity(capacity), visible(visible), base(base) {}

    bool fits(int64_t count) const { return cursor + count <= capacity; }

    bool run(const uint8_t* value, int64_t count) {
        if (!fits(count)) return false;
        const int64_t end = std::min(cursor + count, visible);
        if (cursor < end) {
            const uint8_t* colour = palette + 4 * value[0];
            const auto n = static_cast<uint32_t>(end - cursor);
            if (base) {
                Pixels::fill(frame + 4 * cursor, colour, n);
            } else if (!isWhite(colour)) {
                Pixels::multiplyByColour(frame + 4 * cursor, colour, n);
            }
        }
        cursor += count;
        return true;
    }

    bool literal(const uint8_t* units, int64_t count) {
        if (!fits(count)) return false;
        paintIndices<Pixels>(frame, units, cursor, std::min(cursor + count, visible), palette,
                             base);
        cursor += count;
        return true;
    }

    // The picture bytes from the start that the records covered.
    int64_t covered() const { return cursor; }

  private:
    uint8_t* frame;
    const uint8_t* palette;
    int64_t capacity;
    int64_t visible;
    bool base;
    int64_t cursor = 0;
};

// Whether the record's bytes lie in the picture buffer, which unpacking writes over as it reads
// them: such a picture takes the literal steps.
bool readsFromBuffer(const PictureRecord& record, const uint8_t* buffer, uint32_t capacity) {
    return record.data != nullptr && record.data < buffer + capacity &&
           buffer < record.data + record.size;
}

template <typename Pixels>
int compose(const PictureRecord* const* layers, int count, uint8_t* frame, uint8_t* pictureBuffer) {
    const uint8_t* palette = defaultPalette();
    const int64_t visible = pixelCount();
    const uint32_t capacity = frameBytes();
    // The last layer painted straight from its records whose picture covers every visible
    // byte: the picture buffer, were the layers unpacked into it, would show that picture,
    // whatever it held before. It is unpacked only when the buffer's bytes are needed.
    const PictureRecord* unpackLater = nullptr;
    const auto bringBufferUpToDate = [&] {
        if (unpackLater != nullptr) (void)unpackStoredPicture(*unpackLater, pictureBuffer);
        unpackLater = nullptr;
    };

    for (int k = 0; k < count; ++k) {
        const PictureRecord& record = *layers[k];
        const bool base = k == 0;
        const bool inBuffer = readsFromBuffer(record, pictureBuffer, capacity);
        if (record.encoding == encodingRunLength && !inBuffer) {
            LayerPainter<Pixels> painter(frame, palette, capacity, visible, base);
            decodeCountedRecords<1>(record.data, record.data != nullptr ? record.size : 0, painter);
            if (painter.covered() >= visible) {
                unpackLater = &record;
                continue;
            }
            // A picture that ends early shows what the buffer held beyond its end.
            bringBufferUpToDate();
            (void)unpackStoredPicture(record, pictureBuffer);
            paintIndices<Pixels>(frame, pictureBuffer + painter.covered(), painter.covered(),
                                 visible, palette, base);
            continue;
        }
        if (record.encoding == encodingRaw && record.data != nullptr && !inBuffer &&
            record.size >= visible) {
            paintRawPicture<Pixels>(frame, record.data, visible, palette, base);
            unpackLater = &record;
            continue;
        }
        // A raw picture shorter than the frame, one in the buffer itself, or one that cannot be
        // unpacked (which leaves the buffer as it was): the literal steps, from the buffer.
        bringBufferUpToDate();
        const int status = unpackStoredPicture(record, pictureBuffer);
        paintRawPicture<Pixels>(frame, pictureBuffer, visible, palette, base);
        if (status != 0) return status;
    }
    bringBufferUpToDate();
    return 0;
}

#if defined(XKD_HAS_AVX2_PIXELS)
XKD_AVX2 void lookUpWithAvx2(uint8_t* pixels, const uint8_t* indices, uint32_t count) {
    Avx2Pixels::lookUp(pixels, indices, defaultPalette(), count);
}
XKD_AVX2 void multiplyWithAvx2(uint8_t* frame, const uint8_t* layer, uint32_t count) {
    Avx2Pixels::multiplyByPixels(frame, layer, count);
}
#endif

#if defined(XKD_HAS_SSE2_PIXELS)
XKD_SSE2 void lookUpWithSse2(uint8_t* pixels, const uint8_t* indices, uint32_t count) {
    Sse2Pixels::lookUp(pixels, indices, defaultPalette(), count);
}
XKD_SSE2 void multiplyWithSse2(uint8_t* frame, const uint8_t* layer, uint32_t count) {
    Sse2Pixels::multiplyByPixels(frame, layer, count);
}
// Flattened, so that where SSE2 is not the baseline (i686) the whole of the composition is still
// compiled for it, kernels inlined.
XKD_SSE2 __attribute__((flatten)) int composeWithSse2(const PictureRecord* const* layers, int count,
                                                      uint8_t* frame, uint8_t* pictureBuffer) {
    return compose<Sse2Pixels>(layers, count, frame, pictureBuffer);
}
#endif

#if defined(XKD_HAS_AVX2_PIXELS)
// Flattened, so that the whole of the composition is compiled for AVX2, kernels inlined.
XKD_AVX2 __attribute__((flatten)) int composeWithAvx2(const PictureRecord* const* layers, int count,
                                                      uint8_t* frame, uint8_t* pictureBuffer) {
    return compose<Avx2Pixels>(layers, count, frame, pictureBuffer);
}
#endif

}  // namespace

bool pixelPathAvailable(PixelPath path) {
    switch (path) {
        case PixelPath::best:
        case PixelPath::portable:
            return true;
        case PixelPath::sse2:
#if defined(XKD_HAS_SSE2_PIXELS)
            return cpuHasSse2();
#else
            return false;
#endif
        case PixelPath::avx2:
#if defined(XKD_HAS_AVX2_PIXELS)
            return cpuHasAvx2();
#else
            return false;
#endif
    }
    return false;
}

namespace {

PixelPath formFor(PixelPath path) {
    if (!pixelPathAvailable(path)) path = PixelPath::best;
    if (path != PixelPath::best) return path;
    return pixelPathAvailable(PixelPath::avx2)   ? PixelPath::avx2
           : pixelPathAvailable(PixelPath::sse2) ? PixelPath::sse2
                                                 : PixelPath::portable;
}

}  // namespace

void lookUpPixels(uint8_t* pixels, const uint8_t* indices, uint32_t count, PixelPath path) {
    switch (formFor(path)) {
#if defined(XKD_HAS_AVX2_PIXELS)
        case PixelPath::avx2:
            return lookUpWithAvx2(pixels, indices, count);
#endif
#if defined(XKD_HAS_SSE2_PIXELS)
        case PixelPath::sse2:
            return lookUpWithSse2(pixels, indices, count);
#endif
        default:
            return PortablePixels::lookUp(pixels, indices, defaultPalette(), count);
    }
}

void multiplyPixels(uint8_t* frame, const uint8_t* layer, uint32_t count, PixelPath path) {
    switch (formFor(path)) {
#if defined(XKD_HAS_AVX2_PIXELS)
        case PixelPath::avx2:
            return multiplyWithAvx2(frame, layer, count);
#endif
#if defined(XKD_HAS_SSE2_PIXELS)
        case PixelPath::sse2:
            return multiplyWithSse2(frame, layer, count);
#endif
        default:
            return PortablePixels::multiplyByPixels(frame, layer, count);
    }
}

int composeStoredLayers(const PictureRecord* const* layers, int count, uint8_t* frame,
                        uint8_t* pictureBuffer, PixelPath path) {
    switch (formFor(path)) {
#if defined(XKD_HAS_AVX2_PIXELS)
        case PixelPath::avx2:
            return composeWithAvx2(layers, count, frame, pictureBuffer);
#endif
#if defined(XKD_HAS_SSE2_PIXELS)
        case PixelPath::sse2:
            return composeWithSse2(layers, count, frame, pictureBuffer);
#endif
        default:
            return compose<PortablePixels>(layers, count, frame, pictureBuffer);
    }
}
