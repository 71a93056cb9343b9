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

// What prepareSoundSample hands back. The destination holds the converted samples whatever
// happened; the description is none after a failure.
struct SoundSample {
    qt::Handle destination = nullptr;
    SoundFormat output{};
    uint32_t frameCount = 0;  // N, output frames
    PacketInfo packet{};
    qt::Handle description = nullptr;
};

// What a conversion gives beside the converted samples; every field is meaningful whatever the
// status, parameters (the converter's parameter handle, or none) is the caller's to dispose of.
struct ConvertedSound {
    qt::OSErr status = qt::noErr;
    uint32_t frameCount = 0;  // N, output frames
    PacketInfo packet{};
    qt::Handle parameters = nullptr;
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

// A block of the converter's output size, disposed of when the guard goes.
class OutputBlock {
  public:
    explicit OutputBlock(uint32_t size) : bytes(qt::newPtr(static_cast<int32_t>(size))) {}
    ~OutputBlock() { qt::disposePtr(bytes); }
    OutputBlock(const OutputBlock&) = delete;
    OutputBlock& operator=(const OutputBlock&) = delete;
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

// Copies the window into source, as unsigned samples when they are 8-bit, and fills the source
// format. Returns the status of the copy; frames receives the number of source frames.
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
    // The clip's own bytes stay as loaded: only the copy is made unsigned.
    if (status == qt::noErr) toMovieSamples(clip, reinterpret_cast<uint8_t*>(*source), length);
    return status;
}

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

// Appends what one step of the converter gave to destination and counts its frames.
qt::OSErr appendOutput(const OutputBlock& block, uint32_t frames, uint32_t bytes,
                       qt::Handle destination, ConvertedSound& result) {
    if (const qt::OSErr status =
            qt::ptrAndHand(block.bytes, destination, static_cast<int32_t>(bytes)))
        return status;
    result.frameCount += frames;
    return qt::noErr;
}

// Runs frames source frames through the open converter in steps of framesPerStep into
// destination, the converter's last output included.
qt::OSErr runConversion(qt::SoundConverter converter, qt::Handle source, uint32_t frames,
                        uint32_t framesPerStep, uint32_t bytesPerSourceFrame,
                        const OutputBlock& block, qt::Handle destination, ConvertedSound& result) {
    const LockedHandle locked(source);
    uint32_t offset = 0;
    for (uint32_t remaining = frames; remaining != 0;) {
        const uint32_t step = std::min(remaining, framesPerStep);
        uint32_t outFrames = 0;
        uint32_t outBytes = 0;
        if (const qt::OSErr status = qt::soundConverterConvertBuffer(
                converter, *source + offset, step, block.bytes, &outFrames, &outBytes))
            return status;
        if (const qt::OSErr status = appendOutput(block, outFrames, outBytes, destination, result))
            return status;
        offset += step * bytesPerSourceFrame;
        remaining -= step;
    }
    uint32_t outFrames = 0;
    uint32_t outBytes = 0;
    if (const qt::OSErr status =
            qt::soundConverterEndConversion(converter, block.bytes, &outFrames, &outBytes))
        return status;
    return appendOutput(block, outFrames, outBytes, destination, result);
}

// Converts frames source frames of the window into destination.
ConvertedSound convertSound(const SheetExport& record, qt::Handle source,
                            const SoundFormat& sourceFormat, uint32_t frames,
                            qt::Handle destination, SoundFormat& output) {
    ConvertedSound result;
    const auto finish = [&result](qt::OSErr status) {
        result.status = status;
        return result;
    };
    OpenConverter open;
    if (const qt::OSErr status = qt::soundConverterOpen(&sourceFormat, &output, &open.converter))
        return finish(status);
    if (const qt::OSErr status = configureConverter(open.converter, output, result))
        return finish(status);

    uint32_t framesPerStep = 0;
    uint32_t inputBytes = 0;
    uint32_t outputBytes = 0;
    if (const qt::OSErr status = qt::soundConverterGetBufferSizes(
            open.converter, soundConversionTarget, &framesPerStep, &inputBytes, &outputBytes))
        return finish(status);
    // A converter that takes no frames per step would never get through the source.
    if (framesPerStep == 0 && frames != 0) return finish(qt::paramErr);

    const OutputBlock block(outputBytes);
    if (const qt::OSErr status = qt::memError()) return finish(status);
    if (const qt::OSErr status = qt::soundConverterBeginConversion(open.converter))
        return finish(status);
    if (const qt::OSErr status = packingOf(open.converter, output, result.packet))
        return finish(status);

    const SoundClip& clip = *record.clip;
    const uint32_t bytesPerSourceFrame =
        static_cast<uint32_t>(soundSampleBytes(clip) * soundChannels(clip));
    return finish(runConversion(open.converter, source, frames, framesPerStep, bytesPerSourceFrame,
                                block, destination, result));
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
        loadSourceSound(record, source, sourceFormat, frames) == qt::noErr) {
        const ConvertedSound converted =
            convertSound(record, source, sourceFormat, frames, sample.destination, sample.output);
        parameters = converted.parameters;
        sample.frameCount = converted.frameCount;
        sample.packet = converted.packet;
        if (converted.status == qt::noErr) {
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
    }

    qt::disposeHandle(source);
    qt::disposeHandle(parameters);
    return sample;
}

}  // namespace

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
