/*
 * Checks which bytes of a clip play during a sheet's frames, and that the exported movie carries
 * those bytes at the right time. A clip's bytes per second are its size over its duration; the
 * sync offset is the byte that belongs to the sheet's sync frame, and the window is counted back
 * and forward from there. The first tests call computeSoundWindow on a hand-filled record and
 * compare offsets; the later ones export the sheet, probe the file and decode its sound. When no
 * sound can be placed the movie has two streams, otherwise the sound is the third.
 */
#include "movie/sound_track.h"

#include "movie_fixture.h"

namespace {

// A clip of `size` bytes counting up from 0, of 1 channel and 1 byte per sample at rate code 5
// (16490 samples per second) unless told otherwise.
SoundSpec countingClip(int size, float duration, int64_t syncOffset, float syncTime,
                       int channels = 1, int sampleBytes = 1) {
    SoundSpec s;
    s.samples.resize(static_cast<size_t>(size));
    // The step of 7 makes the values repeat only after 256 bytes, so a window that starts a few
    // bytes off decodes to different data.
    for (int i = 0; i < size; ++i)
        s.samples[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
    s.duration = duration;
    s.syncOffset = syncOffset;
    s.syncTime = syncTime;
    s.channels = channels;
    s.sampleBytes = sampleBytes;
    return s;
}

// A sheet of `frames` frames of one picture.
SheetSpec plainSheet(int frames, int rate, int syncFrame) {
    return sheetOf(1, std::vector<int>(static_cast<size_t>(frames), 0), rate, syncFrame);
}

class SoundTrack : public MovieTest {
  protected:
    // Loads a fresh document with this one sheet and sound, so the rows of a table do not build on
    // each other.
    void loadWithSound(const SoundSpec& sound, const SheetSpec& sheet) {
        DocumentSpec doc = blockDocument({3});
        doc.sheets.push_back(sheet);
        doc.sound = sound;
        load(doc);
    }
    // The window of the loaded document's sheet 0, as byte offsets into the clip.
    struct Window {
        int64_t start, end;  // -1, -1: none
        int32_t firstSoundFrame;
        bool operator==(const Window&) const = default;
    };
    Window window() {
        // The record is filled with the fields set here and the rest zero. lastFrame is inclusive,
        // so a sheet of 21 frames runs from 0 to 20 and its window spans 20 frame steps.
        SheetExport record{};
        record.slot = documentSlot(0);
        record.timeline = &sheet(0);
        record.clip = &documentSlot(0)->sound;
        record.firstFrame = 0;
        record.lastFrame = sheet(0).frameCount - 1;
        computeSoundWindow(record);
        // A null windowStart means no window; it is turned into -1 because 0 is a valid offset,
        // the clip's first byte.
        if (record.windowStart == nullptr) return {-1, -1, record.firstSoundFrame};
        return {record.windowStart - record.clip->data, record.windowEnd - record.clip->data,
                record.firstSoundFrame};
    }
};

struct WindowCase {
    const char* what;
    SoundSpec sound;
    SheetSpec sheet;
    int64_t start, end;  // bytes of the clip; -1: no window
    int32_t firstSoundFrame;
};

TEST_F(SoundTrack, theWindowHoldsTheBytesThatPlayDuringTheFrames) {
    // The first row traced: 900 bytes in 3 seconds are 300 a second, or 30 a frame at rate 10.
    // Byte 600 belongs to frame 10, so frame 0 starts at 600 - 10 * 30 = 300, and 20 steps later
    // the window ends at 900. In the second row byte 150 would put frame 0 at -150, so the sound
    // starts at byte 0 on frame 10 - 0.5 * 10 = 5 and runs 15 steps, to 450. With 40 frames the
    // end would be 300 + 39 * 30 = 1470, which is cut to the clip's 900.
    const WindowCase cases[] = {
        {"sync point inside the clip", countingClip(900, 3.0f, 600, 2.0f), plainSheet(21, 10, 10),
         300, 900, 0},
        {"sound starting after the first frame", countingClip(900, 3.0f, 150, 0.5f),
         plainSheet(21, 10, 10), 0, 450, 5},
        {"16490 bytes per second at rate 25: a frame is 659.6 bytes, k is 660",
         countingClip(16490, 1.0f, 1000, 0.0f), plainSheet(25, 25, 1), 340, 340 + 15830, 0},
        {"the end clamped to the clip", countingClip(900, 3.0f, 600, 2.0f), plainSheet(40, 10, 10),
         300, 900, 0},
        {"16-bit at 32980 bytes per second: k is 1319, so the start moves to a whole sample",
         countingClip(32980, 1.0f, 2000, 0.0f, 1, 2), plainSheet(25, 25, 1), 680, 680 + 31661, 0},
        {"one frame, the sound starting with it: a window of 0 bytes",
         countingClip(900, 3.0f, 0, 0.0f), plainSheet(1, 10, 0), 0, 0, 0},
        {"a sync time that does not fit the offset: the first frame, not a negative one",
         countingClip(900, 3.0f, 0, 5.0f), plainSheet(21, 10, 10), 0, 600, 0},
        {"the sound begins after the last frame", countingClip(900, 3.0f, 0, 0.0f),
         plainSheet(5, 10, 10), -1, -1, 0},
        {"the sync offset beyond the clip's data", countingClip(900, 3.0f, 5000, 0.0f),
         plainSheet(21, 10, 10), -1, -1, 0},
        {"a sync time that is not a number", countingClip(900, 3.0f, 0, std::nanf("")),
         plainSheet(21, 10, 10), 0, 600, 0},
        {"a sync time that puts the sound far beyond the frames",
         countingClip(900, 3.0f, 0, -1e30f), plainSheet(21, 10, 10), -1, -1, 0},
        {"a duration that is not a number", countingClip(900, std::nanf(""), 600, 2.0f),
         plainSheet(21, 10, 10), -1, -1, 0},
        {"a duration of 0", countingClip(900, 0.0f, 600, 2.0f), plainSheet(21, 10, 10), -1, -1, 0},
        {"a negative duration", countingClip(900, -1.0f, 600, 2.0f), plainSheet(21, 10, 10), -1, -1,
         0},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        loadWithSound(c.sound, c.sheet);
        const Window w = window();
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.end, c.end);
        // Without a window there is no first sound frame to speak of, so the 0 in those rows is a
        // filler and is not compared.
        if (c.start >= 0) {
            EXPECT_EQ(w.firstSoundFrame, c.firstSoundFrame);
        }
    }
}

TEST_F(SoundTrack, aClipWithoutDataHasNoWindow) {
    DocumentSpec doc = blockDocument({3});
    doc.sheets.push_back(plainSheet(3, 25, 0));
    load(doc);
    EXPECT_EQ(window().start, -1);
    const Probe p = probe(exportSheet(0));
    EXPECT_EQ(p.streams.size(), 2u);
}

// Stored 8-bit samples are signed; the movie's are unsigned.
Bytes unsigned8(const Bytes& stored, size_t start, size_t end) {
    Bytes out;
    // The sum is made in int and cut to a byte, so 0x80 becomes 256 and wraps to 0, while 0x7F
    // becomes 255.
    for (size_t i = start; i < end; ++i) out.push_back(static_cast<uint8_t>(stored[i] + 128));
    return out;
}

struct MovieSoundCase {
    const char* what;
    SoundSpec sound;
    SheetSpec sheet;
    size_t start, end;
    const char* codec;
    int sampleRate;
    int channels;
    int trackStart;  // the sound's start in movie units
};

TEST_F(SoundTrack, theMovieCarriesTheWindowAtTheTimeOfItsFirstFrame) {
    // The rate code sets the sample rate of the movie's track, but the window follows from size
    // and duration alone: rate6 has the same window, 300 to 900, as the first row with its default
    // code. For wide, 1200 bytes in 3 seconds are 40 a frame at rate 10, so the window starts at
    // 900 - 15 * 40 = 300 and ends 20 steps on, at 1100.
    SoundSpec stereo = countingClip(1200, 3.0f, 0, 0.0f, 2, 1);
    stereo.rateCode = 3;
    SoundSpec wide = countingClip(1200, 3.0f, 900, 1.5f, 1, 2);
    wide.rateCode = 7;
    SoundSpec rate6 = countingClip(900, 3.0f, 600, 2.0f);
    rate6.rateCode = 6;
    // The last row shows why the insertion time is not a sum of frame durations: at rate 7 a frame
    // is 600 / 7 = 85.7 units, so ten frames of 85 would give 850, while 10 * 600 / 7 rounds to
    // 857. Its end is 9 steps of 1000 / 7 bytes, 1285.7, rounded to 1286.
    const MovieSoundCase cases[] = {
        {"bytes 300 to 900 at time 0", countingClip(900, 3.0f, 600, 2.0f), plainSheet(21, 10, 10),
         300, 900, "pcm_u8", 16490, 1, 0},
        {"bytes 0 to 450 inserted at 300", countingClip(900, 3.0f, 150, 0.5f),
         plainSheet(21, 10, 10), 0, 450, "pcm_u8", 16490, 1, 300},
        {"16490 bytes per second at rate 25: the window starts 660 bytes before the sync point",
         countingClip(16490, 1.0f, 1000, 0.0f), plainSheet(25, 25, 1), 340, 16170, "pcm_u8", 16490,
         1, 0},
        {"stereo 8-bit: 600 bytes are 300 frames", stereo, plainSheet(16, 10, 0), 0, 600, "pcm_u8",
         24585, 2, 0},
        {"16-bit samples pass unchanged", wide, plainSheet(21, 10, 15), 300, 1100, "pcm_s16be",
         12292, 1, 0},
        {"16-bit with the sync point an odd number of bytes after the first frame",
         countingClip(32980, 1.0f, 2000, 0.0f, 1, 2), plainSheet(25, 25, 1), 680, 680 + 31660,
         "pcm_s16be", 16490, 1, 0},
        {"rate code 6 takes the rate of code 7", rate6, plainSheet(21, 10, 10), 300, 900, "pcm_u8",
         12292, 1, 0},
        {"rate 7, the sound from frame 10: inserted at 857, not 850",
         countingClip(2000, 2.0f, 0, 0.0f), plainSheet(20, 7, 10), 0, 1286, "pcm_u8", 16490, 1,
         857},
    };
    for (const MovieSoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        loadWithSound(c.sound, c.sheet);
        const std::string movie = exportSheet(0);
        const Probe p = probe(movie);
        ASSERT_EQ(p.streams.size(), 3u);
        const auto& s = p.streams[2];
        EXPECT_EQ(s["codec_type"], "audio");
        EXPECT_EQ(s["codec_name"], c.codec);
        EXPECT_EQ(s["sample_rate"], std::to_string(c.sampleRate));
        EXPECT_EQ(s["channels"], c.channels);
        // The stream shows its start in its own time base, rounded to a sample.
        EXPECT_EQ(std::lround(std::stod(s["start_time"].get<std::string>()) * 600), c.trackStart);
        const int frameBytes = c.channels * (std::string(c.codec) == "pcm_u8" ? 1 : 2);
        // The length counts whole sample frames. The odd 16-bit window of 31661 bytes above holds
        // 15830 samples, so the movie carries 31660 bytes.
        EXPECT_EQ(s["duration_ts"], static_cast<int64_t>((c.end - c.start) / frameBytes));

        const bool eightBit = std::string(c.codec) == "pcm_u8";
        // Decoding to the track's own sample format keeps the decoder from converting, so the
        // bytes compared are the ones stored in the movie.
        const Bytes decoded = decodeStream(
            movie, 2, {"-f", eightBit ? "u8" : "s16be", "-c:a", eightBit ? "pcm_u8" : "pcm_s16be"});
        const Bytes expected = eightBit
                                   ? unsigned8(c.sound.samples, c.start, c.end)
                                   : Bytes(c.sound.samples.begin() + static_cast<long>(c.start),
                                           c.sound.samples.begin() + static_cast<long>(c.end));
        EXPECT_EQ(decoded, expected);
    }
}

TEST_F(SoundTrack, anEightBitClipExportedTwiceGivesTheSameSound) {
    loadWithSound(countingClip(900, 3.0f, 600, 2.0f), plainSheet(21, 10, 10));
    // Copied before the first export. Adding 128 twice gives the first value back, so a conversion
    // made in the clip itself would send signed samples out the second time.
    const Bytes clipBefore(documentSlot(0)->sound.data, documentSlot(0)->sound.data + 900);
    const std::string movie = exportSheet(0);
    const Bytes first = decodeStream(movie, 2, {"-f", "u8", "-c:a", "pcm_u8"});
    const Bytes second = decodeStream(exportSheet(0), 2, {"-f", "u8", "-c:a", "pcm_u8"});
    EXPECT_EQ(first.size(), 600u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Bytes(documentSlot(0)->sound.data, documentSlot(0)->sound.data + 900), clipBefore);
}

TEST_F(SoundTrack, eightBitSamplesBecomeUnsignedByAdding128) {
    SoundSpec edges;
    edges.samples = {0x00, 0x80, 0x7F, 0x81, 0xFF, 0x01};
    edges.duration = 0.6f;  // 10 bytes per second
    edges.syncOffset = 0;
    edges.syncTime = 0;
    // Ten bytes a second at rate 10 is one byte a frame, and seven frames span six steps, so the
    // window takes in exactly the six samples.
    loadWithSound(edges, plainSheet(7, 10, 0));
    const Bytes decoded = decodeStream(exportSheet(0), 2, {"-f", "u8", "-c:a", "pcm_u8"});
    EXPECT_EQ(decoded, (Bytes{0x80, 0x00, 0xFF, 0x01, 0x7F, 0x81}));
}

TEST_F(SoundTrack, noSoundTrackWithoutASample) {
    for (float duration : {0.0f, -2.0f}) {
        loadWithSound(countingClip(900, duration, 600, 2.0f), plainSheet(21, 10, 10));
        // The streams that remain are the two a movie without sound has; the export itself still
        // succeeds.
        EXPECT_EQ(probe(exportSheet(0)).streams.size(), 2u) << duration;
    }
    loadWithSound(countingClip(900, 3.0f, 0, 0.0f), plainSheet(5, 10, 10));
    EXPECT_EQ(probe(exportSheet(0)).streams.size(), 2u) << "sound after the last frame";
    // A window of no bytes gives a track without samples, which the movie leaves out.
    loadWithSound(countingClip(900, 3.0f, 0, 0.0f), plainSheet(1, 10, 0));
    EXPECT_EQ(probe(exportSheet(0)).streams.size(), 2u) << "a window of 0 bytes";
    // A format of 0 channels has no frames to count.
    SoundSpec noChannels = countingClip(900, 3.0f, 600, 2.0f);
    noChannels.channels = 0;
    loadWithSound(noChannels, plainSheet(21, 10, 10));
    EXPECT_EQ(probe(exportSheet(0)).streams.size(), 2u) << "0 channels";
}

}  // namespace
