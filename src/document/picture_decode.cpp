#include "document/picture_decode.h"

#include <algorithm>
#include <cstring>

#include "document/chunk_tags.h"
#include "pictures/bitplanes.h"
#include "pictures/display.h"
#include "pictures/run_length.h"

namespace {

constexpr int16_t rawInChunk21 = 0;  // chunk 21 stores raw pictures under encoding 0

// Chunks 21 and 22: the bytes (unpacked from B when Huffman-packed) are in A, decode into planes
// in C and become 8-bit pixels in B.
ChunkBuffers planarBuffers(const WorkBuffers& work) {
    return {.packed = work.b, .encoded = work.a, .planar = work.c, .pixels = work.b};
}

// Chunk 24: the bytes (unpacked from B when Huffman-packed) are in A; shades decode into B.
ChunkBuffers familyBuffers(const WorkBuffers& work) {
    return {.packed = work.b, .encoded = work.a, .planar = nullptr, .pixels = work.b};
}

ChunkBuffers buffersOf(const PictureChunk& chunk, const WorkBuffers& work) {
    return chunk.tag == chunkTag::familyPicture ? familyBuffers(work) : planarBuffers(work);
}

// The bytes a picture's decoder may use: the descriptor's size, but never more than was held.
uint32_t usableSize(int32_t dataSize, uint32_t held) {
    return std::min(static_cast<uint32_t>(std::max<int32_t>(dataSize, 0)), held);
}

// What one chunk has written into the three buffers, and whether it has read a byte it had not.
class WriteLog {
  public:
    WriteLog(const WorkBuffers& work, DecodedPicture& decoded) : work(work), decoded(decoded) {}

    void wrote(const uint8_t* buffer, uint32_t begin, uint32_t end) {
        if (end <= begin) return;
        BufferWrites& w = of(buffer);
        w.reach = std::max(w.reach, end);
        if (begin <= w.covered) w.covered = std::max(w.covered, end);
    }
    // Bytes below `end` may have been written, or not.
    void mayHaveWritten(const uint8_t* buffer, uint32_t end) {
        BufferWrites& w = of(buffer);
        w.reach = std::max(w.reach, end);
    }
    // The chunk reads the first `bytes` bytes of the buffer.
    void reads(const uint8_t* buffer, uint32_t bytes) {
        if (of(buffer).covered < bytes) decoded.readEarlierBytes = true;
    }

  private:
    BufferWrites& of(const uint8_t* buffer) {
        const int index = buffer == work.a ? 0 : buffer == work.b ? 1 : 2;
        return decoded.writes[index];
    }
    const WorkBuffers& work;
    DecodedPicture& decoded;
};

PictureRecord encodedPicture(const PictureChunk& chunk, int32_t encoding, int32_t depth,
                             uint32_t held, const ChunkBuffers& buffers) {
    PictureRecord coded{};
    coded.data = buffers.encoded;
    coded.size = usableSize(chunk.dataSize, held);
    coded.encoding = encoding;
    coded.width = displayWidth();
    coded.height = displayHeight();
    coded.depth = depth;
    return coded;
}

// Decodes the record into `target`, noting the bytes written.
uint32_t decodeInto(const PictureRecord& coded, uint8_t* target, WriteLog& log) {
    ByteSpan written;
    const uint32_t decoded = decodePicture(coded, target, frameBytes(), &written);
    log.wrote(target, written.begin, written.end);
    return decoded;
}

// The 8-bit pixels coded for the store, with the encoded buffer as scratch: what the coder writes
// there is known exactly only when it gives a coding.
void codePixels(const ChunkBuffers& buffers, DecodedPicture& decoded, WriteLog& log) {
    decoded.coding = codeForStore(buffers.pixels, buffers.encoded);
    decoded.keep = PictureKeep::coded;
    if (decoded.coding.bytes == buffers.encoded) {
        log.wrote(buffers.encoded, 0, decoded.coding.size);
    } else {
        log.mayHaveWritten(buffers.encoded, static_cast<uint32_t>(pixelCount()));
    }
}

// Planar data of the display size becomes 8-bit pixels; the encoded bytes are spent.
void decodePlanarPicture(const PictureChunk& chunk, uint32_t held, const ChunkBuffers& buffers,
                         DecodedPicture& decoded, WriteLog& log) {
    const bool stored = chunk.tag == chunkTag::storedPicture;
    const int32_t encoding =
        stored && chunk.encoding == rawInChunk21 ? encodingRaw : chunk.encoding;
    const uint32_t planes = decodeInto(encodedPicture(chunk, encoding, chunk.depth, held, buffers),
                                       buffers.planar, log);
    if (stored && chunk.depth == 2) {
        const uint32_t twoPlanes = planes & ~3u;
        log.reads(buffers.planar, twoPlanes);
        expandTwoPlanes(buffers.planar, twoPlanes);
        log.wrote(buffers.planar, 0, twoPlanes * 2);
    }
    log.reads(buffers.planar, static_cast<uint32_t>(pixelCount() / 2));
    planarToChunky(buffers.planar, buffers.pixels, displayWidth(), displayHeight());
    log.wrote(buffers.pixels, 0, static_cast<uint32_t>(pixelCount()));
    shadeToPalette(buffers.pixels, pixelCount(), shadeTable(familyGrey));
    codePixels(buffers, decoded, log);
}

// A picture of shades is decoded and mapped through its family's table.
void decodeShadedPicture(const PictureChunk& chunk, uint32_t held, const ChunkBuffers& buffers,
                         DecodedPicture& decoded, WriteLog& log) {
    (void)decodeInto(encodedPicture(chunk, chunk.encoding, 8, held, buffers), buffers.pixels, log);
    log.reads(buffers.pixels, static_cast<uint32_t>(pixelCount()));
    shadeToPalette(buffers.pixels, pixelCount(), shadeTable(chunk.family));
    codePixels(buffers, decoded, log);
}

}  // namespace

