// Palette pictures for GIF: exact up to 256 colours, and beyond them the most used colours kept
// with every other pixel on its nearest.
#include <gtest/gtest.h>

#include <vector>

// The palette pictures are part of the player exports, built only where libavformat is.
#ifdef XKD_PLAYER_EXPORTS
#include "export/palette_picture.h"

namespace {

// A frame of A, R, G, B pixels whose pixel i has the colour colours[i].
std::vector<uint8_t> frameOf(const std::vector<uint32_t>& colours) {
    std::vector<uint8_t> frame;
    for (uint32_t c : colours) {
        frame.insert(frame.end(), {0xFF, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return frame;
}

uint32_t shown(const PalettePicture& p, size_t i) {
    return p.palette[p.indices[i]] & 0xFFFFFF;
}

TEST(PalettePicture, upTo256ColoursEveryPixelKeepsItsColour) {
    for (const int count : {1, 2, 255, 256}) {
        SCOPED_TRACE(count);
        std::vector<uint32_t> colours;
        for (int i = 0; i < 3 * count; ++i) colours.push_back(uint32_t(i % count) * 0x010101);
        PalettePicture p;
        makePalettePicture(frameOf(colours).data(), int32_t(colours.size()), p);
        EXPECT_TRUE(p.exact);
        EXPECT_EQ(p.colours, count);
        for (size_t i = 0; i < colours.size(); ++i) ASSERT_EQ(shown(p, i), colours[i]) << i;
    }
}

TEST(PalettePicture, beyond256TheMostUsedAreKeptAndTheRestTakeTheNearest) {
    // 256 grey levels used twice each, then 44 colours used once, each one step off a grey.
    std::vector<uint32_t> colours;
    for (uint32_t g = 0; g < 256; ++g) colours.insert(colours.end(), 2, g * 0x010101);
    for (uint32_t g = 0; g < 44; ++g) colours.push_back(g * 5 * 0x010101 + 0x010000);
    PalettePicture p;
    makePalettePicture(frameOf(colours).data(), int32_t(colours.size()), p);
    EXPECT_FALSE(p.exact);
    EXPECT_EQ(p.colours, 256);
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(shown(p, i), colours[i]) << i;
    for (size_t i = 512; i < colours.size(); ++i) {
        ASSERT_EQ(shown(p, i), colours[i] - 0x010000) << i;  // the grey one step away
    }
}

}  // namespace
#endif
