/*
 * Keeps the picture size, frame depth, screen limit, four frame-sized buffers and palette in
 * file-local variables behind small accessors. setDisplayMode turns a mode number into a size and
 * then allocates the buffers from it. buildDefaultPalette fills the palette through the same shade
 * tables that shadeTable hands out, so a shade mapped to an index finds its own family's colour
 * there. Both have to run before a frame is composed: until then the buffers are nullptr and the
 * palette is all zero bytes.
 */
#include "pictures/display.h"

#include "base/memory.h"
#include "messages/error_codes.h"
#include "messages/report.h"

// Shade 0 of every family is white (entry 0); shades 1..30 are the family's ramp, and shade 31 its
// full colour: the pure colours 1..6, or black (255) for grey, whose ramp also takes in the two
// greys 7 (shade 7) and 8 (shade 16).
const uint8_t shadeTables[colourFamilyCount][shadeCount] = {
    // grey
    {0, 16, 17, 18, 19, 20, 21, 7,  22, 23, 24, 25, 26, 27, 28, 29,
     8, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 255},
    // red
    {0,  44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58,
     59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 1},
    // green
    {0,   104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
     119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 2},
    // blue
    {0,  74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84,  85,  86,  87,  88,
     89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 4},
    // yellow
    {0,   134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
     149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 3},
    // magenta
    {0,   164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178,
     179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 5},
    // cyan
    {0,   194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208,
     209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 6},
};

namespace {

int32_t modeInForce = 0;
int32_t width = displayModes[0].width;
int32_t height = displayModes[0].height;
int32_t depthBits = startFrameDepth;
int32_t heightLimit = startScreenHeightLimit;

// In their order of allocation: workBufferA, workBufferB, workBufferC, frameBuffer.
constexpr int bufferCount = 4;
uint8_t* buffers[bufferCount] = {nullptr, nullptr, nullptr, nullptr};

uint8_t palette[paletteEntryCount * paletteEntryBytes] = {};

// The tests run from the largest mode down so that they chain: with a limit of 450, mode 4 first
// becomes 3 and then 2. The second test also catches numbers above the table, so 9 becomes 2 under
// that limit but stays 9 under 480 or more. Modes 0 to 2 and negative numbers pass unchanged
// whatever the limit.
int32_t clampToScreen(int32_t mode) {
    if (heightLimit < 576 && mode == 4) mode = 3;
    if (heightLimit < 480 && mode >= 3) mode = 2;
    return mode;
}

void setPaletteEntry(int index, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* entry = palette + index * paletteEntryBytes;
    entry[0] = 0;
    entry[1] = red;
    entry[2] = green;
    entry[3] = blue;
}

struct FixedColour {
    uint8_t index, red, green, blue;
};

// The entries outside the ramps: the primaries at intensity AA, and mixes of 00, 55, AA and FF.
constexpr FixedColour fixedColours[] = {
    {9, 0xAA, 0x00, 0x00},   {10, 0x00, 0xAA, 0x00},  {11, 0xAA, 0xAA, 0x00},
    {12, 0x00, 0x00, 0xAA},  {13, 0xAA, 0x00, 0xAA},  {14, 0x00, 0xAA, 0xAA},
    {15, 0x55, 0xAA, 0xAA},  {224, 0x55, 0x00, 0x00}, {225, 0x00, 0x55, 0x00},
    {226, 0x00, 0x00, 0x55}, {227, 0x00, 0x55, 0x55}, {228, 0x55, 0x55, 0x00},
    {229, 0x55, 0x00, 0x55}, {230, 0x00, 0xAA, 0xFF}, {231, 0x00, 0xFF, 0xAA},
    {232, 0xAA, 0x00, 0xFF}, {233, 0xFF, 0xAA, 0x00}, {234, 0xFF, 0x00, 0xAA},
    {235, 0xAA, 0xFF, 0x00}, {236, 0x55, 0xAA, 0xFF}, {237, 0x55, 0xFF, 0xAA},
    {238, 0xAA, 0x55, 0xFF}, {239, 0xFF, 0x55, 0xAA}, {240, 0xFF, 0xAA, 0x55},
    {241, 0xAA, 0xFF, 0x55}, {242, 0x00, 0x55, 0xAA}, {243, 0x00, 0x55, 0xFF},
    {244, 0x00, 0xAA, 0x55}, {245, 0x00, 0xFF, 0x55}, {246, 0x55, 0x00, 0xAA},
    {247, 0x55, 0x00, 0xFF}, {248, 0x55, 0xAA, 0x00}, {249, 0x55, 0xFF, 0x00},
    {250, 0xAA, 0x00, 0x55}, {251, 0xAA, 0x55, 0x00}, {252, 0xFF, 0x00, 0x55},
    {253, 0xFF, 0x55, 0x00}, {254, 0xAA, 0xAA, 0x55},
};

}  // namespace

