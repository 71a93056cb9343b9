// The movie file as bytes: its atoms, tables, durations and edits, sample descriptions stored
// once, refusals that leave the movie as it was, and failures of writes and allocations that
// always end as a status.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "movie/platform/atom_writer.h"
#include "movie_fixtures.h"
#include "support/process.h"
#include "system/clock.h"

namespace {

using namespace moviefixtures;

// Seconds since 1904, the epoch of the file's time fields. The value needs all 32 bits, so it has
// to stay unsigned.
constexpr uint32_t fixedCreationTime = 3'800'000'000u;

// Movies in memory, looked at byte by byte.
using MovieFileBytes = MovieLayerTest;

// A movie in memory; stored() writes the movie atom and hands back the whole file.
struct MemoryMovie {
    int16_t file = 0;
    Movie movie = nullptr;
    MemoryMovie() { EXPECT_EQ(createMovieInMemory(&file, &movie), noErr); }
    ~MemoryMovie() {
        disposeMovie(movie);
        (void)closeMovieFile(file);
    }
    // The length of the file so far, which lets a test see whether a refused call wrote anything.
    std::size_t size() const {
        std::size_t n = 0;
        (void)memoryMovieBytes(file, &n);
        return n;
    }
    // Copies the bytes out, so the result stays valid after the movie and its file are gone.
    ByteVector bytes() const {
        std::size_t n = 0;
        const uint8_t* data = memoryMovieBytes(file, &n);
        return ByteVector(data, data + n);
    }
    // Call this once per movie: a second addMovieResource on the same movie is refused with
    // paramErr, and no more samples can be added after the first.
    ByteVector stored() {
        int16_t resId = movieInDataForkResID;
        EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), noErr);
        return bytes();
    }
};

// The counter and sound of a small sheet: 3 frames at rate 25, sound from frame 5 as in a sheet
// whose sound starts later (1978 frames of 8-bit stereo at 16490 Hz).
void writeCounterAndSound(Movie movie) {
    // A frame lasts 24 units of the 600-per-second movie scale, hence 25 frames a second and 3 x
    // 24 = 72 units for the track.
    EXPECT_EQ(writeCounterTrack(movie, 3, 24), noErr);
    // The sound starts at unit 120, which is 5 frames x 24. Its data is 1978 frames of two
    // one-byte samples, 3956 bytes.
    EXPECT_EQ(writeSoundTrack(movie, soundBytes(1978, 2, 8), 2, 8, 16490, 120), noErr);
}

// Reads a big-endian 32-bit field. The offset counts from the start of the atom, so 0 is its size,
// 4 its type and 8 its first payload byte. Nothing checks that the field lies inside the atom.
uint32_t fieldAt(const ByteVector& file, const Atom& a, std::size_t offset) {
    return be32(file.data() + a.offset + offset);
}

TEST_F(MovieFileBytes, theFileHoldsFileTypeMediaDataAndMovieInThatOrder) {
    MemoryMovie m;
    writeCounterAndSound(m.movie);
    const ByteVector file = m.stored();
    const std::vector<Atom> top = atomsIn(file, 0, file.size());
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].type, "ftyp");
    EXPECT_EQ(top[0].size, 20u);
    EXPECT_EQ(fieldAt(file, top[0], 8), 0x71742020u);  // 'qt  '
    EXPECT_EQ(fieldAt(file, top[0], 12), 0x20050300u);
    EXPECT_EQ(fieldAt(file, top[0], 16), 0x71742020u);
    EXPECT_EQ(top[1].type, "wide");
    EXPECT_EQ(top[1].size, 8u);
    EXPECT_EQ(top[2].type, "mdat");
    // 8 + 222 + 3956 = 4186 bytes, so there is no padding between the samples or between the
    // tracks.
    EXPECT_EQ(top[2].size, 8u + 3 * 74 + 1978 * 2) << "exactly the samples";
    EXPECT_EQ(top[3].type, "moov");
    // The movie atom must reach exactly to the end of the file, with nothing after it.
    EXPECT_EQ(top[3].offset + top[3].size, file.size());
}

