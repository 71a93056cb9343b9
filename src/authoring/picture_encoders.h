#pragma once
// Encoders for every picture encoding a document may hold, the mirror of the decoders in
// pictures/run_length.h. A picture here is the bytes of its picture area as decodePicture leaves
// them in its target (for the backward codings, the area that ends at width × height × depth / 8),
// so decoding an encoder's output gives the picture back.
//   0   32-bit units, backward, raw          1  16-bit counted, forward
//   2   byte counted, forward                3  16-bit fill, forward
//   4   byte fill, forward                   6  16-bit counted, backward
//   7   byte counted, backward               8  16-bit fill, backward, alternating records
//   9   byte fill, backward                  13 raw bytes
// The word codings need a picture of whole 16-bit units and code 0 of whole 32-bit units; an
// encoding outside this list, or a picture it cannot hold, throws std::invalid_argument.
#include <cstdint>

#include "authoring/bytes.h"

// The stream of `picture` in `encoding`. The fill codings take the picture's most frequent unit
// as their fill unit.
[[nodiscard]] Bytes encodePicture(int32_t encoding, const Bytes& picture);

// Counted records (c > 0: the next unit c + 1 times; c < 0: -c literal units) over units of
// unitBytes bytes (1 or 2); backward streams hold the units from the last to the first. With
// bytes going forward this is the coding compressPicture writes, record for record.
[[nodiscard]] Bytes encodeCounted(const Bytes& picture, int unitBytes, bool backward);

// Fill records: the fill unit, then c >= 0 for c + 1 fill units and c < 0 for -c literal units.
// With `alternating` (code 8) repeat and literal records strictly alternate after the first; a
// run of fill units too long for one record is then split by a literal of one fill unit, and a
// stretch of more than 32768 units without the fill unit cannot be coded (invalid_argument).
[[nodiscard]] Bytes encodeFill(const Bytes& picture, int unitBytes, bool backward, bool alternating,
                               const Bytes& fillUnit);

// The picture's units of unitBytes bytes in reverse order, bytes within a unit kept.
[[nodiscard]] Bytes reverseUnits(const Bytes& picture, int unitBytes);
