#pragma once
// Frame composition: one timeline row of up to ten layers, each a picture-store index, becomes
// one 32-bit frame. The first layer that holds a picture is painted through the default palette;
// every later one is laid over the result by multiplying the colour channels, so white in an
// upper layer lets the lower ones show through and darker colours darken them. Layers are merged
// strictly in ascending order, each into the result of the ones before it: the rounding of each
// step makes the order significant.
#include <cstdint>

constexpr int composedLayerCount = 10;

// Ten store indices, layer 0 first; 0 (or any index outside the store) is an empty layer.
using LayerList = int32_t[composedLayerCount];

// Composes `layers` into `frame` (frameBytes bytes), unpacking each layer into workBufferA and
// turning each later layer into 32-bit pixels in workBufferC. An all-empty row gives a frame of
// 255 in every byte. 0, or -1 when a layer's picture cannot be unpacked: that layer is still
// converted (and merged) from what workBufferA held, and no later layer is looked at. Nothing is
// reported.
[[nodiscard]] int composeFrame(const LayerList& layers, uint8_t* frame);
// The same with buffers of the caller's own (frameBytes bytes each), so that frames can be
// composed away from the shared work buffers.
[[nodiscard]] int composeFrameWith(const LayerList& layers, uint8_t* frame, uint8_t* pictureBuffer,
                                   uint8_t* layerBuffer);

// Writes the 4-byte default palette entry of each of `count` indices to pixels.
void paletteToFrame(const uint8_t* indices, uint8_t* pixels, int32_t count);
// Merges a 32-bit layer into the frame over byteCount / 4 pixels: each colour byte becomes
// floor(layer × frame / 255); the frame's alpha byte stays.
void multiplyLayer(const uint8_t* layer, uint8_t* frame, uint32_t byteCount);