TEST_F(MovieFileBytes, durationsFollowTheSamplesAndTheEdits) {
    MemoryMovie m;
    writeCounterAndSound(m.movie);
    const ByteVector file = m.stored();
    // The optional from findAtom is dereferenced unchecked here and below, so these tests depend
    // on the atom being present. A suffix such as trak:2 picks among atoms of one type, counting
    // from 1.
    const Atom mvhd = *findAtom(file, "moov/mvhd");
    EXPECT_EQ(fieldAt(file, mvhd, 20), 600u) << "time scale";
    // The sound lasts 120 + ceil(1978 x 600 / 16490) = 120 + 72, longer than the counter's 72.
    EXPECT_EQ(fieldAt(file, mvhd, 24), 192u) << "the longest track";
    EXPECT_EQ(fieldAt(file, mvhd, 104), 3u) << "next track id";

    const Atom counterHeader = *findAtom(file, "moov/trak:1/tkhd");
    EXPECT_EQ(fieldAt(file, counterHeader, 20), 1u) << "track id";
    EXPECT_EQ(fieldAt(file, counterHeader, 28), 72u);
    // Track dimensions are 16.16 fixed-point numbers, so the 24 pixels sit in the upper half of
    // the field.
    EXPECT_EQ(fieldAt(file, counterHeader, 84), 24u << 16) << "width";
    EXPECT_EQ(fieldAt(file, counterHeader, 88), 11u << 16) << "height";
    // An edit list has its entry count at 12 and entries of 12 bytes from 16 on: duration in movie
    // units, start time in the media, and rate. The counter needs one entry, 72 units from media
    // time 0 at rate 1.0.
    const Atom counterEdits = *findAtom(file, "moov/trak:1/edts/elst");
    EXPECT_EQ(fieldAt(file, counterEdits, 12), 1u);
    EXPECT_EQ(fieldAt(file, counterEdits, 16), 72u);
    EXPECT_EQ(fieldAt(file, counterEdits, 20), 0u);
    EXPECT_EQ(fieldAt(file, counterEdits, 24), 0x10000u);

    const Atom soundHeader = *findAtom(file, "moov/trak:2/tkhd");
    EXPECT_EQ(fieldAt(file, soundHeader, 28), 192u);
    EXPECT_EQ(be16(file.data() + soundHeader.offset + 44), 0x100) << "volume";
    const Atom soundEdits = *findAtom(file, "moov/trak:2/edts/elst");
    EXPECT_EQ(fieldAt(file, soundEdits, 12), 2u);
    EXPECT_EQ(fieldAt(file, soundEdits, 16), 120u) << "the empty edit before the sound";
    // A media time of -1 marks an edit that plays nothing, which is how the track waits until unit
    // 120.
    EXPECT_EQ(fieldAt(file, soundEdits, 20), 0xFFFFFFFFu);
    EXPECT_EQ(fieldAt(file, soundEdits, 28), 72u) << "71.97 rounded up";
    EXPECT_EQ(fieldAt(file, soundEdits, 32), 0u);

    // The media counts in its own time scale, one unit per sound frame, so its duration is 1978
    // here and 72 in the edit above.
    const Atom soundMedia = *findAtom(file, "moov/trak:2/mdia/mdhd");
    EXPECT_EQ(fieldAt(file, soundMedia, 20), 16490u);
    EXPECT_EQ(fieldAt(file, soundMedia, 24), 1978u);
    const Atom soundTimes = *findAtom(file, "moov/trak:2/mdia/minf/stbl/stts");
    EXPECT_EQ(fieldAt(file, soundTimes, 12), 1u);
    EXPECT_EQ(fieldAt(file, soundTimes, 16), 1978u);
    EXPECT_EQ(fieldAt(file, soundTimes, 20), 1u) << "frames of duration 1, not one long sample";
}

TEST_F(MovieFileBytes, chunkOffsetsAndSizesLeadToEachSamplesBytes) {
    MemoryMovie m;
    writeCounterAndSound(m.movie);
    const ByteVector file = m.stored();
    const Atom sizes = *findAtom(file, "moov/trak:1/mdia/minf/stbl/stsz");
    EXPECT_EQ(fieldAt(file, sizes, 12), 74u) << "one common size";
    EXPECT_EQ(fieldAt(file, sizes, 16), 3u);
    // Head, version, common size and count make 8 + 4 + 4 + 4 = 20 bytes. A table of separate
    // sizes would make the atom longer.
    EXPECT_EQ(sizes.size, 20u) << "and no table";
    // The single entry reads: from chunk 1 on, one sample per chunk, using description 1. It
    // covers all three chunks because they share the same layout.
    const Atom chunks = *findAtom(file, "moov/trak:1/mdia/minf/stbl/stsc");
    EXPECT_EQ(fieldAt(file, chunks, 12), 1u);
    EXPECT_EQ(fieldAt(file, chunks, 16), 1u);
    EXPECT_EQ(fieldAt(file, chunks, 20), 1u);
    EXPECT_EQ(fieldAt(file, chunks, 24), 1u);
    const Atom offsets = *findAtom(file, "moov/trak:1/mdia/minf/stbl/stco");
    ASSERT_EQ(fieldAt(file, offsets, 12), 3u);
    for (int i = 0; i < 3; ++i) {
        // Offsets count from the start of the file and not from the media data, so they index the
        // file bytes directly.
        const uint32_t at = fieldAt(file, offsets, 16 + 4 * i);
        EXPECT_EQ(be32(&file[at]), 74u) << "an Animation picture starts with its size";
        EXPECT_EQ(be16(&file[at + 4]), 0u);
        EXPECT_EQ(be16(&file[at + 6]), 0x8002) << "first line, two units of literal data";
    }
    const Atom soundSizes = *findAtom(file, "moov/trak:2/mdia/minf/stbl/stsz");
    EXPECT_EQ(fieldAt(file, soundSizes, 12), 2u) << "bytes per frame";
    EXPECT_EQ(fieldAt(file, soundSizes, 16), 1978u);
    const Atom soundChunks = *findAtom(file, "moov/trak:2/mdia/minf/stbl/stsc");
    // The second field of the entry is the number of samples per chunk, here the whole sound.
    EXPECT_EQ(fieldAt(file, soundChunks, 20), 1978u) << "one chunk of every frame";
    const Atom soundOffset = *findAtom(file, "moov/trak:2/mdia/minf/stbl/stco");
    const uint32_t at = fieldAt(file, soundOffset, 16);
    const ByteVector sound = soundBytes(1978, 2, 8);
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), file.begin() + at));
    // Readers take a track without this table to consist of sync samples throughout, so it is left
    // out when no sample depends on another.
    EXPECT_FALSE(findAtom(file, "moov/trak:1/mdia/minf/stbl/stss").has_value())
        << "every sample is a sync sample";
}

