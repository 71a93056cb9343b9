#include "pictures/run_length.h"

#include <algorithm>
#include <cstring>

// Run-length codings. A control is a signed byte in the byte codings and a big-endian signed
// 16-bit number in the word codings; data units are copied as they stand.
//   counted records: c > 0 writes the following unit c + 1 times; c < 0 is followed by -c literal
//                    units; c = 0 is malformed.
//   fill records:    the stream starts with the fill unit; c >= 0 writes it c + 1 times, c < 0 is
//                    followed by -c literal units.
//   alternating:     fill records, but after the first (chosen by its sign) they strictly
//                    alternate repeat, literal, repeat, ...; a control whose sign does not fit its
//                    place is malformed.
// The stream is the record's size bytes (size / 2 units for words, size / 4 for code 0) and ends
// when all of it is consumed. Forward codings fill the target upward from its start; backward
// codings write their first unit into the last unit of the picture area and go down, so the
// stream holds the units in reverse order (bytes within a unit keep theirs).
// Every decoder stops at the first record that is malformed or would read past the stream or
// write outside the target; what it wrote before stays.

namespace {

enum class Records { raw, counted, fill, alternating };

struct Coding {
    int unit;  // bytes per unit: 1, 2 or 4
    bool backward;
    Records records;
};

bool codingOf(int32_t encoding, Coding& coding) {
    switch (encoding) {
        case 0:
            coding = {4, true, Records::raw};
            return true;
        case 1:
            coding = {2, false, Records::counted};
            return true;
        case 2:
            coding = {1, false, Records::counted};
            return true;
        case 3:
            coding = {2, false, Records::fill};
            return true;
        case 4:
            coding = {1, false, Records::fill};
            return true;
        case 6:
            coding = {2, true, Records::counted};
            return true;
        case 7:
            coding = {1, true, Records::counted};
            return true;
        case 8:
            coding = {2, true, Records::alternating};
            return true;
        case 9:
            coding = {1, true, Records::fill};
            return true;
        default:
            return false;  // 5, 10, 11, 12 and the rest decode nothing; 13 is a copy
    }
}

class Stream {
  public:
    Stream(const uint8_t* bytes, uint32_t length)
        : at(bytes), left(bytes != nullptr ? length : 0) {}
    bool empty() const { return left == 0; }
    uint32_t remaining() const { return left; }
    bool control(int unit, int32_t& c) {
        if (left < static_cast<uint32_t>(unit)) return false;
        c = unit == 1 ? static_cast<int8_t>(at[0])
                      : static_cast<int16_t>(static_cast<uint16_t>(at[0] << 8 | at[1]));
        skip(unit);
        return true;
    }
    // The next `bytes` bytes, or nullptr when the stream ends before them.
    const uint8_t* take(int64_t bytes) {
        if (bytes > left) return nullptr;
        const uint8_t* taken = at;
        skip(static_cast<uint32_t>(bytes));
        return taken;
    }

  private:
    void skip(uint32_t bytes) {
        at += bytes;
        left -= bytes;
    }
    const uint8_t* at;
    uint32_t left;
};

// Where decoded units go: upward from the start of the target, or downward from the end of the
// picture area. Each write is checked against the target as a whole before a byte is written.
class Area {
  public:
    Area(uint8_t* target, uint32_t capacity, int64_t end, const Coding& coding)
        : target(target),
          capacity(capacity),
          cursor(coding.backward ? end : 0),
          unit(coding.unit),
          backward(coding.backward) {}

    bool run(const uint8_t* value, int64_t count) {
        uint8_t* out = claim(count);
        if (out == nullptr) return false;
        const int64_t bytes = count * unit;
        if (unit == 1) {
            std::memset(out, value[0], static_cast<std::size_t>(bytes));
            return true;
        }
        // A run of wider units doubles the written pattern until it is long enough.
        std::memcpy(out, value, unit);
        for (int64_t done = unit; done < bytes;) {
            const int64_t piece = std::min(done, bytes - done);
            std::memcpy(out + done, out, static_cast<std::size_t>(piece));
            done += piece;
        }
        return true;
    }

    bool literal(const uint8_t* units, int64_t count) {
        uint8_t* out = claim(count);
        if (out == nullptr) return false;
        if (!backward) {
            std::memcpy(out, units, static_cast<std::size_t>(count * unit));
        } else if (unit == 1) {
            std::reverse_copy(units, units + count, out);
        } else {
            uint8_t* last = out + (count - 1) * unit;
            for (int64_t i = 0; i < count; ++i)
                std::memcpy(last - i * unit, units + i * unit, unit);
        }
        return true;
    }

  private:
    // The first byte of the next `count` units, or nullptr when they do not fit in the target.
    uint8_t* claim(int64_t count) {
        const int64_t bytes = count * unit;
        const int64_t start = backward ? cursor - bytes : cursor;
        if (start < 0 || start + bytes > capacity) return nullptr;
        cursor = backward ? start : start + bytes;
        return target + start;
    }

