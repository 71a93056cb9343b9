/*
 * Draws the frame number into a small one-bit offscreen world, then copies that picture into the
 * frame's top left corner as black and white pixels. Drawing goes to the current port, so the
 * caller's port is saved first and restored before the copy. If the world cannot be made, the
 * frame stays as it was.
 */
#include "export/counter_burn.h"

#include <algorithm>
#include <string>

#include "messages/format.h"
#include "movie/counter_track.h"
#include "movie/platform/services.h"

namespace {

constexpr int16_t counterTextSize = 10;
constexpr int16_t counterBaseline = 10;
constexpr uint8_t ink = 0x00;
constexpr uint8_t paper = 0xFF;

}  // namespace

void burnFrameCounter(uint8_t* frame, int32_t width, int32_t height, int32_t number) {
    const qt::Rect bounds{0, 0, counterHeight, counterWidth};
    qt::GWorldPtr world = nullptr;
    if (qt::newGWorld(&world, 1, &bounds, nullptr, nullptr, 0) != qt::noErr) return;
    qt::GWorldPtr port = nullptr;
    qt::GDHandle device = nullptr;
    qt::getGWorld(&port, &device);
    qt::setGWorld(world, nullptr);
    qt::eraseRect(&bounds);
    qt::foreColor(qt::blackColor);
    qt::textSize(counterTextSize);
    qt::textFace(0);
    qt::moveTo(0, counterBaseline);
    qt::Str255 text;
    (void)qt::copyCToPascal(formatText("%03d", {numberArg(number)}).c_str(), text);
    qt::drawString(text);
    qt::setGWorld(port, device);

    qt::PixMapHandle pixMap = qt::getGWorldPixMap(world);
    (void)qt::lockPixels(pixMap);
    const auto* bits = reinterpret_cast<const uint8_t*>(qt::getPixBaseAddr(pixMap));
    const int32_t rowBytes = qt::getPixRowBytes(pixMap);
    // Clipping to the frame keeps a picture smaller than the counter from being written outside
    // its bounds.
    const int32_t rows = std::min<int32_t>(counterHeight, height);
    const int32_t columns = std::min<int32_t>(counterWidth, width);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            // The leftmost pixel is the high bit: x = 10 reads byte 1 shifted right by 5. Rows are
            // rowBytes apart, which may be more than the pixels need.
            const bool black = (bits[y * rowBytes + x / 8] >> (7 - x % 8) & 1) != 0;
            // Byte 0 of the pixel, alpha, is left alone.
            uint8_t* pixel = frame + 4 * (static_cast<int64_t>(y) * width + x);
            pixel[1] = pixel[2] = pixel[3] = black ? ink : paper;
        }
    }
    qt::unlockPixels(pixMap);
    qt::disposeGWorld(world);
}