TEST_F(MovieFileBytes, storedDescriptionsHoldTheFileFormsFields) {
    MemoryMovie m;
    writeCounterAndSound(m.movie);
    const ByteVector file = m.stored();
    const Atom stsd = *findAtom(file, "moov/trak:1/mdia/minf/stbl/stsd");
    EXPECT_EQ(fieldAt(file, stsd, 12), 1u) << "three equal descriptions stored once";
    // Skips the 8-byte atom head, the version and flags, and the entry count, to reach the first
    // description.
    const uint8_t* d = file.data() + stsd.offset + 16;
    EXPECT_EQ(be32(d), 86u);
    EXPECT_EQ(be32(d + 4), animationCodecType);
    EXPECT_EQ(be16(d + 14), 1) << "data reference index";
    EXPECT_EQ(be32(d + 28), codecHighQuality) << "spatial quality";
    EXPECT_EQ(be16(d + 32), 24);
    EXPECT_EQ(be16(d + 34), 11);
    EXPECT_EQ(be32(d + 36), 0x00480000u);
    EXPECT_EQ(be32(d + 40), 0x00480000u);
    EXPECT_EQ(be32(d + 44), 0u) << "the data size is 0 in the file";
    EXPECT_EQ(be16(d + 48), 1);
    // The name's length byte is at 50 and its characters start at 51.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 51), d[50]), "Animation");
    EXPECT_EQ(be16(d + 82), 1) << "depth";
    EXPECT_EQ(be16(d + 84), 0xFFFF) << "default colour table";

    const Atom soundStsd = *findAtom(file, "moov/trak:2/mdia/minf/stbl/stsd");
    const uint8_t* s = file.data() + soundStsd.offset + 16;
    // Bytes 32 to 35 hold the rate as 16.16 fixed point, and 0x406A is 16490. The last four 32-bit
    // fields are samples per packet, bytes per packet, bytes per frame and bytes per sample: 1, 1,
    // 2 and 1 for 8-bit stereo.
    const ByteVector expected = {
        0, 0, 0, 52, 'N', 'O', 'N',  'E',  0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2,
        0, 8, 0, 0,  0,   0,   0x40, 0x6A, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1};
    EXPECT_TRUE(ByteVector(s, s + 52) == expected) << "version 1, 16490 Hz, 2 channels";
}

TEST_F(MovieFileBytes, differentDescriptionsInOneMediaEachGetAnEntry) {
    MemoryMovie m;
    Track track = newMovieTrack(m.movie, fixRatio(24, 1), fixRatio(11, 1), 0);
    Media media = newTrackMedia(track, videoMediaType, 600, nullptr, 0);
    ASSERT_EQ(beginMediaEdits(media), noErr);
    Handle narrow = newHandle(4), wide = newHandle(4), data = newHandle(10);
    ASSERT_EQ(fillImageDescription(narrow, animationCodecType, 24, 11, codecHighQuality, 10),
              noErr);
    ASSERT_EQ(fillImageDescription(wide, animationCodecType, 32, 11, codecHighQuality, 10), noErr);
    // The third and fourth samples return to the first description, which must be found again and
    // not stored a second time.
    for (Handle d : {narrow, wide, narrow, narrow})
        EXPECT_EQ(addMediaSample(media, data, 0, 10, 24, d, 1, 0, nullptr), noErr);
    // The handles go before the movie is stored, so the file has to be built from what the media
    // took over when the samples were added.
    disposeHandle(narrow);
    disposeHandle(wide);
    disposeHandle(data);
    const ByteVector file = m.stored();
    EXPECT_EQ(fieldAt(file, *findAtom(file, "moov/trak/mdia/minf/stbl/stsd"), 12), 2u);
    const Atom stsc = *findAtom(file, "moov/trak/mdia/minf/stbl/stsc");
    ASSERT_EQ(fieldAt(file, stsc, 12), 3u);
    // Entries are first chunk, samples per chunk and description number. Samples use descriptions
    // 1, 2, 1, 1; chunk 4 has the same values as chunk 3, so it needs no entry, and four chunks
    // give three entries.
    const uint32_t entries[3][3] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 1}};
    for (int e = 0; e < 3; ++e)
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(fieldAt(file, stsc, 16 + 12 * e + 4 * f), entries[e][f]);
}

TEST_F(MovieFileBytes, samplesMarkedAsDependingOnOthersLeaveTheSyncSamplesListed) {
    MemoryMovie m;
    Track track = newMovieTrack(m.movie, fixRatio(24, 1), fixRatio(11, 1), 0);
    Media media = newTrackMedia(track, videoMediaType, 600, nullptr, 0);
    Handle d = newHandle(4), data = newHandle(8);
    ASSERT_EQ(fillImageDescription(d, animationCodecType, 24, 11, codecHighQuality, 8), noErr);
    // The zeros are cast because a braced list in a loop needs one element type. Only the first
    // and last samples can be decoded on their own.
    for (int16_t flags : {int16_t(0), mediaSampleNotSync, mediaSampleNotSync, int16_t(0)})
        EXPECT_EQ(addMediaSample(media, data, 0, 8, 24, d, 1, flags, nullptr), noErr);
    disposeHandle(d);
    disposeHandle(data);
    const ByteVector file = m.stored();
    const Atom stss = *findAtom(file, "moov/trak/mdia/minf/stbl/stss");
    ASSERT_EQ(fieldAt(file, stss, 12), 2u);
    // Sample numbers count from 1, so the two sync samples are listed as 1 and 4.
    EXPECT_EQ(fieldAt(file, stss, 16), 1u);
    EXPECT_EQ(fieldAt(file, stss, 20), 4u);
}

