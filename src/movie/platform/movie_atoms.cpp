// The movie atom. Layout, child order as QuickTime writes it (readers find children by type, but
// FFmpeg derives sound sizes from stsd before it reads stsz, so stsd leads the sample table):
//
//   moov
//     mvhd                        108 bytes: times, time scale 600, duration, next track id
//     trak (one per track whose media holds samples)
//       tkhd                       92 bytes: flags 0xF (enabled, in movie, preview, poster)
//       edts { elst }              the track's edits; left out while it has none
//       mdia
//         mdhd                     32 bytes: media time scale and duration
//         hdlr                     media handler: 'mhlr', 'vide' or 'soun'
//         minf
//           vmhd | smhd            video (20 bytes) or sound (16 bytes) header
//           hdlr                   data handler: 'dhlr', 'alis'
//           dinf { dref { alis } } one reference, flag 1: the media data is in this file
//           stbl { stsd stts [stss] stsc stsz stco|co64 }
//
// Durations: mdhd = the sum of the sample durations (media units); tkhd = the sum of the
// track's edits (movie units); mvhd = the longest track.
#include <algorithm>
#include <new>

#include "movie/platform/atom_writer.h"
#include "movie/platform/movie_model.h"

namespace qt {
namespace {

constexpr uint32_t trackEnabledInMoviePreviewPoster = 0x00000F;
constexpr uint16_t languageUnspecified = 0x7FFF;
constexpr uint16_t fullVolume = 0x0100;
constexpr uint16_t ditherCopy = 0x0040;
constexpr uint16_t opColourGrey = 0x8000;
constexpr uint32_t vmhdNoLeanAhead = 0x000001;
constexpr uint32_t drefSelfReference = 0x000001;

void writeMovieHeader(AtomWriter& out, const MovieRecord& movie, uint32_t duration,
                      uint32_t nextTrackId) {
    const uint64_t start = out.beginFull(fourCc("mvhd"), 0, 0);
    out.u32(movie.creationTime);
    out.u32(movie.creationTime);  // modification time
    out.u32(movieTimeScale);
    out.u32(duration);
    out.u32(fixed1);  // preferred rate
    out.u16(fullVolume);
    out.zeros(10);
    out.matrix();
    out.zeros(24);  // preview, poster, selection and current times
    out.u32(nextTrackId);
    out.end(start, 108);
}

void writeTrackHeader(AtomWriter& out, const TrackRecord& track, uint32_t creationTime) {
    const uint64_t start = out.beginFull(fourCc("tkhd"), 0, trackEnabledInMoviePreviewPoster);
    out.u32(creationTime);
    out.u32(creationTime);
    out.u32(track.id);
    out.u32(0);
    out.u32(static_cast<uint32_t>(track.duration()));
    out.zeros(8);
    out.u16(0);  // layer
    out.u16(0);  // alternate group
    out.s16(track.volume);
    out.u16(0);
    out.matrix();
    out.s32(track.width);
    out.s32(track.height);
    out.end(start, 92);
}

void writeEdits(AtomWriter& out, const TrackRecord& track) {
    if (track.edits.empty()) return;
    const uint64_t edts = out.begin(fourCc("edts"));
    const uint64_t elst = out.beginFull(fourCc("elst"), 0, 0);
    out.u32(static_cast<uint32_t>(track.edits.size()));
    for (const Edit& e : track.edits) {
        out.u32(static_cast<uint32_t>(e.trackDuration));
        out.s32(e.mediaTime);
        out.u32(fixed1);
    }
    out.end(elst, uint32_t(16 + 12 * track.edits.size()));
    out.end(edts);
}

void writeHandler(AtomWriter& out, OSType componentType, OSType subtype, const char* name) {
    const uint64_t start = out.beginFull(fourCc("hdlr"), 0, 0);
    out.u32(componentType);
    out.u32(subtype);
    out.zeros(12);  // manufacturer, flags, flags mask
    out.pascalName(name);
    out.end(start);
}

void writeDataInformation(AtomWriter& out) {
    const uint64_t dinf = out.begin(fourCc("dinf"));
    const uint64_t dref = out.beginFull(fourCc("dref"), 0, 0);
    out.u32(1);
    out.end(out.beginFull(fourCc("alis"), 0, drefSelfReference), 12);
    out.end(dref, 28);
    out.end(dinf, 36);
}

void writeSampleDescriptions(AtomWriter& out, const MediaRecord& media) {
    const uint64_t start = out.beginFull(fourCc("stsd"), 0, 0);
    out.u32(static_cast<uint32_t>(media.descriptions.size()));
    for (const auto& d : media.descriptions) out.bytes(d.data(), d.size());
    out.end(start);
}

void writeTimeToSample(AtomWriter& out, const MediaRecord& media) {
    const uint64_t start = out.beginFull(fourCc("stts"), 0, 0);
    out.u32(static_cast<uint32_t>(media.durations.size()));
    for (const SampleRun& run : media.durations) {
        out.u32(run.count);
        out.u32(run.value);
    }
    out.end(start);
}

// Written only when some sample is not a sync sample: without it every sample is one.
void writeSyncSamples(AtomWriter& out, const MediaRecord& media) {
    if (media.notSync.empty()) return;
    std::vector<uint32_t> sync;
    uint32_t next = 1;
    for (const SampleRange& r : media.notSync) {
        for (; next < r.first; ++next) sync.push_back(next);
        next = r.first + r.count;
    }
    for (; next <= media.sampleCount; ++next) sync.push_back(next);
    const uint64_t start = out.beginFull(fourCc("stss"), 0, 0);
    out.u32(static_cast<uint32_t>(sync.size()));
    for (uint32_t n : sync) out.u32(n);
    out.end(start);
}

void writeSampleToChunk(AtomWriter& out, const MediaRecord& media) {
    struct Entry {
        uint32_t firstChunk, samples, descriptionId;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < media.chunks.size(); ++i) {
        const Chunk& c = media.chunks[i];
        if (entries.empty() || entries.back().samples != c.samples ||
            entries.back().descriptionId != c.descriptionId)
            entries.push_back({uint32_t(i + 1), c.samples, c.descriptionId});
    }
    const uint64_t start = out.beginFull(fourCc("stsc"), 0, 0);
    out.u32(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        out.u32(e.firstChunk);
        out.u32(e.samples);
        out.u32(e.descriptionId);
    }
    out.end(start);
}

// One common size and no table when every sample has the same size.
void writeSampleSizes(AtomWriter& out, const MediaRecord& media) {
    const uint64_t start = out.beginFull(fourCc("stsz"), 0, 0);
    if (media.sizes.size() == 1) {
        out.u32(media.sizes.front().value);
        out.u32(media.sampleCount);
    } else {
        out.u32(0);
        out.u32(media.sampleCount);
        for (const SampleRun& run : media.sizes)
            for (uint32_t i = 0; i < run.count; ++i) out.u32(run.value);
    }
    out.end(start);
}

void writeChunkOffsets(AtomWriter& out, const MediaRecord& media) {
    const bool wide = std::any_of(media.chunks.begin(), media.chunks.end(),
                                  [](const Chunk& c) { return c.offset > largeFileThreshold(); });
    const uint64_t start = out.beginFull(wide ? fourCc("co64") : fourCc("stco"), 0, 0);
    out.u32(static_cast<uint32_t>(media.chunks.size()));
    for (const Chunk& c : media.chunks) {
        if (wide)
            out.u64(c.offset);
        else
            out.u32(static_cast<uint32_t>(c.offset));
    }
    out.end(start);
}

void writeMediaInformation(AtomWriter& out, const MediaRecord& media) {
    const uint64_t minf = out.begin(fourCc("minf"));
    if (media.type == soundMediaType) {
        const uint64_t smhd = out.beginFull(fourCc("smhd"), 0, 0);
        out.s16(0);  // balance
        out.u16(0);
        out.end(smhd, 16);
    } else {
        const uint64_t vmhd = out.beginFull(fourCc("vmhd"), 0, vmhdNoLeanAhead);
        out.u16(ditherCopy);
        for (int i = 0; i < 3; ++i) out.u16(opColourGrey);
        out.end(vmhd, 20);
    }
    writeHandler(out, fourCc("dhlr"), fourCc("alis"), "Apple Alias Data Handler");
    writeDataInformation(out);
    const uint64_t stbl = out.begin(fourCc("stbl"));
    writeSampleDescriptions(out, media);
    writeTimeToSample(out, media);
    writeSyncSamples(out, media);
    writeSampleToChunk(out, media);
    writeSampleSizes(out, media);
    writeChunkOffsets(out, media);
    out.end(stbl);
    out.end(minf);
}

void writeMedia(AtomWriter& out, const MediaRecord& media, uint32_t creationTime) {
    const uint64_t mdia = out.begin(fourCc("mdia"));
    const uint64_t mdhd = out.beginFull(fourCc("mdhd"), 0, 0);
    out.u32(creationTime);
    out.u32(creationTime);
    out.u32(static_cast<uint32_t>(media.timeScale));
    out.u32(static_cast<uint32_t>(media.duration));
    out.u16(languageUnspecified);
    out.u16(0);  // quality
    out.end(mdhd, 32);
    const bool sound = media.type == soundMediaType;
    writeHandler(out, fourCc("mhlr"), media.type,
                 sound ? "Apple Sound Media Handler" : "Apple Video Media Handler");
    writeMediaInformation(out, media);
    out.end(mdia);
}

// A track whose media holds no sample has no sample description to store, and a sample table
// without one makes FFmpeg refuse the whole movie; such a track is left out of the file.
bool isStored(const TrackRecord& track) {
    return track.media != nullptr && track.media->sampleCount > 0;
}

}  // namespace

OSErr writeMovieAtom(ByteSink& sink, const MovieRecord& movie) try {
    int64_t duration = 0;
    uint32_t lastId = 0;
    for (const auto& t : movie.tracks) {
        if (isStored(*t)) duration = std::max(duration, t->duration());
        lastId = std::max(lastId, t->id);
    }
    // Built in memory first, so the file receives the atom in one write.
    MemorySink scratch;
    AtomWriter out(scratch);
    const uint64_t moov = out.begin(fourCc("moov"));
    writeMovieHeader(out, movie, static_cast<uint32_t>(duration), lastId + 1);
    for (const auto& t : movie.tracks) {
        if (!isStored(*t)) continue;
        const uint64_t trak = out.begin(fourCc("trak"));
        writeTrackHeader(out, *t, movie.creationTime);
        writeEdits(out, *t);
        writeMedia(out, *t->media, movie.creationTime);
        out.end(trak);
    }
    out.end(moov);
    if (scratch.status() != noErr) return scratch.status();
    sink.write(scratch.data(), static_cast<std::size_t>(scratch.position()));
    return sink.status();
} catch (const std::bad_alloc&) {
    return memFullErr;
}

}  // namespace qt
