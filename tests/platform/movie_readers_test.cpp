// Movies written through the services, read back by readers the project did not write: ffprobe
// for their structure, ffmpeg for their decoded pictures and sound, MediaInfo and GStreamer's
// discoverer for acceptance.
#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
}

#include "movie/platform/svq1_encoder.h"
#include "movie_fixtures.h"

namespace {

using namespace moviefixtures;

constexpr int videoWidth = 64;
constexpr int videoHeight = 48;
constexpr TimeValue frameDuration = 24;  // rate 25
// Sheet frames A A B C C C D E: five pictures, the runs of equal frames merged.
const std::vector<int> runs = {2, 1, 3, 1, 1};
constexpr int sheetFrames = 8;

struct SoundCase {
    const char* name;
    int bits;
    int channels;
    int rate;
    int frames;
    TimeValue start;  // movie units
};

std::vector<ByteVector> videoPictures() {
    std::vector<ByteVector> pictures;
    for (int i = 0; i < int(runs.size()); ++i)
        pictures.push_back(sheetPicture(videoWidth, videoHeight, i));
    return pictures;
}

class MovieReaders : public MovieLayerTest {
  protected:
    // The three tracks of a sheet movie; counterPictures receives the counter as drawn.
    void writeMovie(const std::string& path, const SoundCase& sound,
                    std::vector<ByteVector>* counterPictures = nullptr) {
        const FSSpec spec = specFor(path);
        int16_t file = 0;
        Movie movie = nullptr;
        ASSERT_EQ(
            createMovieFile(&spec, creatorMoviePlayer, smCurrentScript, replaceFile, &file, &movie),
            noErr);
        EXPECT_EQ(
            writeVideoTrack(movie, videoWidth, videoHeight, videoPictures(), runs, frameDuration),
            noErr);
        EXPECT_EQ(writeCounterTrack(movie, sheetFrames, frameDuration, counterPictures), noErr);
        EXPECT_EQ(writeSoundTrack(movie, soundBytes(sound.frames, sound.channels, sound.bits),
                                  sound.channels, sound.bits, sound.rate, sound.start),
                  noErr);
        int16_t resId = movieInDataForkResID;
        EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), noErr);
        EXPECT_EQ(closeMovieFile(file), noErr);
        disposeMovie(movie);
    }
    TemporaryDirectory directory;
};

const SoundCase eightBitStereo = {"8-bit stereo from frame 5", 8, 2, 16490, 1978, 120};

TEST_F(MovieReaders, ffprobeFindsTheThreeTracksWithTheirCodecsSizesAndTiming) {
    const std::string path = directory.file("mirl0.mov");
    writeMovie(path, eightBitStereo);
    const nlohmann::json probed = probe(path);
    ASSERT_EQ(probed["streams"].size(), 3u);

    const auto& video = probed["streams"][0];
    EXPECT_EQ(video["codec_name"], "svq1");
    EXPECT_EQ(video["codec_tag_string"], "SVQ1");
    EXPECT_EQ(video["pix_fmt"], "yuv410p");
    EXPECT_EQ(video["width"], videoWidth);
    EXPECT_EQ(video["height"], videoHeight);
    EXPECT_EQ(video["time_base"], "1/600");
    EXPECT_EQ(video["nb_frames"], "5");

    const auto& counter = probed["streams"][1];
    EXPECT_EQ(counter["codec_name"], "qtrle");
    EXPECT_EQ(counter["width"], 24);
    EXPECT_EQ(counter["height"], 11);
    EXPECT_EQ(counter["time_base"], "1/600");
    EXPECT_EQ(counter["nb_frames"], "8");

    const auto& sound = probed["streams"][2];
    EXPECT_EQ(sound["codec_name"], "pcm_u8");
    EXPECT_EQ(sound["sample_rate"], "16490");
    EXPECT_EQ(sound["channels"], 2);
    EXPECT_EQ(sound["start_time"], "0.200000");
    EXPECT_EQ(sound["duration_ts"], 1978);

    EXPECT_EQ(probed["format"]["duration"], "0.320000");

    std::vector<int> pts, durations;
    for (const auto& p : packetsOf(probed, 0)) {
        pts.push_back(p["pts"]);
        durations.push_back(p["duration"]);
        EXPECT_EQ(p["flags"].get<std::string>().substr(0, 1), "K");
    }
    EXPECT_EQ(pts, (std::vector<int>{0, 48, 72, 144, 168}));
    EXPECT_EQ(durations, (std::vector<int>{48, 24, 72, 24, 24}));

    int expectedPts = 0;
    for (const auto& p : packetsOf(probed, 1)) {
        EXPECT_EQ(p["pts"], expectedPts);
        EXPECT_EQ(p["duration"], 24);
        EXPECT_EQ(p["size"], "74");
        expectedPts += 24;
    }
    EXPECT_EQ(expectedPts, sheetFrames * 24);

    int soundBytesSeen = 0;
    for (const auto& p : packetsOf(probed, 2))
        soundBytesSeen += std::stoi(p["size"].get<std::string>());
    EXPECT_EQ(soundBytesSeen, 1978 * 2);
}