TEST_F(MovieFileBytes, aSoundDescriptionExtensionIsStoredAfterTheDescription) {
    Handle description = newHandle(52);
    *soundDescription(description) = SoundDescriptionV1{
        52, noneSoundFormat, 0, 0, 1, 1, 0, 0, 1, 8, 0, 0, 8000u << 16, 1, 1, 1, 1};
    Handle parameters = newHandle(4);
    std::memcpy(*parameters, "abcd", 4);
    ASSERT_EQ(addSoundDescriptionExtension(description, parameters, waveExtensionType), noErr);
    // The description is fetched from the handle again because growing the handle may have moved
    // its data. The new size is 52 + 12 = 64.
    EXPECT_EQ(soundDescription(description)->descSize, 64);
    MemoryMovie m;
    Media media =
        newTrackMedia(newMovieTrack(m.movie, 0, 0, 0x100), soundMediaType, 8000, nullptr, 0);
    Handle data = newHandle(100);
    EXPECT_EQ(addMediaSample(media, data, 0, 100, 1, description, 100, 0, nullptr), noErr);
    disposeHandle(data);
    disposeHandle(parameters);
    disposeHandle(description);
    const ByteVector file = m.stored();
    const Atom stsd = *findAtom(file, "moov/trak/mdia/minf/stbl/stsd");
    const uint8_t* s = file.data() + stsd.offset + 16;
    EXPECT_EQ(be32(s), 64u);
    // The extension is wrapped as an atom: 8 bytes of size and type plus the 4 parameter bytes,
    // which is why its size field reads 12.
    const ByteVector extension = {0, 0, 0, 12, 'w', 'a', 'v', 'e', 'a', 'b', 'c', 'd'};
    EXPECT_TRUE(ByteVector(s + 52, s + 64) == extension);
}

TEST_F(MovieFileBytes, aMovieWrittenTwiceAtAFixedClockIsTheSameBytes) {
    ByteVector first, second;
    // Each round builds a complete movie and destroys it, so the second run would reveal anything
    // carried over from the first.
    for (ByteVector* out : {&first, &second}) {
        MemoryMovie m;
        EXPECT_EQ(writeVideoTrack(m.movie, 32, 16, {sheetPicture(32, 16, 1)}, {1}, 24), noErr);
        writeCounterAndSound(m.movie);
        *out = m.stored();
    }
    EXPECT_TRUE(first == second);
    EXPECT_EQ(fieldAt(first, *findAtom(first, "moov/mvhd"), 12), fixedCreationTime);
    // The video track was written before the counter and the sound, which makes the sound track
    // number 3.
    EXPECT_EQ(fieldAt(first, *findAtom(first, "moov/trak:3/mdia/mdhd"), 12), fixedCreationTime);

    fixMovieClock(false);
    // The variable must be out of the way for this part, because a value in the environment would
    // otherwise take the place of the real clock.
    const ScopedEnvironment clockTime(sourceDateEpochVariable, nullptr);
    MemoryMovie now;
    const ByteVector file = now.stored();
    // 2082844800 is the number of seconds from the start of 1904 to the start of 1970.
    const int64_t since1904 = int64_t(std::time(nullptr)) + 2082844800;
    // The clock is read once for the file and again here, so a few seconds of difference are
    // allowed.
    EXPECT_NEAR(double(fieldAt(file, *findAtom(file, "moov/mvhd"), 12)),
                double(since1904 & 0xFFFFFFFF), 5.0);
}

// SOURCE_DATE_EPOCH is the time of every movie when it is a decimal count of seconds since 1970;
// any other value leaves the time to the clock.
TEST_F(MovieFileBytes, sourceDateEpochGivesTheMovieItsTimeWhenItIsACountOfSeconds) {
    struct EpochCase {
        const char* value;
        std::optional<int64_t> seconds;  // none: the clock's
    };
    // Only plain digits count: an empty value, a sign, surrounding spaces, trailing letters and a
    // hexadecimal prefix all fall back to the clock. The twenty-digit value does too, since it is
    // beyond what 64 bits can hold.
    const EpochCase cases[] = {
        {"1000000000", 1000000000},
        {"0", 0},
        {"4000000000", 4000000000},
        {"", {}},
        {"-1", {}},
        {"+5", {}},
        {" 5", {}},
        {"5 ", {}},
        {"12a", {}},
        {"0x10", {}},
        {"99999999999999999999", {}},
    };
    // A fixed clock would hide the effect of the variable, so it is turned off for all the cases.
    fixMovieClock(false);
    for (const EpochCase& c : cases) {
        SCOPED_TRACE(std::string("SOURCE_DATE_EPOCH=\"") + c.value + "\"");
        const ScopedEnvironment epoch(sourceDateEpochVariable, c.value);
        MemoryMovie m;
        const ByteVector file = m.stored();
        const int64_t expected = c.seconds ? *c.seconds : int64_t(std::time(nullptr));
        // Seconds since 1904 in 32 bits, which wrap in 2040 (4000000000 is in 2096).
        const double since1904 = double((expected + 2082844800) & 0xFFFFFFFF);
        // A time taken from the variable must match exactly; a time from the clock gets the same
        // five seconds of slack as above.
        EXPECT_NEAR(double(fieldAt(file, *findAtom(file, "moov/mvhd"), 12)), since1904,
                    c.seconds ? 0.0 : 5.0);
    }
}

