#pragma once
// The records of the run-length codings, read from a stream, for the decoders of run_length.cpp
// and for composition, which lays stored pictures over a frame straight from their records. The
// stream and the counted records are described at the top of run_length.cpp.
#include <cstdint>
#include <cstring>

template <int Unit>
class RecordStream {
  public:
    RecordStream(const uint8_t* bytes, uint32_t length)
        : at(bytes), left(bytes != nullptr ? length / Unit * Unit : 0) {}
    bool empty() const { return left == 0; }
    uint32_t remaining() const { return left; }
    // The next control, or false when the stream ends within it.
    bool control(int32_t& c) {
        if (!peek(c)) return false;
        skip(Unit);
        return true;
    }
    // Whether the next record is a counted repeat of `value`; its copies go to *copies. Nothing
    // is consumed: skipRecord() does that.
    bool repeatOfAhead(const uint8_t* value, int64_t* copies) const {
        int32_t c;
        if (left < 2 * Unit || !peek(c) || c <= 0) return false;
        if (std::memcmp(at + Unit, value, Unit) != 0) return false;
        *copies = int64_t{c} + 1;
        return true;
    }
    void skipRecord() { skip(2 * Unit); }
    // Whether the next record is a fill repeat (a control >= 0); its copies go to *copies.
    // Nothing is consumed: skipControl() does that.
    bool fillRepeatAhead(int64_t* copies) const {
        int32_t c;
        if (!peek(c) || c < 0) return false;
        *copies = int64_t{c} + 1;
        return true;
    }
    void skipControl() { skip(Unit); }
    // The next `units` units, or nullptr when the stream ends before them.
    const uint8_t* take(int64_t units) {
        const int64_t bytes = units * Unit;
        if (bytes > left) return nullptr;
        const uint8_t* taken = at;
        skip(static_cast<uint32_t>(bytes));
        return taken;
    }

  private:
    bool peek(int32_t& c) const {
        if (left < Unit) return false;
        if constexpr (Unit == 1) {
            c = static_cast<int8_t>(at[0]);
        } else {
            c = static_cast<int16_t>(static_cast<uint16_t>(at[0] << 8 | at[1]));
        }
        return true;
    }
    void skip(uint32_t bytes) {
        at += bytes;
        left -= bytes;
    }
    const uint8_t* at;
    uint32_t left;
};

// Reads the counted records (c > 0: the next unit c + 1 times; c < 0: -c literal units; c = 0
// malformed) of `size` bytes at `data` into `out`, which places them:
//   bool run(const uint8_t* unit, int64_t count);     // false: the run does not fit
//   bool literal(const uint8_t* units, int64_t count); // false: the units do not fit
//   bool fits(int64_t count) const;                   // whether count more units fit
// Stops at the first record that is malformed, runs past the stream or does not fit.
template <int Unit, typename Output>
void decodeCountedRecords(const uint8_t* data, uint32_t size, Output& out) {
    RecordStream<Unit> in(data, size);
    int32_t c = 0;
    while (!in.empty() && in.control(c)) {
        if (c > 0) {
            const uint8_t* value = in.take(1);
            if (value == nullptr) return;
            // A long run is coded as several repeats of one unit; those that fit are written at
            // once. A repeat that would not fit is left to the next round, where it stops.
            int64_t count = int64_t{c} + 1;
            int64_t more = 0;
            while (in.repeatOfAhead(value, &more) && out.fits(count + more)) {
                in.skipRecord();
                count += more;
            }
            if (!out.run(value, count)) return;
        } else if (c < 0) {
            const uint8_t* units = in.take(-int64_t{c});
            if (units == nullptr || !out.literal(units, -int64_t{c})) return;
        } else {
            return;
        }
    }
}
