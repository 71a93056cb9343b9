// Digit glyphs, 6 pixels wide in columns 1 to 6 of an 8-pixel cell and 9 rows high, standing on
// the baseline (rows baseline - 9 to baseline - 1), as QuickDraw draws text above the pen. Three
// digits fill a 24-pixel-wide line; with the baseline at row 10 of an 11-row picture they use
// rows 1 to 9 and leave a free row above and below.
#include "movie/platform/digits.h"

namespace qt {
namespace {

constexpr int glyphWidth = 6;
constexpr int leftBearing = 1;

// One string per row, top first; '#' is a foreground pixel.
constexpr const char* glyphs[10][glyphHeight] = {
    {".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."},
    {"..##..", ".###..", "####..", "..##..", "..##..", "..##..", "..##..", "..##..", "######"},
    {".####.", "##..##", "....##", "...##.", "..##..", ".##...", "##....", "##....", "######"},
    {".####.", "##..##", "....##", "....##", "..###.", "....##", "....##", "##..##", ".####."},
    {"...##.", "..###.", ".####.", "##.##.", "##.##.", "######", "...##.", "...##.", "...##."},
    {"######", "##....", "##....", "#####.", "....##", "....##", "....##", "##..##", ".####."},
    {".####.", "##..##", "##....", "#####.", "##..##", "##..##", "##..##", "##..##", ".####."},
    {"######", "....##", "....##", "...##.", "...##.", "..##..", "..##..", ".##...", ".##..."},
    {".####.", "##..##", "##..##", "##..##", ".####.", "##..##", "##..##", "##..##", ".####."},
    {".####.", "##..##", "##..##", "##..##", ".#####", "....##", "....##", "##..##", ".####."},
};

}  // namespace

void drawGlyph(GWorldRecord& world, int32_t x, int32_t baseline, char c) {
    if (c < '0' || c > '9') return;
    const auto& rows = glyphs[c - '0'];
    for (int32_t row = 0; row < glyphHeight; ++row)
        for (int32_t col = 0; col < glyphWidth; ++col)
            if (rows[row][col] == '#')
                plotPixel(world, x + leftBearing + col, baseline - glyphHeight + row,
                          world.foreColour);
}

void drawString(const unsigned char* pascalText) {
    GWorldPtr port = nullptr;
    GDHandle device = nullptr;
    getGWorld(&port, &device);
    if (port == nullptr || pascalText == nullptr) return;
    GWorldRecord& w = *port;
    for (int i = 1; i <= pascalText[0]; ++i) {
        drawGlyph(w, w.penH - w.bounds.left, w.penV - w.bounds.top, char(pascalText[i]));
        w.penH = static_cast<int16_t>(w.penH + glyphAdvance);
    }
}

}  // namespace qt
