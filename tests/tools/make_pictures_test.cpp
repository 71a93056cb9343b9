// Pictures made by `xkd make`: every chunk kind, encoding and packing it writes comes back from
// `xkd frames` exactly as the PNG's colours were mapped, in every display mode; the default coding
// is the smallest; colours that are not the format's own go to the nearest one.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "make_fixture.h"

namespace make_test {
namespace {

// Draws pictures from colours the format can hold exactly, names them in a JSON manifest, runs the
// make tool on it in a temporary folder and compares the decoded frames of OUT.KD with pictures
// computed here. One RoundTrip record supplies the colours, the manifest entry and the values
// expected in the chunks, so request and expectation cannot drift apart. Picture i is named "p"
// plus i and shown in frame i, and that shared index joins cases, chunks and frames. The PNGs must
// be on disk before the tool runs, and its status is asserted before its output is read.
constexpr int grey = 1;

// Cases list only their leading members and leave the rest at these defaults. For a chunk 24
// picture with a family, kind is also written to the manifest as the family's name; otherwise it
// is only a label for failure messages.
struct RoundTrip {
    const char* kind;  // "mapped", a family name, "chunk 19", "chunk 21", "chunk 22"
    int family = 0;    // the family whose shades the picture is drawn in (0: mapped or legacy)
    int chunk = 24;
    int encoding = -1;  // -1: not given
    const char* packing = nullptr;
    int depth = 4;
};

// A pattern with runs (bands of 8 equal pixels, a flat bottom) and stretches where every pixel
// differs, over `levels` values; `seed` makes each picture its own.
int patternValue(int x, int y, int levels, int seed) {
    if (y >= 180) return seed % levels;
    if (x < 160) return (x / 8 + y / 4 + seed) % levels;
    return (x * 7 + y * 3 + seed) % levels;
}

// The colours a picture of this case may hold, by value.
std::vector<Rgb> coloursOf(const RoundTrip& c) {
    std::vector<Rgb> colours;
    if (c.chunk == 19) {
        // Chunk 19 values run against the shade numbers and reach only the odd ones: value 0 is
        // shade 31, value 15 is shade 1.
        for (int v = 0; v < 16; ++v) colours.push_back(shadeRgb(grey, 31 - 2 * v));
    } else if (c.chunk != 24) {
        // Two bits give four greys, shades 0, 8, 16 and 24; four bits give sixteen, the even
        // shades 0 to 30.
        const int levels = c.depth == 2 ? 4 : 16;
        for (int v = 0; v < levels; ++v)
            colours.push_back(shadeRgb(grey, (c.depth == 2 ? 8 : 2) * v));
    } else if (c.family != 0) {
        // Only the family number counts here, so a case with an empty kind still gets its shades.
        for (int s = 0; s < shadeCount; ++s) colours.push_back(shadeRgb(c.family, s));
    } else {
        for (int i = 0; i < paletteEntryCount; ++i) colours.push_back(paletteRgb(i));
    }
    return colours;
}

// The number of colours serves as the number of levels, which keeps every index in range. The list
// must not be empty, since the pattern takes a remainder by its size, and the seed must not be
// negative.
Picture patternPicture(int width, int height, const std::vector<Rgb>& colours, int seed) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.at(x, y) = colours[static_cast<size_t>(
                patternValue(x, y, static_cast<int>(colours.size()), seed))];
        }
    }
    return p;
}

std::string pictureEntry(const std::string& name, const RoundTrip& c) {
    std::string e = "{\"name\": \"" + name + "\", \"file\": \"" + name + ".png\"";
    // A family is named only for chunk 24; the grey chunks are asked for by number alone, and
    // chunk 24 by leaving the chunk field out.
    if (c.family != 0 && c.chunk == 24) {
        e += ", \"family\": \"" + std::string(c.kind) + "\"";
    }
    if (c.chunk != 24) e += ", \"chunk\": " + std::to_string(c.chunk);
    if (c.encoding >= 0) e += ", \"encoding\": " + std::to_string(c.encoding);
    if (c.packing != nullptr) e += ", \"packing\": \"" + std::string(c.packing) + "\"";
    // Depth is written for chunk 21 even when it is the default 4, and for no other chunk.
    if (c.chunk == 21) e += ", \"depth\": " + std::to_string(c.depth);
    return e + "}";
}

// A sheet of one layer showing each picture in turn.
std::string oneFramePerPicture(int count) {
    // For two pictures the list is ["p0"], ["p1"], so the manifest must use exactly these names,
    // counted from 0.
    std::string frames;
    for (int i = 0; i < count; ++i) {
        frames += std::string(i ? ", " : "") + "[\"p" + std::to_string(i) + "\"]";
    }
    return "[{\"number\": 0, \"frames\": [" + frames + "]}]";
}

