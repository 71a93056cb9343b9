// Sample descriptions as the movie file stores them. In memory a description is its record in
// host byte order, possibly followed by extension atoms (already in file form); stored, its
// fields are big-endian, the data reference index is 1 (the movie file itself, the only data
// reference) and an image description's data size is 0, as the file format asks. Descriptions
// that differ only in data size therefore store alike, and a track keeps one of them.
//
// ImageDescription (86 bytes): size, codec type, 6 reserved bytes, data reference index,
// version, revision, vendor, temporal and spatial quality, width, height, horizontal and
// vertical resolution (16.16), data size, frame count, compressor name (Pascal string padded to
// 32 bytes), depth, colour table id.
// SoundDescription: size, format, 6 reserved bytes, data reference index, version, revision,
// vendor, channels, sample size, compression id, packet size, sample rate (16.16); version 1
// adds samples per packet, bytes per packet, bytes per frame and bytes per sample.
#include <cstring>

#include "movie/platform/atom_writer.h"
#include "movie/platform/movie_model.h"

namespace qt {
namespace {

constexpr int32_t imageDescriptionSize = 86;
constexpr int32_t soundDescriptionV0Size = 36;
constexpr int32_t soundDescriptionV1Size = 52;
constexpr int16_t selfDataReference = 1;

OSErr copyOut(const MemorySink& sink, std::vector<uint8_t>& stored) {
    if (sink.status() != noErr) return sink.status();
    try {
        stored.assign(sink.data(), sink.data() + sink.position());
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return noErr;
}

OSErr storedImageDescription(Handle h, std::vector<uint8_t>& stored) {
    const ImageDescription* d = imageDescription(h);
    if (d == nullptr || d->idSize < imageDescriptionSize || d->idSize > getHandleSize(h) ||
        d->width <= 0 || d->height <= 0 || d->name[0] > 31)
        return badImageDescription;
    MemorySink sink;
    AtomWriter out(sink);
    out.s32(d->idSize);
    out.u32(d->cType);
    out.zeros(6);
    out.s16(selfDataReference);
    out.s16(d->version);
    out.s16(d->revisionLevel);
    out.u32(d->vendor);
    out.u32(d->temporalQuality);
    out.u32(d->spatialQuality);
    out.s16(d->width);
    out.s16(d->height);
    out.s32(d->hRes);
    out.s32(d->vRes);
    out.s32(0);  // data size
    out.s16(d->frameCount);
    out.bytes(d->name, sizeof d->name);
    out.s16(d->depth);
    out.s16(d->clutID);
    out.bytes(*h + imageDescriptionSize, std::size_t(d->idSize - imageDescriptionSize));
    return copyOut(sink, stored);
}

OSErr storedSoundDescription(Handle h, std::vector<uint8_t>& stored) {
    const int32_t held = getHandleSize(h);
    if (held < soundDescriptionV0Size) return badFormat;
    SoundDescriptionV1 d{};
    std::memcpy(&d, *h, std::size_t(held < soundDescriptionV1Size ? held : soundDescriptionV1Size));
    const int32_t fixedSize = d.version == 0   ? soundDescriptionV0Size
                              : d.version == 1 ? soundDescriptionV1Size
                                               : 0;
    if (fixedSize == 0 || d.descSize < fixedSize || d.descSize > held || d.numChannels <= 0 ||
        d.sampleSize <= 0 || (d.sampleRate >> 16) == 0)
        return badFormat;
    MemorySink sink;
    AtomWriter out(sink);
    out.s32(d.descSize);
    out.u32(d.dataFormat);
    out.zeros(6);
    out.s16(selfDataReference);
    out.s16(d.version);
    out.s16(d.revlevel);
    out.u32(d.vendor);
    out.s16(d.numChannels);
    out.s16(d.sampleSize);
    out.s16(d.compressionID);
    out.s16(d.packetSize);
    out.u32(d.sampleRate);
    if (d.version == 1) {
        out.u32(d.samplesPerPacket);
        out.u32(d.bytesPerPacket);
        out.u32(d.bytesPerFrame);
        out.u32(d.bytesPerSample);
    }
    out.bytes(*h + fixedSize, std::size_t(d.descSize - fixedSize));
    return copyOut(sink, stored);
}

}  // namespace

ImageDescription* imageDescription(Handle h) {
    if (h == nullptr || getHandleSize(h) < imageDescriptionSize) return nullptr;
    return reinterpret_cast<ImageDescription*>(*h);
}

SoundDescriptionV1* soundDescription(Handle h) {
    if (h == nullptr || getHandleSize(h) < soundDescriptionV1Size) return nullptr;
    return reinterpret_cast<SoundDescriptionV1*>(*h);
}

OSErr storedDescription(OSType mediaType, Handle description, std::vector<uint8_t>& stored) {
    if (mediaType == soundMediaType) return storedSoundDescription(description, stored);
    return storedImageDescription(description, stored);
}

OSErr addSoundDescriptionExtension(Handle description, Handle extension, OSType idType) {
    if (description == nullptr || extension == nullptr) return nilHandleErr;
    const SoundDescriptionV1* d = soundDescription(description);
    if (d == nullptr || d->version != 1 || d->descSize != getHandleSize(description))
        return badFormat;
    const int32_t length = getHandleSize(extension);
    if (length > INT32_MAX - 8 - d->descSize) return paramErr;
    const uint32_t atomSize = uint32_t(length) + 8;
    const uint8_t header[8] = {
        uint8_t(atomSize >> 24), uint8_t(atomSize >> 16), uint8_t(atomSize >> 8), uint8_t(atomSize),
        uint8_t(idType >> 24),   uint8_t(idType >> 16),   uint8_t(idType >> 8),   uint8_t(idType)};
    const int32_t before = getHandleSize(description);
    OSErr status = ptrAndHand(header, description, sizeof header);
    if (status == noErr) status = ptrAndHand(*extension, description, length);
    if (status != noErr) {
        setHandleSize(description, before);
        return status;
    }
    soundDescription(description)->descSize = getHandleSize(description);
    return noErr;
}

}  // namespace qt
