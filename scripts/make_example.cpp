// The pictures and the sound of examples/bounce.json, drawn and synthesised here from nothing but
// arithmetic: a sky over a hill, a ball in four places of its bounce (shades of red), a sun that
// rises (shades of yellow), a grey title card of 16 levels for a chunk 21 picture, and two seconds
// of a plucked tune at 22050 samples per second, which `xkd make` resamples to 20770.
//
//     make-example DIRECTORY      writes the PNG and WAV files into DIRECTORY
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int width = 320, height = 240;
constexpr double pi = 3.14159265358979323846;

struct Picture {
    int w, h;
    std::vector<uint8_t> rgb;
    Picture(int w, int h) : w(w), h(h), rgb(static_cast<size_t>(w * h * 3), 255) {}
    void set(int x, int y, int r, int g, int b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
    }
};

bool writePng(const std::string& path, const Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.w);
    image.height = static_cast<png_uint_32>(p.h);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, p.rgb.data(), 0, nullptr);
    png_image_free(&image);
    if (ok == 0) std::fprintf(stderr, "make-example: cannot write %s\n", path.c_str());
    return ok != 0;
}

// Sky from deep to pale blue, a green hill in front.
Picture sky() {
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool hill = y > 190 - 30 * std::sin(x / 60.0);
            if (hill) {
                p.set(x, y, 40 + (y - 150) / 2, 170 - (y - 150) / 3, 40);
            } else {
                const int v = 120 + y / 2;
                p.set(x, y, v, v + 20, 255);
            }
        }
    }
    return p;
}

// A disc shaded from its rim (dark) to a highlight, on white, for a shaded family picture.
Picture ball(int cx, int cy, int radius, int red, int green, int blue) {
    Picture p(width, height);
    for (int y = cy - radius; y <= cy + radius; ++y) {
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const double d = std::hypot(x - cx, y - cy) / radius;
            if (d > 1) continue;
            const double light = std::hypot(x - cx + radius / 3.0, y - cy + radius / 3.0) / radius;
            const double t = std::clamp(0.35 + 0.65 * light, 0.0, 1.0);
            p.set(x, y, static_cast<int>(255 - (255 - red) * t),
                  static_cast<int>(255 - (255 - green) * t),
                  static_cast<int>(255 - (255 - blue) * t));
        }
    }
    return p;
}

// A smaller-than-display card: 16 grey bands and a black frame, placed at the top left on white.
Picture card() {
    Picture p(160, 96);
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const bool frame = x < 4 || y < 4 || x >= p.w - 4 || y >= p.h - 4;
            const int v = frame ? 0 : 255 - 17 * (x * 16 / p.w);
            p.set(x, y, v, v, v);
        }
    }
    return p;
}

// A plucked tune: five notes, each a decaying sum of two harmonics, 8-bit mono.
bool writeTune(const std::string& path) {
    constexpr int rate = 22050;
    constexpr double notes[] = {392.0, 523.25, 659.25, 523.25, 783.99};
    constexpr double noteSeconds = 0.4;
    std::vector<short> samples;
    for (const double f : notes) {
        const int n = static_cast<int>(noteSeconds * rate);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double v = std::exp(-5 * t) *
                             (0.7 * std::sin(2 * pi * f * t) + 0.3 * std::sin(4 * pi * f * t));
            samples.push_back(static_cast<short>(std::lround(v * 0.8 * 32767)));
        }
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "make-example: cannot write %s: %s\n", path.c_str(),
                     sf_strerror(nullptr));
        return false;
    }
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_write_short(file, samples.data(), count) == count;
    sf_close(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-example DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = writePng(dir + "/sky.png", sky());
    // The bounce: high, lower, on the ground (squashed a little by being lower), lower again.
    constexpr int heights[] = {60, 110, 160, 110};
    for (int i = 0; i < 4; ++i) {
        ok = writePng(dir + "/ball" + std::to_string(i + 1) + ".png",
                      ball(60 + 60 * i, heights[i], 22, 255, 0, 0)) &&
             ok;
    }
    ok = writePng(dir + "/sun.png", ball(270, 50, 28, 255, 255, 0)) && ok;
    ok = writePng(dir + "/card.png", card()) && ok;
    ok = writeTune(dir + "/tune.wav") && ok;
    return ok ? 0 : 1;
}