TEST_F(MovieFileBytes, refusedSamplesLeaveTheMediaAsItWas) {
    MemoryMovie m;
    Track track = newMovieTrack(m.movie, fixRatio(24, 1), fixRatio(11, 1), 0);
    Media media = newTrackMedia(track, videoMediaType, 600, nullptr, 0);
    Handle data = newHandle(100), description = newHandle(4), unfilled = newHandle(4);
    ASSERT_EQ(fillImageDescription(description, animationCodecType, 24, 11, codecHighQuality, 100),
              noErr);
    // One good sample goes in first, so the refusals are tested against a media whose duration and
    // bytes could be damaged.
    ASSERT_EQ(addMediaSample(media, data, 0, 100, 24, description, 1, 0, nullptr), noErr);
    struct Refusal {
        const char* fault;
        Handle data;
        int32_t offset, size;
        TimeValue duration;
        Handle description;
        int32_t count;
        OSErr status;
    };
    // Each row alters the good call above in one respect. The offset row asks for bytes 1 to 100
    // of a 100-byte handle, one too many; the division row splits 99 bytes between 2 samples.
    const Refusal refusals[] = {
        {"duration 0", data, 0, 100, 0, description, 1, paramErr},
        {"negative duration", data, 0, 100, -24, description, 1, paramErr},
        {"no samples", data, 0, 100, 24, description, 0, paramErr},
        {"no bytes", data, 0, 0, 24, description, 1, paramErr},
        {"size the count does not divide", data, 0, 99, 24, description, 2, paramErr},
        {"bytes past the handle", data, 1, 100, 24, description, 1, paramErr},
        {"negative offset", data, -1, 10, 24, description, 1, paramErr},
        {"no data handle", nullptr, 0, 100, 24, description, 1, nilHandleErr},
        {"no description", data, 0, 100, 24, nullptr, 1, nilHandleErr},
        {"description never filled", data, 0, 100, 24, unfilled, 1, badImageDescription},
    };
    const std::size_t before = m.size();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.fault);
        // A value the call would not produce, so a write to the output during a refusal would be
        // noticed.
        TimeValue time = -7;
        EXPECT_EQ(addMediaSample(media, r.data, r.offset, r.size, r.duration, r.description,
                                 r.count, 0, &time),
                  r.status);
        EXPECT_EQ(time, -7);
        EXPECT_EQ(getMediaDuration(media), 24);
        EXPECT_EQ(m.size(), before) << "no byte written";
    }
    EXPECT_EQ(addMediaSample(nullptr, data, 0, 100, 24, description, 1, 0, nullptr), invalidMedia);
    TimeValue time = -7;
    // The same good call still works after all the refusals. The new sample starts where the first
    // ended, at 24, and takes the duration to 48.
    EXPECT_EQ(addMediaSample(media, data, 0, 100, 24, description, 1, 0, &time), noErr);
    EXPECT_EQ(time, 24);
    EXPECT_EQ(getMediaDuration(media), 48);
    disposeHandle(data);
    disposeHandle(description);
    disposeHandle(unfilled);
}

// A sample written in pieces with addMediaData and then referred to is the sample written whole:
// the same file, byte for byte. A reference only to media data written so far is taken.
TEST_F(MovieFileBytes, aSampleWrittenInPiecesIsTheSampleWrittenWhole) {
    // The assignment below fills a whole version 1 description, so the handle has its full 52
    // bytes from the start.
    Handle description = newHandle(52);
    *soundDescription(description) = SoundDescriptionV1{
        52, noneSoundFormat, 0, 0, 1, 1, 0, 0, 2, 16, 0, 0, 8000u << 16, 1, 2, 4, 2};
    Handle data = newHandle(1000);
    // The pattern repeats only every 256 bytes, so pieces swapped or shifted by 300 would not
    // match: byte 300 holds 2100 mod 256 = 52, while byte 0 holds 0.
    for (int i = 0; i < 1000; ++i) (*data)[i] = char(i * 7);
    const auto soundMedia = [](MemoryMovie& m) {
        return newTrackMedia(newMovieTrack(m.movie, 0, 0, 0x100), soundMediaType, 8000, nullptr, 0);
    };
    MemoryMovie whole, pieces;
    Media wholeMedia = soundMedia(whole), media = soundMedia(pieces);
    TimeValue wholeTime = -1, time = -1;
    // 16-bit stereo takes 4 bytes a frame, so 1000 bytes are 250 samples of duration 1.
    ASSERT_EQ(addMediaSample(wholeMedia, data, 0, 1000, 1, description, 250, 0, &wholeTime), noErr);
    int64_t first = -1, at = -1;
    // The returned offset is where the piece begins. It is kept because the later reference needs
    // the start of the whole sample.
    ASSERT_EQ(addMediaData(media, *data, 300, &first), noErr);
    ASSERT_EQ(addMediaData(media, nullptr, 0, &at), noErr) << "an empty piece";
    // An empty piece writes nothing but still reports the current end, which lies right after the
    // first 300 bytes.
    EXPECT_EQ(at, first + 300);
    ASSERT_EQ(addMediaData(media, *data + 300, 700, nullptr), noErr);

    struct Refusal {
        const char* fault;
        int64_t offset;
        int32_t size;
    };
    // The second row starts 4 bytes into the 1000 written and asks for 1000, so it would run 4
    // bytes past the end. None of these rows may add a sample, or the two files compared below
    // would differ.
    const Refusal refusals[] = {
        {"before the media data", first - 1, 1000},
        {"past what was written", first + 4, 1000},
        {"a negative offset", -1, 4},
        {"no bytes", first, 0},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.fault);
        EXPECT_EQ(addMediaSampleReference(media, r.offset, r.size, 1, description, 1, 0, nullptr),
                  paramErr);
    }
    EXPECT_EQ(addMediaData(media, nullptr, 4, nullptr), paramErr);
    EXPECT_EQ(addMediaData(media, *data, -1, nullptr), paramErr);
    EXPECT_EQ(addMediaData(nullptr, *data, 4, nullptr), invalidMedia);
    // The reference covers both pieces as one range, which works because nothing else was written
    // between them.
    ASSERT_EQ(addMediaSampleReference(media, first, 1000, 1, description, 250, 0, &time), noErr);
    EXPECT_EQ(time, wholeTime);
    EXPECT_TRUE(whole.stored() == pieces.stored());
    // Once the movie atom has been written, later media data could no longer be described by it,
    // so both calls are refused.
    EXPECT_EQ(addMediaData(media, *data, 4, nullptr), invalidMovie) << "the movie is stored";
    EXPECT_EQ(addMediaSampleReference(media, first, 4, 1, description, 1, 0, nullptr),
              invalidMovie);
    disposeHandle(data);
    disposeHandle(description);
}

