/*
 * Converts a PNG to the values a document stores and picks the smallest coding for them.
 * makePicture lays the PNG on white, builds the list of colours that the picture's kind can show,
 * maps each pixel to the nearest of them, and leaves the result in a PictureSpec. chooseCoding
 * then codes that content in each permitted combination of encoding and packing and keeps the
 * shortest. The palette must be built beforehand, since the colour lists are read from it.
 */
#include "make_pictures.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "authoring/chunk_writers.h"
#include "authoring/huffman_encoder.h"
#include "pictures/display.h"

namespace {

constexpr int legacyWidth = 320;
constexpr int legacyHeight = 200;
constexpr int legacyLevels = 16;
constexpr int twoPlaneLevels = 4;
constexpr int shadeStep = 8;  // a stored shade byte b shows shade b / 8
constexpr uint8_t white = 255;

// Order matters in both lists: chooseCoding replaces its best only by a strictly smaller size, so
// the earlier encoding wins a tie. readPicture in manifest.cpp checks a named encoding against
// lists of its own, which have to agree with these.
const std::vector<int> planarEncodings = {0, 1, 2, 3, 4, 6, 7, 8, 9, 13};
const std::vector<int> mappedEncodings = {2, 13};

// Gives each colour its own key, with red in the high byte: (255, 128, 0) becomes 0xFF8000.
uint32_t packedColour(const uint8_t* rgb) {
    return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

// A colour a stored value shows as.
struct Choice {
    uint8_t value;
    uint8_t red, green, blue;
};

// The value stored and the palette entry looked up are separate, because a family or legacy value
// reaches its colour through a shade table. The colour is in bytes 1 to 3 of the entry.
Choice paletteChoice(uint8_t value, int paletteIndex) {
    const uint8_t* entry = defaultPalette() + paletteEntryBytes * paletteIndex;
    return {value, entry[1], entry[2], entry[3]};
}

// Each pixel's value: the value of the nearest choice, looked up once per distinct colour.
Bytes nearestValues(const std::vector<uint8_t>& rgb, const std::vector<Choice>& choices) {
    std::unordered_map<uint32_t, uint8_t> known;
    Bytes values(rgb.size() / 3);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const uint8_t* p = &rgb[3 * i];
        // The 0 is a placeholder. A colour met for the first time is resolved just below, before
        // its value is used; a repeat skips the search.
        const auto [at, fresh] = known.emplace(packedColour(p), 0);
        if (fresh) {
            long best = std::numeric_limits<long>::max();
            for (const Choice& c : choices) {
                const long dr = p[0] - c.red, dg = p[1] - c.green, db = p[2] - c.blue;
                const long distance = dr * dr + dg * dg + db * db;
                // Strictly less, so the earlier choice wins a tie. A pixel (10, 10, 10) is 12 away
                // from (12, 12, 12) and also 12 from (8, 8, 8), and takes whichever is listed
                // first.
                if (distance < best) {
                    best = distance;
                    at->second = c.value;
                }
            }
        }
        values[i] = at->second;
    }
    return values;
}

std::vector<Choice> paletteChoices() {
    std::vector<Choice> choices;
    for (int i = 0; i < paletteEntryCount; ++i) choices.push_back(paletteChoice(uint8_t(i), i));
    return choices;
}

std::vector<Choice> familyChoices(int family) {
    std::vector<Choice> choices;
    const uint8_t* table = shadeTable(family);
    for (int s = 0; s < shadeCount; ++s) {
        // The stored byte is the shade times 8, so shade 31 is stored as 248, while its colour
        // comes from the palette entry that the family's table names for the shade.
        choices.push_back(paletteChoice(static_cast<uint8_t>(s * shadeStep), table[s]));
    }
    return choices;
}

// The grey shade that colour value c shows as, by chunk: planarToChunky makes c into c × 16 (a
// two-plane value first becomes 4c), shown as shade (c × 16) / 8 = 2c; chunk 19 is shown inverted,
// as shade (255 - c × 16) / 8 = 31 - 2c.
int legacyShade(int chunk, int depth, int c) {
    // Chunk 19 runs from shade 31 at c = 0 down to shade 1 at c = 15. The others start at shade 0
    // and reach 30 at c = 15, or 24 at c = 3 with two planes.
    if (chunk == chunkTag::legacyPicture) return shadeCount - 1 - 2 * c;
    return depth == 2 ? 8 * c : 2 * c;
}

std::vector<Choice> legacyChoices(const ManifestPicture& entry) {
    std::vector<Choice> choices;
    const int levels = entry.depth == 2 ? twoPlaneLevels : legacyLevels;
    for (int c = 0; c < levels; ++c) {
        choices.push_back(
            paletteChoice(static_cast<uint8_t>(c),
                          shadeTable(familyGrey)[legacyShade(entry.chunk, entry.depth, c)]));
    }
    return choices;
}

std::string colourText(const uint8_t* p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
           ")";
}

// A legacy picture is grey and has at most as many levels as its planes can tell apart.
void checkGreyLevels(const ManifestPicture& entry, const std::vector<uint8_t>& rgb, int width) {
    const int levels = entry.depth == 2 ? twoPlaneLevels : legacyLevels;
    const std::string chunk = "chunk " + std::to_string(entry.chunk);
    // The pixels include the white around a smaller PNG, so that white counts as a level: 16 greys
    // without white, in a PNG smaller than the picture, make 17 and are refused.
    std::set<uint8_t> greys;
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const uint8_t* p = &rgb[3 * i];
        // The scan runs row by row, so the first coloured pixel from the top is the one reported.
        // At width 320, pixel 645 is x 5, y 2.
        if (p[0] != p[1] || p[1] != p[2]) {
            throw ManifestError(entry.field + ".file",
                                "the pixel at x " + std::to_string(i % width) + ", y " +
                                    std::to_string(i / width) + " is the colour " + colourText(p) +
                                    "; a " + chunk + " picture is grey");
        }
        greys.insert(p[0]);
    }
    if (static_cast<int>(greys.size()) > levels) {
        throw ManifestError(entry.field + ".file",
                            "the picture has " + std::to_string(greys.size()) + " grey levels; a " +
                                chunk + " picture of " + std::to_string(entry.depth) +
                                " bitplanes holds at most " + std::to_string(levels));
    }
}

