#pragma once
// Helpers for the tests of `xkd make`: PNG and WAV files written from pixels and samples (the WAV
// bytes by hand, so that the tests do not share the tool's reader), manifests run through the
// built tool, the pictures of `xkd frames`, and a walk over a made document's picture chunks.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/display.h"
#include "xkd_runner.h"

namespace make_test {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb whiteRgb{255, 255, 255};

// A picture of RGB pixels, lines from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Picture() = default;
    Picture(int w, int h, Rgb fill = whiteRgb)
        : width(w), height(h), pixels(static_cast<size_t>(w * h), fill) {}
    Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    bool operator==(const Picture&) const = default;
};

// The RGB colour of palette entry i (the palette is built on first use).
inline Rgb paletteRgb(int index) {
    static const bool built = (buildDefaultPalette(), true);
    (void)built;
    const uint8_t* e = defaultPalette() + paletteEntryBytes * index;
    return {e[1], e[2], e[3]};
}
// The colour of shade s of colour family f.
inline Rgb shadeRgb(int family, int shade) {
    return paletteRgb(shadeTable(family)[shade]);
}

inline void writePng(const std::string& path, const Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGB;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, p.pixels.data(), 0, nullptr), 0)
        << path;
    png_image_free(&image);
}

// A PNG with an alpha channel: RGBA bytes as given.
inline void writeRgbaPng(const std::string& path, int width, int height,
                         const std::vector<uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr), 0);
    png_image_free(&image);
}

inline Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return p;
    }
    image.format = PNG_FORMAT_RGB;
    p = Picture(static_cast<int>(image.width), static_cast<int>(image.height));
    EXPECT_NE(png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr), 0) << path;
    png_image_free(&image);
    return p;
}

inline void putLittle(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A PCM WAV file: `data` holds the sample bytes as the file stores them (8-bit unsigned, 16- and
// 24-bit signed little-endian), frames interleaved.
inline Bytes wavBytes(int rate, int channels, int bits, const Bytes& data) {
    Bytes out;
    const auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    const int blockAlign = channels * bits / 8;
    tag("RIFF");
    putLittle(out, static_cast<uint32_t>(36 + data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    putLittle(out, 16, 4);
    putLittle(out, 1, 2);  // PCM
    putLittle(out, static_cast<uint32_t>(channels), 2);
    putLittle(out, static_cast<uint32_t>(rate), 4);
    putLittle(out, static_cast<uint32_t>(rate * blockAlign), 4);
    putLittle(out, static_cast<uint32_t>(blockAlign), 2);
    putLittle(out, static_cast<uint32_t>(bits), 2);
    tag("data");
    putLittle(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `xkd make manifest.json -o OUT.KD -y` in `dir`, the manifest written there first; tables of
// cases make their documents one after the other in one folder.
inline ToolRun runMake(const TemporaryDirectory& dir, const std::string& manifest,
                       const std::string& output = "OUT.KD") {
    writeWholeFile(dir.file("manifest.json"), manifest);
    return runXkd(dir, {"make", "manifest.json", "-o", output, "-y"});
}

// A picture of palette noise, the same for the same seed, that no coder can make small.
inline Picture noisePicture(int width, int height, uint32_t seed) {
    Picture noise(width, height);
    uint32_t state = seed;
    for (Rgb& p : noise.pixels) {
        state = state * 1103515245u + 12345u;
        p = paletteRgb(static_cast<int>(state >> 24));
    }
    return noise;
}

// A document whose export takes a while: `frames` 768 x 576 frames of noise, no two alike in a
// row, each of which the video track encodes.
inline void writeSlowDocument(const TemporaryDirectory& dir, const std::string& name,
                              int frames = 20, uint32_t seed = 1) {
    writePng(dir.file("noise.png"), noisePicture(768, 576, seed));
    std::string list;
    for (int f = 0; f < frames; ++f)
        list += std::string(f ? "," : "") + (f % 2 ? "[\"n\"]" : "[\"f\"]");
    const ToolRun run = runMake(dir,
                                R"({"header": {"displayMode": 4}, "pictures": [
        {"name": "n", "file": "noise.png"}, {"name": "f", "file": "noise.png", "family": "blue"}],
        "sheets": [{"frames": [)" + list +
                                    "]}]}",
                                name);
    ASSERT_EQ(run.status, 0) << run.err;
}

// Every frame of a sheet as `xkd frames` writes it.
inline std::vector<Picture> framesOf(const std::string& document, int sheet = 0) {
    const TemporaryDirectory out;
    const ToolRun run = runTool(
        XKD_CLI_PATH, {"frames", document, "--sheet", std::to_string(sheet), "--out", out.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Picture> frames;
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", n);
        if (!std::filesystem::exists(out.file(name))) break;
        frames.push_back(readPng(out.file(name)));
    }
    return frames;
}

// The descriptor and picture chunk of one picture, as a made document holds them.
struct PictureChunks {
    int descriptorTag = 0;
    int depth = 0, family = 0, mapped = 0, encoding = 0;
    int64_t dataSize = 0;
    int pictureTag = 0;
    int packing = 0;  // chunks 22 and 24
};

inline int be16(const Bytes& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1)));
}
inline int64_t be32(const Bytes& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(b.at(at)) << 24 |
                                static_cast<uint32_t>(b.at(at + 1)) << 16 |
                                static_cast<uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3));
}

// The picture chunks of a version 7, 11 or 13 document, from the header of `headerBytes` bytes
// to the first chunk that is not a picture's.
inline std::vector<PictureChunks> pictureChunksOf(const Bytes& doc, size_t headerBytes) {
    std::vector<PictureChunks> pictures;
    size_t at = headerBytes;
    while (at + 2 <= doc.size()) {
        PictureChunks p;
        p.descriptorTag = be16(doc, at);
        if (p.descriptorTag == 4) {  // number, name, depth, 18 bytes
            p.depth = be16(doc, at + 10);
            at += 30;
        } else if (p.descriptorTag == 9) {  // skip, number, name, width, height, depth, ...
            p.depth = be16(doc, at + 18);
            p.encoding = be16(doc, at + 20);
            p.dataSize = be32(doc, at + 22);
            at += 26;
        } else if (p.descriptorTag == 23) {
            p.depth = be16(doc, at + 18);
            p.family = doc.at(at + 20);
            p.mapped = doc.at(at + 21);
            p.encoding = be16(doc, at + 22);
            p.dataSize = be32(doc, at + 24);
            at += 28;
        } else {
            break;
        }
        p.pictureTag = be16(doc, at);
        if (p.pictureTag == 19) {  // number, four plane lengths in words, the planes
            int64_t words = 0;
            for (int k = 0; k < 4; ++k) words += be16(doc, at + 4 + 2 * k);
            at += 12 + static_cast<size_t>(2 * words);
        } else if (p.pictureTag == 21) {  // skip, number, L, data
            at += 12 + static_cast<size_t>(be32(doc, at + 8));
        } else {  // 22, 24: skip, number, packing, L, data
            p.packing = be16(doc, at + 8);
            at += 14 + static_cast<size_t>(be32(doc, at + 10));
        }
        pictures.push_back(p);
    }
    return pictures;
}

// The names in `dir`, for checking that nothing was left behind.
inline std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A private work folder of an export, named or (killed before it was named) still under its
// first name: what a run killed outright leaves and the next run there removes.
inline bool isStaleFolder(const std::string& name) {
    return name.rfind(".xkd-export-", 0) == 0 || name.rfind(".xkd-new-", 0) == 0;
}

}  // namespace make_test
