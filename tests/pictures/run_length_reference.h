/*
 * Codes bytes as records of a signed count followed by data, and expands such records again.
 * Decoding pairs a Reader, which cuts counts and units from the stream, with a Writer, which
 * places units forward or backward in the target; one loop handles streams that carry a value with
 * each repeat, another those with a single fill value up front. Both helpers are passed by value,
 * so each decoding starts from its own position. Bytes of the target that no record reaches keep
 * what they held before.
 */
#pragma once
// The run-length coder and decoders written the plain way, one record and one byte at a time,
// straight from the record rules: the yardstick the tuned versions in pictures/run_length.cpp
// are compared with. Bounds are those of the tuned versions: a record that would read past the
// stream or write outside the target ends the decoding, and nothing of it is written.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pictures/display.h"
#include "pictures/store.h"

namespace reference {

// Returns the coded length, which is at most n - 1, or -1 as soon as the coding would reach n
// bytes; by then part of the output has been written. An empty input gives 0.
inline int32_t compressPicture(const uint8_t* input, uint8_t* output, int32_t n) {
    int32_t out = 0;
    int32_t p = 0;
    while (p < n) {
        const uint8_t b = input[p];
        if (p + 1 < n && input[p + 1] == b) {
            int32_t length = 1;
            while (p + length < n && input[p + length] == b) ++length;
            p += length;
            // Splitting off 127 copies, not 128, leaves at least 2 for the final record. A run of
            // 129 becomes 127 + 2; a remainder of 1 would need the control 0, which ends
            // decodeCounted.
            while (length > 128) {
                if (out + 2 >= n) return -1;
                output[out++] = 126;
                output[out++] = b;
                length -= 127;
            }
            if (out + 2 >= n) return -1;
            output[out++] = static_cast<uint8_t>(length - 1);
            output[out++] = b;
        } else {
            int32_t length = 1;
            // A literal stretch stops before the next pair of equal bytes, so that the pair starts
            // a run. The last byte of the input has no successor and joins the stretch.
            while (p + length < n &&
                   !(p + length + 1 < n && input[p + length] == input[p + length + 1]))
                ++length;
            while (length > 0) {
                const int32_t part = std::min(length, 127);
                if (out + 1 + part >= n) return -1;
                output[out++] = static_cast<uint8_t>(-part);
                for (int32_t i = 0; i < part; ++i) output[out++] = input[p++];
                length -= part;
            }
        }
    }
    return out;
}

// Decoded units land here: forward from the target's start, or backward from `end`.
class Writer {
  public:
    Writer(uint8_t* target, int64_t capacity, int unit, bool backward, int64_t end)
        : target(target),
          capacity(capacity),
          unit(unit),
          backward(backward),
          cursor(backward ? end : 0) {}
    // Writes one record of `count` units, each taken by unitAt(i); false, writing nothing, when
    // the record does not fit in the target.
    template <typename UnitAt>
    bool record(int64_t count, UnitAt unitAt) {
        const int64_t bytes = count * unit;
        // Backward, the first unit lands highest while the bytes inside a unit keep their order:
        // with cursor 10, unit 2 and 3 units, they go to 8, 6 and 4, and the cursor becomes 4.
        const int64_t start = backward ? cursor - bytes : cursor;
        if (start < 0 || start + bytes > capacity) return false;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* u = unitAt(i);
            const int64_t at = backward ? cursor - (i + 1) * unit : cursor + i * unit;
            for (int b = 0; b < unit; ++b) target[at + b] = u[b];
        }
        cursor = backward ? start : start + bytes;
        return true;
    }

  private:
    uint8_t* target;
    int64_t capacity;
    int unit;
    bool backward;
    int64_t cursor;
};

struct Reader {
    const uint8_t* at;
    int64_t left;
    int unit;
    bool control(int32_t& c) {
        if (left < unit) return false;
        // Two-byte controls are stored high byte first: FF FE reads as -2.
        c = unit == 1 ? int32_t(int8_t(at[0])) : int32_t(int16_t(uint16_t(at[0] << 8 | at[1])));
        at += unit;
        left -= unit;
        return true;
    }
    // Returns nullptr and stays where it is when fewer than `units` units are left.
    const uint8_t* take(int64_t units) {
        if (units * unit > left) return nullptr;
        const uint8_t* taken = at;
        at += units * unit;
        left -= units * unit;
        return taken;
    }
};

