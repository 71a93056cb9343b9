// Tracks, media and their sample tables. Each addMediaSample call writes its bytes at the end
// of the movie file's media data and becomes one chunk, as does each addMediaSampleReference to
// bytes that addMediaData wrote there before; durations and sizes are kept as runs, which are the
// stts table and, when every sample has the same size, stsz's common size.
#include <algorithm>
#include <new>

#include "movie/platform/atom_writer.h"
#include "movie/platform/movie_model.h"

namespace qt {
namespace {

OSErr lastMoviesError = noErr;

OSErr remember(OSErr status) {
    return lastMoviesError = status;
}

void appendRun(std::vector<SampleRun>& runs, uint32_t count, uint32_t value) {
    if (!runs.empty() && runs.back().value == value && runs.back().count <= UINT32_MAX - count) {
        runs.back().count += count;
        return;
    }
    runs.push_back({count, value});
}

// The id of a description equal to stored, added when the media has none yet.
uint32_t descriptionId(MediaRecord& media, std::vector<uint8_t>&& stored) {
    const auto found = std::find(media.descriptions.begin(), media.descriptions.end(), stored);
    if (found != media.descriptions.end())
        return static_cast<uint32_t>(found - media.descriptions.begin()) + 1;
    media.descriptions.push_back(std::move(stored));
    return static_cast<uint32_t>(media.descriptions.size());
}

// What every sample is checked for, wherever its bytes come from.
OSErr checkSampleShape(const MediaRecord& media, int32_t size, TimeValue duration,
                       Handle description, int32_t count) {
    if (description == nullptr) return nilHandleErr;
    if (size <= 0 || duration <= 0 || count <= 0 || size % count != 0) return paramErr;
    if (media.sampleCount > UINT32_MAX - uint32_t(count)) return paramErr;
    if (media.duration + int64_t(count) * duration > INT32_MAX) return paramErr;
    return noErr;
}

OSErr checkSample(const MediaRecord& media, Handle data, int32_t offset, int32_t size,
                  TimeValue duration, Handle description, int32_t count) {
    if (data == nullptr || description == nullptr) return nilHandleErr;
    if (const OSErr status = checkSampleShape(media, size, duration, description, count))
        return status;
    if (offset < 0 || int64_t(offset) + size > getHandleSize(data)) return paramErr;
    return noErr;
}

// The movie file samples of the media go into, or null (with the status) when the movie can no
// longer take samples.
MovieFile* openFileOf(Media media, OSErr& status) {
    status = noErr;
    if (media == nullptr) {
        status = invalidMedia;
        return nullptr;
    }
    MovieRecord* movie = media->track->movie;
    if (movie->file == nullptr || movie->stored) {
        status = invalidMovie;
        return nullptr;
    }
    return movie->file;
}

// Enters the samples of one chunk, whose bytes are in the file at offsetInFile, into the media's
// tables; may throw std::bad_alloc.
void enterChunk(MediaRecord& media, uint64_t offsetInFile, int32_t size, TimeValue duration,
                std::vector<uint8_t>&& stored, int32_t numberOfSamples, int16_t sampleFlags,
                TimeValue* sampleTime) {
    const auto count = static_cast<uint32_t>(numberOfSamples);
    media.chunks.push_back({offsetInFile, count, descriptionId(media, std::move(stored))});
    appendRun(media.durations, count, uint32_t(duration));
    appendRun(media.sizes, count, uint32_t(size / numberOfSamples));
    if (sampleFlags & mediaSampleNotSync) media.notSync.push_back({media.sampleCount + 1, count});
    media.sampleCount += count;
    if (sampleTime != nullptr) *sampleTime = static_cast<TimeValue>(media.duration);
    media.duration += int64_t(numberOfSamples) * duration;
}

}  // namespace

OSErr getMoviesError() {
    return lastMoviesError;
}

Track newMovieTrack(Movie movie, Fixed width, Fixed height, int16_t volume) {
    if (movie == nullptr || movie->stored) {
        remember(invalidMovie);
        return nullptr;
    }
    try {
        auto track = std::make_unique<TrackRecord>();
        track->movie = movie;
        track->id = static_cast<uint32_t>(movie->tracks.size()) + 1;
        track->width = width;
        track->height = height;
        track->volume = volume;
        movie->tracks.push_back(std::move(track));
    } catch (const std::bad_alloc&) {
        remember(memFullErr);
        return nullptr;
    }
    remember(noErr);
    return movie->tracks.back().get();
}

Media newTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef,
                    OSType dataRefType) {
    if (track == nullptr) {
        remember(invalidTrack);
        return nullptr;
    }
    // Samples always go into the movie file itself; another data reference is not offered.
    if (track->media != nullptr || dataRef != nullptr || dataRefType != 0 || timeScale <= 0 ||
        (mediaType != videoMediaType && mediaType != soundMediaType)) {
        remember(paramErr);
        return nullptr;
    }
    MediaRecord* media = new (std::nothrow) MediaRecord;
    if (media == nullptr) {
        remember(memFullErr);
        return nullptr;
    }
    media->track = track;
    media->type = mediaType;
    media->timeScale = timeScale;
    track->media.reset(media);
    remember(noErr);
    return media;
}

