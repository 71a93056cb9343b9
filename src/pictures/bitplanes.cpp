#include "pictures/bitplanes.h"

#include <cstring>

namespace {

constexpr int32_t groupBytes = 8;  // four plane words of 16 pixels
constexpr int32_t legacyGroups = legacyWidth / 16 * legacyHeight;

int16_t wordAt(const uint8_t* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
}

// The eight chunky pixels of one byte position of a group: bit i of the four plane bytes
// becomes bits 4..7 of a pixel, the most significant bit giving the leftmost pixel.
void convertByte(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t* out) {
    for (int bit = 7; bit >= 0; --bit) {
        *out++ = static_cast<uint8_t>((p3 >> bit & 1) << 7 | (p2 >> bit & 1) << 6 |
                                      (p1 >> bit & 1) << 5 | (p0 >> bit & 1) << 4);
    }
}

}  // namespace

// The plane coding of a legacy picture: a big-endian signed 16-bit control c, then for c > 0 one
// word written c times, for c < 0 the next -c words; c = 0 is malformed. Each written word goes
// one group lower than the one before, from the last group of the picture towards the first.
void decodePlaneWords(const uint8_t* stream, uint8_t* planar, int32_t wordCount, int32_t plane) {
    if (plane < 0 || plane > 3) return;
    const int32_t bitplane = 3 - plane;
    int32_t group = legacyGroups - 1;  // where the next word goes
    int32_t remaining = wordCount;
    while (remaining > 0) {
        const int32_t c = wordAt(stream);
        stream += 2;
        remaining -= 1;
        const int32_t words = c > 0 ? c : -c;     // words written by this record
        const int32_t taken = c > 0 ? 1 : words;  // words it takes from the stream
        if (c == 0 || taken > remaining || words > group + 1) return;
        for (int32_t i = 0; i < words; ++i, --group) {
            std::memcpy(planar + group * groupBytes + bitplane * 2, c > 0 ? stream : stream + 2 * i,
                        2);
        }
        stream += 2 * taken;
        remaining -= taken;
    }
}

void planarToChunky(const uint8_t* planar, uint8_t* chunky, int32_t width, int32_t height,
                    int32_t targetLineBytes) {
    const int32_t groups = width / 16;
    if (groups <= 0 || height <= 0) return;
    const int64_t lineBytes = targetLineBytes > 0 ? targetLineBytes : int64_t{groups} * 16;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = chunky + y * lineBytes;
        for (int32_t g = 0; g < groups; ++g, planar += groupBytes, out += 16) {
            convertByte(planar[0], planar[2], planar[4], planar[6], out);
            convertByte(planar[1], planar[3], planar[5], planar[7], out + 8);
        }
    }
}

// From the last group to the first, so that the growing result never overwrites a group that
// is still to be read.
void expandTwoPlanes(uint8_t* buffer, uint32_t byteCount) {
    for (int64_t i = int64_t{byteCount / 4} - 1; i >= 0; --i) {
        std::memmove(buffer + 8 * i + 4, buffer + 4 * i, 4);
        std::memset(buffer + 8 * i, 0, 4);
    }
}

void stretchPixels(uint8_t* buffer, int32_t sourceBytes, int32_t targetBytes, int32_t k) {
    if (k <= 0 || sourceBytes <= 0) return;
    const int64_t groups = sourceBytes / k;
    if (groups * (k + 1) > targetBytes) return;
    int64_t out = targetBytes;
    for (int64_t g = groups - 1; g >= 0; --g) {
        const uint8_t* group = buffer + g * k;
        const uint8_t first = group[0];
        out -= k + 1;
        std::memmove(buffer + out + 1, group, k);
        buffer[out] = first;
    }
}

void stretchLines(uint8_t* buffer, int32_t lineBytes, int32_t sourceLines, int32_t k) {
    if (k <= 0 || lineBytes <= 0 || sourceLines <= 0) return;
    const int64_t groups = sourceLines / k;
    int64_t outLine = int64_t{sourceLines} * (k + 1) / k;
    for (int64_t g = groups - 1; g >= 0; --g) {
        for (int64_t line = k - 1; line >= 0; --line) {
            std::memmove(buffer + --outLine * lineBytes, buffer + (g * k + line) * lineBytes,
                         lineBytes);
        }
        std::memmove(buffer + --outLine * lineBytes, buffer + g * k * lineBytes, lineBytes);
    }
}

void shadeToPalette(uint8_t* buffer, int32_t count, const uint8_t* table) {
    for (int32_t i = 0; i < count; ++i) buffer[i] = table[buffer[i] >> 3];
}

void invertedShadeToPalette(uint8_t* buffer, int32_t count, const uint8_t* table) {
    for (int32_t i = 0; i < count; ++i) buffer[i] = table[(255 - buffer[i]) >> 3];
}
