// From PNGs and a WAV to a movie: a document made by `xkd make` and exported by `xkd export`
// shows the PNGs' colours as mapped (in `xkd frames`, exactly; in the decoded video, within the
// codec's loss) and plays the WAV's samples at the rate chosen for them. A document made in
// volumes reads as the same document; the shipped example makes and exports.
#include <cmath>
#include <string>
#include <vector>

#include "make_fixture.h"
#include "movie/movie_fixture.h"

namespace make_test {
namespace {

constexpr int red = 2;

Picture blocks(Rgb background, Rgb block, int left, int top) {
    Picture p(320, 240, background);
    for (int y = top; y < top + 60; ++y) {
        for (int x = left; x < left + 80; ++x) p.at(x, y) = block;
    }
    return p;
}

// The composition of an upper layer over a lower one: each channel multiplied, over 255.
Picture multiplied(const Picture& lower, const Picture& upper) {
    Picture p = lower;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const Rgb a = lower.pixels[i], b = upper.pixels[i];
        p.pixels[i] = {static_cast<uint8_t>(a.r * b.r / 255), static_cast<uint8_t>(a.g * b.g / 255),
                       static_cast<uint8_t>(a.b * b.b / 255)};
    }
    return p;
}

Bytes rgbBytes(const Picture& p) {
    Bytes b;
    for (const Rgb& c : p.pixels) b.insert(b.end(), {c.r, c.g, c.b});
    return b;
}

std::string exportedMovie(const std::string& document, const TemporaryDirectory& work) {
    const ToolRun run = runTool(XKD_CLI_PATH, {"export", document, "--work", work.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.empty() ? "" : run.out.substr(0, run.out.size() - 1);
}

TEST(MakeExport, aMadeDocumentExportsToTheMappedPicturesAndTheWavSamples) {
    struct SoundCase {
        const char* fault;
        int rate, channels, bits;
        bool packed;
        const char* codec;
        const char* rawFormat;
    };
    const SoundCase sounds[] = {
        {"8-bit mono", 16490, 1, 8, false, "pcm_u8", "u8"},
        {"16-bit stereo, packed", 12292, 2, 16, true, "pcm_s16be", "s16le"},
    };
    const Picture a = blocks(paletteRgb(0), paletteRgb(12), 20, 30);          // mapped
    const Picture b = blocks(shadeRgb(red, 3), shadeRgb(red, 25), 150, 100);  // red shades
    const Picture c = blocks(shadeRgb(1, 0), shadeRgb(1, 22), 100, 170);      // 16 greys
    const std::vector<Picture> expected = {a, b, multiplied(a, b), c, c, c, Picture(320, 240)};
    for (const SoundCase& s : sounds) {
        SCOPED_TRACE(s.fault);
        const TemporaryDirectory dir, work;
        writePng(dir.file("a.png"), a);
        writePng(dir.file("b.png"), b);
        writePng(dir.file("c.png"), c);
        Bytes wavData;
        for (int i = 0; i < 2 * s.rate * s.channels * s.bits / 8; ++i) {
            wavData.push_back(static_cast<uint8_t>((i * 13) ^ (i >> 5)));
        }
        writeBytes(dir.file("s.wav"), wavBytes(s.rate, s.channels, s.bits, wavData));
        const ToolRun made = runMake(dir, std::string(R"({
            "header": {"version": 13, "title": "Both", "displayMode": 0},
            "pictures": [{"name": "a", "file": "a.png"},
                         {"name": "b", "file": "b.png", "family": "red"},
                         {"name": "c", "file": "c.png", "chunk": 22}],
            "sheets": [{"number": 0, "rate": 10, "frames": [
                ["a"], ["b"], ["a", "b"], {"layers": ["c"], "repeat": 3}, [null]]}],
            "sound": {"file": "s.wav", "packed": )") +
                                              (s.packed ? "true" : "false") + "}}");
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string document = dir.file("OUT.KD");

        const std::vector<Picture> frames = framesOf(document);
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t f = 0; f < frames.size(); ++f) EXPECT_TRUE(frames[f] == expected[f]) << f;

        const std::string movie = exportedMovie(document, work);
        const Probe p = probe(movie);
        ASSERT_EQ(p.streams.size(), 3u);
        EXPECT_EQ(p.streams[0]["codec_name"], "svq1");
        EXPECT_EQ(p.streams[0]["width"], 320);
        EXPECT_EQ(p.streams[2]["codec_name"], s.codec);
        EXPECT_EQ(p.streams[2]["sample_rate"], std::to_string(s.rate));
        EXPECT_EQ(p.streams[2]["channels"], s.channels);

        // One video sample per run of equal frames: a, b, a over b, c three times, white.
        const Bytes video = decodeStream(movie, 0, {"-f", "rawvideo", "-pix_fmt", "rgb24"});
        const size_t pictureBytes = 320 * 240 * 3;
        const size_t samples[] = {0, 1, 2, 3, 6};
        ASSERT_EQ(video.size(), std::size(samples) * pictureBytes);
        for (size_t k = 0; k < std::size(samples); ++k) {
            const Bytes own = rgbBytes(expected[samples[k]]);
            double squares = 0;
            for (size_t i = 0; i < pictureBytes; ++i) {
                const double d = double(video[k * pictureBytes + i]) - double(own[i]);
                squares += d * d;
            }
            const double mse = squares / double(pictureBytes);
            EXPECT_GT(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), 30.0) << k;
        }

        // The sound of frames 0 to 6, which starts with the first frame: 0.6 s of the WAV, in
        // the file's own byte order.
        const Bytes sound = decodeStream(movie, 2, {"-f", s.rawFormat});
        const int frameBytes = s.channels * s.bits / 8;
        EXPECT_NEAR(static_cast<double>(sound.size()), 0.6 * s.rate * frameBytes, frameBytes);
        ASSERT_LE(sound.size(), wavData.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), wavData.begin()));
    }
}