// Gives 4 mapped cases, 20 of families, 13 of chunk 21, 20 of chunk 22 and one of chunk 19. The
// order matters, because a case's position becomes its picture's name, pattern seed and frame.
std::vector<RoundTrip> everyCoding() {
    const int planar[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 13};
    const char* families[] = {"grey", "red", "green", "blue", "yellow", "magenta", "cyan"};
    std::vector<RoundTrip> cases;
    // Mapped pictures are asked for in encodings 2 and 13 only; the planar list below is for the
    // shaded kinds.
    for (const int e : {2, 13}) {
        for (const char* packing : {"none", "huffman"}) {
            cases.push_back({"mapped", 0, 24, e, packing});
        }
    }
    // Counts cases across both loops. Even counts are unpacked and odd ones packed, and as 7 is
    // odd a family's second turn has the other packing: grey comes at 0 (none), 7 (huffman) and 14
    // (none).
    int f = 0;
    for (const int e : planar) {
        for (const char* packing : {"none", "huffman"}) {
            cases.push_back({families[f % 7], f % 7 + 1, 24, e, packing});
            ++f;
        }
    }
    // A null packing leaves the field out of the manifest, and the test then skips the check of
    // the packing.
    for (const int e : planar) cases.push_back({"chunk 21", 0, 21, e, nullptr});
    // The last value is the depth, 2 bits here instead of 4.
    for (const int e : {0, 2, 8}) cases.push_back({"chunk 21", 0, 21, e, nullptr, 2});
    for (const int e : planar) {
        for (const char* packing : {"none", "huffman"}) {
            cases.push_back({"chunk 22", 0, 22, e, packing});
        }
    }
    // Neither encoding nor packing is given, so both keep the defaults that mean "leave out".
    cases.push_back({"chunk 19", 0, 19});
    return cases;
}

TEST(MakePictures, everyChunkKindEncodingAndPackingComesBackAsTheMappedPicture) {
    const TemporaryDirectory dir;
    const std::vector<RoundTrip> cases = everyCoding();
    std::vector<Picture> expected;
    std::string pictures;
    for (size_t i = 0; i < cases.size(); ++i) {
        const RoundTrip& c = cases[i];
        const std::string name = "p" + std::to_string(i);
        const bool legacy = c.chunk == 19;
        // The PNG holds only colours its coding can show, so no nearest-colour choice blurs the
        // comparison: what goes in must come out.
        const Picture png =
            patternPicture(320, legacy ? 200 : 240, coloursOf(c), static_cast<int>(i));
        writePng(dir.file(name + ".png"), png);
        pictures += std::string(i ? ",\n" : "") + pictureEntry(name, c);
        // In display mode 0 a 320 x 200 legacy picture sits 20 lines down, on white.
        Picture frame(320, 240);
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < 320; ++x) frame.at(x, y + (legacy ? 20 : 0)) = png.at(x, y);
        }
        expected.push_back(frame);
    }
    const ToolRun run = runMake(
        dir, "{\"header\": {\"version\": 13, \"displayMode\": 0}, \"pictures\": [" + pictures +
                 "], \"sheets\": " + oneFramePerPicture(static_cast<int>(cases.size())) + "}");
    // Everything below reads OUT.KD, so a failed run has to end the test here.
    ASSERT_EQ(run.status, 0) << run.err;

    // The chunks show which coding was written and the frames show the pixels. Both are needed,
    // since a picture stored in some other coding could still decode correctly.
    const std::vector<PictureChunks> chunks = pictureChunksOf(fileBytes(dir.file("OUT.KD")), 58);
    const std::vector<Picture> frames = framesOf(dir.file("OUT.KD"));
    // The sizes are asserted before the loop indexes both lists by case number.
    ASSERT_EQ(chunks.size(), cases.size());
    ASSERT_EQ(frames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const RoundTrip& c = cases[i];
        SCOPED_TRACE(std::string(c.kind) + ", encoding " + std::to_string(c.encoding) +
                     ", packing " + (c.packing ? c.packing : "-") + ", depth " +
                     std::to_string(c.depth));
        EXPECT_EQ(chunks[i].pictureTag, c.chunk);
        if (c.chunk == 24) {
            EXPECT_EQ(chunks[i].descriptorTag, 23);
            EXPECT_EQ(chunks[i].mapped, c.family == 0 ? 1 : 0);
            if (c.family != 0) {
                EXPECT_EQ(chunks[i].family, c.family);
            }
        }
        // The chunk 19 case holds -1 for its encoding, which is no value to compare with.
        if (c.chunk != 19) {
            EXPECT_EQ(chunks[i].encoding, c.encoding);
        }
        if (c.chunk == 21) {
            EXPECT_EQ(chunks[i].depth, c.depth);
        }
        if (c.packing != nullptr) {
            // The document records huffman packing as 5 and no packing as 0.
            EXPECT_EQ(chunks[i].packing, std::string(c.packing) == "huffman" ? 5 : 0);
        }
        EXPECT_TRUE(frames[i] == expected[i]);
    }
}

