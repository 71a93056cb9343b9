#include "document/picture_chunks.h"

#include <algorithm>
#include <cstring>

#include "document/body_state.h"
#include "document/header.h"
#include "document/huffman.h"
#include "files/readers.h"
#include "messages/error_codes.h"
#include "messages/report.h"
#include "pictures/bitplanes.h"
#include "pictures/display.h"
#include "pictures/run_length.h"
#include "pictures/store.h"

namespace {

constexpr int legacyPlaneCount = 4;
constexpr int32_t legacyBorderLines = 20;
constexpr uint8_t borderFill = 0xFF;  // white once mapped through the inverted grey ramp
constexpr int32_t stretchGroup = 5;   // 320 x 200 becomes 384 x 240: one of every 5 repeated
constexpr int16_t rawInChunk21 = 0;   // chunk 21 stores raw pictures under encoding 0

// Reads `length` bytes of the chunk from `in` into `buffer`, which holds `capacity` bytes: what
// does not fit is read from the file and dropped, so the stream stays at the next chunk. *held
// receives the number of bytes kept.
int readChunkData(FILE* in, uint8_t* buffer, int32_t length, uint32_t capacity, uint32_t* held) {
    const int32_t kept = static_cast<int32_t>(
        std::min<int64_t>(std::max<int32_t>(length, 0), static_cast<int64_t>(capacity)));
    *held = 0;
    int status = readBlock(buffer, kept, in);
    if (status != 0) return status;
    *held = static_cast<uint32_t>(kept);
    uint8_t scratch[4096];
    for (int32_t excess = std::max<int32_t>(length, 0) - kept; excess > 0 && status == 0;) {
        const int32_t piece = std::min<int32_t>(excess, sizeof scratch);
        status = readBlock(scratch, piece, in);
        excess -= piece;
    }
    return status;
}

// The bytes a picture's decoder may use: the descriptor's size, but never more than was held.
uint32_t usableSize(int32_t dataSize, uint32_t held) {
    return std::min(static_cast<uint32_t>(std::max<int32_t>(dataSize, 0)), held);
}

// A picture chunk's first fields after the skip: number, packing and length.
struct PackedHead {
    int16_t number;
    int16_t packing;
    int32_t length;
};

int readPackedHead(FILE* in, PackedHead& head) {
    int status = seekFile(4, SEEK_CUR, in);
    if (status != 0) return status;
    head.number = readInt16(in, &status);
    if (status != 0) return status;
    head.packing = readInt16(in, &status);
    if (status != 0) return status;
    head.length = readInt32(in, &status);
    return status;
}

// Reads a Huffman-packed picture from `in` into workBufferB and unpacks it into workBufferA,
// bounded by the buffer; *held receives the bytes unpacked.
int readHuffmanPicture(FILE* in, int32_t length, uint32_t* held) {
    uint32_t packed = 0;
    const int status = readChunkData(in, workBufferB(), length, frameBytes(), &packed);
    if (status != 0) return status;
    *held =
        static_cast<uint32_t>(huffmanDecode(workBufferB(), packed, workBufferA(), frameBytes()));
    return 0;
}

// The record the descriptor was given, reset, named and owned by the body's slot.
PictureRecord& prepareRecord(const PictureDescriptor& d, const BodyState& body) {
    PictureRecord& record = *pictureRecord(d.storeIndex);
    resetPictureRecord(record);
    setPictureName(record, d.name);
    record.owner = body.slot;
    return record;
}

// A failed store ends the body and leaves the picture without a record.
int finishStore(PictureDescriptor& d, int storeStatus) {
    if (storeStatus != 0) d.storeIndex = 0;
    return storeStatus;
}

// Planar data of the display size in workBufferC becomes a stored 8-bit picture.
int storePlanarPicture(PictureDescriptor& d, PictureRecord& record) {
    record.depth = 8;
    planarToChunky(workBufferC(), workBufferB(), displayWidth(), displayHeight());
    shadeToPalette(workBufferB(), pixelCount(), shadeTable(familyGrey));
    return finishStore(d, storePicture(record, workBufferB()));
}

// Places the 320 x 200 chunky picture of workBufferA's planes into workBufferB in the frame of
// the current mode: 20 border lines above and below in mode 0, stretched by 6/5 both ways in
// mode 1, and at the top left of a white frame, each of its lines starting a frame line, in the
// larger modes.
void placeLegacyPicture() {
    uint8_t* target = workBufferB();
    if (currentDisplayMode() == 1) {
        planarToChunky(workBufferA(), target, legacyWidth, legacyHeight);
        stretchPixels(target, legacyWidth * legacyHeight, displayWidth() * legacyHeight,
                      stretchGroup);
        stretchLines(target, displayWidth(), legacyHeight, stretchGroup);
        return;
    }
    std::memset(target, borderFill, static_cast<std::size_t>(pixelCount()));
    const int32_t offset = currentDisplayMode() == 0 ? displayWidth() * legacyBorderLines : 0;
    planarToChunky(workBufferA(), target + offset, legacyWidth, legacyHeight, displayWidth());
}

}  // namespace

int allocPictureFor(PictureDescriptor* descriptor) {
    const int32_t index = allocatePictureRecord();
    if (index == 0) {
        reportError(errorNoPictureRecord);
        return 0;
    }
    descriptor->storeIndex = static_cast<int16_t>(index);
    return 1;
}