// A control c > 0 repeats the next unit c + 1 times, c < 0 copies the next -c units, and 0 ends
// the decoding. So 2, 65 gives three bytes of 65.
inline void decodeCounted(Reader in, Writer out) {
    int32_t c = 0;
    while (in.left > 0 && in.control(c)) {
        if (c > 0) {
            const uint8_t* v = in.take(1);
            if (v == nullptr || !out.record(int64_t{c} + 1, [&](int64_t) { return v; })) return;
        } else if (c < 0) {
            const uint8_t* units = in.take(-int64_t{c});
            if (units == nullptr) return;
            if (!out.record(-int64_t{c}, [&](int64_t i) { return units + i * in.unit; })) return;
        } else {
            return;
        }
    }
}

// The stream's first unit is the fill value, and a control c >= 0 writes it c + 1 times, so here 0
// means one copy, not the end.
inline void decodeFill(Reader in, Writer out, bool alternating) {
    const uint8_t* fill = in.take(1);
    if (fill == nullptr) return;
    int32_t c = 0;
    bool first = true, repeatNext = true;
    while (in.left > 0 && in.control(c)) {
        const bool repeat = c >= 0;
        // An alternating stream may open with either kind, but two records of the same kind in a
        // row end it.
        if (alternating && !first && repeat != repeatNext) return;
        first = false;
        repeatNext = !repeat;
        if (repeat) {
            if (!out.record(int64_t{c} + 1, [&](int64_t) { return fill; })) return;
        } else {
            const uint8_t* units = in.take(-int64_t{c});
            if (units == nullptr) return;
            if (!out.record(-int64_t{c}, [&](int64_t i) { return units + i * in.unit; })) return;
        }
    }
}

inline uint32_t decodePicture(const PictureRecord& record, uint8_t* target, uint32_t targetBytes) {
    // Size of the picture in bytes, taken from its dimensions; the backward decoders start from
    // this end.
    const int64_t pos = int64_t{record.width} * record.height * record.depth / 8;
    const uint32_t size = record.data != nullptr ? record.size : 0;
    // Trailing bytes that make no whole unit are dropped: 7 bytes at unit 2 count as 6.
    const auto reader = [&](int unit) { return Reader{record.data, size / unit * unit, unit}; };
    const auto writer = [&](int unit, bool backward) {
        return Writer(target, targetBytes, unit, backward, pos);
    };
    switch (record.encoding) {
        case 0: {
            Reader in = reader(4);
            const int64_t units = in.left / 4;
            const uint8_t* raw = in.take(units);
            // All units go out as one record in reversed order, so if they don't fit in front of
            // `pos`, nothing is written.
            if (units > 0) {
                (void)writer(4, true).record(units, [&](int64_t i) { return raw + 4 * i; });
            }
            break;
        }
        case 1:
            decodeCounted(reader(2), writer(2, false));
            break;
        case 2:
            decodeCounted(reader(1), writer(1, false));
            break;
        case 3:
            decodeFill(reader(2), writer(2, false), false);
            break;
        case 4:
            decodeFill(reader(1), writer(1, false), false);
            break;
        case 6:
            decodeCounted(reader(2), writer(2, true));
            break;
        case 7:
            decodeCounted(reader(1), writer(1, true));
            break;
        case 8:
            decodeFill(reader(2), writer(2, true), true);
            break;
        case 9:
            decodeFill(reader(1), writer(1, true), false);
            break;
        case encodingRaw:
            // With the record's data already in the target there is nothing to copy.
            if (record.data != nullptr && record.data != target) {
                const uint32_t n = std::min({size, uint32_t(pixelCount()), targetBytes});
                for (uint32_t i = 0; i < n; ++i) target[i] = record.data[i];
            }
            break;
        default:
            break;
    }
    // The result comes from the dimensions, whatever the stream yielded, even for an encoding that
    // isn't handled.
    return uint32_t(std::clamp<int64_t>(pos, 0, targetBytes));
}

// Ignores the record's dimensions and writes from the target's start. A stream that breaks off
// early still returns 0; -1 means an encoding other than these two, with the target untouched.
inline int unpackStoredPicture(const PictureRecord& record, uint8_t* target, uint32_t targetBytes) {
    const uint32_t size = record.data != nullptr ? record.size : 0;
    if (record.encoding == encodingRunLength) {
        decodeCounted(Reader{record.data, size, 1}, Writer(target, targetBytes, 1, false, 0));
        return 0;
    }
    if (record.encoding == encodingRaw) {
        if (record.data != nullptr && record.data != target) {
            const uint32_t n = std::min(size, targetBytes);
            for (uint32_t i = 0; i < n; ++i) target[i] = record.data[i];
        }
        return 0;
    }
    return -1;
}

}  // namespace reference
