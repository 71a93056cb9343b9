/*
 * Turns a 32-bit frame into palette indices by counting its distinct colours, ranking them by use
 * and keeping the first 256 at most. Each distinct colour gets its index once, so the costly
 * nearest-colour search does not run per pixel. A last pass looks up every pixel.
 */
#include "export/palette_picture.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int paletteSize = 256;
constexpr uint32_t opaque = 0xFF000000u;

// The alpha byte p[0] is ignored, so pixels that differ only in alpha count as one colour.
uint32_t colourAt(const uint8_t* frame, int32_t i) {
    const uint8_t* p = frame + 4 * static_cast<int64_t>(i);
    return opaque | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Alpha is not compared. Example: 0xFF000000 and 0xFF030400 give 9 + 16 = 25.
int distance(uint32_t a, uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        sum += d * d;
    }
    return sum;
}

}  // namespace

void makePalettePicture(const uint8_t* frame, int32_t pixels, PalettePicture& picture) {
    struct Use {
        int64_t count;
        int32_t first;
    };
    std::unordered_map<uint32_t, Use> uses;
    for (int32_t i = 0; i < pixels; ++i) {
        // try_emplace leaves an existing entry alone, so first stays at the colour's earliest
        // pixel.
        const auto at = uses.try_emplace(colourAt(frame, i), Use{0, i}).first;
        ++at->second.count;
    }
    std::vector<std::pair<uint32_t, Use>> ranked(uses.begin(), uses.end());
    // The map has no fixed order; the unique first pixel breaks ties, so equal frames give equal
    // palettes.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second.count != b.second.count ? a.second.count > b.second.count
                                                : a.second.first < b.second.first;
    });
    picture.colours = static_cast<int>(std::min<size_t>(ranked.size(), paletteSize));
    picture.exact = ranked.size() <= paletteSize;
    // Clears entries left from an earlier picture when the object is reused.
    std::fill(std::begin(picture.palette), std::end(picture.palette), opaque);

    // Every distinct colour's index, the kept ones first, then each other one's nearest.
    std::unordered_map<uint32_t, uint8_t> index;
    for (int i = 0; i < picture.colours; ++i) {
        picture.palette[i] = ranked[static_cast<size_t>(i)].first;
        index[ranked[static_cast<size_t>(i)].first] = static_cast<uint8_t>(i);
    }
    for (size_t r = static_cast<size_t>(picture.colours); r < ranked.size(); ++r) {
        // The strict comparison leaves a tie with the lower index, the more used colour.
        int best = 0;
        for (int i = 1; i < picture.colours; ++i) {
            if (distance(ranked[r].first, picture.palette[i]) <
                distance(ranked[r].first, picture.palette[best]))
                best = i;
        }
        index[ranked[r].first] = static_cast<uint8_t>(best);
    }
    picture.indices.resize(static_cast<size_t>(pixels));
    for (int32_t i = 0; i < pixels; ++i) picture.indices[i] = index[colourAt(frame, i)];
}
