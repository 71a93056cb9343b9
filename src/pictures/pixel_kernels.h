#pragma once
// The pixel work of composition over spans of frame pixels (4 bytes each: alpha, red, green,
// blue, in the default palette's order), in forms with the same results:
//  - PortablePixels: plain C++, the multiply as it is defined, floor(l × x / 255);
//  - Sse2Pixels (x86 with GCC or Clang): four pixels at a time in 16-bit lanes, with the exact
//    identity floor(x / 255) = (x + 1 + (x >> 8)) >> 8, which holds for every x below 65536 and
//    so for every product of two bytes. SSE2 is in the x86-64 baseline; the i686 baseline (the
//    32-bit Windows build) lacks it, so there these functions carry their own target and run
//    only where the processor has SSE2 (cpuHasSse2);
//  - Avx2Pixels (x86 with GCC or Clang): the same eight pixels at a time, palette entries
//    fetched by gathers. Shipped builds target the baseline, so these functions carry their
//    own target and run only where the processor has AVX2 (cpuHasAvx2).
// A multiply changes red, green and blue only: the vector forms multiply alpha by 255, which
// leaves it as it was.
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define XKD_HAS_SSE2_PIXELS 1
#define XKD_HAS_AVX2_PIXELS 1
#define XKD_AVX2 __attribute__((target("avx2")))
#if defined(__SSE2__)
#define XKD_SSE2
#else
#define XKD_SSE2 __attribute__((target("sse2")))
#endif
#endif

namespace pixelwork {

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// The colour channels of a layer pixel multiplied into a frame pixel.
inline void multiplyPixel(uint8_t* frame, const uint8_t* layer) {
    for (int channel = 1; channel < 4; ++channel) {
        frame[channel] = static_cast<uint8_t>(unsigned{layer[channel]} * frame[channel] / 255);
    }
}

}  // namespace pixelwork

struct PortablePixels {
    // Each of count pixels becomes `colour` (4 bytes).
    static void fill(uint8_t* pixels, const uint8_t* colour, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) std::memcpy(pixels + 4 * i, colour, 4);
    }
    // Each pixel becomes the palette entry of its index.
    static void lookUp(uint8_t* pixels, const uint8_t* indices, const uint8_t* palette,
                       uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(pixels + 4 * i, palette + 4 * indices[i], 4);
    }
    // Each pixel multiplied by one colour.
    static void multiplyByColour(uint8_t* pixels, const uint8_t* colour, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) pixelwork::multiplyPixel(pixels + 4 * i, colour);
    }
    // Each pixel multiplied by the palette entry of its index.
    static void multiplyByIndices(uint8_t* pixels, const uint8_t* indices, const uint8_t* palette,
                                  uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            pixelwork::multiplyPixel(pixels + 4 * i, palette + 4 * indices[i]);
        }
    }
    // Each pixel multiplied by the pixel of a layer.
    static void multiplyByPixels(uint8_t* pixels, const uint8_t* layer, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            pixelwork::multiplyPixel(pixels + 4 * i, layer + 4 * i);
    }
};

#if defined(XKD_HAS_SSE2_PIXELS)
inline bool cpuHasSse2() {
#if defined(__SSE2__)
    return true;
#else
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
    }();
    return has;
#endif
}

struct Sse2Pixels {
    XKD_SSE2 static void fill(uint8_t* pixels, const uint8_t* colour, uint32_t count) {
        const __m128i four = _mm_set1_epi32(static_cast<int>(pixelwork::load32(colour)));
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * i), four);
        }
        PortablePixels::fill(pixels + 4 * i, colour, count - i);
    }
    XKD_SSE2 static void lookUp(uint8_t* pixels, const uint8_t* indices, const uint8_t* palette,
                                uint32_t count) {
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * i),
                             gather(indices + i, palette));
        }
        PortablePixels::lookUp(pixels + 4 * i, indices + i, palette, count - i);
    }
    XKD_SSE2 static void multiplyByColour(uint8_t* pixels, const uint8_t* colour, uint32_t count) {
        const __m128i four =
            _mm_or_si128(_mm_set1_epi32(static_cast<int>(pixelwork::load32(colour))), alphaLanes());
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) multiplyFour(pixels + 4 * i, four);
        PortablePixels::multiplyByColour(pixels + 4 * i, colour, count - i);
    }
    XKD_SSE2 static void multiplyByIndices(uint8_t* pixels, const uint8_t* indices,
                                           const uint8_t* palette, uint32_t count) {
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            multiplyFour(pixels + 4 * i, _mm_or_si128(gather(indices + i, palette), alphaLanes()));
        }
        PortablePixels::multiplyByIndices(pixels + 4 * i, indices + i, palette, count - i);
    }
    XKD_SSE2 static void multiplyByPixels(uint8_t* pixels, const uint8_t* layer, uint32_t count) {
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer + 4 * i));
            multiplyFour(pixels + 4 * i, _mm_or_si128(four, alphaLanes()));
        }
        PortablePixels::multiplyByPixels(pixels + 4 * i, layer + 4 * i, count - i);
    }

  private:
    // 255 in the alpha byte of each pixel: byte 0, the low byte of a lane on this little-endian
    // architecture.
    XKD_SSE2 static __m128i alphaLanes() { return _mm_set1_epi32(0xFF); }
    // The palette entries of four indices, read as one word (x86 is little-endian: the first
    // index is the low byte).
    XKD_SSE2 static __m128i gather(const uint8_t* indices, const uint8_t* palette) {
        const uint32_t four = pixelwork::load32(indices);
        // The lambda gives a word, not a vector: it has no target of its own.
        const auto entry = [&](int k) {
            return static_cast<int>(pixelwork::load32(palette + 4 * (four >> (8 * k) & 0xFF)));
        };
        const __m128i low =
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(entry(0)), _mm_cvtsi32_si128(entry(1)));
        const __m128i high =
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(entry(2)), _mm_cvtsi32_si128(entry(3)));
        return _mm_unpacklo_epi64(low, high);
    }
    // floor(x / 255) in each 16-bit lane.
    XKD_SSE2 static __m128i divideBy255(__m128i x) {
        const __m128i one = _mm_set1_epi16(1);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    }
    // Four frame pixels multiplied by the four pixels of `layer`.
    XKD_SSE2 static void multiplyFour(uint8_t* pixels, __m128i layer) {
        const __m128i zero = _mm_setzero_si128();
        auto* at = reinterpret_cast<__m128i*>(pixels);
        const __m128i frame = _mm_loadu_si128(at);
        const __m128i low =
            _mm_mullo_epi16(_mm_unpacklo_epi8(frame, zero), _mm_unpacklo_epi8(layer, zero));
        const __m128i high =
            _mm_mullo_epi16(_mm_unpackhi_epi8(frame, zero), _mm_unpackhi_epi8(layer, zero));
        _mm_storeu_si128(at, _mm_packus_epi16(divideBy255(low), divideBy255(high)));
    }
};
#endif

