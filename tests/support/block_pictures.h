#pragma once
// Pictures of one value with a block of another whose place follows a number, so that pictures
// differ in position as well as in value: for the tests and the fuzz seeds (no test framework
// needed).
#include <cstddef>
#include <cstdint>

#include "authoring/bytes.h"

// The block's size, and how far it moves right and down with each place (modulo the room left).
struct BlockShape {
    int width, height, stepX, stepY;
};
constexpr BlockShape smallBlock{48, 32, 40, 24};
constexpr BlockShape largeBlock{64, 48, 48, 32};

// width × height values (palette indices or shades, lines from the top): `ground` everywhere but
// the block of `block` at `place`.
inline Bytes blockPixels(int width, int height, uint8_t ground, uint8_t block, int place,
                         BlockShape shape = smallBlock) {
    Bytes pixels(static_cast<std::size_t>(width * height), ground);
    const int left = (place * shape.stepX) % (width - shape.width);
    const int top = (place * shape.stepY) % (height - shape.height);
    for (int y = top; y < top + shape.height; ++y) {
        for (int x = left; x < left + shape.width; ++x)
            pixels[static_cast<std::size_t>(y * width + x)] = block;
    }
    return pixels;
}
