#pragma once
// Interleaved planar layouts and the plane coding of legacy pictures, the mirror of
// pictures/bitplanes.h.
#include <cstdint>

#include "authoring/bytes.h"

// The four-plane interleaved layout (width / 16 groups of four plane words per line) of a chunky
// picture of colour values 0..15, one byte per pixel. planarToChunky gives back value × 16.
// The width must be a multiple of 16 and every value below 16 (invalid_argument otherwise).
[[nodiscard]] Bytes chunkyToPlanar(const Bytes& colours, int32_t width, int32_t height);
// The two-plane layout (groups of two plane words) of colour values 0..3.
[[nodiscard]] Bytes chunkyToTwoPlanes(const Bytes& colours, int32_t width, int32_t height);

// The plane coding of plane `plane` (0..3) of a legacy picture: the words of bitplane 3 - plane
// of the 320 × 200 four-plane picture `planar`, from the last group to the first, as big-endian
// controls (c > 0: the next word c times; c < 0: -c words) followed by their words. The plane's
// word count is the result's size / 2.
[[nodiscard]] Bytes encodePlaneWords(const Bytes& planar, int32_t plane);
