#include "pictures/run_length.h"

#include <algorithm>
#include <cstring>

#include "pictures/counted_records.h"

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

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Eight bytes of units of `Unit` bytes in reverse unit order, bytes within a unit kept. Lanes of
// a 64-bit value follow the bytes in memory on either byte order, so this is order-independent.
template <int Unit>
uint64_t reverseLanes(uint64_t v) {
    if constexpr (Unit == 1) {
        return __builtin_bswap64(v);
    } else if constexpr (Unit == 2) {
        v = (v & 0xFFFF0000FFFF0000u) >> 16 | (v & 0x0000FFFF0000FFFFu) << 16;
        return v >> 32 | v << 32;
    } else {
        return v >> 32 | v << 32;
    }
}

// Copies count units from `in` so that the first lands in the last unit of `out`.
template <int Unit>
void reverseCopy(uint8_t* out, const uint8_t* in, int64_t count) {
    const int64_t bytes = count * Unit;
    int64_t i = 0;
    for (; i + 8 <= bytes; i += 8) store64(out + bytes - i - 8, reverseLanes<Unit>(load64(in + i)));
    for (; i < bytes; i += Unit) std::memcpy(out + bytes - i - Unit, in + i, Unit);
}

// Where decoded units go: upward from the start of the target, or downward from the end of the
// picture area. Each write is checked against the target as a whole before a byte is written.
template <int Unit, bool Backward>
class Area {
  public:
    Area(uint8_t* target, uint32_t capacity, int64_t end)
        : target(target), capacity(capacity), end(end), cursor(Backward ? end : 0) {}

    bool run(const uint8_t* value, int64_t count) {
        uint8_t* out = claim(count);
        if (out == nullptr) return false;
        const int64_t bytes = count * Unit;
        if constexpr (Unit == 1) {
            std::memset(out, value[0], static_cast<std::size_t>(bytes));
        } else {
            // Wider units: the unit repeated across 64 bits, stored eight bytes at a time.
            uint8_t eight[8];
            for (int i = 0; i < 8; i += Unit) std::memcpy(eight + i, value, Unit);
            const uint64_t pattern = load64(eight);
            int64_t i = 0;
            for (; i + 8 <= bytes; i += 8) store64(out + i, pattern);
            for (; i < bytes; i += Unit) std::memcpy(out + i, value, Unit);
        }
        return true;
    }

    bool literal(const uint8_t* units, int64_t count) {
        uint8_t* out = claim(count);
        if (out == nullptr) return false;
        if constexpr (Backward) {
            reverseCopy<Unit>(out, units, count);
        } else {
            std::memcpy(out, units, static_cast<std::size_t>(count * Unit));
        }
        return true;
    }

    // The bytes written so far: one run of the target, from its start upward or from the end of
    // the area downward.
    ByteSpan span() const {
        if (Backward) return cursor < end ? ByteSpan{uint32_t(cursor), uint32_t(end)} : ByteSpan{};
        return {0, uint32_t(cursor)};
    }

    // Whether `count` more units fit in the target.
    bool fits(int64_t count) const {
        const int64_t bytes = count * Unit;
        return Backward ? cursor - bytes >= 0 && cursor <= capacity : cursor + bytes <= capacity;
    }

  private:
    // The first byte of the next `count` units, or nullptr when they do not fit in the target.
    uint8_t* claim(int64_t count) {
        const int64_t bytes = count * Unit;
        const int64_t start = Backward ? cursor - bytes : cursor;
        if (start < 0 || start + bytes > capacity) return nullptr;
        cursor = Backward ? start : start + bytes;
        return target + start;
    }

    uint8_t* target;
    int64_t capacity;
    int64_t end;
    int64_t cursor;
};

struct Job {
    const uint8_t* data;
    uint32_t size;
    uint8_t* target;
    uint32_t targetBytes;
    int64_t areaEnd;
    ByteSpan* written;
};

template <int Unit, bool Backward>
void decodeCounted(const Job& job) {
    Area<Unit, Backward> out(job.target, job.targetBytes, job.areaEnd);
    decodeCountedRecords<Unit>(job.data, job.size, out);
    *job.written = out.span();
}

template <int Unit, bool Backward, bool Alternating>
void decodeFillRecords(RecordStream<Unit>& in, Area<Unit, Backward>& out) {
    const uint8_t* fill = in.take(1);
    if (fill == nullptr) return;
    int32_t c = 0;
    bool first = true;
    bool repeatExpected = true;
    while (!in.empty() && in.control(c)) {
        const bool repeat = c >= 0;
        if constexpr (Alternating) {
            if (!first && repeat != repeatExpected) return;
            first = false;
            repeatExpected = !repeat;
        }
        if (repeat) {
            int64_t count = int64_t{c} + 1;
            if constexpr (!Alternating) {
                // Repeats in a row, as a long run of the fill unit is coded, are written at once.
                int64_t more = 0;
                while (in.fillRepeatAhead(&more) && out.fits(count + more)) {
                    in.skipControl();
                    count += more;
                }
            }
            if (!out.run(fill, count)) return;
        } else {
            const uint8_t* units = in.take(-int64_t{c});
            if (units == nullptr || !out.literal(units, -int64_t{c})) return;
        }
    }
}