TEST(MakeExport, aDocumentInVolumesReadsAsTheSameDocument) {
    const TemporaryDirectory dir;
    std::string pictures, frames;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i);
        writePng(dir.file(name + ".png"),
                 blocks(paletteRgb(0), paletteRgb(16 + 20 * i), 30 * i, 20 * i));
        pictures += std::string(i ? "," : "") + "{\"name\": \"" + name + "\", \"file\": \"" + name +
                    ".png\", \"encoding\": 13, \"packing\": \"none\"}";
        frames += std::string(i ? "," : "") + "[\"" + name + "\"]";
    }
    const std::string body =
        "\"pictures\": [" + pictures + "], \"sheets\": [{\"frames\": [" + frames + "]}]";
    ASSERT_EQ(runMake(dir, "{" + body + "}", "WHOLE.KD").status, 0);
    // Raw pictures of 76800 bytes: two to a volume of 160000 bytes.
    const ToolRun run = runMake(dir, "{" + body + ", \"volumeSize\": 160000}", "PARTS.KD");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, shownPath(dir.file("PARTS.KD")) + "\n" + shownPath(dir.file("PARTS.2")) +
                           "\n" + shownPath(dir.file("PARTS.3")) + "\n");
    for (const char* volume : {"PARTS.KD", "PARTS.2", "PARTS.3"}) {
        EXPECT_LE(fileBytes(dir.file(volume)).size(), 160000u) << volume;
    }
    EXPECT_EQ(framesOf(dir.file("PARTS.KD")), framesOf(dir.file("WHOLE.KD")));

    // A volume name has 13 characters at most.
    const ToolRun longName =
        runMake(dir, "{" + body + ", \"volumeSize\": 160000}", "TWELVECHARSX.KD");
    EXPECT_EQ(longName.status, 1);
    EXPECT_NE(longName.err.find("volumeSize: "), std::string::npos) << longName.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("TWELVECHARSX.KD")));
}

TEST(MakeExport, theShippedExampleMakesADocumentThatExports) {
    const TemporaryDirectory dir, work;
    const ToolRun made =
        runTool(XKD_CLI_PATH, {"make", std::string(XKD_SOURCE_DIR) + "/examples/bounce.json", "-o",
                               dir.file("BOUNCE.KD")});
    ASSERT_EQ(made.status, 0) << made.err;
    const Probe p = probe(exportedMovie(dir.file("BOUNCE.KD"), work));
    EXPECT_EQ(p.streams.size(), 3u);
}

}  // namespace
}  // namespace make_test
