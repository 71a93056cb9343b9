#include "movie/sound_track.h"

#include <algorithm>
#include <limits>

#include "document/sound.h"

namespace {

// The format records handed to the converter, and the packing figures it answers with.
using SoundFormat = qt::SoundComponentData;
using PacketInfo = qt::CompressionInfo;

// The input byte count the converter's steps aim at.
constexpr uint32_t soundConversionTarget = 0x5000;
constexpr int32_t soundDescriptionBytes = 52;
constexpr int32_t sourceFlags = 0;
constexpr int32_t outputFlags = 0x80;
constexpr int16_t fullVolume = 0x100;  // 8.8 fixed point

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

// What a conversion of the window gives; every field is meaningful whatever the status, and
// parameters (the converter's parameter handle, or none) is the caller's to dispose of. The
// converted samples are in the movie file, bytes bytes from dataOffset.
struct ConvertedSound {
    qt::OSErr status = qt::noErr;
    SoundFormat output{};
    uint32_t frameCount = 0;  // N, output frames
    PacketInfo packet{};
    qt::Handle parameters = nullptr;
    int64_t dataOffset = 0;
    int64_t bytes = 0;
};

// An open converter, closed when the guard goes.
class OpenConverter {
  public:
    OpenConverter() = default;
    ~OpenConverter() {
        if (converter != nullptr) (void)qt::soundConverterClose(converter);
    }
    OpenConverter(const OpenConverter&) = delete;
    OpenConverter& operator=(const OpenConverter&) = delete;
    qt::SoundConverter converter = nullptr;
};

// A block of one conversion step's size, disposed of when the guard goes.
class StepBlock {
  public:
    explicit StepBlock(uint32_t size) : bytes(qt::newPtr(static_cast<int32_t>(size))) {}
    ~StepBlock() { qt::disposePtr(bytes); }
    StepBlock(const StepBlock&) = delete;
    StepBlock& operator=(const StepBlock&) = delete;
    uint8_t* const bytes;
};

// A handle locked while the guard lives.
class LockedHandle {
  public:
    explicit LockedHandle(qt::Handle h) : handle(h) { qt::hLock(handle); }
    ~LockedHandle() { qt::hUnlock(handle); }
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;

