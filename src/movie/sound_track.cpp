#include "movie/sound_track.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/sound.h"

namespace {

constexpr int32_t sourceFlags = 0;
constexpr int32_t outputFlags = 0x80;
constexpr int16_t fullVolume = 0x100;  // 8.8 fixed point
// 8-bit samples are signed in the document and unsigned in the movie.
constexpr uint8_t signedToUnsigned = 0x80;

// A frame number from a sync time read as a float: held within 32 bits, and the lowest for a
// time that is not a number, so that the sound then starts with the first frame.
int32_t clampedFrame(double frame) {
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    if (std::isnan(frame)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::clamp(std::trunc(frame), lowest, highest));
}

// The clip's own format: its channels, sample size and sample rate.
SoundFormat clipFormat(const SoundClip& clip, int32_t flags, int32_t sampleCount) {
    SoundFormat format{};
    format.flags = flags;
    format.format = qt::noneSoundFormat;
    format.numChannels = static_cast<int16_t>(soundChannels(clip));
    format.sampleSize = static_cast<int16_t>(soundSampleBytes(clip) * 8);
    format.sampleRate = static_cast<qt::UnsignedFixed>(soundSampleRate(clip)) << 16;
    format.sampleCount = sampleCount;
    format.buffer = nullptr;
    format.reserved = 0;
    return format;
}

void fillDescription(qt::SoundDescriptionV1& d, const SoundFormat& output,
                     const PacketInfo& packet) {
    d = {};
    d.descSize = soundDescriptionBytes;
    d.dataFormat = output.format;
    d.dataRefIndex = 1;
    d.version = 1;
    d.revlevel = 0;
    d.vendor = 0;
    d.numChannels = output.numChannels;
    d.sampleSize = output.sampleSize;
    d.compressionID = 0;
    d.packetSize = 0;
    d.sampleRate = output.sampleRate;
    d.samplesPerPacket = packet.samplesPerPacket;
    d.bytesPerPacket = packet.bytesPerPacket;
    d.bytesPerFrame = packet.bytesPerFrame;
    d.bytesPerSample = packet.bytesPerSample;
}

}  // namespace

void computeSoundWindow(SheetExport& record) {
    record.windowStart = nullptr;
    record.windowEnd = nullptr;
    record.firstSoundFrame = record.firstFrame;
    const SoundClip& clip = *record.clip;
    const SheetTimeline& timeline = *record.timeline;
    if (clip.data == nullptr || clip.size <= 0) return;
    // Without a positive duration there are no bytes per second to place the window with.
    if (!(clip.duration > 0)) return;

    const double size = clip.size;
    const double rate = timeline.rate;
    const double bytesPerSecond = size / clip.duration;
    // The bytes between the first frame and the sync point.
    const double k = std::trunc(
        bytesPerSecond * (static_cast<double>(timeline.syncFrame - record.firstFrame) / rate) +
        0.5);

    double start = clip.syncOffset - k;
    // The window starts on a whole sample frame: k counts bytes, and a 16-bit or stereo window
    // that began inside a frame would play every sample with its bytes shifted by one.
    const int32_t frameBytes = soundSampleBytes(clip) * soundChannels(clip);
    if (frameBytes > 1 && start > 0) start -= std::fmod(start, frameBytes);
    int32_t firstSoundFrame = record.firstFrame;
    if (start < 0) {
        // The sound begins after the first frame: at the frame where its first byte plays.
        start = 0;
        firstSoundFrame = clampedFrame(timeline.syncFrame - rate * clip.syncTime);
        // A sync time that does not fit the sync offset would place that frame before the
        // first one; the sound then starts with the movie.
        if (firstSoundFrame < record.firstFrame) firstSoundFrame = record.firstFrame;
    }
    // Up to the start of the last frame: lastFrame - firstSoundFrame frames, not one more.
    const double frames = static_cast<double>(record.lastFrame) - firstSoundFrame;
    double end = start + std::trunc(frames * bytesPerSecond / rate + 0.5);
    if (end > size) end = size;
    // Nothing to play while the frames are shown (the sound begins after the last one, or the
    // sync offset lies beyond the data): no window is read.
    if (end < start) return;

    record.windowStart = clip.data + static_cast<int64_t>(start);
    record.windowEnd = clip.data + static_cast<int64_t>(end);
    record.firstSoundFrame = firstSoundFrame;
}

