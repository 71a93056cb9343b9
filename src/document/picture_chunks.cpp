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

// What the work buffers hold while one picture chunk is read. Each chunk reader names the roles
// once; a buffer takes a later role only when the bytes of its earlier one are spent.
struct ChunkBuffers {
    uint8_t* packed;   // Huffman-packed bytes as the chunk holds them
    uint8_t* encoded;  // the picture in its encoding, as read or unpacked from `packed`
    uint8_t* planar;   // the picture's bitplanes
    uint8_t* pixels;   // the 8-bit picture that is stored
};

// Chunk 19: each plane's words are read into B and decoded into the planes in A, which are then
// placed as 8-bit pixels in B.
ChunkBuffers legacyBuffers() {
    return {.packed = nullptr,
            .encoded = workBufferB(),
            .planar = workBufferA(),
            .pixels = workBufferB()};
}

// Chunks 21 and 22: the bytes (unpacked from B when Huffman-packed) are in A, decode into planes
// in C and become 8-bit pixels in B.
ChunkBuffers planarBuffers() {
    return {.packed = workBufferB(),
            .encoded = workBufferA(),
            .planar = workBufferC(),
            .pixels = workBufferB()};
}

// Chunk 24: the bytes (unpacked from B when Huffman-packed) are in A; shades decode into B.
ChunkBuffers familyBuffers() {
    return {.packed = workBufferB(),
            .encoded = workBufferA(),
            .planar = nullptr,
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

// Reads `length` bytes of the chunk from `in` into `buffer`, a work buffer: what does not fit is
// read and dropped. *held receives the number of bytes kept.
int readChunkData(FILE* in, uint8_t* buffer, int32_t length, uint32_t* held) {
    const int32_t kept = static_cast<int32_t>(
        std::min<int64_t>(std::max<int32_t>(length, 0), static_cast<int64_t>(frameBytes())));
    *held = 0;
    const int status = readBlock(buffer, kept, in);
    if (status != 0) return status;
    *held = static_cast<uint32_t>(kept);
    return skipChunkData(in, length - kept);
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

// Reads a Huffman-packed picture into the packed buffer and unpacks it into the encoded one,
// bounded by the buffer; *held receives the bytes unpacked.
int readHuffmanPicture(FILE* in, int32_t length, const ChunkBuffers& buffers, uint32_t* held) {
    uint32_t packed = 0;
    const int status = readChunkData(in, buffers.packed, length, &packed);
    if (status != 0) return status;
    *held =
        static_cast<uint32_t>(huffmanDecode(buffers.packed, packed, buffers.encoded, frameBytes()));
    return 0;
}

// The bytes of a chunk 22 or 24 picture, Huffman-packed or not, in the encoded buffer.
int readEncodedPicture(FILE* in, const PackedHead& head, const ChunkBuffers& buffers,
                       uint32_t* held) {
    if (head.packing == packingHuffmanBlock)
        return readHuffmanPicture(in, head.length, buffers, held);
    return readChunkData(in, buffers.encoded, head.length, held);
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

// The descriptor's picture as the encoded buffer holds it: `held` bytes in `encoding`, decoding
// to `depth` bits per pixel at the display size.
PictureRecord encodedPicture(const PictureDescriptor& d, int32_t encoding, int32_t depth,
                             uint32_t held, const ChunkBuffers& buffers) {
    PictureRecord coded{};
    coded.data = buffers.encoded;
    coded.size = usableSize(d.dataSize, held);
    coded.encoding = encoding;
    coded.width = displayWidth();
    coded.height = displayHeight();
    coded.depth = depth;
    return coded;
}

// Planar data of the display size becomes a stored 8-bit picture; the encoded bytes are spent.
int storePlanarPicture(PictureDescriptor& d, PictureRecord& record, const ChunkBuffers& buffers) {
    planarToChunky(buffers.planar, buffers.pixels, displayWidth(), displayHeight());
    shadeToPalette(buffers.pixels, pixelCount(), shadeTable(familyGrey));
    return finishStore(d, storePicture(record, buffers.pixels, buffers.encoded));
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

// The family picture reader's paths, after its head and any Huffman-packed bytes are read.

// A chunk 24 picture without a descriptor or record. Its bytes end in the encoded buffer, as those
// of chunks 21 and 22 do, which are read before their picture is looked up: what a load leaves in
// that buffer is what composition shows where a picture does not cover the frame, so the bytes
// not read yet are read there rather than skipped.
int passOverFamilyPicture(FILE* in, const PackedHead& head, const ChunkBuffers& buffers) {
    if (head.packing == packingHuffmanBlock) return 0;
    uint32_t held = 0;
    return readChunkData(in, buffers.encoded, head.length, &held);
}

// A mapped picture unpacked from its Huffman block is stored in its encoding as unpacked.
int storeUnpackedPicture(PictureDescriptor& d, PictureRecord& record, uint32_t held,
                         const ChunkBuffers& buffers) {
    record.size = usableSize(d.dataSize, held);
    return finishStore(d, storeEncodedPicture(record, buffers.encoded, nullptr));
}

// A mapped picture that is not packed is stored as read, straight from the stream. The chunk's
// length is what the file holds, so a descriptor size beyond it takes only the chunk's bytes, and
// bytes beyond the descriptor's size are passed over.
int storeStreamedPicture(FILE* in, int32_t chunkLength, PictureDescriptor& d,
                         PictureRecord& record) {
    const int32_t length = std::max<int32_t>(chunkLength, 0);
    record.size = usableSize(d.dataSize, static_cast<uint32_t>(length));
    // The store reads these bytes even when it cannot keep them (the record then becomes an
    // empty picture of size 0), so what is left of the chunk follows from what it was given.
    const auto taken = static_cast<int32_t>(record.size);
    const int status = storeEncodedPicture(record, nullptr, in);
    if (status != 0) return finishStore(d, status);
    return skipChunkData(in, length - taken);
}

// A picture of shades is decoded, mapped through its family's table and stored; its bytes are
// read first unless they were unpacked already (`held`).
int storeShadedPicture(FILE* in, const PackedHead& head, uint32_t held, PictureDescriptor& d,
                       PictureRecord& record, const ChunkBuffers& buffers) {
    if (head.packing != packingHuffmanBlock) {
        const int status = readChunkData(in, buffers.encoded, head.length, &held);
        if (status != 0) {
            resetPictureRecord(record);
            d.storeIndex = 0;
            return status;
        }
    }
    (void)decodePicture(encodedPicture(d, d.encoding, 8, held, buffers), buffers.pixels);
    // Families outside 1 to 7 are mapped, and kept, as grey.
    if (record.family < 1 || record.family > colourFamilyCount) record.family = familyGrey;
    shadeToPalette(buffers.pixels, pixelCount(), shadeTable(record.family));
    record.mapped = 1;
    return finishStore(d, storePicture(record, buffers.pixels, buffers.encoded));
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
    if (d == nullptr || !allocPictureFor(d)) return 0;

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
    const ChunkBuffers buffers = planarBuffers();
    const int16_t number = readInt16(body.currentFile, &status);
    if (status != 0) return status;
    const int32_t length = readInt32(body.currentFile, &status);
    if (status != 0) return status;
    uint32_t held = 0;
    status = readChunkData(body.currentFile, buffers.encoded, length, &held);
    if (status != 0) return status;

    PictureDescriptor* d = body.descriptor(number);
    if (d == nullptr || !allocPictureFor(d)) return 0;
    const int32_t encoding = d->encoding == rawInChunk21 ? encodingRaw : d->encoding;
    const uint32_t decoded =
        decodePicture(encodedPicture(*d, encoding, d->depth, held, buffers), buffers.planar);
    if (d->depth == 2) expandTwoPlanes(buffers.planar, decoded & ~3u);
    return storePlanarPicture(*d, prepareRecord(*d, body), buffers);
}

int readPackedPictureChunk(BodyState& body) {
    --body.picturesToRead;
    PackedHead head{};
    int status = readPackedHead(body.currentFile, head);
    if (status != 0) return status;
    const ChunkBuffers buffers = planarBuffers();
    uint32_t held = 0;
    status = readEncodedPicture(body.currentFile, head, buffers, &held);
    if (status != 0) return status;

    PictureDescriptor* d = body.descriptor(head.number);
    if (d == nullptr || !allocPictureFor(d)) return 0;
    (void)decodePicture(encodedPicture(*d, d->encoding, d->depth, held, buffers), buffers.planar);
    return storePlanarPicture(*d, prepareRecord(*d, body), buffers);
}

int readFamilyPictureChunk(BodyState& body) {
    --body.picturesToRead;
    PackedHead head{};
    int status = readPackedHead(body.currentFile, head);
    if (status != 0) return status;
    const ChunkBuffers buffers = familyBuffers();
    const bool packed = head.packing == packingHuffmanBlock;
    uint32_t held = 0;
    if (packed) {
        status = readHuffmanPicture(body.currentFile, head.length, buffers, &held);
        if (status != 0) return status;
    }

    PictureDescriptor* d = body.descriptor(head.number);
    if (d == nullptr || !allocPictureFor(d))
        return passOverFamilyPicture(body.currentFile, head, buffers);
    PictureRecord& record = prepareRecord(*d, body);
    record.mapped = d->mapped;
    record.family = static_cast<int8_t>(d->family);
    record.encoding = d->encoding;
    if (d->mapped == 0)
        return storeShadedPicture(body.currentFile, head, held, *d, record, buffers);
    if (packed) return storeUnpackedPicture(*d, record, held, buffers);
    return storeStreamedPicture(body.currentFile, head.length, *d, record);
}
