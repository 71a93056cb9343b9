#pragma once
// The chunk tags of the document body (signed 16-bit, read first in every chunk) and the packing
// value of Huffman-packed pictures. The reader dispatches on them and the document writer writes
// them, so both take them from here.
#include <cstdint>

// The next volume's file name, as the header and chunk 33 store it.
constexpr int volumeNameSize = 14;

namespace chunkTag {
constexpr int16_t sheetShort = 2;          // sheet header: number, frames, layers
constexpr int16_t legacyDescriptor = 4;    // 320 x 200 bitplane picture descriptor
constexpr int16_t sheetWithSync = 6;       // sheet header with sync frame
constexpr int16_t soundHeader = 8;         // sound header, samples stored plainly
constexpr int16_t descriptor = 9;          // picture descriptor
constexpr int16_t soundHeaderPacked = 10;  // sound header with compression flag
constexpr int16_t sheetWithRate = 12;      // sheet header with sync frame and rate
constexpr int16_t sheetCells = 17;         // the cells of one sheet
constexpr int16_t legacyPicture = 19;      // 4-bitplane picture, plane-coded
constexpr int16_t soundData = 20;          // the sound's samples
constexpr int16_t storedPicture = 21;      // planar picture in one of the run-length codings
constexpr int16_t packedPicture = 22;      // planar picture, optionally Huffman-packed
constexpr int16_t familyDescriptor = 23;   // picture descriptor with colour family
constexpr int16_t familyPicture = 24;      // byte-per-pixel picture of a colour family
constexpr int16_t nextVolume = 33;         // the file name of the next volume
}  // namespace chunkTag

// The packing value of a Huffman-packed picture (chunks 22 and 24).
constexpr int16_t packingHuffmanBlock = 5;