TEST_F(MovieReaders, counterFramesDecodeToExactlyThePixelsDrawn) {
    const std::string path = directory.file("counter.mov");
    std::vector<ByteVector> drawn;
    writeMovie(path, eightBitStereo, &drawn);
    ASSERT_EQ(drawn.size(), std::size_t(sheetFrames));
    const std::string decoded = decodeStream(path, 1, {"-f", "rawvideo", "-pix_fmt", "gray"});
    ASSERT_EQ(decoded.size(), std::size_t(sheetFrames) * 24 * 11);
    for (int f = 0; f < sheetFrames; ++f) {
        SCOPED_TRACE("counter frame " + std::to_string(f + 1));
        for (int i = 0; i < 24 * 11; ++i)
            ASSERT_EQ(uint8_t(decoded[std::size_t(f) * 264 + i]), drawn[f][i] ? 0 : 255)
                << "pixel " << i % 24 << "," << i / 24;
    }
    // The digits differ from frame to frame: the pictures are not all one.
    EXPECT_NE(drawn[0], drawn[1]);
}

TEST_F(MovieReaders, soundDecodesToExactlyTheBytesAddedFromItsStartTime) {
    const SoundCase cases[] = {
        eightBitStereo,
        // GStreamer skips a track lasting less than a fifth of the movie as a preview: each
        // sound here lasts more.
        {"8-bit mono at the first frame", 8, 1, 49170, 12000, 0},
        {"16-bit mono at the first frame", 16, 1, 24585, 2500, 0},
        {"16-bit stereo from frame 3", 16, 2, 12292, 1000, 72},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = directory.file("sound.mov");
        writeMovie(path, c);
        const nlohmann::json probed = probe(path);
        const auto& stream = probed["streams"][2];
        EXPECT_EQ(stream["codec_name"], c.bits == 8 ? "pcm_u8" : "pcm_s16be");
        EXPECT_EQ(stream["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(stream["channels"], c.channels);
        // The reader counts the start in samples of the sound: within one sample of the edit.
        EXPECT_NEAR(std::stod(stream["start_time"].get<std::string>()), c.start / 600.0,
                    1.0 / c.rate);
        const std::vector<std::string> format =
            c.bits == 8 ? std::vector<std::string>{"-f", "u8", "-c:a", "pcm_u8"}
                        : std::vector<std::string>{"-f", "s16be", "-c:a", "pcm_s16be"};
        const std::string decoded = decodeStream(path, 2, format);
        const ByteVector added = soundBytes(c.frames, c.channels, c.bits);
        EXPECT_TRUE(ByteVector(decoded.begin(), decoded.end()) == added)
            << decoded.size() << " bytes decoded, " << added.size() << " added";
        // GStreamer honours the edit exactly: an edit that stopped short of the last frame
        // would cut the sound there.
        const std::string demuxed = directory.file("sound.raw");
        // A pad left without a consumer stops the demuxer, so the video goes to fake sinks.
        const std::vector<std::string> pipeline =
            words("60 /usr/bin/gst-launch-1.0 -q filesrc location=" + path +
                  " ! qtdemux name=d d.audio_0 ! queue ! filesink location=" + demuxed +
                  " d.video_0 ! queue ! fakesink d.video_1 ! queue ! fakesink");
        const ToolRun run = runTool("/usr/bin/timeout", pipeline);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(readWholeFile(demuxed) == added) << "GStreamer's demuxed sound";
    }
}

// The decoded SVQ1 pictures against their source in the YUV 4:1:0 planes the encoder was given,
// so that the loss of the chroma subsampling itself is not counted. Sheet-like pictures of flat
// colours measured 34.3 dB in luma at the quantiser that quality 0x300 selects (these measure 40
// to 46 dB in luma and 37 to 45 in chroma); 30 dB in every plane leaves room for other content
// and codec versions, while the wrong picture (15 to 16 dB) or the wrong byte order of the
// pixels (5 to 20 dB in chroma) falls far below it.
double psnr(const uint8_t* a, const uint8_t* b, std::size_t n) {
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) squares += double(a[i] - b[i]) * double(a[i] - b[i]);
    if (squares == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (squares / double(n)));
}

constexpr std::size_t lumaBytes = std::size_t(videoWidth) * videoHeight;
constexpr std::size_t chromaBytes = lumaBytes / 16;
constexpr std::size_t yuvBytes = lumaBytes + 2 * chromaBytes;

// The Y, U and V planes, one after the other, as ffmpeg writes raw yuv410p.
ByteVector sourceYuv(const ByteVector& argb) {
    SwsContext* convert =
        sws_getContext(videoWidth, videoHeight, AV_PIX_FMT_ARGB, videoWidth, videoHeight,
                       AV_PIX_FMT_YUV410P, qt::Svq1Picture::scalerFlags, nullptr, nullptr, nullptr);
    ByteVector yuv(yuvBytes);
    const uint8_t* src[1] = {argb.data()};
    const int srcStride[1] = {videoWidth * 4};
    uint8_t* dst[3] = {yuv.data(), yuv.data() + lumaBytes, yuv.data() + lumaBytes + chromaBytes};
    const int dstStride[3] = {videoWidth, videoWidth / 4, videoWidth / 4};
    sws_scale(convert, src, srcStride, 0, videoHeight, dst, dstStride);
    sws_freeContext(convert);
    return yuv;
}

TEST_F(MovieReaders, svq1PicturesDecodeCloseToTheirSource) {
    const std::string path = directory.file("video.mov");
    writeMovie(path, eightBitStereo);
    const std::string decoded = decodeStream(path, 0, {"-f", "rawvideo", "-pix_fmt", "yuv410p"});
    const std::vector<ByteVector> pictures = videoPictures();
    ASSERT_EQ(decoded.size(), yuvBytes * pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const ByteVector source = sourceYuv(pictures[i]);
        const auto* got = reinterpret_cast<const uint8_t*>(decoded.data() + i * yuvBytes);
        EXPECT_GT(psnr(got, source.data(), lumaBytes), 30.0) << "Y";
        EXPECT_GT(psnr(got + lumaBytes, source.data() + lumaBytes, chromaBytes), 30.0) << "U";
        const std::size_t v = lumaBytes + chromaBytes;
        EXPECT_GT(psnr(got + v, source.data() + v, chromaBytes), 30.0) << "V";
        if (i > 0) {
            // The neighbour's source is far away: the check tells pictures apart.
            EXPECT_LT(psnr(got, sourceYuv(pictures[i - 1]).data(), lumaBytes), 25.0);
        }
    }
}

TEST_F(MovieReaders, mediainfoAndGstreamerTakeTheMovie) {
    const std::string path = directory.file("players.mov");
    writeMovie(path, eightBitStereo);
    expectEveryReaderTakes(path, {"video/x-svq", "video/x-rle", "audio/x-raw"},
                           {"Sorenson", "RLE", "PCM"});
}

TEST_F(MovieReaders, aMovieOverThe64BitThresholdReadsTheSame) {
    // The threshold seam makes a small file use the layout of one above 4 GiB: a 64-bit media
    // data header and 64-bit chunk offsets.
    setLargeFileThreshold(1000);
    const std::string path = directory.file("large.mov");
    std::vector<ByteVector> drawn;
    writeMovie(path, eightBitStereo, &drawn);
    const ByteVector bytes = readWholeFile(path);
    const auto mdat = findAtom(bytes, "mdat");
    ASSERT_TRUE(mdat.has_value());
    EXPECT_EQ(mdat->header, 16u);
    EXPECT_TRUE(findAtom(bytes, "moov/trak:2/mdia/minf/stbl/co64").has_value());
    EXPECT_FALSE(findAtom(bytes, "moov/trak:2/mdia/minf/stbl/stco").has_value());

    const nlohmann::json probed = probe(path);
    EXPECT_EQ(probed["streams"].size(), 3u);
    const std::string decoded = decodeStream(path, 1, {"-f", "rawvideo", "-pix_fmt", "gray"});
    ASSERT_EQ(decoded.size(), std::size_t(sheetFrames) * 264);
    for (int i = 0; i < 264; ++i)
        ASSERT_EQ(uint8_t(decoded[std::size_t(7) * 264 + i]), drawn[7][i] ? 0 : 255);
    expectEveryReaderTakes(path, {"video/x-svq", "video/x-rle", "audio/x-raw"}, {"Sorenson"});
}

TEST_F(MovieReaders, tracksWithoutSamplesLeaveTheOthersReadable) {
    // A sheet of no frames has a counter without pictures; a sound that could not be converted
    // leaves its track without a sample.
    const std::string path = directory.file("empty.mov");
    const FSSpec spec = specFor(path);
    int16_t file = 0;
    Movie movie = nullptr;
    ASSERT_EQ(
        createMovieFile(&spec, creatorMoviePlayer, smCurrentScript, replaceFile, &file, &movie),
        noErr);
    EXPECT_EQ(writeVideoTrack(movie, 32, 16, {sheetPicture(32, 16, 1)}, {1}, 24), noErr);
    EXPECT_EQ(writeCounterTrack(movie, 0, 24), noErr);
    EXPECT_EQ(writeSoundTrack(movie, {}, 1, 8, 11025, 24), noErr);
    int16_t resId = 0;
    EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), noErr);
    EXPECT_EQ(closeMovieFile(file), noErr);
    disposeMovie(movie);
    const nlohmann::json probed = probe(path);
    ASSERT_EQ(probed["streams"].size(), 1u);
    EXPECT_EQ(probed["streams"][0]["codec_name"], "svq1");
    EXPECT_EQ(probed["format"]["duration"], "0.040000");
    expectEveryReaderTakes(path, {"video/x-svq"}, {"Sorenson"});
}