// A 320 x 200 legacy picture in the other display modes: 6/5 wider and taller in mode 1, at the
// top left of a white frame in the larger ones.
Picture legacyInMode(const Picture& legacy, int mode) {
    // Mode 0 is left to the callers, because there the picture sits 20 lines down and this
    // function would put it at the top.
    Picture frame(displayModes[mode].width, displayModes[mode].height);
    if (mode != 1) {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) frame.at(x, y) = legacy.at(x, y);
        }
        return frame;
    }
    // Every group of five pixels (and lines) starts with its first one twice.
    const auto source = [](int v) { return 5 * (v / 6) + std::max(0, v % 6 - 1); };
    for (int y = 0; y < 240; ++y) {
        // Targets 0 to 5 take sources 0, 0, 1, 2, 3, 4, and 6 starts the next group at 5. The last
        // column, 383, takes 5 * 63 + 4 = 319 and the last line, 239, takes 199, so the 384 x 240
        // frame stays inside the 320 x 200 source.
        for (int x = 0; x < 384; ++x) frame.at(x, y) = legacy.at(source(x), source(y));
    }
    return frame;
}

TEST(MakePictures, everyHeaderVersionAndDisplayModeTakesPicturesOfItsSize) {
    struct ModeCase {
        int version, mode;
    };
    // Versions 5, 11 and 7 are paired with modes 0, 1 and 2 and write no mode in the manifest;
    // version 13 names its mode.
    const ModeCase modes[] = {{5, 0}, {11, 1}, {7, 2}, {13, 3}, {13, 4}};
    // One case for each chunk kind, with chunk 24 both mapped and in a family. The sheet below is
    // built for exactly 5 pictures, so a new kind needs that number raised too.
    const RoundTrip kinds[] = {{"mapped", 0, 24, 2, "huffman"},
                               {"blue", 4, 24, 9, "none"},
                               {"chunk 22", 0, 22, 6, "huffman"},
                               {"chunk 21", 0, 21, 1, nullptr},
                               {"chunk 19", 0, 19}};
    for (const ModeCase& m : modes) {
        SCOPED_TRACE("version " + std::to_string(m.version) + ", mode " + std::to_string(m.mode));
        // A fresh folder for each mode means a document left by the mode before cannot be read by
        // mistake.
        const TemporaryDirectory dir;
        const int width = displayModes[m.mode].width, height = displayModes[m.mode].height;
        std::vector<Picture> expected;
        std::string pictures;
        for (size_t i = 0; i < std::size(kinds); ++i) {
            const RoundTrip& c = kinds[i];
            const std::string name = "p" + std::to_string(i);
            const bool legacy = c.chunk == 19;
            // A legacy picture is 320 x 200 in every mode; the others are drawn at the mode's full
            // size and must come back unchanged.
            const Picture png = patternPicture(legacy ? 320 : width, legacy ? 200 : height,
                                               coloursOf(c), static_cast<int>(i) + m.mode);
            writePng(dir.file(name + ".png"), png);
            pictures += std::string(i ? "," : "") + pictureEntry(name, c);
            if (!legacy) {
                expected.push_back(png);
            } else if (m.mode == 0) {
                Picture frame(320, 240);
                for (int y = 0; y < 200; ++y) {
                    for (int x = 0; x < 320; ++x) frame.at(x, y + 20) = png.at(x, y);
                }
                expected.push_back(frame);
            } else {
                expected.push_back(legacyInMode(png, m.mode));
            }
        }
        const std::string header =
            "{\"version\": " + std::to_string(m.version) +
            (m.version == 13 ? ", \"displayMode\": " + std::to_string(m.mode) : "") + "}";
        const ToolRun run = runMake(dir, "{\"header\": " + header + ", \"pictures\": [" + pictures +
                                             "], \"sheets\": " + oneFramePerPicture(5) + "}");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<Picture> frames = framesOf(dir.file("OUT.KD"));
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(kinds[i].kind);
            EXPECT_EQ(frames[i].width, width);
            EXPECT_TRUE(frames[i] == expected[i]);
        }
    }
}

