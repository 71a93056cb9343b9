// Offscreen worlds, the current port, and the few drawing calls the frame counter makes. A
// 32-bit world holds pixels of 4 bytes A, R, G, B; a 1-bit world holds bits, the most
// significant leftmost, 1 = black and 0 = white (the default 1-bit colour table).
#include <algorithm>
#include <cstring>
#include <new>

#include "base/memory.h"
#include "movie/platform/offscreen.h"

namespace qt {
namespace {

// Row bytes end up in 16 bits, so this limit keeps the cast in getPixRowBytes lossless. With rows
// padded to 16 bytes, the widest 32-bit world is 4092 pixels (16368 bytes); 4093 pixels would
// round up to 16384 and be refused.
constexpr int32_t largestRowBytes = 0x3FFE;
constexpr int32_t firstRowPadding32 = 16;
constexpr int32_t firstRowPadding1 = 4;
constexpr int16_t defaultTextSize = 12;

// Borrowed, not owned: setGWorld stores whatever it is given, and disposeGWorld clears it when
// that world goes.
GWorldPtr currentPort = nullptr;
GDHandle currentDevice = nullptr;

// Relies on integer division, so the value must not be negative: 20 with step 16 gives 35 / 16 *
// 16 = 32, while 32 stays 32.
int32_t roundUp(int32_t value, int32_t step) {
    return (value + step - 1) / step * step;
}

struct Rgb {
    uint8_t r, g, b;
};

// The eight colours of the classic colour codes; any other code draws black.
Rgb rgbOf(int32_t colour) {
    switch (colour) {
        case whiteColor:
            return {0xFF, 0xFF, 0xFF};
        case redColor:
            return {0xFF, 0x00, 0x00};
        case greenColor:
            return {0x00, 0xFF, 0x00};
        case blueColor:
            return {0x00, 0x00, 0xFF};
        case cyanColor:
            return {0x00, 0xFF, 0xFF};
        case magentaColor:
            return {0xFF, 0x00, 0xFF};
        case yellowColor:
            return {0xFF, 0xFF, 0x00};
        default:
            return {0x00, 0x00, 0x00};
    }
}

}  // namespace

int32_t minimumRowBytes(int16_t depth, int32_t width) {
    // At depth 1, 17 pixels need two units, so 32 / 16 * 2 = 4 bytes. newGWorld pads at least this
    // far, so a new world already satisfies the minimum that setPixRowBytes checks.
    return depth == 32 ? width * 4 : (width + 15) / 16 * 2;
}

void plotPixel(GWorldRecord& world, int32_t x, int32_t y, int32_t colour) {
    if (x < 0 || y < 0 || x >= world.width || y >= world.height) return;
    // Rows are found by rowBytes, not by width, because of the padding and because setPixRowBytes
    // can change the distance between them.
    char* row = world.pixels + std::ptrdiff_t(y) * world.rowBytes;
    if (world.depth == 1) {
        // Column 10 is in byte 1 under mask 0x80 >> 2 = 0x20.
        const auto bit = static_cast<char>(0x80 >> (x % 8));
        // On a 1-bit world every colour but white is black.
        if (colour == whiteColor)
            row[x / 8] = static_cast<char>(row[x / 8] & ~bit);
        else
            row[x / 8] = static_cast<char>(row[x / 8] | bit);
        return;
    }
    const Rgb c = rgbOf(colour);
    char* pixel = row + std::ptrdiff_t(x) * 4;
    // The A byte is written as 0 whatever the colour, matching the zeroed memory of a new world.
    pixel[0] = 0;
    pixel[1] = static_cast<char>(c.r);
    pixel[2] = static_cast<char>(c.g);
    pixel[3] = static_cast<char>(c.b);
}

OSErr newGWorld(GWorldPtr* world, int16_t pixelDepth, const Rect* bounds, void* /*colourTable*/,
                GDHandle /*device*/, int32_t /*flags*/) {
    if (world == nullptr) return paramErr;
    *world = nullptr;
    // Empty and inverted bounds are refused here, so width and height are positive in all the
    // arithmetic below.
    if (bounds == nullptr || bounds->right <= bounds->left || bounds->bottom <= bounds->top ||
        (pixelDepth != 1 && pixelDepth != 32))
        return paramErr;
    const int32_t width = bounds->right - bounds->left;
    const int32_t height = bounds->bottom - bounds->top;
    // A 5-pixel row at depth 32 takes 20 bytes and is padded to 32; a 17-pixel row at depth 1
    // takes 3 and is padded to 4.
    const int32_t rowBytes = pixelDepth == 32 ? roundUp(width * 4, firstRowPadding32)
                                              : roundUp((width + 7) / 8, firstRowPadding1);
    if (rowBytes > largestRowBytes) return paramErr;
    // The braces zero the record, so the pen position, text face and lock flag need no assignment
    // below.
    auto* record = new (std::nothrow) GWorldRecord{};
    if (record == nullptr) return memFullErr;
    record->pixelBytes = std::size_t(rowBytes) * std::size_t(height);
    // Zeroed pixels make a new 32-bit world black but a new 1-bit world white, since a 0 bit is
    // white there.
    record->pixels = static_cast<char*>(allocateZeroedMemory(record->pixelBytes));
    if (record->pixels == nullptr) {
        delete record;
        return memFullErr;
    }
    record->depth = pixelDepth;
    record->bounds = *bounds;
    record->width = width;
    record->height = height;
    record->rowBytes = rowBytes;
    record->foreColour = blackColor;
    record->textSize = defaultTextSize;
    *world = record;
    return noErr;
}

void disposeGWorld(GWorldPtr world) {
    if (world == nullptr) return;
    // Without this, the next drawing call would write through a port that no longer exists.
    if (currentPort == world) currentPort = nullptr;
    releaseMemory(world->pixels);
    delete world;
}

PixMapHandle getGWorldPixMap(GWorldPtr world) {
    // World and pixel map are one record, so locking or changing row bytes through the handle acts
    // on the world itself, and the handle ends with the world.
    return world;
}

bool lockPixels(PixMapHandle pixMap) {
    if (pixMap == nullptr) return false;
    // A flag, not a count: one unlockPixels undoes any number of locks.
    pixMap->locked = true;
    return true;
}

void unlockPixels(PixMapHandle pixMap) {
    if (pixMap != nullptr) pixMap->locked = false;
}

char* getPixBaseAddr(PixMapHandle pixMap) {
    return pixMap == nullptr ? nullptr : pixMap->pixels;
}

int16_t getPixRowBytes(PixMapHandle pixMap) {
    return pixMap == nullptr ? 0 : static_cast<int16_t>(pixMap->rowBytes);
}

OSErr setPixRowBytes(PixMapHandle pixMap, int16_t rowBytes) {
    if (pixMap == nullptr) return paramErr;
    // A negative rowBytes fails the first test, so the conversion to size_t sees only positive
    // values. A 5 by 4 world at depth 32 holds 128 bytes and accepts 20 to 32 bytes per row.
    if (rowBytes < minimumRowBytes(pixMap->depth, pixMap->width) ||
        std::size_t(rowBytes) * std::size_t(pixMap->height) > pixMap->pixelBytes)
        return paramErr;
    // Pixels already drawn are not moved, so a picture made with the old row bytes would be read
    // skewed; set this before drawing.
    pixMap->rowBytes = rowBytes;
    return noErr;
}

void getGWorld(GWorldPtr* port, GDHandle* device) {
    if (port != nullptr) *port = currentPort;
    if (device != nullptr) *device = currentDevice;
}

void setGWorld(GWorldPtr port, GDHandle device) {
    currentPort = port;
    currentDevice = device;
}

void eraseRect(const Rect* r) {
    if (currentPort == nullptr || r == nullptr) return;
    GWorldRecord& w = *currentPort;
    // The rectangle is clipped in the port's coordinates, then shifted to the world's top left.
    // With bounds from 10 to 50, a rectangle from 5 to 30 erases columns 0 to 19. If the two don't
    // meet, the loops run zero times.
    const int32_t top = std::max<int32_t>(r->top, w.bounds.top) - w.bounds.top;
    const int32_t left = std::max<int32_t>(r->left, w.bounds.left) - w.bounds.left;
    const int32_t bottom = std::min<int32_t>(r->bottom, w.bounds.bottom) - w.bounds.top;
    const int32_t right = std::min<int32_t>(r->right, w.bounds.right) - w.bounds.left;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) plotPixel(w, x, y, whiteColor);
}

void moveTo(int16_t h, int16_t v) {
    if (currentPort == nullptr) return;
    currentPort->penH = h;
    currentPort->penV = v;
}

void foreColor(int32_t colour) {
    // The code is stored untranslated; plotPixel gives it a meaning according to the world's
    // depth.
    if (currentPort != nullptr) currentPort->foreColour = colour;
}

// The font has one size; the size and style are kept as a port keeps them.
void textSize(int16_t size) {
    if (currentPort != nullptr) currentPort->textSize = size;
}

void textFace(int16_t style) {
    if (currentPort != nullptr) currentPort->textFace = style;
}

}  // namespace qt
