// The movies for today's players, read back by ffprobe and ffmpeg: streams, sizes, frame counts,
// rates and durations; decoded pictures against `xkd frames`; decoded sound against the sheet
// movie's sound window.
#include <algorithm>

#include "movie/counter_track.h"
#include "player_fixture.h"
#include "support/small_file_system.h"

namespace {

#ifndef XKD_PLAYER_EXPORTS
#define SKIP_WITHOUT_PLAYER_EXPORTS() GTEST_SKIP() << "built without libavformat"
#else
#define SKIP_WITHOUT_PLAYER_EXPORTS()
#endif

struct FormatCase {
    const char* format;
    const char* videoCodec;
    const char* soundCodec;  // "": no sound stream
    bool exactPictures;
    bool exactSound;
    int soundLagFrames;  // lossy sound: how far from its frame its first sample may land
};

// H.264 at CRF 18 and VP9 at CRF 24 keep this fixture's frames at 48.7 to 58.5 dB (measured);
// the loss is 4:2:0 chroma at the edges of saturated blocks and the RGB to BT.709 round trip.
// Two frames of the fixture that differ by one 64 x 48 block score at most 31 dB against each
// other, so 40 dB cannot be reached with a wrong frame and leaves 7 dB for other codec versions
// and processors. Every picture must also match its own frame better than any other by 5 dB.
constexpr double minimumPsnr = 40.0;
constexpr double bestMatchMargin = 5.0;

// At 16490 Hz: AAC's first sample lands 0.7 ms before its frame once the reader removes the
// encoder's priming (measured), held to 1 ms. Opus's lands 6.0 ms before it, held to 8 ms: the
// WebM muxer of FFmpeg 5.1 writes the Opus blocks at the encoder's times, which are early by the
// pre-skip of 312 samples at 48 kHz (6.5 ms), and readers take the pre-skip off once more; later
// FFmpeg versions move the blocks by the pre-skip.
const FormatCase formats[] = {
    {"mp4", "h264", "aac", false, false, 17}, {"webm", "vp9", "opus", false, false, 132},
    {"mkv", "ffv1", "flac", true, true, 0},   {"gif", "gif", "", true, false, 0},
    {"apng", "apng", "", true, false, 0},
};

class PlayerMovie : public MovieTest {
  public:
    void SetUp() override {
        MovieTest::SetUp();
        SKIP_WITHOUT_PLAYER_EXPORTS();
    }
    std::string exported(const DocumentSpec& doc, const std::string& format,
                         std::vector<std::string> extra = {}) {
        const std::string path = writeDocument(doc, documents.path()).front();
        std::vector<std::string> args = {"export", path, "--format", format, "--work", out.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = runTool(XKD_CLI_PATH, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run.out.empty() ? "" : run.out.substr(0, run.out.size() - 1);
    }
    Bytes decodedPictures(const std::string& movie) {
        return decodeStream(movie, 0, {"-f", "rawvideo", "-pix_fmt", "rgb24"});
    }
    TemporaryDirectory out;
};

nlohmann::json countedStream(const std::string& movie, int stream) {
    const ToolRun run = runTool(ffprobePath, {"-v", "error", "-count_frames", "-show_streams",
                                              "-show_format", "-of", "json", movie});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << movie;
    const auto json = nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
    return json["streams"].size() > size_t(stream) ? json["streams"][stream] : nlohmann::json{};
}

// The movie's duration; where the reader gives none (APNG), the end of its last picture.
double durationOf(const Probe& p) {
    if (p.format.contains("duration")) return std::stod(p.format["duration"].get<std::string>());
    const auto& last = p.packets.back();
    const std::string base = p.streams[0]["time_base"];
    const double unit =
        std::stod(base.substr(0, base.find('/'))) / std::stod(base.substr(base.find('/') + 1));
    return double(last["pts"].get<int64_t>() + last["duration"].get<int64_t>()) * unit;
}

TEST_F(PlayerMovie, everyFormatHasOnePicturePerSheetFrameAtTheSheetsRate) {
    const DocumentSpec doc = playerDocument();
    const std::string document = writeDocument(doc, documents.path()).front();
    const std::vector<Bytes> pictures = framesOf(document);
    ASSERT_EQ(pictures.size(), 12u);
    for (const Bytes& p : pictures) ASSERT_LE(coloursOf(p), 256u) << "the fixture's premise";

    for (const FormatCase& c : formats) {
        SCOPED_TRACE(c.format);
        const std::string movie = exported(doc, c.format);
        EXPECT_EQ(movie, out.file(std::string("mirl0.") + c.format));
        const Probe p = probe(movie);
        ASSERT_EQ(p.streams.size(), std::string(c.soundCodec).empty() ? 1u : 2u);
        const nlohmann::json video = countedStream(movie, 0);
        EXPECT_EQ(video["codec_name"], c.videoCodec);
        EXPECT_EQ(video["width"], playerWidth);
        EXPECT_EQ(video["height"], playerHeight);
        EXPECT_EQ(video["nb_read_frames"], "12");
        EXPECT_EQ(video["avg_frame_rate"], "10/1");
        EXPECT_NEAR(durationOf(p), 1.2, 0.011);
        if (p.streams.size() == 2) {
            EXPECT_EQ(p.streams[1]["codec_name"], c.soundCodec);
        }

        const Bytes decoded = decodedPictures(movie);
        ASSERT_EQ(decoded.size(), pictures.size() * playerPictureBytes);
        for (size_t f = 0; f < pictures.size(); ++f) {
            SCOPED_TRACE(f);
            const auto at = decoded.begin() + static_cast<long>(f * playerPictureBytes);
            const Bytes picture(at, at + static_cast<long>(playerPictureBytes));
            if (c.exactPictures) {
                EXPECT_TRUE(picture == pictures[f]);
                continue;
            }
            const double own = psnrOf(picture, pictures[f]);
            EXPECT_GE(own, minimumPsnr);
            for (const Bytes& other : pictures) {
                if (other != pictures[f]) {
                    EXPECT_LT(psnrOf(picture, other), own - bestMatchMargin);
                }
            }
        }
    }
}

// The window's samples, as the sheet movie holds them, and what ffmpeg decodes of the movie's
// sound at the clip's rate, laid on the movie's time line from 0 (silence before the first
// sample).
struct SoundComparison {
    std::vector<int16_t> window;
    std::vector<int16_t> decoded;
    size_t start = 0;  // the window's first sample frame on the movie's time line
};

std::vector<int16_t> asSamples(const Bytes& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The lag (in sample frames, within ±range) at which the decoded sound best matches the window
// placed at its start, and the signal-to-noise ratio there in dB.
std::pair<int, double> bestAlignment(const SoundComparison& s, int range) {
    std::pair<int, double> best{0, -1e9};
    for (int lag = -range; lag <= range; ++lag) {
        double signal = 0, noise = 0;
        for (size_t i = 0; i < s.window.size(); ++i) {
            const long at = static_cast<long>(s.start * 2 + i) + lag * 2;
            const double d = at >= 0 && size_t(at) < s.decoded.size() ? s.decoded[size_t(at)] : 0;
            signal += double(s.window[i]) * s.window[i];
            noise += (d - s.window[i]) * (d - s.window[i]);
        }
        const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
        if (snr > best.second) best = {lag, snr};
    }
    return best;
}

// AAC and Opus at 192 kbit/s, resampled to 48000 Hz and back, give this chord back at 26.6 and
// 42.8 dB once aligned (measured); 18 dB fails a wrong, missing, or channel-swapped window.
constexpr double minimumSoundSnr = 18.0;

TEST_F(PlayerMovie, theSoundIsTheSheetMoviesWindowFromTheSameFrame) {
    const DocumentSpec doc = playerDocument();
    load(doc);
    const SoundWindow window = sheetSoundWindow(sheet(0), documentSlot(0)->sound);
    ASSERT_EQ(window.firstSoundFrame, 3);
    const std::vector<int16_t> samples =
        soundSamples(documentSlot(0)->sound, window.start, window.end);
    ASSERT_EQ(samples.size(), size_t{2 * 16490 * 8 / 10});

    for (const FormatCase& c : formats) {
        if (std::string(c.soundCodec).empty()) continue;
        SCOPED_TRACE(c.format);
        const std::string movie = exported(doc, c.format);
        SoundComparison s;
        s.window = samples;
        s.start = 16490 * 3 / 10;
        if (c.exactSound) {
            const Probe p = probe(movie);
            EXPECT_EQ(p.streams[1]["sample_rate"], "16490");
            EXPECT_EQ(p.streams[1]["start_time"], "0.300000");
            EXPECT_TRUE(asSamples(decodeStream(movie, 1, {"-f", "s16le"})) == samples);
            continue;
        }
        s.decoded = asSamples(decodeStream(
            movie, 1, {"-af", "aresample=16490:first_pts=0", "-f", "s16le", "-ac", "2"}));
        const auto [lag, snr] = bestAlignment(s, 330);
        EXPECT_LE(std::abs(lag), c.soundLagFrames);
        EXPECT_GE(snr, minimumSoundSnr);
    }
}

TEST_F(PlayerMovie, theBurntCounterIsTheCounterTracksPictureInTheTopLeftCorner) {
    const DocumentSpec doc = playerDocument();
    const std::string document = writeDocument(doc, documents.path()).front();
    const std::vector<Bytes> pictures = framesOf(document);
    const std::string movie = exported(doc, "mkv", {"--counter", "burn"});
    const ToolRun sheetMovie = runTool(XKD_CLI_PATH, {"export", document, "--work", out.path()});
    ASSERT_EQ(sheetMovie.status, 0) << sheetMovie.err;
    const Bytes counters =
        decodeStream(out.file("mirl0.mov"), 1, {"-f", "rawvideo", "-pix_fmt", "rgb24"});
    const size_t counterBytes = size_t{counterWidth} * counterHeight * 3;
    ASSERT_EQ(counters.size(), pictures.size() * counterBytes);

    const Bytes decoded = decodedPictures(movie);
    ASSERT_EQ(decoded.size(), pictures.size() * playerPictureBytes);
    for (size_t f = 0; f < pictures.size(); ++f) {
        SCOPED_TRACE(f);
        Bytes expected = pictures[f];
        for (int y = 0; y < counterHeight; ++y) {
            std::copy_n(counters.begin() + long(f * counterBytes + size_t(y) * counterWidth * 3),
                        counterWidth * 3, expected.begin() + long(size_t(y) * playerWidth * 3));
        }
        const auto at = decoded.begin() + static_cast<long>(f * playerPictureBytes);
        EXPECT_TRUE(Bytes(at, at + static_cast<long>(playerPictureBytes)) == expected);
    }
}

TEST_F(PlayerMovie, wrongRequestsFailClearlyAndLeaveWhatWasThere) {
    const DocumentSpec doc = playerDocument();
    const std::string document = writeDocument(doc, documents.path()).front();
    DocumentSpec tooFast = playerDocument();
    tooFast.fileName = "FAST.KD";
    tooFast.sheets[0].rate = 700;
    const std::string fast = writeDocument(tooFast, documents.path()).front();
    const std::string existing = out.file("kept.mp4");
    std::ofstream(existing) << "kept";
    struct Failure {
        const char* what;
        std::vector<std::string> args;
        int status;
        const std::string* of = nullptr;  // the document; none: the fixture's
    };
    const Failure failures[] = {
        {"an unknown format", {"--format", "avi"}, 2},
        {"--crf for a lossless format", {"--format", "mkv", "--crf", "10"}, 2},
        {"--counter for the sheet movie", {"--counter", "burn"}, 2},
        {"an output that exists", {"--format", "mp4", "-o", existing}, 1},
        {"the document as its own output", {"--format", "mkv", "-o", document, "-y"}, 2},
        {"a sheet the document lacks", {"--format", "webm", "--sheet", "2"}, 1},
        {"a rate above 600, found once the output is begun", {"--format", "mp4"}, 1, &fast},
        {"a crf beyond the codec's scale", {"--format", "mp4", "--crf", "52"}, 2},
        {"an output folder that does not exist",
         {"--format", "mkv", "-o", out.file("none/mirl0.mkv")},
         1},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        std::vector<std::string> args = {"export", f.of ? *f.of : document, "--work", out.path()};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const ToolRun run = runTool(XKD_CLI_PATH, args);
        EXPECT_EQ(run.status, f.status) << run.err;
        EXPECT_NE(run.err, "");
    }
    EXPECT_EQ(wholeFileBytes(existing), Bytes({'k', 'e', 'p', 't'}));
    // Nothing else was left behind: no movie, no temporary file.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) entries += e.exists();
    EXPECT_EQ(entries, 1u);

    const ToolRun replaced = runTool(
        XKD_CLI_PATH, {"export", document, "--format", "mp4", "-o", existing, "--overwrite"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(movieReadsCleanly(existing));
}

// A disk that fills before the movie is whole, at its start, midway and at its very end (where the
// index of an MP4 is written and moved to the front), fails the export with the disk's words and
// leaves the disk as it was: no movie and no temporary file. Each muxer and encoder holds packets
// and pictures of its own when the writing stops, and every one of them is given back on the way
// out (in the sanitizer build LeakSanitizer checks the tool as it exits and reports a leak on its
// error stream).
TEST_F(PlayerMovie, aDiskThatFillsFailsEveryFormatAndLeavesNothing) {
    // A background of noise, so that every format's movie takes a few hundred kilobytes.
    DocumentSpec doc = playerDocument();
    Bytes noise(std::size_t{playerWidth} * playerHeight);
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(16 + (seed >> 16) % 200);
    }
    doc.pictures[0] = mappedPicture(noise, 2);
    const std::string document = writeDocument(doc, documents.path()).front();
    constexpr long page = 4096;  // a tmpfs is counted in whole pages
    for (const FormatCase& c : formats) {
        SCOPED_TRACE(c.format);
        const std::string whole = exported(doc, c.format);
        const long size = static_cast<long>(std::filesystem::file_size(whole));
        ASSERT_GT(size, 16 * page) << "the movie must outgrow the disks by far";
        for (const long disk : {page, size / 2 / page * page, (size - 1) / page * page}) {
            SCOPED_TRACE("a disk of " + std::to_string(disk) + " bytes for " +
                         std::to_string(size));
            SmallFileSystem small(disk);
            SKIP_WITHOUT_SMALL_FILE_SYSTEM(small);
            const ToolRun run = runTool(XKD_CLI_PATH, {"export", document, "--format", c.format,
                                                       "-o", small.file("movie")});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(document + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::directory_iterator(small.path()))
                left.push_back(e.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{});
        }
    }
}

TEST_F(PlayerMovie, aBatchWritesEachDocumentInTheFormatNamedAfterIt) {
    DocumentSpec first = playerDocument(), second = playerDocument();
    first.fileName = "ONE.KD";
    second.fileName = "TWO.KD";
    const std::string a = writeDocument(first, documents.path()).front();
    const std::string b = writeDocument(second, documents.path()).front();
    const ToolRun run = runTool(
        XKD_CLI_PATH, {"export", a, b, "--format", "webm", "--jobs", "2", "--work", out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out.file("ONE.webm") + "\n" + out.file("TWO.webm") + "\n");
    for (const char* name : {"ONE.webm", "TWO.webm"}) {
        EXPECT_EQ(countedStream(out.file(name), 0)["nb_read_frames"], "12");
    }
}

}  // namespace