TEST(MakePictures, withoutEncodingOrPackingThePictureTakesItsSmallestCoding) {
    struct Choice {
        const char* fault;
        const char* fields;  // the picture's fields besides name and file
        // Left empty, this stands for every planar encoding with both packings, 20 in all. A
        // mapped picture has only four codings and lists them itself.
        std::vector<std::string> alternatives;
    };
    // A flat picture codes best with runs; noise over all 256 entries best raw and packed.
    const Choice choices[] = {
        {"a mapped picture",
         "",
         {"\"encoding\": 2, \"packing\": \"none\"", "\"encoding\": 2, \"packing\": \"huffman\"",
          "\"encoding\": 13, \"packing\": \"none\"", "\"encoding\": 13, \"packing\": \"huffman\""}},
        {"a family picture", "\"family\": \"green\"", {}},
        {"a chunk 22 picture", "\"chunk\": 22", {}},
    };
    for (const Choice& c : choices) {
        for (const bool noisy : {false, true}) {
            SCOPED_TRACE(std::string(c.fault) + (noisy ? ", noisy" : ", flat"));
            const TemporaryDirectory dir;
            // The colours are chosen by searching the manifest fields for "green" or "22", so a
            // new choice of another kind needs its own branch or it is drawn in the mapped
            // palette.
            const std::vector<Rgb> colours = coloursOf(
                std::string(c.fields).find("green") != std::string::npos ? RoundTrip{"", 3}
                : std::string(c.fields).find("22") != std::string::npos  ? RoundTrip{"", 0, 22}
                                                                         : RoundTrip{"mapped"});
            Picture png(320, 240, colours[1]);
            uint32_t state = 12345;
            for (int y = 100; y < 240 && noisy; ++y) {
                for (int x = 0; x < 320; ++x) {
                    state = state * 1103515245u + 12345u;
                    // The upper 16 bits are used because the low bits of such a generator repeat
                    // after short cycles.
                    png.at(x, y) = colours[(state >> 16) % colours.size()];
                }
            }
            writePng(dir.file("p.png"), png);
            std::vector<std::string> alternatives = c.alternatives;
            if (alternatives.empty()) {
                for (const int e : {0, 1, 2, 3, 4, 6, 7, 8, 9, 13}) {
                    for (const char* packing : {"none", "huffman"}) {
                        // The leading comma works because this branch is reached only by choices
                        // whose fields are not empty.
                        alternatives.push_back(std::string(c.fields) +
                                               ", \"encoding\": " + std::to_string(e) +
                                               ", \"packing\": \"" + packing + "\"");
                    }
                }
            }
            // The manifests differ only in the coding fields, so the difference between whole
            // files is the difference between codings. OUT.KD is measured right after its own run,
            // before the next one.
            const auto sizeWith = [&](const std::string& fields) {
                const std::string comma = fields.empty() ? "" : ", ";
                const ToolRun run =
                    runMake(dir, "{\"pictures\": [{\"name\": \"p\", \"file\": \"p.png\"" + comma +
                                     fields + "}]}");
                // An ASSERT cannot be used here, as it returns without a value and this lambda
                // returns a size.
                EXPECT_EQ(run.status, 0) << fields << ": " << run.err;
                return fileBytes(dir.file("OUT.KD")).size();
            };
            const size_t chosen = sizeWith(c.fields);
            size_t smallest = SIZE_MAX;
            for (const std::string& a : alternatives) smallest = std::min(smallest, sizeWith(a));
            // Equality works both ways: a larger file means a better coding was missed, a smaller
            // one means a coding outside the list was used. Comparing sizes and not encodings lets
            // ties pass.
            EXPECT_EQ(chosen, smallest);
        }
    }
}