int readLegacyPictureChunk(BodyState& body) {
    --body.picturesToRead;
    int status = 0;
    const int16_t number = readInt16(body.currentFile, &status);
    if (status != 0) return status;
    std::memset(workBufferA(), 0xFF, static_cast<std::size_t>(pixelCount()));

    int16_t planeWords[legacyPlaneCount];
    for (int16_t& words : planeWords) {
        words = readInt16(body.currentFile, &status);
        if (status != 0) return status;
    }
    // Only four plane lengths are stored, so at most four planes are; a number outside the
    // table has no planes to read.
    PictureDescriptor* d = body.descriptor(number);
    const int planes = d == nullptr ? 0 : std::clamp<int>(d->depth, 0, legacyPlaneCount);
    for (int k = 0; k < planes; ++k) {
        const int32_t words = std::max<int16_t>(planeWords[k], 0);
        status = readBlock(workBufferB(), words * 2, body.currentFile);
        if (status != 0) return status;
        decodePlaneWords(workBufferB(), workBufferA(), words, k);
    }
    if (d == nullptr || !allocPictureFor(d)) return 0;

    placeLegacyPicture();
    invertedShadeToPalette(workBufferB(), pixelCount(), shadeTable(familyGrey));
    PictureRecord& record = prepareRecord(*d, body);
    return finishStore(*d, storePicture(record, workBufferB()));
}

int readStoredPictureChunk(BodyState& body) {
    int status = seekFile(4, SEEK_CUR, body.currentFile);
    --body.picturesToRead;
    if (status != 0) return status;
    const int16_t number = readInt16(body.currentFile, &status);
    if (status != 0) return status;
    const int32_t length = readInt32(body.currentFile, &status);
    if (status != 0) return status;
    uint32_t held = 0;
    status = readChunkData(body.currentFile, workBufferA(), length, frameBytes(), &held);
    if (status != 0) return status;

    PictureDescriptor* d = body.descriptor(number);
    if (d == nullptr || !allocPictureFor(d)) return 0;
    PictureRecord& record = prepareRecord(*d, body);
    record.depth = d->depth;
    record.encoding = d->encoding == rawInChunk21 ? encodingRaw : d->encoding;
    record.size = usableSize(d->dataSize, held);
    record.data = workBufferA();
    decodePicture(record, workBufferC());
    if (record.depth == 2) expandTwoPlanes(workBufferC(), record.size & ~3u);
    return storePlanarPicture(*d, record);
}

int readPackedPictureChunk(BodyState& body) {
    --body.picturesToRead;
    PackedHead head{};
    int status = readPackedHead(body.currentFile, head);
    if (status != 0) return status;
    uint32_t held = 0;
    status = head.packing == packingHuffmanBlock
                 ? readHuffmanPicture(body.currentFile, head.length, &held)
                 : readChunkData(body.currentFile, workBufferA(), head.length, frameBytes(), &held);
    if (status != 0) return status;

    PictureDescriptor* d = body.descriptor(head.number);
    if (d == nullptr || !allocPictureFor(d)) return 0;
    PictureRecord& record = prepareRecord(*d, body);
    record.depth = d->depth;
    record.encoding = d->encoding;
    record.size = usableSize(d->dataSize, held);
    record.data = workBufferA();
    decodePicture(record, workBufferC());
    return storePlanarPicture(*d, record);
}

int readFamilyPictureChunk(BodyState& body) {
    --body.picturesToRead;
    PackedHead head{};
    int status = readPackedHead(body.currentFile, head);
    if (status != 0) return status;
    const bool packed = head.packing == packingHuffmanBlock;
    uint32_t held = 0;
    if (packed) {
        status = readHuffmanPicture(body.currentFile, head.length, &held);
        if (status != 0) return status;
    }

    PictureDescriptor* d = body.descriptor(head.number);
    if (d == nullptr || !allocPictureFor(d)) {
        // The picture is passed over; stored bytes are still in the stream.
        return packed ? 0
                      : readChunkData(body.currentFile, workBufferA(), head.length, frameBytes(),
                                      &held);
    }
    PictureRecord& record = prepareRecord(*d, body);
    record.mapped = d->mapped;
    record.family = static_cast<int8_t>(d->family);
    record.encoding = d->encoding;
    record.depth = 8;

    if (d->mapped != 0) {
        if (packed) {
            record.size = usableSize(d->dataSize, held);
            return finishStore(*d, storeEncodedPicture(record, workBufferA(), nullptr));
        }
        // Stored as read, straight from the stream. The chunk's length is what the file holds,
        // so a descriptor size beyond it takes only the chunk's bytes, and bytes beyond the
        // descriptor's size are passed over.
        const int32_t length = std::max<int32_t>(head.length, 0);
        record.size = usableSize(d->dataSize, static_cast<uint32_t>(length));
        // The store reads these bytes even when it cannot keep them (the record then becomes an
        // empty picture of size 0), so what is left of the chunk follows from what it was given.
        const auto taken = static_cast<int32_t>(record.size);
        status = storeEncodedPicture(record, nullptr, body.currentFile);
        if (status != 0) return finishStore(*d, status);
        uint32_t dropped = 0;
        status = readChunkData(body.currentFile, workBufferA(), length - taken, 0, &dropped);
        if (status != 0) return status;
        return 0;
    }

    if (!packed) {
        status = readChunkData(body.currentFile, workBufferA(), head.length, frameBytes(), &held);
        if (status != 0) {
            resetPictureRecord(record);
            d->storeIndex = 0;
            return status;
        }
    }
    record.size = usableSize(d->dataSize, held);
    record.data = workBufferA();
    decodePicture(record, workBufferB());
    // Families outside 1 to 7 are mapped, and kept, as grey.
    if (record.family < 1 || record.family > colourFamilyCount) record.family = familyGrey;
    shadeToPalette(workBufferB(), pixelCount(), shadeTable(record.family));
    record.mapped = 1;
    return finishStore(*d, storePicture(record, workBufferB()));
}
