#include "document/picture_chunks.h"

#include <algorithm>
#include <cstring>

#include "document/body_state.h"
#include "document/header.h"
#include "document/picture_decode.h"
#include "document/picture_loading.h"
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

// Chunk 19: each plane's words are read into B and decoded into the planes in A, which are then
// placed as 8-bit pixels in B.
ChunkBuffers legacyBuffers() {
    return {.packed = nullptr,
            .encoded = workBufferB(),
            .planar = workBufferA(),
            .pixels = workBufferB()};
}

// Reads `count` bytes of the chunk and drops them, so the stream stays at the next chunk.
int skipChunkData(FILE* in, int32_t count) {
    uint8_t scratch[4096];
    int status = 0;
    for (int32_t left = std::max<int32_t>(count, 0); left > 0 && status == 0;) {
        const int32_t piece = std::min<int32_t>(left, sizeof scratch);
        status = readBlock(scratch, piece, in);
        left -= piece;
    }
    return status;
}

// Reads `length` bytes of the chunk into the buffer `arrival` of the display's work buffers
// (or into the load's own room for them, while its pictures are decoded on worker threads): what
// does not fit is read and dropped. *held receives the number of bytes kept.
int readChunkData(BodyState& body, uint8_t* arrival, int32_t length, uint32_t* held) {
    const int32_t kept = static_cast<int32_t>(
        std::min<int64_t>(std::max<int32_t>(length, 0), static_cast<int64_t>(frameBytes())));
    *held = 0;
    uint8_t* target = chunkBytesTarget(body, arrival, static_cast<uint32_t>(kept));
    int32_t landed = 0;
    int status = readBlock(target, kept, body.currentFile, &landed);
    if (status == 0) status = skipChunkData(body.currentFile, length - kept);
    if (status != 0) {
        chunkBytesCut(body, arrival, landed);
        return status;
    }
    *held = static_cast<uint32_t>(kept);
    return 0;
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

// What the decode of a chunk 21, 22 or 24 picture takes from its descriptor, when it has one.
PictureChunk pictureChunk(int16_t tag, bool huffman, const PictureDescriptor* d, uint32_t held) {
    PictureChunk chunk{};
    chunk.tag = tag;
    chunk.huffman = huffman;
    chunk.held = held;
    if (d == nullptr) return chunk;
    chunk.described = true;
    chunk.encoding = d->encoding;
    chunk.depth = d->depth;
    chunk.dataSize = d->dataSize;
    chunk.family = d->family;
    chunk.mapped = d->mapped;
    return chunk;
}

// Places the 320 x 200 chunky picture of the planes in the frame of the current mode, as pixels:
// 20 border lines above and below in mode 0, stretched by 6/5 both ways in mode 1, and at the top
// left of a white frame, each of its lines starting a frame line, in the larger modes.
void placeLegacyPicture(const ChunkBuffers& buffers) {
    uint8_t* target = buffers.pixels;
    if (currentDisplayMode() == 1) {
        planarToChunky(buffers.planar, target, legacyWidth, legacyHeight);
        stretchPixels(target, legacyWidth * legacyHeight, displayWidth() * legacyHeight,
                      stretchGroup);
        stretchLines(target, displayWidth(), legacyHeight, stretchGroup);
        return;
    }
    std::memset(target, borderFill, static_cast<std::size_t>(pixelCount()));
    const int32_t offset = currentDisplayMode() == 0 ? displayWidth() * legacyBorderLines : 0;
    planarToChunky(buffers.planar, target + offset, legacyWidth, legacyHeight, displayWidth());
}

// A mapped picture that is not packed is stored as read, straight from the stream. The chunk's
// length is what the file holds, so a descriptor size beyond it takes only the chunk's bytes, and
// bytes beyond the descriptor's size are passed over.
int storeStreamedChunk(BodyState& body, int32_t chunkLength, PictureDescriptor& d,
                       PictureRecord& record) {
    const int32_t length = std::max<int32_t>(chunkLength, 0);
    record.size = std::min(static_cast<uint32_t>(std::max<int32_t>(d.dataSize, 0)),
                           static_cast<uint32_t>(length));
    // The store reads these bytes even when it cannot keep them (the record then becomes an
    // empty picture of size 0), so what is left of the chunk follows from what it was given.
    const auto taken = static_cast<int32_t>(record.size);
    const int status = storeStreamedPicture(body, d.storeIndex, body.currentFile);
    if (status != 0) return finishStore(d, status);
    return skipChunkData(body.currentFile, length - taken);
}

}  // namespace

int allocPictureFor(BodyState& body, PictureDescriptor* descriptor) {
    // Growing the store's table is an allocation, which must come after those of the pictures
    // read before.
    if (!freePictureRecordHeld()) commitPictures(body);
    const int32_t index = allocatePictureRecord();
    if (index == 0) {
        reportError(errorNoPictureRecord);
        ++(storeCapacity() >= storeLimit ? body.account.picturesPastStore
                                         : body.account.picturesNotHeld);
        return 0;
    }
    descriptor->storeIndex = static_cast<int16_t>(index);
    return 1;
}

