#pragma once
// The decode of a picture chunk's bytes (chunks 21, 22 and 24) into the bytes the store keeps,
// apart from the reading of the chunk and from the keeping of the picture in its record.
//
// A chunk works through three frame-sized buffers, A, B and C, in roles that picture_decode.cpp
// names: its bytes arrive in one of them and the decode goes on in place. The loader's are the
// display's work buffers, whose contents outlive the chunk (composition shows what A holds where
// a picture does not cover the frame, and a later chunk whose decode comes up short reads what
// earlier ones left), so the decode also tells how far it wrote into each buffer and whether the
// picture depends on bytes it did not write itself. A decode that does not runs the same on any
// three buffers of the size, on any thread: it reads nothing but its chunk's bytes, the display
// size and the constant tables.
#include <cstdint>

#include "document/huffman.h"
#include "pictures/store.h"

// Three buffers of frameBytes() bytes each.
struct WorkBuffers {
    uint8_t* a;
    uint8_t* b;
    uint8_t* c;
};
// workBufferA, B and C.
WorkBuffers displayWorkBuffers();

// What the buffers hold while one picture chunk is read. Each chunk kind names the roles once; a
// buffer takes a later role only when the bytes of its earlier one are spent.
struct ChunkBuffers {
    uint8_t* packed;   // Huffman-packed bytes as the chunk holds them
    uint8_t* encoded;  // the picture in its encoding, as read or unpacked from `packed`
    uint8_t* planar;   // the picture's bitplanes
    uint8_t* pixels;   // the 8-bit picture that is stored
};

// What the decode of a picture chunk takes from its head and its descriptor as it is read.
struct PictureChunk {
    int16_t tag;       // chunkTag::storedPicture, packedPicture or familyPicture
    bool huffman;      // the bytes are a Huffman-packed block, unpacked into the encoded buffer
    bool described;    // the picture has a descriptor and a record: it is decoded to be stored
    int32_t encoding;  // the descriptor's fields, for a described picture
    int32_t depth;
    int32_t dataSize;
    int32_t family;  // the family whose table maps a picture of shades
    int32_t mapped;
    uint32_t held;  // the chunk's bytes, as many as its buffer keeps
};

// The buffer the chunk's bytes are read into: the packed one for a Huffman block, otherwise the
// encoded one.
uint8_t* arrivalBuffer(const PictureChunk& chunk, const WorkBuffers& work);

// How far a chunk wrote into one buffer: every byte below `covered`, none from `reach` on.
struct BufferWrites {
    uint32_t covered = 0;
    uint32_t reach = 0;
};
constexpr int workBufferCount = 3;  // A, B, C in this order

// How a decoded picture is kept: not at all (a chunk without a record), as a picture made by
// storePicture's coding, or as the encoded bytes stand (storeEncodedPicture).
enum class PictureKeep { none, coded, asEncoded };

struct DecodedPicture {
    PictureKeep keep = PictureKeep::none;
    StoreCoding coding{};  // the bytes to keep, in the buffers, and their encoding
    // The picture read bytes that the chunk did not write: it depends on what earlier chunks
    // left in the buffers.
    bool readEarlierBytes = false;
    BufferWrites writes[workBufferCount];
};

// Decodes the chunk whose `held` bytes are in its arrival buffer of `work`, unpacking a Huffman
// block with the shared nodes or with `workspace` when one is given.
DecodedPicture decodePictureChunk(const PictureChunk& chunk, const WorkBuffers& work,
                                  HuffmanWorkspace* workspace);

// Keeps the decoded picture in record `recordIndex`, prepared by the chunk reader, from `bytes`
// (coding.size of them, the decoded coding's or a copy): through the allocation seam, so that
// when the memory budget runs out the record becomes an empty picture.
void keepDecodedPicture(const DecodedPicture& decoded, int32_t recordIndex, const uint8_t* bytes);
// keepDecodedPicture without the copy: the record's room, taken as keepDecodedPicture takes it,
// for the decoded picture's coding.size bytes, which the caller puts there before the record is
// read; nullptr when there is nothing to copy.
uint8_t* decodedPictureRoom(const DecodedPicture& decoded, int32_t recordIndex);
