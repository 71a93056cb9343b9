#pragma once
// The movie as the layer holds it until addMovieResource writes its atom: tracks in creation
// order, each with at most one media, whose sample tables are kept as runs so that a sound
// sample of a million frames costs a few entries.
#include <cstdint>
#include <memory>
#include <vector>

#include "movie/platform/services.h"
#include "system/file_replacement.h"

namespace qt {

class ByteSink;

struct SampleRun {
    uint32_t count;
    uint32_t value;  // a duration (stts) or a byte size (stsz)
};

// The samples of one addMediaSample call: they form one chunk.
struct Chunk {
    uint64_t offset;  // absolute position in the file
    uint32_t samples;
    uint32_t descriptionId;  // from 1
};

struct SampleRange {
    uint32_t first;  // sample number from 1
    uint32_t count;
};

struct MediaRecord {
    TrackRecord* track = nullptr;
    OSType type = 0;
    TimeScale timeScale = 0;
    bool editing = false;
    // Descriptions as stored in the movie file (big-endian, data size 0): equal ones once.
    std::vector<std::vector<uint8_t>> descriptions;
    std::vector<Chunk> chunks;
    std::vector<SampleRun> durations;
    std::vector<SampleRun> sizes;
    std::vector<SampleRange> notSync;
    uint32_t sampleCount = 0;
    int64_t duration = 0;  // media units
};

struct Edit {
    int64_t trackDuration;  // movie units
    int32_t mediaTime;      // media units; -1 for an empty edit
};

struct TrackRecord {
    MovieRecord* movie = nullptr;
    uint32_t id = 0;
    Fixed width = 0;
    Fixed height = 0;
    int16_t volume = 0;
    std::unique_ptr<MediaRecord> media;
    std::vector<Edit> edits;
    int64_t duration() const {
        int64_t total = 0;
        for (const Edit& e : edits) total += e.trackDuration;
        return total;
    }
};

struct MovieFile;

struct MovieRecord {
    MovieFile* file = nullptr;  // null once the file is closed
    uint32_t creationTime = 0;  // seconds since 1904
    std::vector<std::unique_ptr<TrackRecord>> tracks;
    bool stored = false;  // the movie atom has been written
};

class MemorySink;

struct MovieFile {
    // A file on disk: written beside the path it is created for, and put at that path by
    // closeMovieFile only when its movie atom was stored; until then an earlier file there stays.
    FileReplacement replacement;
    bool mayReplace = false;
    bool complete = false;  // the movie atom and everything before it were written
    std::unique_ptr<ByteSink> sink;
    MemorySink* memory = nullptr;  // the sink, when the file is a memory block
    uint64_t mdatStart = 0;        // where the placeholder of the media data atom begins
    // The first byte a sample can start at: after the free atom and the media data header.
    uint64_t firstSampleByte() const { return mdatStart + 16; }
    MovieRecord* movie = nullptr;  // null once the movie is disposed of
};

// Whether enterMovies has succeeded (and exitMovies not yet been called).
bool moviesEntered();

// Writes the movie atom of a movie whose media data ends at the sink's position.
[[nodiscard]] OSErr writeMovieAtom(ByteSink& sink, const MovieRecord& movie);
// Offsets and sizes above this use 64-bit fields.
uint64_t largeFileThreshold();

// The stored form of a description handle for a media of this type; badImageDescription or
// badFormat when the handle does not hold a usable one.
[[nodiscard]] OSErr storedDescription(OSType mediaType, Handle description,
                                      std::vector<uint8_t>& stored);

}  // namespace qt
