/*
 * Paints synthetic frames of palette indices that depend only on the size and the seed. Each
 * picture function seeds its own std::mt19937; two of them draw through a Canvas, where later
 * shapes cover earlier ones, and the third fills its pixels straight from the generator. The order
 * of the random draws is part of the result: a draw added, removed or moved changes what a seed
 * yields.
 */
#include "support/pictures.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "pictures/display.h"

namespace {

constexpr uint8_t white = 0;
constexpr uint8_t black = 255;

class Canvas {
  public:
    Canvas(int width, int height, uint8_t ground)
        : width(width), height(height), pixels(std::size_t(width) * height, ground) {}

    // A filled ellipse with an outline `outline` pixels wide around it.
    void ellipse(double cx, double cy, double rx, double ry, int outline, uint8_t fill) {
        // The box around the outlined ellipse is cut to the frame, so a shape partly outside is
        // drawn as far as it shows.
        const int top = std::max(0, int(cy - ry - outline)),
                  bottom = std::min(height - 1, int(cy + ry + outline));
        const int left = std::max(0, int(cx - rx - outline)),
                  right = std::min(width - 1, int(cx + rx + outline));
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const double dx = (x - cx), dy = (y - cy);
                const double inner = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
                // The outline is the ring between two ellipses. With rx 40 and outline 2, a pixel
                // 41 to the side has inner 1681/1600, above 1, and outer 1681/1764, below 1, so it
                // turns black. Outline 0 gives no ring.
                const double ox = rx + outline, oy = ry + outline;
                const double outer = (dx * dx) / (ox * ox) + (dy * dy) / (oy * oy);
                if (inner <= 1.0) {
                    at(x, y) = fill;
                } else if (outer <= 1.0) {
                    at(x, y) = black;
                }
            }
        }
    }

    // A filled rectangle with an outline inside its edge.
    void rectangle(int left, int top, int right, int bottom, int outline, uint8_t fill) {
        left = std::max(0, left), top = std::max(0, top);
        right = std::min(width, right), bottom = std::min(height, bottom);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const bool edge = x < left + outline || x >= right - outline || y < top + outline ||
                                  y >= bottom - outline;
                at(x, y) = edge ? black : fill;
            }
        }
    }

    // A stroke one pixel wide from (x0, y0) to (x1, y1).
    void stroke(double x0, double y0, double x1, double y1, uint8_t colour) {
        // One step more than the longer side leaves no gaps, and keeps the divisor above zero when
        // both ends coincide.
        const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const int x = int(x0 + (x1 - x0) * i / steps), y = int(y0 + (y1 - y0) * i / steps);
            if (x >= 0 && x < width && y >= 0 && y < height) at(x, y) = colour;
        }
    }

    // Does no range check: ellipse and rectangle clamp their loops first, and stroke tests each
    // point.
    uint8_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }

    int width;
    int height;
    PicturePixels pixels;
};

// A palette index of a middle shade of one of the colour families.
uint8_t someColour(std::mt19937& random) {
    const int family = int(random() % colourFamilyCount);
    // Shades run from 6 to 25, so each family's table needs at least 26 entries.
    const int shade = 6 + int(random() % 20);
    return shadeTables[family][shade];
}

}  // namespace

// Needs a width of at least 5 and a height of at least 4, or a remainder below divides by zero.
PicturePixels backgroundPicture(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Canvas canvas(width, height, someColour(random));
    const int horizon = height / 2 + int(random() % (height / 4));
    canvas.rectangle(-2, horizon, width + 2, height + 2, 2, someColour(random));
    for (int b = 0; b < 3; ++b) {
        const int left = int(random() % (width * 3 / 4)),
                  w = width / 8 + int(random() % (width / 5));
        const int top = horizon - height / 6 - int(random() % (height / 4));
        // Ending at horizon + 2 lays the building's base outline over the two rows of the ground's
        // top outline.
        canvas.rectangle(left, top, left + w, horizon + 2, 2, someColour(random));
        for (int window = 0; window < 4; ++window) {
            // In a building 96 wide the windows start 8, 28, 48 and 68 pixels from its left side
            // and are 13 wide.
            const int wx = left + 8 + window * (w - 16) / 4, wy = top + 12;
            canvas.rectangle(wx, wy, wx + (w - 16) / 6, wy + 20, 1, someColour(random));
        }
    }
    canvas.ellipse(width * 0.8, height * 0.15, 40, 40, 2, shadeTables[4][20]);
    return canvas.pixels;
}

PicturePixels celPicture(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Canvas canvas(width, height, white);
    // A figure: a body, a head, two arms and two legs, somewhere in the frame.
    const double cx = width * (0.2 + 0.6 * (random() % 1000) / 1000.0);
    const double cy = height * (0.35 + 0.3 * (random() % 1000) / 1000.0);
    // Runs from 0.6 to 1.199 and sizes the figure's parts and their offsets, but not the outlines,
    // which stay two pixels wide.
    const double scale = 0.6 + (random() % 600) / 1000.0;
    const uint8_t skin = someColour(random), cloth = someColour(random);
    canvas.ellipse(cx, cy, 60 * scale, 95 * scale, 2, cloth);
    canvas.ellipse(cx, cy - 140 * scale, 42 * scale, 46 * scale, 2, skin);
    // The eyes come after the head, which would otherwise cover them.
    canvas.ellipse(cx - 15 * scale, cy - 150 * scale, 6 * scale, 8 * scale, 2, white);
    canvas.ellipse(cx + 15 * scale, cy - 150 * scale, 6 * scale, 8 * scale, 2, white);
    for (int side : {-1, 1}) {
        const double swing = (random() % 60) * scale;
        canvas.ellipse(cx + side * 85 * scale, cy - 20 * scale + swing, 18 * scale, 55 * scale, 2,
                       cloth);
        canvas.ellipse(cx + side * 30 * scale, cy + 130 * scale, 20 * scale, 55 * scale, 2, cloth);
    }
    // Speed lines and a shadow.
    for (int s = 0; s < 4; ++s) {
        const double y = cy - 60 * scale + s * 30 * scale;
        canvas.stroke(cx - 200 * scale, y, cx - 110 * scale, y + 4, black);
    }
    canvas.ellipse(cx, cy + 200 * scale, 90 * scale, 12 * scale, 0, shadeTables[0][8]);
    return canvas.pixels;
}

PicturePixels noisePicture(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    PicturePixels pixels(std::size_t(width) * height);
    // Keeps the low 8 bits of each draw, so all 256 indices can occur.
    for (uint8_t& p : pixels) p = uint8_t(random());
    return pixels;
}