OSErr beginMediaEdits(Media media) {
    if (media == nullptr) return remember(invalidMedia);
    media->editing = true;
    return remember(noErr);
}

OSErr endMediaEdits(Media media) {
    if (media == nullptr) return remember(invalidMedia);
    media->editing = false;
    return remember(noErr);
}

OSErr addMediaSample(Media media, Handle data, int32_t offset, int32_t size,
                     TimeValue durationPerSample, Handle sampleDescription, int32_t numberOfSamples,
                     int16_t sampleFlags, TimeValue* sampleTime) {
    OSErr status = noErr;
    MovieFile* file = openFileOf(media, status);
    if (file == nullptr) return remember(status);
    if (const OSErr refused = checkSample(*media, data, offset, size, durationPerSample,
                                          sampleDescription, numberOfSamples))
        return remember(refused);
    try {
        std::vector<uint8_t> stored;
        if (const OSErr refused = storedDescription(media->type, sampleDescription, stored))
            return remember(refused);
        ByteSink& sink = *file->sink;
        const uint64_t offsetInFile = sink.position();
        sink.write(*data + offset, std::size_t(size));
        if (sink.status() != noErr) return remember(sink.status());
        enterChunk(*media, offsetInFile, size, durationPerSample, std::move(stored),
                   numberOfSamples, sampleFlags, sampleTime);
    } catch (const std::bad_alloc&) {
        return remember(memFullErr);
    }
    return remember(noErr);
}

OSErr addMediaData(Media media, const void* data, int32_t size, int64_t* dataOffset) {
    OSErr status = noErr;
    MovieFile* file = openFileOf(media, status);
    if (file == nullptr) return remember(status);
    if (size < 0 || (size > 0 && data == nullptr)) return remember(paramErr);
    ByteSink& sink = *file->sink;
    if (dataOffset != nullptr) *dataOffset = static_cast<int64_t>(sink.position());
    sink.write(data, std::size_t(size));
    return remember(sink.status());
}

OSErr addMediaSampleReference(Media media, int64_t dataOffset, int32_t size,
                              TimeValue durationPerSample, Handle sampleDescription,
                              int32_t numberOfSamples, int16_t sampleFlags, TimeValue* sampleTime) {
    OSErr status = noErr;
    MovieFile* file = openFileOf(media, status);
    if (file == nullptr) return remember(status);
    if (const OSErr refused =
            checkSampleShape(*media, size, durationPerSample, sampleDescription, numberOfSamples))
        return remember(refused);
    // Only bytes of the media data already written: a reference elsewhere would point readers
    // at the file's own atoms or past its end.
    const uint64_t written = file->sink->position();
    if (dataOffset < 0 || uint64_t(dataOffset) < file->firstSampleByte() ||
        uint64_t(dataOffset) > written || uint64_t(size) > written - uint64_t(dataOffset))
        return remember(paramErr);
    try {
        std::vector<uint8_t> stored;
        if (const OSErr refused = storedDescription(media->type, sampleDescription, stored))
            return remember(refused);
        enterChunk(*media, uint64_t(dataOffset), size, durationPerSample, std::move(stored),
                   numberOfSamples, sampleFlags, sampleTime);
    } catch (const std::bad_alloc&) {
        return remember(memFullErr);
    }
    return remember(noErr);
}

TimeValue getMediaDuration(Media media) {
    if (media == nullptr) {
        remember(invalidMedia);
        return 0;
    }
    remember(noErr);
    return static_cast<TimeValue>(media->duration);
}

OSErr insertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime,
                           TimeValue mediaDuration, Fixed mediaRate) {
    if (track == nullptr) return remember(invalidTrack);
    const MediaRecord* media = track->media.get();
    if (media == nullptr) return remember(invalidMedia);
    if (mediaRate != fixed1 || trackStart < 0 || mediaTime < 0 || mediaDuration < 0 ||
        int64_t(mediaTime) + mediaDuration > media->duration)
        return remember(paramErr);
    if (mediaDuration == 0) return remember(noErr);
    // Edits are only appended: the media goes at or after the track's current end.
    const int64_t end = track->duration();
    if (trackStart < end) return remember(paramErr);
    // Rounded up: a sound edit that stopped short of the media's last sample would cut it off
    // in players that honour the edit exactly.
    const int64_t scaled =
        (int64_t(mediaDuration) * movieTimeScale + media->timeScale - 1) / media->timeScale;
    try {
        track->edits.reserve(track->edits.size() + 2);
        if (trackStart > end) track->edits.push_back({trackStart - end, -1});
        track->edits.push_back({scaled, mediaTime});
    } catch (const std::bad_alloc&) {
        return remember(memFullErr);
    }
    return remember(noErr);
}

}  // namespace qt
