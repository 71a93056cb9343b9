#pragma once
// The offscreen world record, shared by drawing and compression. A world is also a port: it
// carries its own pen and text state, as QuickDraw ports do.
#include <cstddef>
#include <cstdint>

#include "movie/platform/services.h"

namespace qt {

struct GWorldRecord {
    int16_t depth;  // 1 or 32
    Rect bounds;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    char* pixels;
    std::size_t pixelBytes;  // what the world holds; rowBytes x height never exceeds it
    bool locked;
    int16_t penH;
    int16_t penV;
    int32_t foreColour;
    int16_t textSize;
    int16_t textFace;
};

// The bytes of a row that hold pixels: 4 per pixel at depth 32; at depth 1 whole 16-pixel units,
// the granularity of the Animation codec's 1-bit pictures.
int32_t minimumRowBytes(int16_t depth, int32_t width);

// Sets the pixel at column x, row y of the world (from its top left) in the colour; outside the
// world nothing happens.
void plotPixel(GWorldRecord& world, int32_t x, int32_t y, int32_t colour);

}  // namespace qt