TEST(MakePictures, coloursGoToTheNearestColourTheDocumentCanShow) {
    const TemporaryDirectory dir;
    struct Nearest {
        const char* fault;
        const char* fields;
        Rgb given;
        // Worked by squared distance: grey 129 is 3 from 132 but 5 from 124. Pure blue against the
        // red shades gives 124² + 131² = 32537 for v = 124 and 132² + 123² = 32553 for v = 132, so
        // 124 wins narrowly.
        Rgb shown;
    };
    // Grey shades run 247, 239, ... 132, 124, ...; red ones (255, v, v) over the same v.
    const Nearest cases[] = {
        {"a near red is red", "", {252, 2, 1}, paletteRgb(1)},
        {"a near black is black", "", {3, 1, 2}, paletteRgb(255)},
        {"a grey between two shades takes the nearer",
         "\"family\": \"grey\"",
         {129, 129, 129},
         {132, 132, 132}},
        {"a colour takes the nearest shade of its family",
         "\"family\": \"red\"",
         {250, 100, 96},
         {255, 99, 99}},
        {"a pure blue in the red family is the nearest red shade",
         "\"family\": \"red\"",
         {0, 0, 255},
         {255, 124, 124}},
        {"a chunk 22 grey takes the nearest even shade",
         "\"chunk\": 22",
         {240, 240, 240},
         {239, 239, 239}},
        {"white in a chunk 19 picture is its lightest grey",
         "\"chunk\": 19",
         {255, 255, 255},
         {247, 247, 247}},
    };
    std::string pictures, frames;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "p" + std::to_string(i);
        writePng(dir.file(name + ".png"), Picture(8, 4, cases[i].given));
        // The separator is added only when there are fields, since a mapped case has none and a
        // trailing comma would break the JSON.
        pictures += std::string(i ? "," : "") + "{\"name\": \"" + name + "\", \"file\": \"" + name +
                    ".png\"" + (cases[i].fields[0] ? ", " : "") + cases[i].fields + "}";
        frames += std::string(i ? "," : "") + "[\"" + name + "\"]";
    }
    const ToolRun run = runMake(
        dir, "{\"pictures\": [" + pictures + "], \"sheets\": [{\"frames\": [" + frames + "]}]}");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Picture> shown = framesOf(dir.file("OUT.KD"));
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        // A chunk 19 picture is shown 20 lines down, so its samples are taken that much lower.
        const int top = std::string(cases[i].fields).find("19") != std::string::npos ? 20 : 0;
        const Rgb at = shown[i].at(3, top + 2);
        EXPECT_EQ(at, cases[i].shown) << int(at.r) << " " << int(at.g) << " " << int(at.b);
        // The 8 x 4 PNG sits at the top left; the rest of the picture is white.
        const Rgb around = top ? Rgb{247, 247, 247} : whiteRgb;
        // These are the first pixel right of the PNG and the first one below it, so a picture
        // placed one pixel off is caught. Around a chunk 19 picture the filling is 247, because
        // white itself goes to that chunk's lightest grey.
        EXPECT_EQ(shown[i].at(8, top), around);
        EXPECT_EQ(shown[i].at(0, top + 4), around);
    }
}

TEST(MakePictures, transparentPixelsAreWhite) {
    const TemporaryDirectory dir;
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; ++i) {
        const bool opaque = i % 2 == 0;
        // Transparent pixels carry the same blue as the opaque ones, so a reader that ignored
        // alpha would show blue at the odd positions.
        rgba.insert(rgba.end(), {0, 0, 255, static_cast<uint8_t>(opaque ? 255 : 0)});
    }
    writeRgbaPng(dir.file("p.png"), 16, 1, rgba);
    const ToolRun run = runMake(
        dir, R"({"pictures": [{"name": "p", "file": "p.png"}], "sheets": [{"frames": [["p"]]}]})");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Picture> shown = framesOf(dir.file("OUT.KD"));
    ASSERT_EQ(shown.size(), 1u);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(shown[0].at(x, 0), x % 2 == 0 ? paletteRgb(4) : whiteRgb) << x;
    }
}

// A manifest that names one PNG a thousand times reads and codes it once: every descriptor gets
// the same picture, and the make costs about what one picture costs.
TEST(MakePictures, aPictureNamedManyTimesIsReadAndCodedOnce) {
    const TemporaryDirectory dir;
    writePng(dir.file("noise.png"), noisePicture(320, 240, 3));
    std::string pictures;
    for (int i = 0; i < 1000; ++i) {
        pictures += std::string(i ? ", " : "") + R"({"name": "p)" + std::to_string(i) +
                    R"(", "file": "noise.png"})";
    }
    // Only the first and the last of the thousand names are shown, enough to compare the two ends
    // of the list without decoding a thousand frames.
    const ToolRun run = runMake(
        dir, R"({"pictures": [)" + pictures + R"(], "sheets": [{"frames": [["p0"], ["p999"]]}]})");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Picture> frames = framesOf(dir.file("OUT.KD"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0] == frames[1]);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' own memory would be counted as well
    // Where the system says (not on Windows).
    if (run.peakBytes >= 0) {
        // The cost is checked as memory, not time: the run must peak below 256 MiB, 268435456
        // bytes.
        EXPECT_LT(run.peakBytes, 256l << 20) << "bytes at the make's peak";
    }
#endif
}

}  // namespace
}  // namespace make_test
