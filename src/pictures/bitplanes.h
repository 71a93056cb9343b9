#pragma once
// Legacy bitplane pictures and shade mapping.
//
// Interleaved planar picture (width a multiple of 16): lines from the top; each line is
// width / 16 groups of 8 bytes, a group covering 16 pixels with one 16-bit word for each of
// bitplanes 0..3 in that order. In a plane word the first byte holds the left 8 pixels, most
// significant bit first. A pixel's colour value is the sum of bit(plane p) × 2^p, 0..15. A
// two-plane picture has groups of two words (bitplanes 0 and 1), 4 bytes per 16 pixels.
// A chunky picture has one byte per pixel, the colour value in the high four bits.
#include <cstdint>

// Geometry of the chunk-19 legacy picture.
constexpr int32_t legacyWidth = 320;
constexpr int32_t legacyHeight = 200;
constexpr int32_t legacyPlanarBytes = legacyWidth * legacyHeight / 2;

// Decodes one compressed plane of a legacy picture: wordCount 16-bit units of `stream` into the
// 320 × 200 four-plane buffer `planar` (legacyPlanarBytes bytes). Plane `plane` (0..3, the
// plane's number in the chunk) is bitplane 3 - plane; the words fill it from the last group
// towards the first. A malformed stream (control 0, a record past the stream's end or above the
// first group) stops there; words not reached keep what the buffer held.
void decodePlaneWords(const uint8_t* stream, uint8_t* planar, int32_t wordCount, int32_t plane);

// Converts height lines of width pixels of four-plane data (width × height / 2 bytes) into
// chunky pixels. Each line of width / 16 × 16 bytes starts targetLineBytes after the one above;
// 0 packs the lines one after the other.
void planarToChunky(const uint8_t* planar, uint8_t* chunky, int32_t width, int32_t height,
                    int32_t targetLineBytes = 0);

// byteCount bytes (a multiple of 4) of two-plane data become 2 × byteCount bytes of four-plane
// data in place: the two planes become bitplanes 2 and 3, so colour value c becomes 4 × c.
void expandTwoPlanes(uint8_t* buffer, uint32_t byteCount);

// Widens in place: each group of k of the first sourceBytes bytes becomes k + 1 bytes by
// repeating its first byte, the groups ending at targetBytes (sourceBytes × (k + 1) / k). A
// targetBytes too small for the groups stretches nothing.
void stretchPixels(uint8_t* buffer, int32_t sourceBytes, int32_t targetBytes, int32_t k);
// Heightens in place: each group of k of the first sourceLines lines (lineBytes each) becomes
// k + 1 lines by repeating its first line.
void stretchLines(uint8_t* buffer, int32_t lineBytes, int32_t sourceLines, int32_t k);

// Each of count bytes b becomes table[b / 8] (table: 32 palette indices).
void shadeToPalette(uint8_t* buffer, int32_t count, const uint8_t* table);
// Each of count bytes b becomes table[(255 - b) / 8].
void invertedShadeToPalette(uint8_t* buffer, int32_t count, const uint8_t* table);
