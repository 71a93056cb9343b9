#pragma once
// The picture chunks of the body. Each turns one picture into a frame-sized 8-bit picture of
// palette indices (or keeps the encoded bytes of a mapped chunk 24 picture) and stores it under
// the body's slot, noting the record in the picture's descriptor.
//
// Chunk 19, legacy 4-bitplane 320 x 200 picture (after the tag, no skip): number, int16; four
//   plane lengths in words, int16 each; planes 0 .. depth-1, plane k being 2 x length k bytes.
// Chunk 21, stored picture: 4 bytes skipped; number, int16; length L, int32; L bytes in the
//   descriptor's encoding.
// Chunks 22 and 24, packed or stored picture: 4 bytes skipped; number, int16; packing, int16
//   (5 = Huffman-packed); length L, int32; L bytes.
#include "document/chunk_tags.h"
#include "document/descriptors.h"

struct BodyState;

// Gives the descriptor a free picture record: 1, or 0 after reporting 402.
[[nodiscard]] int allocPictureFor(BodyState& body, PictureDescriptor* descriptor);

// Each reads one chunk from the reader's stream, just after its tag, and returns the body's status:
// 0 to go on, otherwise the body ends.
[[nodiscard]] int readLegacyPictureChunk(BodyState& body);  // chunk 19
[[nodiscard]] int readStoredPictureChunk(BodyState& body);  // chunk 21
[[nodiscard]] int readPackedPictureChunk(BodyState& body);  // chunk 22
[[nodiscard]] int readFamilyPictureChunk(BodyState& body);  // chunk 24