TEST_F(MovieFileBytes, mediaGoesAtOrAfterTheTracksEndAtRateOne) {
    MemoryMovie m;
    Track track = newMovieTrack(m.movie, 0, 0, 0x100);
    Media media = newTrackMedia(track, soundMediaType, 8000, nullptr, 0);
    // The media has no samples yet, so this range of length 0 must not create an edit, even though
    // it asks for position 50.
    EXPECT_EQ(insertMediaIntoTrack(track, 50, 0, 0, fixed1), noErr)
        << "an empty media adds nothing";
    Handle description = newHandle(52), data = newHandle(800);
    *soundDescription(description) = SoundDescriptionV1{
        52, noneSoundFormat, 0, 0, 1, 1, 0, 0, 1, 8, 0, 0, 8000u << 16, 1, 1, 1, 1};
    ASSERT_EQ(addMediaSample(media, data, 0, 800, 1, description, 800, 0, nullptr), noErr);
    EXPECT_EQ(getMediaDuration(media), 800);
    EXPECT_EQ(insertMediaIntoTrack(track, 0, 0, 800, 2 * fixed1), paramErr) << "rate 2";
    EXPECT_EQ(insertMediaIntoTrack(track, 0, 0, 801, fixed1), paramErr) << "past the media";
    // The range would end at 700 + 200 = 900, beyond the 800 units the media holds.
    EXPECT_EQ(insertMediaIntoTrack(track, 0, 700, 200, fixed1), paramErr) << "past the media";
    EXPECT_EQ(insertMediaIntoTrack(track, -1, 0, 800, fixed1), paramErr);
    EXPECT_EQ(insertMediaIntoTrack(nullptr, 0, 0, 800, fixed1), invalidTrack);
    // 800 samples at 8000 Hz last a tenth of a second, or 60 movie units, so the track now ends at
    // 30 + 60 = 90.
    EXPECT_EQ(insertMediaIntoTrack(track, 30, 0, 800, fixed1), noErr);
    EXPECT_EQ(insertMediaIntoTrack(track, 30, 0, 800, fixed1), paramErr) << "inside the track";
    // Starting at exactly 90 is allowed and leaves no gap. The second half of the media adds 30
    // units.
    EXPECT_EQ(insertMediaIntoTrack(track, 90, 400, 400, fixed1), noErr);
    disposeHandle(description);
    disposeHandle(data);
    const ByteVector file = m.stored();
    const Atom elst = *findAtom(file, "moov/trak/edts/elst");
    ASSERT_EQ(fieldAt(file, elst, 12), 3u);
    // 800 samples at 8000 Hz last 60 movie units; the second insertion starts right after them.
    const uint32_t expected[3][2] = {{30, 0xFFFFFFFFu}, {60, 0}, {30, 400}};
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(fieldAt(file, elst, 16 + 12 * e), expected[e][0]);
        EXPECT_EQ(fieldAt(file, elst, 20 + 12 * e), expected[e][1]);
    }
    // 30 + 60 + 30 = 120, with the empty edit counted in the track's duration.
    EXPECT_EQ(fieldAt(file, *findAtom(file, "moov/trak/tkhd"), 28), 120u);
}

TEST_F(MovieFileBytes, objectsThatCouldNotBeMadeAnswerWithAStatus) {
    MemoryMovie m;
    EXPECT_EQ(newTrackMedia(nullptr, videoMediaType, 600, nullptr, 0), nullptr);
    // The functions that make objects can return nothing but null on failure, so the reason is
    // read separately from getMoviesError.
    EXPECT_EQ(getMoviesError(), invalidTrack);
    Track track = newMovieTrack(m.movie, 0, 0, 0);
    EXPECT_EQ(newTrackMedia(track, 0x74657874, 600, nullptr, 0), nullptr) << "'text' media";
    EXPECT_EQ(newTrackMedia(track, videoMediaType, 0, nullptr, 0), nullptr) << "time scale 0";
    EXPECT_EQ(getMoviesError(), paramErr);
    Media media = newTrackMedia(track, videoMediaType, 600, nullptr, 0);
    EXPECT_NE(media, nullptr);
    // A track holds one media, and asking for another returns null instead of replacing it.
    EXPECT_EQ(newTrackMedia(track, videoMediaType, 600, nullptr, 0), nullptr) << "a second media";
    EXPECT_EQ(newMovieTrack(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(getMoviesError(), invalidMovie);
    EXPECT_EQ(beginMediaEdits(nullptr), invalidMedia);
    EXPECT_EQ(endMediaEdits(nullptr), invalidMedia);
    EXPECT_EQ(getMediaDuration(nullptr), 0);
    // The new track has no media to insert from, so the error names the media and not the track.
    EXPECT_EQ(insertMediaIntoTrack(newMovieTrack(m.movie, 0, 0, 0), 0, 0, 0, fixed1), invalidMedia);
    // The movie is still stored, without the tracks that hold no sample.
    const ByteVector file = m.stored();
    EXPECT_TRUE(findAtom(file, "moov/mvhd").has_value());
    EXPECT_FALSE(findAtom(file, "moov/trak").has_value());
}

TEST_F(MovieFileBytes, aStoredOrClosedMovieTakesNoMoreSamples) {
    int16_t file = 0;
    Movie movie = nullptr;
    ASSERT_EQ(createMovieInMemory(&file, &movie), noErr);
    Media media = newTrackMedia(newMovieTrack(movie, 0, 0, 0), videoMediaType, 600, nullptr, 0);
    Handle data = newHandle(8), description = newHandle(4);
    ASSERT_EQ(fillImageDescription(description, animationCodecType, 24, 11, 0, 8), noErr);
    // Set to 0 so that the check below shows the call filling in the resource id.
    int16_t resId = 0;
    EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), noErr);
    EXPECT_EQ(resId, movieInDataForkResID);
    EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), paramErr) << "stored once";
    EXPECT_EQ(addMediaSample(media, data, 0, 8, 24, description, 1, 0, nullptr), invalidMovie);
    EXPECT_EQ(newMovieTrack(movie, 0, 0, 0), nullptr);
    // The movie is already stored, yet the answer is rfNumErr: the file number is checked ahead of
    // that.
    EXPECT_EQ(addMovieResource(movie, int16_t(file + 1), &resId, nullptr), rfNumErr);
    EXPECT_EQ(closeMovieFile(file), noErr);
    EXPECT_EQ(closeMovieFile(file), rfNumErr);
    // With its file closed the movie object still exists but can no longer be written, so it
    // answers invalidMovie until it is disposed of.
    EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), invalidMovie);
    disposeMovie(movie);
    disposeMovie(nullptr);
    disposeHandle(data);
    disposeHandle(description);
}