#if defined(XKD_HAS_AVX2_PIXELS)
inline bool cpuHasAvx2() {
    // Initialised here as well as at load, so that the answer holds whenever it is first asked.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

struct Avx2Pixels {
    XKD_AVX2 static void fill(uint8_t* pixels, const uint8_t* colour, uint32_t count) {
        const __m256i eight = _mm256_set1_epi32(static_cast<int>(pixelwork::load32(colour)));
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8) store(pixels + 4 * i, eight);
        Sse2Pixels::fill(pixels + 4 * i, colour, count - i);
    }
    XKD_AVX2 static void lookUp(uint8_t* pixels, const uint8_t* indices, const uint8_t* palette,
                                uint32_t count) {
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8) store(pixels + 4 * i, gather(indices + i, palette));
        Sse2Pixels::lookUp(pixels + 4 * i, indices + i, palette, count - i);
    }
    XKD_AVX2 static void multiplyByColour(uint8_t* pixels, const uint8_t* colour, uint32_t count) {
        const __m256i eight = _mm256_or_si256(
            _mm256_set1_epi32(static_cast<int>(pixelwork::load32(colour))), alphaLanes());
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8) multiplyEight(pixels + 4 * i, eight);
        Sse2Pixels::multiplyByColour(pixels + 4 * i, colour, count - i);
    }
    XKD_AVX2 static void multiplyByIndices(uint8_t* pixels, const uint8_t* indices,
                                           const uint8_t* palette, uint32_t count) {
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            multiplyEight(pixels + 4 * i,
                          _mm256_or_si256(gather(indices + i, palette), alphaLanes()));
        }
        Sse2Pixels::multiplyByIndices(pixels + 4 * i, indices + i, palette, count - i);
    }
    XKD_AVX2 static void multiplyByPixels(uint8_t* pixels, const uint8_t* layer, uint32_t count) {
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i eight =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + 4 * i));
            multiplyEight(pixels + 4 * i, _mm256_or_si256(eight, alphaLanes()));
        }
        Sse2Pixels::multiplyByPixels(pixels + 4 * i, layer + 4 * i, count - i);
    }

  private:
    XKD_AVX2 static __m256i alphaLanes() { return _mm256_set1_epi32(0xFF); }
    XKD_AVX2 static void store(uint8_t* pixels, __m256i eight) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), eight);
    }
    // The palette entries of eight indices, read as one word. Inserting the entries one by one
    // outruns the gather instruction on the processors measured.
    XKD_AVX2 static __m256i gather(const uint8_t* indices, const uint8_t* palette) {
        uint64_t eight;
        std::memcpy(&eight, indices, sizeof eight);
        const auto entry = [&](int k) {
            return static_cast<int>(pixelwork::load32(palette + 4 * (eight >> (8 * k) & 0xFF)));
        };
        __m128i low = _mm_cvtsi32_si128(entry(0));
        low = _mm_insert_epi32(low, entry(1), 1);
        low = _mm_insert_epi32(low, entry(2), 2);
        low = _mm_insert_epi32(low, entry(3), 3);
        __m128i high = _mm_cvtsi32_si128(entry(4));
        high = _mm_insert_epi32(high, entry(5), 1);
        high = _mm_insert_epi32(high, entry(6), 2);
        high = _mm_insert_epi32(high, entry(7), 3);
        return _mm256_set_m128i(high, low);
    }
    XKD_AVX2 static __m256i divideBy255(__m256i x) {
        const __m256i one = _mm256_set1_epi16(1);
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
    }
    // Eight frame pixels multiplied by the eight pixels of `layer`. Unpacking and packing both
    // work within 128-bit halves, so the pixels come back in their order.
    XKD_AVX2 static void multiplyEight(uint8_t* pixels, __m256i layer) {
        const __m256i zero = _mm256_setzero_si256();
        auto* at = reinterpret_cast<__m256i*>(pixels);
        const __m256i frame = _mm256_loadu_si256(at);
        const __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(frame, zero),
                                               _mm256_unpacklo_epi8(layer, zero));
        const __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(frame, zero),
                                                _mm256_unpackhi_epi8(layer, zero));
        _mm256_storeu_si256(at, _mm256_packus_epi16(divideBy255(low), divideBy255(high)));
    }
};
#endif
