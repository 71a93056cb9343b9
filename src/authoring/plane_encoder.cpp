/*
 * Rearranges one-byte-per-pixel colours into interleaved bit planes and run-codes a single plane
 * of such a picture. Both public converters share one routine and differ only in the number of
 * planes. encodePlaneWords needs the four-plane form: it gathers one word per group, then codes
 * that list as a whole, so a run may cross from one row into another.
 */
#include "authoring/plane_encoder.h"

#include <stdexcept>
#include <vector>

#include "pictures/bitplanes.h"

namespace {

// Groups of `planes` plane words per 16 pixels; in each word the first byte holds the left eight
// pixels, most significant bit first.
Bytes chunkyToPlanes(const Bytes& colours, int32_t width, int32_t height, int planes) {
    // The signs are tested before the cast to an unsigned size. A width of whole groups keeps a
    // group from straddling two rows.
    if (width < 0 || height < 0 || width % 16 != 0 ||
        colours.size() != static_cast<std::size_t>(width) * height) {
        throw std::invalid_argument("a chunky picture of width × height, width a multiple of 16");
    }
    const unsigned limit = 1u << planes;
    Bytes planar(colours.size() * planes / 8, 0);
    for (std::size_t pixel = 0; pixel < colours.size(); ++pixel) {
        const unsigned value = colours[pixel];
        if (value >= limit) throw std::invalid_argument("a colour value beyond the planes");
        const std::size_t group = pixel / 16;
        const std::size_t column = pixel % 16;
        for (int plane = 0; plane < planes; ++plane) {
            if ((value >> plane & 1) == 0) continue;
            // With four planes, pixel 21 of value 5 is column 5 of group 1: its bits 0 and 2 set
            // mask 0x04 in bytes 8 and 12.
            const std::size_t byte = group * 2 * planes + 2 * plane + column / 8;
            planar[byte] |= static_cast<uint8_t>(0x80 >> (column % 8));
        }
    }
    return planar;
}

}  // namespace

Bytes chunkyToPlanar(const Bytes& colours, int32_t width, int32_t height) {
    return chunkyToPlanes(colours, width, height, 4);
}

Bytes chunkyToTwoPlanes(const Bytes& colours, int32_t width, int32_t height) {
    return chunkyToPlanes(colours, width, height, 2);
}

// Runs of two equal words or more are repeat records (c copies, up to 32767); other words go in
// literal records of up to 32768.
Bytes encodePlaneWords(const Bytes& planar, int32_t plane) {
    if (planar.size() != static_cast<std::size_t>(legacyPlanarBytes) || plane < 0 || plane > 3) {
        throw std::invalid_argument("a 320 × 200 four-plane picture and a plane 0..3");
    }
    // Plane 0 is the most significant colour bit, which chunkyToPlanes stores as the last word of
    // each group.
    const int32_t bitplane = 3 - plane;
    const int32_t groups = legacyPlanarBytes / 8;
    std::vector<uint16_t> words;  // in stream order: the last group first
    words.reserve(groups);
    for (int32_t g = groups - 1; g >= 0; --g) {
        const uint8_t* w = planar.data() + g * 8 + bitplane * 2;
        words.push_back(static_cast<uint16_t>(w[0] << 8 | w[1]));
    }
    Bytes out;
    const std::size_t n = words.size();
    for (std::size_t p = 0; p < n;) {
        if (p + 1 < n && words[p + 1] == words[p]) {
            std::size_t end = p + 2;
            while (end < n && words[end] == words[p] && end - p < 32767) ++end;
            putInt16(out, static_cast<int>(end - p));
            putInt16(out, words[p]);
            p = end;
        } else {
            std::size_t end = p + 1;
            // A literal stops where an equal pair begins, so A B B C C C is written as -1 A, 2 B,
            // 3 C. The count is the run length itself, and the caps keep it within a signed 16-bit
            // word.
            while (end < n && !(end + 1 < n && words[end] == words[end + 1]) && end - p < 32768) {
                ++end;
            }
            putInt16(out, -static_cast<int>(end - p));
            for (; p < end; ++p) putInt16(out, words[p]);
        }
    }
    return out;
}
