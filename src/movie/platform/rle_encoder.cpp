// The Animation codec's 1-bit picture, coded whole (intra):
//
//   u32  chunk size: the picture's byte count
//   u16  header 0x0000: every line of the picture follows
//   per line: (skip, code) pairs; the line's first pair has skip 0x80 (next line, no units
//            skipped), later pairs skip 0; a unit is 16 pixels, 2 bytes, most significant bit
//            leftmost, 1 = black
//     code 1..127      that many units of literal data follow
//     code -2..-128    one unit follows, repeated -code times
//   (0x00, 0x00)        end of picture
//
// The decoder keeps the previous picture wherever nothing is coded, so every unit of every line
// is coded; code -1 (no data) is never used, since decoders give it different meanings. Bits of
// the last unit beyond the picture's width are written as 0.
#include <algorithm>

#include "movie/platform/codec.h"

namespace qt {
namespace {

constexpr uint16_t wholePicture = 0x0000;
constexpr uint8_t nextLine = 0x80;
constexpr int maxLiteralUnits = 127;
constexpr int maxRepeatUnits = 128;
constexpr int shortestRepeat = 3;  // a repeat of 2 units saves nothing over literal data

int32_t unitsPerLine(int32_t width) {
    return (width + 15) / 16;
}

class Output {
  public:
    explicit Output(uint8_t* out) : start(out), at(out) {}
    void u8(uint8_t v) { *at++ = v; }
    void u16(uint16_t v) {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    int32_t size() const { return int32_t(at - start); }

  private:
    uint8_t* start;
    uint8_t* at;
};

// The line's units, with the bits beyond the width cleared.
void readLine(const uint8_t* row, int32_t width, uint16_t* units) {
    const int32_t count = unitsPerLine(width);
    for (int32_t u = 0; u < count; ++u) units[u] = uint16_t(row[2 * u] << 8 | row[2 * u + 1]);
    const int32_t spare = count * 16 - width;
    if (spare > 0) units[count - 1] &= uint16_t(0xFFFF << spare);
}

int32_t repeatLength(const uint16_t* units, int32_t from, int32_t count) {
    int32_t n = 1;
    while (from + n < count && n < maxRepeatUnits && units[from + n] == units[from]) ++n;
    return n;
}

void encodeLine(const uint16_t* units, int32_t count, Output& out) {
    uint8_t skip = nextLine;
    int32_t u = 0;
    while (u < count) {
        const int32_t repeat = repeatLength(units, u, count);
        if (repeat >= shortestRepeat) {
            out.u8(skip);
            out.u8(uint8_t(-repeat));
            out.u16(units[u]);
            u += repeat;
        } else {
            // Literal units up to the next repeat worth coding.
            int32_t end = u;
            while (end < count && end - u < maxLiteralUnits &&
                   repeatLength(units, end, count) < shortestRepeat)
                ++end;
            out.u8(skip);
            out.u8(uint8_t(end - u));
            for (; u < end; ++u) out.u16(units[u]);
        }
        skip = 0;
    }
}

}  // namespace

int32_t maxAnimationPictureSize(int32_t width, int32_t height) {
    // Each pair codes at least one unit, so a line costs at most 4 bytes per unit.
    return 4 + 2 + height * 4 * unitsPerLine(width) + 2;
}

int32_t encodeAnimationPicture(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height,
                               uint8_t* out) {
    const int32_t count = unitsPerLine(width);
    uint16_t lineUnits[2048];  // widths up to 32768 pixels
    Output o(out);
    o.u32(0);  // chunk size, written last
    o.u16(wholePicture);
    for (int32_t line = 0; line < height; ++line) {
        readLine(rows + std::ptrdiff_t(line) * rowBytes, width, lineUnits);
        encodeLine(lineUnits, count, o);
    }
    o.u8(0);
    o.u8(0);
    const int32_t size = o.size();
    Output(out).u32(uint32_t(size));
    return size;
}

}  // namespace qt