int32_t currentDisplayMode() {
    return modeInForce;
}
int32_t displayWidth() {
    return width;
}
int32_t displayHeight() {
    return height;
}
int32_t pixelCount() {
    return width * height;
}
int32_t frameDepth() {
    return depthBits;
}
uint32_t frameBytes() {
    // The product is taken before the shift, so 320 × 240 at 32 bits gives 2,457,600 bits and then
    // 307,200 bytes.
    return static_cast<uint32_t>(pixelCount()) * static_cast<uint32_t>(depthBits) >> 3;
}
int32_t screenHeightLimit() {
    return heightLimit;
}
void setFrameDepth(int32_t bits) {
    // frameBytes follows the new depth at once, but the buffers keep their allocated size until
    // setDisplayMode runs again, so that call belongs before any further use of them.
    depthBits = bits;
}
void setScreenHeightLimit(int32_t lines) {
    // Takes effect at the next setDisplayMode; the mode in force is not clamped again.
    heightLimit = lines;
}

// The pointers from these four accessors end with the next setDisplayMode or releaseFrameBuffers,
// so fetch them afresh after either.
uint8_t* workBufferA() {
    return buffers[0];
}
uint8_t* workBufferB() {
    return buffers[1];
}
uint8_t* workBufferC() {
    return buffers[2];
}
uint8_t* frameBuffer() {
    return buffers[3];
}

void releaseFrameBuffers() {
    for (uint8_t*& buffer : buffers) {
        releaseMemory(buffer);
        // Cleared so that a second release, or an allocation that stops halfway, leaves no pointer
        // to freed memory.
        buffer = nullptr;
    }
}

int setDisplayMode(int32_t mode) {
    mode = clampToScreen(mode);
    // A number outside the table keeps the sizes; the buffers are made anew all the same.
    if (mode >= 0 && mode < displayModeCount) {
        width = displayModes[mode].width;
        height = displayModes[mode].height;
    }
    // The old buffers go first, so two sets are never held together; their contents are lost even
    // when the size is unchanged.
    releaseFrameBuffers();
    for (uint8_t*& buffer : buffers) {
        buffer = static_cast<uint8_t*>(allocateMemory(frameBytes()));
        if (buffer == nullptr) {
            reportError(errorNoMemory);
            return -2;
        }
    }
    // Set only once all four allocations have succeeded.
    modeInForce = mode;
    return 0;
}

// Shade 0 is entry 0 in every family, so it is written once and the loop starts at 1. The ramps
// and the fixed colours share no index and together fill all 256 entries.
void buildDefaultPalette() {
    setPaletteEntry(0, 255, 255, 255);
    for (int s = 1; s < shadeCount; ++s) {
        // Falls from 247 at shade 1 through 124 at shade 16 to 0 at shade 31. Channels held at 255
        // give the family its hue, so red ends at 255, 0, 0 and grey at black.
        const auto v = static_cast<uint8_t>(255 - 255 * s / 31);
        setPaletteEntry(shadeTables[0][s], v, v, v);
        setPaletteEntry(shadeTables[1][s], 255, v, v);
        setPaletteEntry(shadeTables[2][s], v, 255, v);
        setPaletteEntry(shadeTables[3][s], v, v, 255);
        setPaletteEntry(shadeTables[4][s], 255, 255, v);
        setPaletteEntry(shadeTables[5][s], 255, v, 255);
        setPaletteEntry(shadeTables[6][s], v, 255, 255);
    }
    for (const FixedColour& c : fixedColours) setPaletteEntry(c.index, c.red, c.green, c.blue);
}

const uint8_t* defaultPalette() {
    // Points at the module's own array, so a later buildDefaultPalette writes to the same address.
    return palette;
}

const uint8_t* shadeTable(int family) {
    if (family < 1 || family > colourFamilyCount) family = familyGrey;
    return shadeTables[family - 1];
}