int readLegacyPictureChunk(BodyState& body) {
    // The legacy picture works through the display's buffers as it reads: they must hold what
    // the pictures before it left.
    settlePictures(body);
    --body.picturesToRead;
    const ChunkBuffers buffers = legacyBuffers();
    int status = 0;
    const int16_t number = readInt16(body.currentFile, &status);
    if (status != 0) return status;
    std::memset(buffers.planar, 0xFF, static_cast<std::size_t>(pixelCount()));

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
        status = readBlock(buffers.encoded, words * 2, body.currentFile);
        if (status != 0) return status;
        decodePlaneWords(buffers.encoded, buffers.planar, words, k);
    }
    if (d == nullptr || !allocPictureFor(body, d)) return 0;

    placeLegacyPicture(buffers);
    invertedShadeToPalette(buffers.pixels, pixelCount(), shadeTable(familyGrey));
    PictureRecord& record = prepareRecord(*d, body);
    // The planes are spent once placed.
    return finishStore(*d, storePicture(record, buffers.pixels, buffers.planar));
}

int readStoredPictureChunk(BodyState& body) {
    int status = seekFile(4, SEEK_CUR, body.currentFile);
    --body.picturesToRead;
    if (status != 0) return status;
    const int16_t number = readInt16(body.currentFile, &status);
    if (status != 0) return status;
    const int32_t length = readInt32(body.currentFile, &status);
    if (status != 0) return status;
    const PictureChunk bytes = pictureChunk(chunkTag::storedPicture, false, nullptr, 0);
    uint32_t held = 0;
    status = readChunkData(body, arrivalBuffer(bytes, displayWorkBuffers()), length, &held);
    if (status != 0) return status;

    PictureDescriptor* d = body.descriptor(number);
    if (d == nullptr || !allocPictureFor(body, d))
        return finishPictureChunk(body, pictureChunk(chunkTag::storedPicture, false, nullptr, held),
                                  0);
    prepareRecord(*d, body);
    return finishPictureChunk(body, pictureChunk(chunkTag::storedPicture, false, d, held),
                              d->storeIndex);
}

int readPackedPictureChunk(BodyState& body) {
    --body.picturesToRead;
    PackedHead head{};
    int status = readPackedHead(body.currentFile, head);
    if (status != 0) return status;
    const bool packed = head.packing == packingHuffmanBlock;
    const PictureChunk bytes = pictureChunk(chunkTag::packedPicture, packed, nullptr, 0);
    uint32_t held = 0;
    status = readChunkData(body, arrivalBuffer(bytes, displayWorkBuffers()), head.length, &held);
    if (status != 0) return status;

    PictureDescriptor* d = body.descriptor(head.number);
    if (d == nullptr || !allocPictureFor(body, d))
        return finishPictureChunk(body,
                                  pictureChunk(chunkTag::packedPicture, packed, nullptr, held), 0);
    prepareRecord(*d, body);
    return finishPictureChunk(body, pictureChunk(chunkTag::packedPicture, packed, d, held),
                              d->storeIndex);
}

int readFamilyPictureChunk(BodyState& body) {
    --body.picturesToRead;
    PackedHead head{};
    int status = readPackedHead(body.currentFile, head);
    if (status != 0) return status;
    const bool packed = head.packing == packingHuffmanBlock;
    const PictureChunk bytes = pictureChunk(chunkTag::familyPicture, packed, nullptr, 0);
    uint8_t* arrival = arrivalBuffer(bytes, displayWorkBuffers());
    uint32_t held = 0;
    if (packed) {
        status = readChunkData(body, arrival, head.length, &held);
        if (status != 0) return status;
    }

    PictureDescriptor* d = body.descriptor(head.number);
    if (d == nullptr || !allocPictureFor(body, d)) {
        // A picture without a descriptor or record. Its bytes end in the encoded buffer, as those
        // of chunks 21 and 22 do, which are read before their picture is looked up: what a load
        // leaves in that buffer is what composition shows where a picture does not cover the
        // frame, so the bytes not read yet are read there rather than skipped.
        if (!packed) status = readChunkData(body, arrival, head.length, &held);
        if (status != 0) return status;
        return finishPictureChunk(body,
                                  pictureChunk(chunkTag::familyPicture, packed, nullptr, held), 0);
    }
    PictureRecord& record = prepareRecord(*d, body);
    record.mapped = d->mapped;
    record.family = static_cast<int8_t>(d->family);
    record.encoding = d->encoding;
    if (d->mapped != 0 && !packed) {
        // Stored from the stream: its data is allocated after the pictures before.
        return storeStreamedChunk(body, head.length, *d, record);
    }
    if (d->mapped == 0) {
        if (!packed) {
            status = readChunkData(body, arrival, head.length, &held);
            if (status != 0) {
                resetPictureRecord(*pictureRecord(d->storeIndex));
                d->storeIndex = 0;
                return status;
            }
        }
        // Families outside 1 to 7 are mapped, and kept, as grey.
        PictureRecord& shaded = *pictureRecord(d->storeIndex);
        if (shaded.family < 1 || shaded.family > colourFamilyCount) shaded.family = familyGrey;
        shaded.mapped = 1;
    }
    PictureChunk chunk = pictureChunk(chunkTag::familyPicture, packed, d, held);
    chunk.family = pictureRecord(d->storeIndex)->family;
    return finishPictureChunk(body, chunk, d->storeIndex);
}
