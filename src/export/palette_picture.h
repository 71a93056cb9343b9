#pragma once
// A 32-bit A, R, G, B frame as a picture of at most 256 colours: palette indices and the palette
// as 0xAARRGGBB words. A frame of up to 256 distinct colours is kept exactly. Beyond that the
// 256 most used colours (ties: the colour met first) form the palette and every other pixel takes
// the nearest of them by the squared distance in red, green and blue.
#include <cstdint>
#include <vector>

struct PalettePicture {
    std::vector<uint8_t> indices;  // one per pixel
    uint32_t palette[256] = {};
    int colours = 0;    // palette entries in use
    bool exact = true;  // every pixel kept its colour
};

void makePalettePicture(const uint8_t* frame, int32_t pixels, PalettePicture& picture);