qt::OSErr loadSourceSound(const SheetExport& record, qt::Handle source, SoundFormat& format,
                          uint32_t& frames) {
    const SoundClip& clip = *record.clip;
    const int32_t bytesPerFrame = soundSampleBytes(clip) * soundChannels(clip);
    const int32_t length = static_cast<int32_t>(record.windowEnd - record.windowStart);
    frames = 0;
    format = clipFormat(clip, sourceFlags, 0);
    // A format word of 0 channels or 0-byte samples has no frames to count.
    if (bytesPerFrame == 0) return qt::badFormat;
    frames = static_cast<uint32_t>(length / bytesPerFrame);
    format.sampleCount = static_cast<int32_t>(frames);

    const qt::OSErr status = qt::ptrAndHand(record.windowStart, source, length);
    if (status == qt::noErr && soundSampleBytes(clip) == 1) {
        // 128, not 127: stored samples are signed and the movie's are unsigned, so -128 must
        // become 0x00 and 127 must become 0xFF. The clip's own bytes stay as loaded.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(*source);
        for (int32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(bytes[i] + signedToUnsigned);
    }
    return status;
}

qt::OSErr convertSound(const SheetExport& record, qt::Handle source,
                       const SoundFormat& sourceFormat, uint32_t frames, qt::Handle destination,
                       SoundFormat& output, uint32_t& n, PacketInfo& packet,
                       qt::Handle& parameters) {
    const SoundClip& clip = *record.clip;
    const uint32_t bytesPerSourceFrame =
        static_cast<uint32_t>(soundSampleBytes(clip) * soundChannels(clip));
    n = 0;
    parameters = nullptr;
    qt::SoundConverter converter = nullptr;
    uint8_t* block = nullptr;
    const auto finish = [&](qt::OSErr status) {
        qt::disposePtr(block);
        if (converter != nullptr) (void)qt::soundConverterClose(converter);
        return status;
    };

    qt::OSErr status = qt::soundConverterOpen(&sourceFormat, &output, &converter);
    if (status != qt::noErr) return finish(status);

    int16_t optionsDialog = 0;
    if (qt::soundConverterGetInfo(converter, qt::siOptionsDialog, &optionsDialog) == qt::noErr &&
        optionsDialog != 0) {
        status = qt::soundConverterSetInfo(converter, qt::siOptionsDialog, nullptr);
        if (status != qt::noErr) return finish(status);
    }
    (void)qt::soundConverterSetInfo(converter, qt::siCompressionChannels, &output.numChannels);

    qt::Handle found = nullptr;
    if (qt::soundConverterGetInfo(converter, qt::siDecompressionParams, &found) == qt::noErr) {
        parameters = found;
        qt::hLock(found);
        status = qt::soundConverterSetInfo(converter, qt::siDecompressionParams, *found);
        qt::hUnlock(found);
        if (status != qt::noErr) return finish(status);
    }

    uint32_t framesPerStep = 0;
    uint32_t inputBytes = 0;
    uint32_t outputBytes = 0;
    status = qt::soundConverterGetBufferSizes(converter, soundConversionTarget, &framesPerStep,
                                              &inputBytes, &outputBytes);
    if (status != qt::noErr) return finish(status);
    // A converter that takes no frames per step would never get through the source.
    if (framesPerStep == 0 && frames != 0) return finish(qt::paramErr);

    block = qt::newPtr(static_cast<int32_t>(outputBytes));
    status = qt::memError();
    if (status != qt::noErr) return finish(status);

    status = qt::soundConverterBeginConversion(converter);
    if (status != qt::noErr) return finish(status);

    if (qt::soundConverterGetInfo(converter, qt::siCompressionFactor, &packet) != qt::noErr) {
        status = qt::getCompressionInfo(qt::variableCompression, output.format, output.numChannels,
                                        output.sampleSize, &packet);
        if (status != qt::noErr) return finish(status);
    }
    packet.bytesPerFrame = static_cast<uint16_t>(packet.bytesPerPacket * output.numChannels);

    qt::hLock(source);
    uint32_t remaining = frames;
    uint32_t offset = 0;
    while (remaining != 0) {
        const uint32_t step = std::min(remaining, framesPerStep);
        uint32_t outFrames = 0;
        uint32_t outBytes = 0;
        status = qt::soundConverterConvertBuffer(converter, *source + offset, step, block,
                                                 &outFrames, &outBytes);
        if (status == qt::noErr) {
            status = qt::ptrAndHand(block, destination, static_cast<int32_t>(outBytes));
        }
        if (status != qt::noErr) {
            qt::hUnlock(source);
            return finish(status);
        }
        offset += step * bytesPerSourceFrame;
        n += outFrames;
        remaining -= step;
    }

    uint32_t outFrames = 0;
    uint32_t outBytes = 0;
    status = qt::soundConverterEndConversion(converter, block, &outFrames, &outBytes);
    qt::hUnlock(source);
    if (status == qt::noErr)
        status = qt::ptrAndHand(block, destination, static_cast<int32_t>(outBytes));
    if (status != qt::noErr) return finish(status);
    n += outFrames;
    return finish(qt::noErr);
}

SoundSample prepareSoundSample(const SheetExport& record) {
    SoundSample sample;
    sample.output = clipFormat(*record.clip, outputFlags, 0);
    qt::Handle source = qt::newHandle(0);
    sample.destination = qt::newHandle(0);
    qt::Handle parameters = nullptr;

    SoundFormat sourceFormat{};
    uint32_t frames = 0;
    if (source != nullptr && sample.destination != nullptr &&
        loadSourceSound(record, source, sourceFormat, frames) == qt::noErr &&
        convertSound(record, source, sourceFormat, frames, sample.destination, sample.output,
                     sample.frameCount, sample.packet, parameters) == qt::noErr) {
        qt::Handle description = qt::newHandle(soundDescriptionBytes);
        if (qt::memError() == qt::noErr) {
            fillDescription(*qt::soundDescription(description), sample.output, sample.packet);
            if (parameters != nullptr) {
                (void)qt::addSoundDescriptionExtension(description, parameters,
                                                       qt::waveExtensionType);
            }
            sample.description = description;
        }
    }

    qt::disposeHandle(source);
    qt::disposeHandle(parameters);
    return sample;
}

void buildSoundTrack(qt::Movie movie) {
    SheetExport& record = sheetExport();
    computeSoundWindow(record);
    if (record.windowStart == nullptr) return;

    SoundSample sample = prepareSoundSample(record);
    qt::Track track = qt::newMovieTrack(movie, 0, 0, fullVolume);
    const qt::TimeScale sampleRate = static_cast<qt::TimeScale>(sample.output.sampleRate >> 16);
    qt::Media media = qt::newTrackMedia(track, qt::soundMediaType, sampleRate, nullptr, 0);

    // Without a description (a failed preparation) the track holds no sample, and neither does
    // it for a window of no frames, which the media refuses; the movie services leave a track
    // without samples out of the movie.
    (void)qt::beginMediaEdits(media);
    if (sample.description != nullptr) {
        const int32_t size = static_cast<int32_t>(sample.packet.bytesPerFrame * sample.frameCount);
        const int32_t count =
            static_cast<int32_t>(sample.packet.samplesPerPacket * sample.frameCount);
        (void)qt::addMediaSample(media, sample.destination, 0, size, 1, sample.description, count,
                                 0, nullptr);
    }
    (void)qt::endMediaEdits(media);

    // The product first, then the truncating division: at rate 7 the sound of frame 10 starts at
    // 857, while the video's frame 10, after ten frames of 85 units, starts at 850.
    const int64_t start = int64_t{record.firstSoundFrame - record.firstFrame} * qt::movieTimeScale /
                          record.timeline->rate;
    const qt::TimeValue trackStart = static_cast<qt::TimeValue>(
        std::min<int64_t>(start, std::numeric_limits<qt::TimeValue>::max()));
    (void)qt::insertMediaIntoTrack(track, trackStart, 0, qt::getMediaDuration(media), qt::fixed1);

    qt::disposeHandle(sample.destination);
    qt::disposeHandle(sample.description);
}
