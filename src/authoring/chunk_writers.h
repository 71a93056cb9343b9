#pragma once
// Writers for every chunk of the document body, the mirror of the chunk readers: each appends
// the 16-bit tag and the chunk's fields in file order, big-endian, with the 4 skipped bytes
// (zero) where the chunk has them. Fields are written as given, so a test can write a chunk that
// a reader must refuse or pass over.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/bytes.h"
#include "document/chunk_tags.h"

// The format generation a header version implies: 1 for version 5, 2 for every other.
int formatGenerationOf(int version);

// Sheet header chunks 2, 6 and 12: chunk 2 writes sheet, frames and layers; 6 adds syncFrame;
// 12 adds syncFrame and rate.
struct SheetHeaderFields {
    int sheet = 0;
    int frameCount = 0;
    int layerCount = 0;
    int syncFrame = 0;
    int rate = 25;
};
void putSheetHeaderChunk(Bytes& out, int tag, const SheetHeaderFields& fields);

// Chunk 17: the skip (generation 2 only), sheet number, byte count N, then the cells as int16.
// N is 2 × cells.size() unless byteCount is given (it may then disagree with the cells).
void putSheetCellsChunk(Bytes& out, int generation, int sheet, const std::vector<int>& cells);
void putSheetCellsChunk(Bytes& out, int generation, int sheet, const std::vector<int>& cells,
                        int byteCount);

// Descriptor chunks 4, 9 and 23. Chunk 4 writes number, name and depth (and 18 zero bytes); 9
// adds width, height, encoding and dataSize; 23 also family and mapped.
struct DescriptorFields {
    int number = 0;
    std::string name;  // 6 bytes on file, cut and zero-padded
    int width = 320;
    int height = 240;
    int depth = 8;
    int family = 1;
    int mapped = 0;
    int encoding = 13;
    int64_t dataSize = 0;
};
void putDescriptorChunk(Bytes& out, int tag, const DescriptorFields& fields);

// Sound header chunks 8 and 10 (10 adds the compressed flag).
struct SoundHeaderFields {
    int number = 0;
    int64_t size = 0;
    float duration = 0;
    int64_t syncOffset = 0;
    float syncTime = 0;
    int formatByte = 0x15;  // bits 7-6 channels, 5-4 bytes per sample, 3-0 rate code
    int compressed = 0;
};
void putSoundHeaderChunk(Bytes& out, int tag, const SoundHeaderFields& fields);
// The format byte of a sound header.
int soundFormatByte(int channels, int sampleBytes, int rateCode);

// Chunk 20: skip, number, the length field L, then the bytes (the samples, or a packed block).
void putSoundDataChunk(Bytes& out, int number, int64_t lengthField, const Bytes& bytes);

// Chunk 19: number, the four plane lengths in words (a plane's size / 2; absent planes 0), then
// the planes that are given, in order.
void putLegacyPictureChunk(Bytes& out, int number, const std::vector<Bytes>& planes);
// The same with the four plane lengths as given.
void putLegacyPictureChunk(Bytes& out, int number, const std::array<int, 4>& planeWords,
                           const std::vector<Bytes>& planes);

// Chunk 21: skip, number, L = data.size() (or lengthField), the data.
void putStoredPictureChunk(Bytes& out, int number, const Bytes& data);
void putStoredPictureChunk(Bytes& out, int number, int64_t lengthField, const Bytes& data);

// Chunks 22 and 24: skip, number, packing, L = data.size() (or lengthField), the data.
void putPackedPictureChunk(Bytes& out, int tag, int number, int packing, const Bytes& data);
void putPackedPictureChunk(Bytes& out, int tag, int number, int packing, int64_t lengthField,
                           const Bytes& data);

// Chunk 33: the skip (generation 2 only) and the 14-byte next-volume name.
void putNextVolumeChunk(Bytes& out, int generation, const std::string& name);
