#pragma once
// Pictures of 8-bit palette indices (default palette) for the benchmarks, each from a seed so a
// run can make as many distinct ones as it needs:
//  - backgroundPicture: the whole frame in a few large flat areas (sky, ground, a building)
//    with dark outlines, as a painted background cel;
//  - celPicture: white (index 0) ground with a figure of filled shapes outlined two pixels wide
//    in black and a few thin strokes, as a character cel laid over the background;
//  - noisePicture: every pixel an independent random index, the worst case for every coder.
#include <cstdint>
#include <vector>

using PicturePixels = std::vector<uint8_t>;

PicturePixels backgroundPicture(int width, int height, uint32_t seed);
PicturePixels celPicture(int width, int height, uint32_t seed);
PicturePixels noisePicture(int width, int height, uint32_t seed);
