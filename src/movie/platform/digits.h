#pragma once
// The layer's bitmap font: the ten digits and the space, in 8-pixel cells, and drawString,
// which draws with it into the current port.
#include <cstdint>

#include "movie/platform/offscreen.h"

namespace qt {

constexpr int16_t glyphAdvance = 8;
constexpr int32_t glyphHeight = 9;  // rows above the baseline

// Draws the character with its cell's left edge at column x and its baseline at row y (world
// coordinates from the top left) in the world's foreground colour. Characters without a glyph
// draw nothing.
void drawGlyph(GWorldRecord& world, int32_t x, int32_t baseline, char c);

}  // namespace qt