// Writes a small movie of the three tracks; the first failing status.
OSErr writeSmallMovie() {
    // Keeps the first status that is not noErr while the steps carry on. There is no early return,
    // so the file is closed and the movie disposed of after a failure, and later steps may be
    // handed a null movie or a file number of 0.
    StatusKeeper keep;
    int16_t file = 0;
    Movie movie = nullptr;
    keep(createMovieInMemory(&file, &movie));
    keep(writeVideoTrack(movie, 32, 16, {sheetPicture(32, 16, 2)}, {2}, 24));
    keep(writeCounterTrack(movie, 3, 24));
    keep(writeSoundTrack(movie, soundBytes(300, 1, 8), 1, 8, 11025, 24));
    int16_t resId = movieInDataForkResID;
    keep(addMovieResource(movie, file, &resId, nullptr));
    keep(closeMovieFile(file));
    disposeMovie(movie);
    return keep.first;
}

TEST_F(MovieFileBytes, aWriteThatFailsAnywhereEndsAsAStatus) {
    int16_t file = 0;
    Movie movie = nullptr;
    // Writes the same tracks as writeSmallMovie without a limit to learn the full size. The two
    // must stay in step, or the sweep below would stop at the wrong byte.
    ASSERT_EQ(createMovieInMemory(&file, &movie), noErr);
    EXPECT_EQ(writeVideoTrack(movie, 32, 16, {sheetPicture(32, 16, 2)}, {2}, 24), noErr);
    EXPECT_EQ(writeCounterTrack(movie, 3, 24), noErr);
    EXPECT_EQ(writeSoundTrack(movie, soundBytes(300, 1, 8), 1, 8, 11025, 24), noErr);
    int16_t resId = 0;
    EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), noErr);
    // The bytes are asked for while the file is still open, since the number is given up by
    // closing it.
    std::size_t total = 0;
    (void)memoryMovieBytes(file, &total);
    EXPECT_EQ(closeMovieFile(file), noErr);
    disposeMovie(movie);

    // Cuts the file at each possible byte, from before the first to just before the last, and
    // expects a failing status at every one.
    for (std::size_t limit = 0; limit < total; ++limit) {
        failMovieWritesAfter(int64_t(limit));
        ASSERT_NE(writeSmallMovie(), noErr) << "a file cut at " << limit << " bytes";
    }
    // The boundary case: a limit equal to the full size refuses nothing, which also shows that the
    // failures above came from the limit.
    failMovieWritesAfter(int64_t(total));
    EXPECT_EQ(writeSmallMovie(), noErr);
}