WorkBuffers displayWorkBuffers() {
    return {workBufferA(), workBufferB(), workBufferC()};
}

uint8_t* arrivalBuffer(const PictureChunk& chunk, const WorkBuffers& work) {
    const ChunkBuffers buffers = buffersOf(chunk, work);
    return chunk.huffman ? buffers.packed : buffers.encoded;
}

DecodedPicture decodePictureChunk(const PictureChunk& chunk, const WorkBuffers& work,
                                  HuffmanWorkspace* workspace) {
    DecodedPicture decoded;
    WriteLog log(work, decoded);
    const ChunkBuffers buffers = buffersOf(chunk, work);
    log.wrote(arrivalBuffer(chunk, work), 0, chunk.held);
    uint32_t held = chunk.held;
    if (chunk.huffman) {
        held = static_cast<uint32_t>(
            workspace != nullptr
                ? huffmanDecode(*workspace, buffers.packed, chunk.held, buffers.encoded,
                                frameBytes())
                : huffmanDecode(buffers.packed, chunk.held, buffers.encoded, frameBytes()));
        // The decoder writes exactly the bytes it says: those its fast path stores beyond a
        // table entry's codes are always written over by the codes after them (huffman.cpp).
        log.wrote(buffers.encoded, 0, held);
    }
    if (!chunk.described) return decoded;
    if (chunk.tag != chunkTag::familyPicture) {
        decodePlanarPicture(chunk, held, buffers, decoded, log);
    } else if (chunk.mapped == 0) {
        decodeShadedPicture(chunk, held, buffers, decoded, log);
    } else {
        // A mapped picture unpacked from its Huffman block is kept in its encoding as unpacked.
        decoded.coding = {buffers.encoded, usableSize(chunk.dataSize, held), chunk.encoding};
        decoded.keep = PictureKeep::asEncoded;
    }
    return decoded;
}

uint8_t* decodedPictureRoom(const DecodedPicture& decoded, int32_t recordIndex) {
    PictureRecord& record = *pictureRecord(recordIndex);
    switch (decoded.keep) {
        case PictureKeep::coded:
            return keepPictureRoom(record, decoded.coding.size, decoded.coding.encoding);
        case PictureKeep::asEncoded:
            record.size = decoded.coding.size;
            return storeEncodedRoom(record);
        case PictureKeep::none:
            break;
    }
    return nullptr;
}

void keepDecodedPicture(const DecodedPicture& decoded, int32_t recordIndex, const uint8_t* bytes) {
    if (uint8_t* room = decodedPictureRoom(decoded, recordIndex))
        std::memcpy(room, bytes, decoded.coding.size);
}
