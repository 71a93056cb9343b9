#pragma once
// The document the player movie tests export, the pictures `xkd frames` writes of it, and what
// ffmpeg decodes of the movies.
#include <cmath>
#include <numbers>
#include <set>

#include "../movie/movie_fixture.h"
#include "movie/sound_window.h"

// Twelve frames at 10 a second over three layers: a chequered background, a block that moves
// and a veil over part of it; frames 2 to 4 and 8 to 9 are runs of one picture. The sound is a
// chord in 16-bit stereo whose sync point puts its first sample at frame 3.
inline DocumentSpec playerDocument() {
    DocumentSpec doc = layeredPictures();
    doc.sheets.push_back(sheetOf(3, {0, 1, -1, 0,  2, -1, 0, 3, 5,  0, 3, 5,  0, 3, 5,  0, 4, -1,
                                     0, 1, 5,  -1, 2, 5,  0, 4, -1, 0, 4, -1, 0, 2, -1, 0, 3, 5},
                                 10, 6));
    SoundSpec sound;
    sound.channels = 2;
    sound.sampleBytes = 2;
    sound.rateCode = 5;  // 16490 samples a second
    const int frames = 16490 * 2;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 16490.0;
        const double left = 0.4 * std::sin(2 * std::numbers::pi * 440 * t) +
                            0.2 * std::sin(2 * std::numbers::pi * 660 * t);
        const double right = 0.4 * std::sin(2 * std::numbers::pi * 550 * t);
        for (double v : {left, right}) {
            const auto s = static_cast<int16_t>(std::lround(v * 32767));
            sound.samples.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
            sound.samples.push_back(static_cast<uint8_t>(s & 0xFF));
        }
    }
    sound.duration = 2.0f;
    // The first sample plays 2.5 frames before the sync frame 6: within frame 3.
    sound.syncOffset = 16490 * 4 / 4;
    sound.syncTime = 0.25f;
    doc.sound = sound;
    return doc;
}

constexpr int playerWidth = 320, playerHeight = 240;
constexpr size_t playerPictureBytes = size_t{playerWidth} * playerHeight * 3;

// A binary P6 file's RGB bytes.
inline Bytes readPpmPixels(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    Bytes rgb(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    EXPECT_TRUE(in && magic == "P6" && maxValue == 255) << path;
    return rgb;
}

inline std::string frameFileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.ppm", number);
    return name;
}

// `xkd frames` of sheet 0: one RGB picture per sheet frame.
inline std::vector<Bytes> framesOf(const std::string& document) {
    const TemporaryDirectory out;
    const ToolRun run =
        runTool(XKD_CLI_PATH, {"frames", document, "--out", out.path(), "--format", "ppm"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Bytes> pictures;
    for (int f = 1; std::filesystem::exists(out.file(frameFileName(f))); ++f)
        pictures.push_back(readPpmPixels(out.file(frameFileName(f))));
    return pictures;
}

inline size_t coloursOf(const Bytes& rgb) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.insert(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return colours.size();
}
