#pragma once
// The run-length coder and the picture decoders.
//
// Encodings (a record's `encoding`):
//   code  unit    fills     records
//   0     32-bit  backward  none: raw units
//   1     16-bit  forward   counted
//   2     byte    forward   counted          (the format of stored pictures)
//   3     16-bit  forward   fill
//   4     byte    forward   fill
//   6     16-bit  backward  counted
//   7     byte    backward  counted
//   8     16-bit  backward  fill, alternating
//   9     byte    backward  fill
//   13    byte    forward   none: raw 8-bit pixels
// Any other code decodes nothing.
#include <cstdint>

#include "pictures/display.h"
#include "pictures/picture_record.h"

// Codes n bytes of input into output as encoding 2. Returns the coded length when it is at most
// n - 1, otherwise a value <= 0. Output must hold n bytes and not overlap the input.
[[nodiscard]] int32_t compressPicture(const uint8_t* input, uint8_t* output, int32_t n);

// Decodes the record's data (size bytes in its encoding) into target, which holds targetBytes
// bytes (a frame-sized work buffer by default). The picture area is width × height × depth / 8
// bytes (pos); backward codings end there. A malformed stream stops at its first bad record,
// keeping what was written; nothing is read outside the data or written outside the target.
// Returns the decoded size, pos within 0 .. targetBytes: the bytes of the target that hold the
// picture as raw 8-bit data (encoding 13).
[[nodiscard]] uint32_t decodePicture(const PictureRecord& record, uint8_t* target,
                                     uint32_t targetBytes = frameBytes());

// Bytes [begin, end) of a buffer; empty when end <= begin.
struct ByteSpan {
    uint32_t begin = 0;
    uint32_t end = 0;
};
// decodePicture, giving the bytes of the target it wrote in *written: every decoder writes one
// run of bytes, upward from the target's start or downward from the end of the picture area.
[[nodiscard]] uint32_t decodePicture(const PictureRecord& record, uint8_t* target,
                                     uint32_t targetBytes, ByteSpan* written);

// Unpacks a stored picture (encoding 2 or 13) into target: 0, or -1 for another encoding, when
// target is left as it was.
[[nodiscard]] int unpackStoredPicture(const PictureRecord& record, uint8_t* target,
                                      uint32_t targetBytes = frameBytes());
// Whether unpacking the stored picture into a frame-sized buffer writes all of its first
// pixelCount bytes, so that composing it never shows what the buffer held before: false for a
// stream that stops early, a raw picture shorter than the frame and any encoding but 2 and 13.
bool pictureCoversFrame(const PictureRecord& record);