// The writer's promises are checked in every build: an atom of fixed layout written at another
// size, or a name too long for its length byte, fails the movie instead of leaving a file that
// readers would misread.
TEST(AtomWriter, anAtomOrNameThatBreaksItsLayoutFailsTheSink) {
    // The length of such a name is stored in one byte, so 255 is the longest that fits and 256 is
    // the first that does not.
    const std::string longest(255, 'n');
    const std::string tooLong(256, 'n');
    struct Case {
        const char* what;
        std::size_t payload;  // bytes written after the 8-byte head
        uint32_t expected;    // 0: no fixed layout
        const char* name;     // written as a length-prefixed name when not null
        OSErr status;
    };
    // The size given to end() includes the 8-byte head, so 100 bytes of payload match 108. With 0
    // there is nothing to compare and a payload of 3 bytes passes.
    const Case cases[] = {
        {"the fixed size", 100, 108, nullptr, noErr},
        {"one byte too long", 101, 108, nullptr, atomLayoutFault},
        {"one byte too short", 99, 108, nullptr, atomLayoutFault},
        {"no fixed size", 3, 0, nullptr, noErr},
        {"a name of 255 bytes", 0, 0, longest.c_str(), noErr},
        {"a name of 256 bytes", 0, 0, tooLong.c_str(), atomLayoutFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySink sink;
        AtomWriter out(sink);
        // begin() returns the atom's start, which end() needs to work out the size that was really
        // written.
        const uint64_t start = out.begin(fourCc("mvhd"));
        out.zeros(c.payload);
        if (c.name != nullptr) out.pascalName(c.name);
        out.end(start, c.expected);
        // The writer's calls return no status here; a broken layout is recorded in the sink, so
        // one check at the end is enough.
        EXPECT_EQ(sink.status(), c.status);
    }
}

TEST_F(MovieFileBytes, anAllocationRefusedAnywhereEndsAsAStatus) {
    // Counts which allocation to refuse, starting with the first and moving on by one each round.
    long n = 1;
    for (;; ++n) {
        failAllocation(n);
        const OSErr status = writeSmallMovie();
        // Read before the setting is reset, because it tells whether this round came as far as its
        // n-th allocation.
        const bool injected = allocationFailureInjected();
        failAllocation(0);
        // No refusal took place, so the movie needs fewer than n allocations and they have all
        // been tried. This round must succeed, and it ends the loop.
        if (!injected) {
            EXPECT_EQ(status, noErr);
            break;
        }
        ASSERT_NE(status, noErr) << "allocation " << n << " was refused";
    }
    // Guards against a sweep that ends at once because the refusals no longer reach the movie
    // code.
    EXPECT_GT(n, 10) << "the sweep went through the allocations of a whole movie";
}

TEST_F(MovieFileBytes, movieFilesAreMadeOnlyWhileTheMovieServicesAreEntered) {
    exitMovies();
    // Both outputs start with values other than empty, to show that the refused call resets them.
    int16_t file = 7;
    Movie movie = reinterpret_cast<Movie>(1);
    EXPECT_EQ(createMovieInMemory(&file, &movie), movieToolboxUninitialized);
    EXPECT_EQ(file, 0);
    EXPECT_EQ(movie, nullptr);
    TemporaryDirectory dir;
    const FSSpec spec = specFor(dir.file("m.mov"));
    EXPECT_EQ(
        createMovieFile(&spec, creatorMoviePlayer, smCurrentScript, replaceFile, &file, &movie),
        movieToolboxUninitialized);
    EXPECT_FALSE(std::filesystem::exists(dir.file("m.mov")));
}

class MovieFiles : public MovieLayerTest {
  protected:
    // Creates the file into the fixture's members. They are given junk values first, so a failing
    // call has to clear both to pass.
    OSErr create(const std::string& path, int32_t flags) {
        const FSSpec spec = specFor(path);
        file = 7;
        movie = reinterpret_cast<Movie>(1);
        const OSErr status =
            createMovieFile(&spec, creatorMoviePlayer, smCurrentScript, flags, &file, &movie);
        if (status != noErr) {
            EXPECT_EQ(file, 0);
            EXPECT_EQ(movie, nullptr);
        }
        return status;
    }
    // Stores, closes and disposes, in that order, because the movie atom needs the file still
    // open. The members keep their old values, so call it once after a successful create.
    void finish() {
        int16_t resId = movieInDataForkResID;
        EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), noErr);
        EXPECT_EQ(closeMovieFile(file), noErr);
        disposeMovie(movie);
    }
    TemporaryDirectory dir;
    int16_t file = 0;
    Movie movie = nullptr;
};

TEST_F(MovieFiles, anExistingFileIsReplacedOnlyWhenAsked) {
    const std::string path = dir.file("mirl0.mov");
    writeBytes(path, Bytes{'o', 'l', 'd'});
    // Without replaceFile the existing file blocks the creation, and its three bytes must be
    // untouched afterwards.
    EXPECT_EQ(create(path, createMovieFileDontCreateResFile), dupFNErr);
    EXPECT_EQ(readWholeFile(path), (ByteVector{'o', 'l', 'd'}));
    ASSERT_EQ(create(path, replaceFile), noErr);
    EXPECT_EQ(writeCounterTrack(movie, 2, 24), noErr);
    finish();
    const ByteVector bytes = readWholeFile(path);
    ASSERT_GE(bytes.size(), 8u);
    // Bytes 4 to 7 are the type of the first atom, after its 4-byte size. Finding ftyp there shows
    // the old contents are gone.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ftyp");
    EXPECT_TRUE(findAtom(bytes, "moov").has_value());
    EXPECT_EQ(probe(path)["streams"].size(), 1u);
}

TEST_F(MovieFiles, aFileThatCannotBeMadeLeavesNothingOpenOrBehind) {
    const std::string missing = dir.file("no-such-directory/mirl0.mov");
    // Only the file itself is created; a missing parent directory is an error and is not made.
    EXPECT_EQ(create(missing, replaceFile), fnfErr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-directory")));
    // A directory of the movie's name is never removed to make room.
    const std::string directory = dir.file("mirl1.mov");
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    EXPECT_EQ(create(directory, replaceFile), permErr);
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    // A path that does not fit a length-prefixed string gives an empty FSSpec.
    Str255 name;
    // 300 characters exceed the 255 that a one-byte length can count.
    EXPECT_EQ(copyCToPascal(std::string(300, 'a').c_str(), name), bdNamErr);
    FSSpec spec{};
    EXPECT_EQ(makeFileSpec(0, 0, name, &spec), bdNamErr);
    EXPECT_EQ(
        createMovieFile(&spec, creatorMoviePlayer, smCurrentScript, replaceFile, &file, &movie),
        bdNamErr);
    // A file whose first bytes cannot be written is removed again.
    failMovieWritesAfter(10);
    // The file opens with 36 bytes, 20 of file type and two 8-byte heads, so a limit of 10 stops
    // the creation itself and not a later sample.
    EXPECT_EQ(create(dir.file("cut.mov"), replaceFile), ioErr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("cut.mov")));
}

TEST_F(MovieFiles, aMovieFileCutShortByAFailedWriteReportsItWhenStored) {
    const std::string path = dir.file("short.mov");
    ASSERT_EQ(create(path, replaceFile), noErr);
    EXPECT_EQ(writeCounterTrack(movie, 3, 24), noErr);
    // 36 bytes of file start and three pictures of 74 bytes are written; the movie atom is not.
    failMovieWritesAfter(36 + 3 * 74 + 40);
    int16_t resId = 0;
    EXPECT_EQ(addMovieResource(movie, file, &resId, nullptr), ioErr);
    // The failure is reported again on closing, so a caller that looks only at the close status
    // still learns that the file is incomplete.
    EXPECT_EQ(closeMovieFile(file), ioErr);
    disposeMovie(movie);
}

}  // namespace
