#pragma once
// Display modes, the four frame-sized buffers and the default palette.
//
// Every picture and frame of the system has the size of the current display mode. An 8-bit
// picture is pixelCount bytes of palette indices, lines from the top; a frame is pixelCount
// pixels of 4 bytes (alpha, red, green, blue), which is the big-endian ARGB layout of 32-bit
// offscreen pixels, so frames go into a movie without conversion. The display state is module
// state of this subsystem, read through the functions below.
#include <cstdint>

struct DisplaySize {
    int32_t width;
    int32_t height;
};

// Display modes 0..4, by number.
constexpr int32_t displayModeCount = 5;
constexpr DisplaySize displayModes[displayModeCount] = {
    {320, 240}, {384, 240}, {640, 400}, {640, 480}, {768, 576}};

// Start-up values of the two settings the modes depend on.
constexpr int32_t startFrameDepth = 32;
constexpr int32_t startScreenHeightLimit = 600;

// The mode in force: whatever number the last successful setDisplayMode received (after
// clamping), so a number outside 0..4 can be current.
int32_t currentDisplayMode();
int32_t displayWidth();   // 320 until the first mode is set
int32_t displayHeight();  // 240 until the first mode is set
int32_t pixelCount();     // displayWidth × displayHeight: the bytes of an 8-bit picture
int32_t frameDepth();     // bits per frame pixel
uint32_t frameBytes();    // pixelCount × frameDepth / 8: the bytes of a frame and of each buffer
int32_t screenHeightLimit();
void setFrameDepth(int32_t bits);
void setScreenHeightLimit(int32_t lines);

// The four buffers, frameBytes bytes each (absent, nullptr, before the first mode is set or
// after a failed one). Loading and composition share them; they never run at the same time.
uint8_t* workBufferA();
uint8_t* workBufferB();
uint8_t* workBufferC();
uint8_t* frameBuffer();

// Sets the sizes of `mode` (clamped to screenHeightLimit; a number outside 0..4 keeps the sizes)
// and replaces the four buffers. 0, or -2 after reporting 410 when a buffer cannot be had: the
// new sizes then stay, the buffers allocated before the failure stay, the rest are absent, and
// currentDisplayMode keeps its old value.
[[nodiscard]] int setDisplayMode(int32_t mode);
// Releases the four buffers; the sizes stay.
void releaseFrameBuffers();

// The default palette: 256 entries of 4 bytes in frame pixel order (0, red, green, blue).
constexpr int paletteEntryCount = 256;
constexpr int paletteEntryBytes = 4;
void buildDefaultPalette();
// paletteEntryCount × paletteEntryBytes bytes; entry i starts at byte 4 × i.
const uint8_t* defaultPalette();

// Colour families 1 grey, 2 red, 3 green, 4 blue, 5 yellow, 6 magenta, 7 cyan. Each has 32
// shades, 0 white to 31 the family's full colour, that its table turns into palette indices.
constexpr int colourFamilyCount = 7;
constexpr int shadeCount = 32;
constexpr int8_t familyGrey = 1;
// Row f - 1 is the table of family f.
extern const uint8_t shadeTables[colourFamilyCount][shadeCount];
// The table of `family` 1..7; any other code gets the grey table, so no code reads outside.
const uint8_t* shadeTable(int family);
