// The demo's built-in example document, written with the document writer: a 320 x 240 sheet of
// 48 frames at 12 frames per second over three layers (a sky, a ball that bounces in eight
// positions, a sun that comes up at the sync point), its pictures in several encodings, one of
// them Huffman-packed, and a second of 8-bit sound whose sync point plays at frame 12.
//
//     demo-document DIRECTORY      writes DIRECTORY/DEMO.KD and prints its path
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/document_writer.h"

namespace {

constexpr int width = 320, height = 240;
constexpr int red = 2, yellow = 5;  // colour families

Bytes sky() {
    // Blue shades 1 .. 24 (entries 74 .. 97) from the top, a green hill below.
    Bytes p(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool hill = y > 190 - 30 * std::sin(x / 60.0);
            p[y * width + x] = hill ? static_cast<uint8_t>(110 + (y - 150) / 8)
                                    : static_cast<uint8_t>(74 + 23 - y / 10);
        }
    }
    return p;
}

// A disc in shades of one colour family: the full colour (shade 31) at its lit side, paler
// (lower shades) towards its rim, white around it. Shades are stored as value / 8.
Bytes disc(int cx, int cy, int r) {
    Bytes p(width * height, 0);
    for (int y = cy - r; y <= cy + r; ++y) {
        for (int x = cx - r; x <= cx + r; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const int d2 =
                (x - cx + r / 3) * (x - cx + r / 3) + (y - cy + r / 3) * (y - cy + r / 3);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
            const int shade = 31 - std::min(14, d2 * 14 / (2 * r * r));
            p[y * width + x] = static_cast<uint8_t>(shade * 8);
        }
    }
    return p;
}

// A picture of palette indices, kept as stored (so in a coding that pictures are stored in).
PictureSpec mapped(std::string name, Bytes content, int encoding, bool packed) {
    PictureSpec p;
    p.name = std::move(name);
    p.chunk = 24;
    p.mapped = true;
    p.encoding = encoding;
    p.packed = packed;
    p.content = std::move(content);
    return p;
}

// A picture of shades of one colour family, decoded from its coding when it is loaded.
PictureSpec shaded(std::string name, Bytes content, int family, int encoding, bool packed) {
    PictureSpec p = mapped(std::move(name), std::move(content), encoding, packed);
    p.mapped = false;
    p.family = family;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo-document DIRECTORY\n");
        return 2;
    }
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = 0;
    doc.header.title = "Bouncing ball";
    doc.fileName = "DEMO.KD";

    // 0: the sky, palette indices in Huffman-packed counted bytes. 1 .. 8: the red ball, in
    // turn counted bytes forward and backward, fill bytes forward and backward, 16-bit counted
    // forward and backward, 16-bit fill and raw bytes. 9: the yellow sun, Huffman-packed fill
    // bytes.
    doc.pictures.push_back(mapped("sky", sky(), 2, true));
    const int encodings[] = {2, 7, 4, 9, 1, 6, 3, 13};
    for (int i = 0; i < 8; ++i) {
        const double t = i / 7.0;
        const int x = 40 + i * 34, y = 200 - static_cast<int>(150 * 4 * t * (1 - t));
        doc.pictures.push_back(
            shaded("ball" + std::to_string(i), disc(x, y, 18), red, encodings[i], false));
    }
    doc.pictures.push_back(shaded("sun", disc(270, 50, 26), yellow, 4, true));

    // Layer 0 the sky, layer 1 the ball (each position held for three frames, so the video
    // keeps one picture for each), layer 2 the sun from the sync point on.
    SheetSpec sheet;
    sheet.layerCount = 3;
    sheet.rate = 12;
    sheet.syncFrame = 12;
    for (int f = 0; f < 48; ++f) {
        const int step = (f / 3) % 16;
        const int ball = 1 + (step < 8 ? step : 15 - step);
        sheet.cells.insert(sheet.cells.end(), {0, ball, f >= 12 ? 9 : -1});
    }
    doc.sheets.push_back(sheet);

    // Four seconds of a falling tone at 16490 samples per second, signed 8-bit; its sync point,
    // one second in, plays at frame 12 (one second at 12 frames per second).
    SoundSpec sound;
    constexpr int rate = 16490;
    double phase = 0;
    for (int i = 0; i < 4 * rate; ++i) {
        phase += 2 * M_PI * (880.0 - 110.0 * i / rate) / rate;
        sound.samples.push_back(static_cast<uint8_t>(static_cast<int8_t>(60 * std::sin(phase))));
    }
    sound.packed = true;
    sound.channels = 1;
    sound.sampleBytes = 1;
    sound.rateCode = 5;
    sound.syncOffset = rate;
    sound.syncTime = 1.0f;
    doc.sound = sound;

    const std::vector<std::string> paths = writeDocument(doc, argv[1]);
    std::printf("%s\n", paths.front().c_str());
    return 0;
}
