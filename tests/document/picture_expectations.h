#pragma once
// What a load makes of the pictures the document writer writes: the 8-bit palette pictures the
// store must hold, computed here from the pictures' content without the reader's code.
#include <algorithm>

#include "authoring/document_writer.h"
#include "pictures/display.h"

// Colour values 0..15 in runs of several lengths broken by single pixels.
inline Bytes colourPattern(int width, int height, int seed, int values = 16) {
    Bytes b(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int run = x / (3 + (seed + y) % 5) + y / 4 + seed;
            const int broken = (x * 7 + y * 3 + seed) % 11 == 0 ? x + 5 : 0;
            b[static_cast<std::size_t>(y) * width + x] =
                static_cast<uint8_t>((run + broken) % values);
        }
    }
    return b;
}

// Bytes 0..255 in the same kind of pattern.
inline Bytes shadePattern(int width, int height, int seed) {
    Bytes b = colourPattern(width, height, seed);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(b[i] * 16 + (i / 97) % 16);
    return b;
}

// The colour values of a four-plane interleaved picture: the inverse of chunkyToPlanar.
inline Bytes coloursOfPlanar(const Bytes& planar, int width, int height) {
    Bytes colours(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t group = (static_cast<std::size_t>(y) * (width / 16) + x / 16) * 8;
            int c = 0;
            for (int plane = 0; plane < 4; ++plane) {
                const int word = planar[group + 2 * plane] << 8 | planar[group + 2 * plane + 1];
                c |= (word >> (15 - x % 16) & 1) << plane;
            }
            colours[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(c);
        }
    }
    return colours;
}

// The chunky bytes (colour × 16, border 0xFF) of a 320 × 200 legacy picture in the frame of a
// display mode, before the inverted grey mapping.
inline Bytes legacyFrame(const Bytes& colours, int mode) {
    const int width = displayWidthOf(mode);
    const int height = displayHeightOf(mode);
    Bytes frame(static_cast<std::size_t>(width) * height, 0xFF);
    const auto source = [&](int x, int y) {
        return static_cast<uint8_t>(colours[y * 320 + x] * 16);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t& out = frame[static_cast<std::size_t>(y) * width + x];
            if (mode == 1) {
                // Every group of 5 pixels and of 5 lines repeats its first.
                const int sx = 5 * (x / 6) + std::max(0, x % 6 - 1);
                const int sy = 5 * (y / 6) + std::max(0, y % 6 - 1);
                out = source(sx, sy);
            } else {
                const int top = mode == 0 ? 20 : 0;
                if (x < 320 && y >= top && y < top + 200) out = source(x, y - top);
            }
        }
    }
    return frame;
}

// The content of a picture, or the white content the writer puts in its place.
inline Bytes contentOf(const PictureSpec& p, int mode) {
    if (!p.content.empty()) return p.content;
    if (p.chunk == 19) return Bytes(320 * 200, 0);
    return Bytes(static_cast<std::size_t>(displayWidthOf(mode)) * displayHeightOf(mode), 0);
}

// The 8-bit picture a load stores for a picture that is not mapped.
inline Bytes expectedPicture(const PictureSpec& p, int mode) {
    const uint8_t* grey = shadeTable(familyGrey);
    Bytes content = contentOf(p, mode);
    Bytes out;
    if (p.chunk == 19) {
        for (uint8_t b : legacyFrame(content, mode)) out.push_back(grey[(255 - b) / 8]);
    } else if (p.chunk == 24) {
        const int family = p.family >= 1 && p.family <= 7 ? p.family : 1;
        for (uint8_t b : content) out.push_back(shadeTable(family)[b / 8]);
    } else {
        // Planar colours: four planes give c × 16, two planes (chunk 21) 4c × 16.
        const int scale = p.depth == 2 ? 64 : 16;
        for (uint8_t c : content) out.push_back(grey[(c * scale) / 8]);
    }
    return out;
}

// One picture of every chunk kind, encoding and packing, for a document of display mode `mode`.
inline std::vector<PictureSpec> everyPictureKind(int mode) {
    const int w = displayWidthOf(mode);
    const int h = displayHeightOf(mode);
    auto colours = [&](int seed) { return colourPattern(w, h, seed); };
    auto shades = [&](int seed) { return shadePattern(w, h, seed); };
    return {
        {.name = "leg", .chunk = 19, .content = colourPattern(320, 200, 1)},
        {.name = "leg9", .chunk = 19, .descriptorChunk = 9, .content = colourPattern(320, 200, 2)},
        {.name = "raw21", .chunk = 21, .encoding = 0, .content = colours(3)},
        {.name = "c21e1", .chunk = 21, .encoding = 1, .content = colours(4)},
        {.name = "two",
         .chunk = 21,
         .encoding = 2,
         .depth = 2,
         .content = colourPattern(w, h, 5, 4)},
        {.name = "c21e7", .chunk = 21, .descriptorChunk = 23, .encoding = 7, .content = colours(6)},
        {.name = "c22e0", .chunk = 22, .encoding = 0, .content = colours(7)},
        {.name = "c22e3", .chunk = 22, .encoding = 3, .content = colours(8)},
        {.name = "c22e6", .chunk = 22, .encoding = 6, .packed = true, .content = colours(9)},
        {.name = "c22e8", .chunk = 22, .encoding = 8, .content = colours(10)},
        {.name = "c22e13", .chunk = 22, .encoding = 13, .packed = true, .content = colours(11)},
        {.name = "c22e9", .chunk = 22, .encoding = 9, .content = colours(12)},
        {.name = "c22e4", .chunk = 22, .encoding = 4, .content = colours(13)},
        {.name = "c24e2", .chunk = 24, .encoding = 2, .family = 2, .content = shades(14)},
        {.name = "c24f0", .chunk = 24, .encoding = 4, .family = 0, .content = shades(15)},
        {.name = "c24e7",
         .chunk = 24,
         .encoding = 7,
         .packed = true,
         .family = 5,
         .content = shades(16)},
        {.name = "c24e9", .chunk = 24, .encoding = 9, .family = 7, .content = shades(17)},
        {.name = "c24raw",
         .chunk = 24,
         .encoding = 13,
         .packed = true,
         .family = 3,
         .content = shades(18)},
        {.name = "c24e1", .chunk = 24, .encoding = 1, .family = 4, .content = shades(19)},
        {.name = "c24e6", .chunk = 24, .encoding = 6, .family = 6, .content = shades(20)},
        {.name = "c24e3", .chunk = 24, .encoding = 3, .family = 1, .content = shades(21)},
        {.name = "c24e8", .chunk = 24, .encoding = 8, .family = 2, .content = shades(22)},
        {.name = "c24e0", .chunk = 24, .encoding = 0, .family = 3, .content = shades(23)},
        {.name = "map", .chunk = 24, .encoding = 2, .mapped = true, .content = shades(24)},
        {.name = "mapH",
         .chunk = 24,
         .encoding = 13,
         .packed = true,
         .mapped = true,
         .content = shades(25)},
    };
}
