#pragma once
// Composition straight from the stored pictures: each layer is laid over the frame record by
// record as its picture is unpacked, without the 8-bit picture and the 32-bit layer that the
// literal steps go through. A run of one colour is one multiply by that colour, and a white run
// leaves the frame as it is, since floor(255 × x / 255) = x. The frame's bytes are those of the
// literal steps in every case, and so is what the literal steps leave in the picture buffer over
// the picture's pixelCount bytes (a layer whose picture does not cover them, or cannot be
// unpacked, shows what the buffer held, as the literal steps show it).
#include <cstdint>

#include "pictures/store.h"

// How the pixel work is done (pictures/pixel_kernels.h): the fastest form the processor runs,
// or one form by name, for the tests that compare them.
enum class PixelPath { best, portable, sse2, avx2 };
// Whether this build and processor have that form.
bool pixelPathAvailable(PixelPath path);

// Composes the records of the frame's non-empty layers (count of them, lowest first; at least
// one) into frame, frameBytes() bytes, which must be 4 × pixelCount(). pictureBuffer is the
// buffer the literal steps unpack into (frameBytes() bytes). 0, or -1 after the first layer
// whose picture cannot be unpacked, as composeFrame. A path that is not available is taken as
// best.
[[nodiscard]] int composeStoredLayers(const PictureRecord* const* layers, int count, uint8_t* frame,
                                      uint8_t* pictureBuffer, PixelPath path = PixelPath::best);

// The palette entries of count indices (paletteToFrame), and count frame pixels multiplied by
// the pixels of a layer (multiplyLayer), in the form `path` names.
void lookUpPixels(uint8_t* pixels, const uint8_t* indices, uint32_t count,
                  PixelPath path = PixelPath::best);
void multiplyPixels(uint8_t* frame, const uint8_t* layer, uint32_t count,
                    PixelPath path = PixelPath::best);
