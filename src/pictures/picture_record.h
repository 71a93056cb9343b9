#pragma once
// The record of one picture of the store, as the store keeps it and the decoders read it.
#include <cstdint>

constexpr int pictureNameBytes = 6;

// Encodings of a record's data (the decoders of run_length.h).
constexpr int32_t encodingRunLength = 2;  // the coding compressPicture writes
constexpr int32_t encodingRaw = 13;       // raw 8-bit pixels

struct PictureRecord {
    uint8_t* data;     // owned by the record; absent when size is 0 or the record is free
    uint32_t size;     // bytes at data
    int32_t encoding;  // format of data: 0..9, or 13 for raw 8-bit pixels
    int32_t owner;     // the owning document slot; -1 = the record is free
    int32_t width;     // pixels
    int32_t height;    // pixels
    int32_t depth;     // bits per pixel once decoded
    uint8_t mapped;    // 1 when the pixel bytes are palette indices, 0 for shades still to map
    int8_t family;     // colour family 1..7
    char name[pictureNameBytes];  // NUL-terminated within the field
};