// 1-bit pictures wider than the counter, with runs long enough for repeat codes, lines of one
// colour, literal stretches and a width that ends inside a 16-pixel unit.
TEST_F(MovieReaders, wideOneBitPicturesDecodeToTheirPixels) {
    constexpr int width = 203, height = 7, pictures = 3;
    const Rect bounds{0, 0, height, width};
    const std::string path = directory.file("bits.mov");
    const FSSpec spec = specFor(path);
    int16_t file = 0;
    Movie movie = nullptr;
    ASSERT_EQ(
        createMovieFile(&spec, creatorMoviePlayer, smCurrentScript, replaceFile, &file, &movie),
        noErr);
    Track track = newMovieTrack(movie, fixRatio(width, 1), fixRatio(height, 1), 0);
    Media media = newTrackMedia(track, videoMediaType, 600, nullptr, 0);
    GWorldPtr world = nullptr;
    ASSERT_EQ(newGWorld(&world, 1, &bounds, nullptr, nullptr, 0), noErr);
    int32_t largest = 0;
    ASSERT_EQ(getMaxCompressionSize(world, &bounds, 0, codecHighQuality, animationCodecType,
                                    anyCodec, &largest),
              noErr);
    Handle data = newHandle(largest), description = newHandle(4);
    std::vector<ByteVector> drawn;
    auto* base = reinterpret_cast<uint8_t*>(getPixBaseAddr(world));
    const int rowBytes = getPixRowBytes(world);
    for (int p = 0; p < pictures; ++p) {
        ByteVector picture;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < rowBytes * 8; ++x) {
                int bit = 0;
                if (y == 0)
                    bit = p % 2;  // one colour
                else if (y == 1)
                    bit = (x / 16) % 5 == 0;  // repeats
                else if (y == 2)
                    bit = (x * 7 + p) % 3 == 0;  // literal data
                else if (y == 3)
                    bit = x < 100 ? (x / 16) % 2 : (x % 5 == p);  // both
                else
                    bit = ((x * 31 + y * 17 + p * 5) >> 2) % 2;
                if (x >= width) bit = 1;  // padding beyond the width is not part of the picture
                uint8_t& byte = base[y * rowBytes + x / 8];
                byte = uint8_t(bit ? byte | (0x80 >> (x % 8)) : byte & ~(0x80 >> (x % 8)));
                if (x < width) picture.push_back(uint8_t(bit));
            }
        }
        drawn.push_back(picture);
        ASSERT_EQ(
            compressImage(world, &bounds, codecHighQuality, animationCodecType, description, *data),
            noErr);
        EXPECT_LE(imageDescription(description)->dataSize, largest);
        const int units = (width + 15) / 16;
        EXPECT_LT(imageDescription(description)->dataSize, 8 + height * (2 + 2 * units))
            << "repeats code shorter than literal data";
        EXPECT_EQ(addMediaSample(media, data, 0, imageDescription(description)->dataSize, 24,
                                 description, 1, 0, nullptr),
                  noErr);
    }
    EXPECT_EQ(insertMediaIntoTrack(track, 0, 0, getMediaDuration(media), fixed1), noErr);
    disposeHandle(data);
    disposeHandle(description);
    disposeGWorld(world);
    int16_t resId = 0;
    EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), noErr);
    EXPECT_EQ(closeMovieFile(file), noErr);
    disposeMovie(movie);

    EXPECT_EQ(probe(path)["streams"][0]["width"], width);
    const std::string decoded = decodeStream(path, 0, {"-f", "rawvideo", "-pix_fmt", "gray"});
    ASSERT_EQ(decoded.size(), std::size_t(pictures) * width * height);
    for (int p = 0; p < pictures; ++p)
        for (int i = 0; i < width * height; ++i)
            ASSERT_EQ(uint8_t(decoded[std::size_t(p) * width * height + i]), drawn[p][i] ? 0 : 255)
                << "picture " << p << ", pixel " << i % width << "," << i / width;
}

}  // namespace