    uint8_t* target;
    int64_t capacity;
    int64_t cursor;
    int unit;
    bool backward;
};

void decodeCounted(Stream& in, Area& out, int unit) {
    int32_t c = 0;
    while (!in.empty() && in.control(unit, c)) {
        if (c > 0) {
            const uint8_t* value = in.take(unit);
            if (value == nullptr || !out.run(value, int64_t{c} + 1)) return;
        } else if (c < 0) {
            const uint8_t* units = in.take(int64_t{-c} * unit);
            if (units == nullptr || !out.literal(units, -int64_t{c})) return;
        } else {
            return;
        }
    }
}

void decodeFill(Stream& in, Area& out, int unit, bool alternating) {
    const uint8_t* fill = in.take(unit);
    if (fill == nullptr) return;
    int32_t c = 0;
    bool first = true;
    bool repeatExpected = true;
    while (!in.empty() && in.control(unit, c)) {
        const bool repeat = c >= 0;
        if (alternating && !first && repeat != repeatExpected) return;
        first = false;
        repeatExpected = !repeat;
        if (repeat) {
            if (!out.run(fill, int64_t{c} + 1)) return;
        } else {
            const uint8_t* units = in.take(int64_t{-c} * unit);
            if (units == nullptr || !out.literal(units, -int64_t{c})) return;
        }
    }
}

void decodeRaw(Stream& in, Area& out, int unit) {
    const int64_t units = in.remaining() / unit;
    if (units > 0) (void)out.literal(in.take(units * unit), units);
}

void copyPixels(const uint8_t* data, uint32_t bytes, uint8_t* target, uint32_t targetBytes) {
    if (data == nullptr || data == target) return;
    std::memmove(target, data, std::min(bytes, targetBytes));
}

}  // namespace

int32_t compressPicture(const uint8_t* input, uint8_t* output, int32_t n) {
    // The output may take n - 1 bytes at most: a coding that is not shorter is of no use.
    const int32_t room = n - 1;
    int32_t out = 0;
    int32_t p = 0;
    while (p < n) {
        const uint8_t b = input[p];
        if (p + 1 < n && input[p + 1] == b) {
            int32_t end = p + 2;
            while (end < n && input[end] == b) ++end;
            int32_t length = end - p;
            for (; length > 0;) {
                if (out + 2 > room) return -1;
                const int32_t part = length > 128 ? 127 : length;
                output[out] = static_cast<uint8_t>(part - 1);
                output[out + 1] = b;
                out += 2;
                length -= part;
            }
            p = end;
        } else {
            // A literal stops before the first byte that equals its successor: that byte starts
            // the next run.
            int32_t end = p + 1;
            while (end < n && !(end + 1 < n && input[end] == input[end + 1])) ++end;
            for (int32_t length = end - p; length > 0;) {
                const int32_t part = length > 127 ? 127 : length;
                if (out + 1 + part > room) return -1;
                output[out] = static_cast<uint8_t>(-part);
                std::memcpy(output + out + 1, input + p, part);
                out += 1 + part;
                p += part;
                length -= part;
            }
        }
    }
    return out;
}

void decodePicture(PictureRecord& record, uint8_t* target, uint32_t targetBytes) {
    const int64_t pos = int64_t{record.width} * record.height * record.depth / 8;
    Coding coding{};
    if (record.encoding == encodingRaw) {
        copyPixels(record.data, std::min<uint32_t>(record.size, pixelCount()), target, targetBytes);
    } else if (codingOf(record.encoding, coding)) {
        Stream in(record.data, record.size / coding.unit * coding.unit);
        Area out(target, targetBytes, pos, coding);
        switch (coding.records) {
            case Records::raw:
                decodeRaw(in, out, coding.unit);
                break;
            case Records::counted:
                decodeCounted(in, out, coding.unit);
                break;
            case Records::fill:
                decodeFill(in, out, coding.unit, false);
                break;
            case Records::alternating:
                decodeFill(in, out, coding.unit, true);
                break;
        }
    }
    record.size = static_cast<uint32_t>(std::clamp<int64_t>(pos, 0, targetBytes));
    record.encoding = encodingRaw;
}

int unpackStoredPicture(const PictureRecord& record, uint8_t* target, uint32_t targetBytes) {
    if (record.encoding == encodingRunLength) {
        Stream in(record.data, record.size);
        Area out(target, targetBytes, 0, Coding{1, false, Records::counted});
        decodeCounted(in, out, 1);
        return 0;
    }
    if (record.encoding == encodingRaw) {
        copyPixels(record.data, record.size, target, targetBytes);
        return 0;
    }
    return -1;
}