// The PNG at the top left of a white picture of width × height.
std::vector<uint8_t> onWhite(const RgbPicture& png, int width, int height) {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, white);
    // The PNG must be no wider or higher than the picture, as the row copy has no bounds check.
    // pictureOf ensures this by giving the reader the same width and height as limits.
    for (int y = 0; y < png.height; ++y) {
        std::copy_n(&png.rgb[static_cast<std::size_t>(y) * png.width * 3],
                    static_cast<std::size_t>(png.width) * 3,
                    &rgb[static_cast<std::size_t>(y) * width * 3]);
    }
    return rgb;
}

// The bytes the picture adds to the document in this encoding and packing; throws
// std::invalid_argument for an encoding that cannot hold the picture.
std::size_t storedSize(PictureSpec& spec, int displayMode, int encoding, bool packed) {
    // The trial values are written into the caller's spec and stay there, which is why
    // chooseCoding sets the winning pair again at its end.
    spec.encoding = encoding;
    spec.packed = packed;
    const Bytes data = storedPictureData(spec, displayMode);
    const std::size_t size = packed ? huffmanPack(data).size() : data.size();
    // The reader takes a picture's stored bytes into a frame-sized work buffer.
    const std::size_t frame = static_cast<std::size_t>(displayWidthOf(displayMode)) *
                              displayHeightOf(displayMode) * (startFrameDepth / 8);
    // Both sizes are tested, because data that packs small may still unpack to more than a frame.
    if (size > frame || data.size() > frame) {
        throw std::invalid_argument("the coded picture is larger than the reader's buffer");
    }
    return size;
}

void chooseCoding(PictureSpec& spec, const ManifestPicture& entry, int displayMode) {
    // Chunk 19 has a fixed coding, so its spec keeps the encoding and packing it came with.
    if (spec.chunk == chunkTag::legacyPicture) return;
    const std::vector<int>& all =
        entry.kind == PictureKind::mapped ? mappedEncodings : planarEncodings;
    const std::vector<int> encodings = entry.encoding ? std::vector<int>{*entry.encoding} : all;
    // Unpacked is tried first and so wins a tie with packed. With nothing fixed by the manifest, a
    // planar picture gets 10 × 2 = 20 trials and a mapped one 2 × 2 = 4. Chunk 21 arrives with
    // packed set to false, which halves its trials.
    std::vector<bool> packings = {false, true};
    if (entry.packed) packings = {*entry.packed};

    std::size_t best = std::numeric_limits<std::size_t>::max();
    int bestEncoding = -1;
    bool bestPacked = false;
    std::string refusal;
    for (const int e : encodings) {
        for (const bool packed : packings) {
            try {
                const std::size_t size = storedSize(spec, displayMode, e, packed);
                if (size < best) {
                    best = size;
                    bestEncoding = e;
                    bestPacked = packed;
                }
            } catch (const std::invalid_argument& cannot) {
                // A refused combination is skipped, not fatal; the error below is raised just when
                // no combination fitted.
                refusal = cannot.what();
            }
        }
    }
    if (bestEncoding < 0) {
        throw ManifestError(entry.field + ".encoding",
                            "encoding " + std::to_string(encodings.front()) +
                                " cannot hold this picture (" + refusal + ")");
    }
    // After the loop spec holds the last pair tried, not the best one.
    spec.encoding = bestEncoding;
    spec.packed = bestPacked;
}

}  // namespace

int pictureWidth(const ManifestPicture& entry, int displayMode) {
    return entry.chunk == chunkTag::legacyPicture ? legacyWidth : displayWidthOf(displayMode);
}
int pictureHeight(const ManifestPicture& entry, int displayMode) {
    return entry.chunk == chunkTag::legacyPicture ? legacyHeight : displayHeightOf(displayMode);
}

PictureSpec makePicture(const ManifestPicture& entry, const RgbPicture& png, int displayMode) {
    const int width = pictureWidth(entry, displayMode);
    const std::vector<uint8_t> rgb = onWhite(png, width, pictureHeight(entry, displayMode));

    PictureSpec spec;
    spec.name = entry.name.substr(0, pictureNameLength);
    spec.chunk = entry.chunk;
    switch (entry.kind) {
        case PictureKind::mapped:
            spec.mapped = true;
            spec.content = nearestValues(rgb, paletteChoices());
            break;
        case PictureKind::family:
            spec.family = entry.family;
            spec.content = nearestValues(rgb, familyChoices(entry.family));
            break;
        case PictureKind::legacy:
            // This must come before the mapping, since nearestValues would quietly turn colours
            // into greys and merge surplus levels.
            checkGreyLevels(entry, rgb, width);
            spec.depth = entry.chunk == chunkTag::storedPicture ? entry.depth : 0;
            spec.content = nearestValues(rgb, legacyChoices(entry));
            break;
    }
    chooseCoding(spec, entry, displayMode);
    return spec;
}