  private:
    qt::Handle handle;
};

// Sets the converter's options as the output needs them: no options dialog, the output's
// channels, and its decompression parameters when it has any (they come back in result).
qt::OSErr configureConverter(qt::SoundConverter converter, const SoundFormat& output,
                             ConvertedSound& result) {
    int16_t optionsDialog = 0;
    if (qt::soundConverterGetInfo(converter, qt::siOptionsDialog, &optionsDialog) == qt::noErr &&
        optionsDialog != 0) {
        if (const qt::OSErr status =
                qt::soundConverterSetInfo(converter, qt::siOptionsDialog, nullptr))
            return status;
    }
    int16_t channels = output.numChannels;
    (void)qt::soundConverterSetInfo(converter, qt::siCompressionChannels, &channels);

    qt::Handle found = nullptr;
    if (qt::soundConverterGetInfo(converter, qt::siDecompressionParams, &found) != qt::noErr)
        return qt::noErr;
    result.parameters = found;
    const LockedHandle locked(found);
    return qt::soundConverterSetInfo(converter, qt::siDecompressionParams, *found);
}

// The packing figures of the output, from the converter or else from its format.
qt::OSErr packingOf(qt::SoundConverter converter, const SoundFormat& output, PacketInfo& packet) {
    if (qt::soundConverterGetInfo(converter, qt::siCompressionFactor, &packet) != qt::noErr) {
        if (const qt::OSErr status =
                qt::getCompressionInfo(qt::variableCompression, output.format, output.numChannels,
                                       output.sampleSize, &packet))
            return status;
    }
    packet.bytesPerFrame = static_cast<uint16_t>(packet.bytesPerPacket * output.numChannels);
    return qt::noErr;
}

// Writes what one step of the converter gave into the movie file, right after the steps
// before it, and counts its frames.
qt::OSErr writeOutput(qt::Media media, const StepBlock& block, uint32_t frames, uint32_t bytes,
                      ConvertedSound& result) {
    int64_t at = 0;
    if (const qt::OSErr status =
            qt::addMediaData(media, block.bytes, static_cast<int32_t>(bytes), &at))
        return status;
    if (result.bytes == 0) result.dataOffset = at;
    // The steps make one sample: nothing else may have been written between them.
    if (at != result.dataOffset + result.bytes) return qt::paramErr;
    result.bytes += bytes;
    result.frameCount += frames;
    return qt::noErr;
}

// Runs the window's whole frames through the open converter in steps of framesPerStep, each
// step's samples copied from the clip and made movie samples in the input block, and writes the
// output of every step, the converter's last output included, into the movie file.
qt::OSErr runConversion(qt::SoundConverter converter, const SheetExport& record, uint32_t frames,
                        uint32_t framesPerStep, const StepBlock& input, const StepBlock& output,
                        qt::Media media, ConvertedSound& result) {
    const SoundClip& clip = *record.clip;
    const auto bytesPerFrame = static_cast<uint32_t>(soundSampleBytes(clip) * soundChannels(clip));
    const uint8_t* next = record.windowStart;
    for (uint32_t remaining = frames; remaining != 0;) {
        const uint32_t step = std::min(remaining, framesPerStep);
        const uint32_t stepBytes = step * bytesPerFrame;
        // The clip's own bytes stay as loaded: only the step's copy is made unsigned.
        std::copy(next, next + stepBytes, input.bytes);
        toMovieSamples(clip, input.bytes, static_cast<int32_t>(stepBytes));
        uint32_t outFrames = 0;
        uint32_t outBytes = 0;
        if (const qt::OSErr status = qt::soundConverterConvertBuffer(
                converter, input.bytes, step, output.bytes, &outFrames, &outBytes))
            return status;
        if (const qt::OSErr status = writeOutput(media, output, outFrames, outBytes, result))
            return status;
        next += stepBytes;
        remaining -= step;
    }
    uint32_t outFrames = 0;
    uint32_t outBytes = 0;
    if (const qt::OSErr status =
            qt::soundConverterEndConversion(converter, output.bytes, &outFrames, &outBytes))
        return status;
    return writeOutput(media, output, outFrames, outBytes, result);
}

// Converts the window's whole frames into the movie file, a step at a time, so that the sound
// is held once, as the clip, however long its window.
ConvertedSound convertWindow(const SheetExport& record, qt::Media media) {
    ConvertedSound result;
    const auto finish = [&result](qt::OSErr status) {
        result.status = status;
        return result;
    };
    const SoundClip& clip = *record.clip;
    result.output = clipFormat(clip, outputFlags, 0);
    const int32_t bytesPerFrame = soundSampleBytes(clip) * soundChannels(clip);
    // A format word of 0 channels or 0-byte samples has no frames to count.
    if (bytesPerFrame == 0) return finish(qt::badFormat);
    const auto frames =
        static_cast<uint32_t>((record.windowEnd - record.windowStart) / bytesPerFrame);
    const SoundFormat source = clipFormat(clip, sourceFlags, static_cast<int32_t>(frames));

    OpenConverter open;
    if (const qt::OSErr status = qt::soundConverterOpen(&source, &result.output, &open.converter))
        return finish(status);
    if (const qt::OSErr status = configureConverter(open.converter, result.output, result))
        return finish(status);

    uint32_t framesPerStep = 0;
    uint32_t inputBytes = 0;
    uint32_t outputBytes = 0;
    if (const qt::OSErr status = qt::soundConverterGetBufferSizes(
            open.converter, soundConversionTarget, &framesPerStep, &inputBytes, &outputBytes))
        return finish(status);
    // A converter that takes no frames per step would never get through the window.
    if (framesPerStep == 0 && frames != 0) return finish(qt::paramErr);

    const StepBlock input(framesPerStep * static_cast<uint32_t>(bytesPerFrame));
    if (const qt::OSErr status = qt::memError()) return finish(status);
    const StepBlock output(outputBytes);
    if (const qt::OSErr status = qt::memError()) return finish(status);
    if (const qt::OSErr status = qt::soundConverterBeginConversion(open.converter))
        return finish(status);
    if (const qt::OSErr status = packingOf(open.converter, result.output, result.packet))
        return finish(status);
    return finish(
        runConversion(open.converter, record, frames, framesPerStep, input, output, media, result));
}

// The description of the converted samples, or none when it cannot be had.
qt::Handle soundSampleDescription(const ConvertedSound& converted) {
    qt::Handle description = qt::newHandle(soundDescriptionBytes);
    if (qt::memError() != qt::noErr) return nullptr;
    fillDescription(*qt::soundDescription(description), converted.output, converted.packet);
    if (converted.parameters != nullptr) {
        (void)qt::addSoundDescriptionExtension(description, converted.parameters,
                                               qt::waveExtensionType);
    }
    return description;
}

}  // namespace

void buildSoundTrack(qt::Movie movie) {
    SheetExport& record = sheetExport();
    computeSoundWindow(record);
    if (record.windowStart == nullptr) return;

    qt::Track track = qt::newMovieTrack(movie, 0, 0, fullVolume);
    const SoundFormat output = clipFormat(*record.clip, outputFlags, 0);
    const qt::TimeScale sampleRate = static_cast<qt::TimeScale>(output.sampleRate >> 16);
    qt::Media media = qt::newTrackMedia(track, qt::soundMediaType, sampleRate, nullptr, 0);

    // A conversion that failed, or a window of no frames, which the media refuses, leaves the
    // track without a sample; the movie services leave such a track out of the movie.
    (void)qt::beginMediaEdits(media);
    const ConvertedSound converted =
        media == nullptr ? ConvertedSound{} : convertWindow(record, media);
    if (media != nullptr && converted.status == qt::noErr) {
        if (qt::Handle description = soundSampleDescription(converted)) {
            const int32_t size =
                static_cast<int32_t>(converted.packet.bytesPerFrame * converted.frameCount);
            const int32_t count =
                static_cast<int32_t>(converted.packet.samplesPerPacket * converted.frameCount);
            (void)qt::addMediaSampleReference(media, converted.dataOffset, size, 1, description,
                                              count, 0, nullptr);
            qt::disposeHandle(description);
        }
    }
    qt::disposeHandle(converted.parameters);
    (void)qt::endMediaEdits(media);

    // The product first, then the truncating division: at rate 7 the sound of frame 10 starts at
    // 857, while the video's frame 10, after ten frames of 85 units, starts at 850.
    const int64_t start = int64_t{record.firstSoundFrame - record.firstFrame} * qt::movieTimeScale /
                          record.timeline->rate;
    const qt::TimeValue trackStart = static_cast<qt::TimeValue>(
        std::min<int64_t>(start, std::numeric_limits<qt::TimeValue>::max()));
    (void)qt::insertMediaIntoTrack(track, trackStart, 0, qt::getMediaDuration(media), qt::fixed1);
}