template <int Unit, bool Backward, bool Alternating>
void decodeFill(const Job& job) {
    RecordStream<Unit> in(job.data, job.size);
    Area<Unit, Backward> out(job.target, job.targetBytes, job.areaEnd);
    decodeFillRecords<Unit, Backward, Alternating>(in, out);
    *job.written = out.span();
}

// Code 0: raw 32-bit units, the first into the last unit of the area.
void decodeRawUnits(const Job& job) {
    RecordStream<4> in(job.data, job.size);
    Area<4, true> out(job.target, job.targetBytes, job.areaEnd);
    const int64_t units = in.remaining() / 4;
    if (units > 0) (void)out.literal(in.take(units), units);
    *job.written = out.span();
}

// Where counted records would go in a target of `capacity` bytes, upward from its start, with
// nothing written: it counts the bytes they cover.
class Coverage {
  public:
    explicit Coverage(int64_t capacity) : capacity(capacity) {}
    bool run(const uint8_t*, int64_t count) { return claim(count); }
    bool literal(const uint8_t*, int64_t count) { return claim(count); }
    bool fits(int64_t count) const { return covered + count <= capacity; }
    int64_t bytes() const { return covered; }

  private:
    bool claim(int64_t count) {
        if (!fits(count)) return false;
        covered += count;
        return true;
    }
    int64_t capacity;
    int64_t covered = 0;
};

ByteSpan copyPixels(const uint8_t* data, uint32_t bytes, uint8_t* target, uint32_t targetBytes) {
    if (data == nullptr || data == target) return {};
    const uint32_t copied = std::min(bytes, targetBytes);
    std::memmove(target, data, copied);
    return {0, copied};
}

// The length of the run of equal bytes that starts at p, eight bytes at a time while it lasts.
int32_t runLength(const uint8_t* input, int32_t p, int32_t n) {
    const uint8_t b = input[p];
    const uint64_t pattern = 0x0101010101010101u * b;
    int32_t end = p + 1;
    while (end + 8 <= n && load64(input + end) == pattern) end += 8;
    while (end < n && input[end] == b) ++end;
    return end - p;
}

// The end of the literal that starts at p: the first byte after p that equals its successor,
// or n. Eight neighbour pairs are compared at a time: a zero byte of x ^ y marks an equal pair.
int32_t literalEnd(const uint8_t* input, int32_t p, int32_t n) {
    int32_t q = p + 1;
    while (q + 9 <= n) {
        const uint64_t z = load64(input + q) ^ load64(input + q + 1);
        if (((z - 0x0101010101010101u) & ~z & 0x8080808080808080u) != 0) break;
        q += 8;
    }
    while (q + 1 < n && input[q] != input[q + 1]) ++q;
    return q + 1 < n ? q : n;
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
            const int32_t end = p + runLength(input, p, n);
            // Records of 127 copies while more than 128 are left, so the last one has 2 at least.
            for (int32_t length = end - p; length > 0;) {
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
            const int32_t end = literalEnd(input, p, n);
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

uint32_t decodePicture(const PictureRecord& record, uint8_t* target, uint32_t targetBytes) {
    ByteSpan written;
    return decodePicture(record, target, targetBytes, &written);
}

uint32_t decodePicture(const PictureRecord& record, uint8_t* target, uint32_t targetBytes,
                       ByteSpan* written) {
    const int64_t pos = int64_t{record.width} * record.height * record.depth / 8;
    *written = {};
    const Job job{record.data, record.data != nullptr ? record.size : 0, target, targetBytes, pos,
                  written};
    switch (record.encoding) {
        case 0:
            decodeRawUnits(job);
            break;
        case 1:
            decodeCounted<2, false>(job);
            break;
        case 2:
            decodeCounted<1, false>(job);
            break;
        case 3:
            decodeFill<2, false, false>(job);
            break;
        case 4:
            decodeFill<1, false, false>(job);
            break;
        case 6:
            decodeCounted<2, true>(job);
            break;
        case 7:
            decodeCounted<1, true>(job);
            break;
        case 8:
            decodeFill<2, true, true>(job);
            break;
        case 9:
            decodeFill<1, true, false>(job);
            break;
        case encodingRaw:
            *written = copyPixels(job.data, std::min<uint32_t>(job.size, pixelCount()), target,
                                  targetBytes);
            break;
        default:
            break;  // 5, 10, 11, 12 and every other code decode nothing
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(pos, 0, targetBytes));
}

int unpackStoredPicture(const PictureRecord& record, uint8_t* target, uint32_t targetBytes) {
    const uint32_t size = record.data != nullptr ? record.size : 0;
    if (record.encoding == encodingRunLength) {
        ByteSpan written;
        decodeCounted<1, false>(Job{record.data, size, target, targetBytes, 0, &written});
        return 0;
    }
    if (record.encoding == encodingRaw) {
        (void)copyPixels(record.data, size, target, targetBytes);
        return 0;
    }
    return -1;
}

bool pictureCoversFrame(const PictureRecord& record) {
    const uint32_t size = record.data != nullptr ? record.size : 0;
    const int64_t needed = pixelCount();
    if (record.encoding == encodingRaw) return std::min(size, frameBytes()) >= needed;
    if (record.encoding != encodingRunLength) return false;
    Coverage out(frameBytes());
    decodeCountedRecords<1>(record.data, size, out);
    return out.bytes() >= needed;
}
