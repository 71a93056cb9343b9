#pragma once
// Picture descriptors: one per picture of a document, indexed by the picture number the chunks
// use, collected during one body read.
//
// Chunk 4 (legacy, after the tag): number, int16; name, 6 bytes; depth, int16 (bitplanes);
//   18 bytes skipped. Width 320, height 200, family 1, not mapped, encoding 0, dataSize 0.
// Chunk 9: 4 bytes skipped; number; name, 6 bytes; width, height, depth, encoding (int16 each);
//   dataSize, int32. Family 1, not mapped.
// Chunk 23: 4 bytes skipped; number; name, 6 bytes; width, height, depth (int16 each); family,
//   1 byte; mapped, 1 byte; encoding, int16; dataSize, int32.
#include <cstdint>

struct PictureDescriptor {
    int16_t storeIndex;  // the picture-store record holding the picture; 0 while not stored
    char name[6];        // at most 5 characters, terminated
    int16_t width;       // as written; the picture chunks use the display size
    int16_t height;
    int16_t depth;     // bits per pixel; for a legacy picture the number of bitplanes
    uint8_t family;    // colour family 0 to 7 (0 is taken as 1)
    uint8_t mapped;    // non-zero: the stored values are palette indices already
    int16_t encoding;  // the stored data's picture encoding
    int32_t dataSize;  // bytes of stored data
};
