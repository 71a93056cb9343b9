// Offscreen worlds: their row lengths, erasing, the current port, and the digit font that the
// frame counter draws with.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "movie/platform/services.h"

namespace {

using namespace qt;

// A Rect lists top, left, bottom, right, so this is 11 rows of 24 columns. At one bit a pixel the
// columns fill 3 bytes, while a row is stored in 4.
const Rect counterBounds{0, 0, 11, 24};

// Owns one offscreen world for the length of a scope. A failed creation is only recorded, as a
// constructor cannot use ASSERT_EQ. A copy would dispose of the same world twice, so objects stay
// where they are made.
struct World {
    GWorldPtr world = nullptr;
    World(int16_t depth, const Rect& bounds) {
        EXPECT_EQ(newGWorld(&world, depth, &bounds, nullptr, nullptr, 0), noErr);
        lockPixels(getGWorldPixMap(world));
    }
    ~World() { disposeGWorld(world); }
    PixMapHandle pixMap() const { return getGWorldPixMap(world); }
    // The pixel at (x, y) of a 1-bit world: 1 = black.
    int bit(int x, int y) const {
        const auto* base = reinterpret_cast<const uint8_t*>(getPixBaseAddr(pixMap()));
        // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 5.
        // The shift binds tighter than the &, so the result is 0 or 1.
        return base[y * getPixRowBytes(pixMap()) + x / 8] >> (7 - x % 8) & 1;
    }
    // Points at the four bytes of a pixel in the order alpha, red, green, blue, so index 1 is red
    // and index 3 is blue. Rows are stepped by the stored row length, which can exceed width * 4.
    const uint8_t* argb(int x, int y) const {
        const auto* base = reinterpret_cast<const uint8_t*>(getPixBaseAddr(pixMap()));
        return base + y * getPixRowBytes(pixMap()) + x * 4;
    }
};

// Draws text at the pen (h, v) in a fresh 1-bit counter world; returns the black pixels.
std::set<std::pair<int, int>> drawnPixels(const char* text, int16_t h, int16_t v) {
    World w(1, counterBounds);
    GWorldPtr saved = nullptr;
    GDHandle savedDevice = nullptr;
    // The caller's port and device are put back before w is destroyed, so the caller never sees
    // this temporary world as current.
    getGWorld(&saved, &savedDevice);
    setGWorld(w.world, nullptr);
    // Erasing clears the bits to white first, so the black pixels collected below come from the
    // text alone.
    eraseRect(&counterBounds);
    foreColor(blackColor);
    moveTo(h, v);
    Str255 p;
    EXPECT_EQ(copyCToPascal(text, p), noErr);
    drawString(p);
    setGWorld(saved, savedDevice);
    std::set<std::pair<int, int>> black;
    // Every bit of every row, the 8 padding bits after column 23 included.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < getPixRowBytes(w.pixMap()) * 8; ++x)
            if (w.bit(x, y)) black.insert({x, y});
    return black;
}

TEST(Offscreen, rowsPackToTheWidthOnceTheRowLengthIsSet) {
    World wide(32, Rect{0, 0, 5, 10});
    // Ten pixels of 4 bytes make 40, rounded up to 48. Later row lengths must lie between these
    // two: 39 and 49 each miss by one, and 40 packs the rows without padding.
    EXPECT_EQ(getPixRowBytes(wide.pixMap()), 48) << "rows start padded to 16 bytes";
    EXPECT_EQ(setPixRowBytes(wide.pixMap(), 39), paramErr) << "shorter than a row of pixels";
    EXPECT_EQ(setPixRowBytes(wide.pixMap(), 49), paramErr) << "beyond the pixels the world holds";
    EXPECT_EQ(setPixRowBytes(wide.pixMap(), 40), noErr);
    EXPECT_EQ(getPixRowBytes(wide.pixMap()), 40);

    World bits(1, counterBounds);
    EXPECT_EQ(getPixRowBytes(bits.pixMap()), 4) << "24 pixels take two 16-pixel units";
    // Three bytes would hold the 24 bits, but a 1-bit row is measured in whole 16-pixel units, so
    // 4 is its minimum.
    EXPECT_EQ(setPixRowBytes(bits.pixMap(), 3), paramErr);
}

TEST(Offscreen, worldsOfOtherDepthsOrEmptyBoundsAreRefused) {
    // Starts non-null so that the check below proves a refusal writes null.
    GWorldPtr w = reinterpret_cast<GWorldPtr>(1);
    EXPECT_EQ(newGWorld(&w, 8, &counterBounds, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(w, nullptr);
    // Top equals bottom, so the height is zero although the width is not.
    const Rect empty{0, 0, 0, 24};
    EXPECT_EQ(newGWorld(&w, 1, &empty, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(newGWorld(&w, 32, nullptr, nullptr, nullptr, 0), paramErr);
}

TEST(Offscreen, eachDigitStandsOnTheBaselineInsideItsCell) {
    // Equal shapes collapse into one entry of the outer set. As the pen is the same for every
    // digit, ten entries mean ten distinct drawings.
    std::set<std::set<std::pair<int, int>>> shapes;
    for (char d = '0'; d <= '9'; ++d) {
        SCOPED_TRACE(std::string("digit ") + d);
        const char text[2] = {d, 0};
        // With the pen at (8, 10) the digit may use columns 8 to 15 and rows 1 to 9; row 10, the
        // pen's own, stays blank.
        const auto black = drawnPixels(text, 8, 10);
        EXPECT_GE(black.size(), 12u);
        for (const auto& [x, y] : black) {
            EXPECT_GE(x, 8);
            EXPECT_LT(x, 16);
            EXPECT_GE(y, 1);
            EXPECT_LE(y, 9) << "text is drawn above the baseline";
        }
        shapes.insert(black);
    }
    EXPECT_EQ(shapes.size(), 10u) << "every digit has its own shape";
}

TEST(Offscreen, threeDigitsFillTheCounterBoxAndNothingOutsideIt) {
    const auto black = drawnPixels("888", 0, 10);
    // These starting values fail the checks below if nothing was drawn, since 99 is not under 8
    // and -1 is not at least 16.
    int leftmost = 99, rightmost = -1;
    for (const auto& [x, y] : black) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
        EXPECT_GE(y, 1);
        EXPECT_LE(y, 9);
    }
    EXPECT_LT(leftmost, 8);
    EXPECT_GE(rightmost, 16);
    EXPECT_LT(rightmost, 24);
    // Drawn past the right edge, a digit is cut at the world's width: the row padding stays white.
    for (const auto& [x, y] : drawnPixels("9", 20, 10)) EXPECT_LT(x, 24);
    // Column 30 is past the 24 visible columns but still inside the 32 stored bits, so unclipped
    // drawing would show up in the padding.
    EXPECT_TRUE(drawnPixels("9", 30, 10).empty());
    EXPECT_TRUE(drawnPixels("a -", 0, 10).empty()) << "no glyphs but digits";
}

TEST(Offscreen, drawingGoesToTheCurrentWorldOnly) {
    World first(1, counterBounds);
    World second(1, counterBounds);
    setGWorld(first.world, nullptr);
    eraseRect(&counterBounds);
    setGWorld(second.world, nullptr);
    eraseRect(&counterBounds);
    moveTo(0, 10);
    Str255 p;
    (void)copyCToPascal("1", p);
    drawString(p);
    // Both worlds were erased to white, so each sum counts only the black pixels that the text
    // left there.
    int inFirst = 0, inSecond = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 24; ++x) {
            inFirst += first.bit(x, y);
            inSecond += second.bit(x, y);
        }
    EXPECT_EQ(inFirst, 0);
    EXPECT_GT(inSecond, 0);
    // A disposed world stops being current; drawing then goes nowhere.
    GWorldPtr doomed = nullptr;
    ASSERT_EQ(newGWorld(&doomed, 1, &counterBounds, nullptr, nullptr, 0), noErr);
    setGWorld(doomed, nullptr);
    disposeGWorld(doomed);
    // A non-null start shows that getGWorld itself reports null once the current world is gone.
    GWorldPtr current = reinterpret_cast<GWorldPtr>(1);
    GDHandle device = nullptr;
    getGWorld(&current, &device);
    EXPECT_EQ(current, nullptr);
    drawString(p);
    eraseRect(&counterBounds);
}

TEST(Offscreen, thirtyTwoBitWorldsEraseToWhiteAndDrawInTheForegroundColour) {
    const Rect bounds{0, 0, 11, 24};
    World w(32, bounds);
    setGWorld(w.world, nullptr);
    // Covers columns 3 and 4 of rows 2 and 3, so (4, 3) is the last pixel inside. The zeros
    // expected just outside rely on nothing having been erased there yet.
    const Rect part{2, 3, 4, 5};  // top, left, bottom, right
    eraseRect(&part);
    EXPECT_EQ(w.argb(3, 2)[1], 0xFF);
    EXPECT_EQ(w.argb(4, 3)[3], 0xFF);
    EXPECT_EQ(w.argb(5, 3)[1], 0x00) << "right edge excluded";
    EXPECT_EQ(w.argb(3, 4)[1], 0x00) << "bottom edge excluded";
    eraseRect(&bounds);
    foreColor(redColor);
    moveTo(0, 10);
    Str255 p;
    (void)copyCToPascal("0", p);
    drawString(p);
    int red = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* px = w.argb(x, y);
            // White also has 0xFF in red, so green and blue must be zero for a pixel to count as
            // drawn text.
            if (px[1] == 0xFF && px[2] == 0 && px[3] == 0) ++red;
        }
    EXPECT_GT(red, 10);
    setGWorld(nullptr, nullptr);
}

TEST(Offscreen, aTextTooLongForALengthPrefixedStringIsRefused) {
    Str255 p;
    // A stale length that the refused copy has to reset to 0. The length prefix is one byte, so
    // 255 characters fit and 256 do not.
    p[0] = 7;
    EXPECT_EQ(copyCToPascal(std::string(256, 'a').c_str(), p), bdNamErr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(copyCToPascal(std::string(255, 'a').c_str(), p), noErr);
    EXPECT_EQ(p[0], 255);
}

}  // namespace
