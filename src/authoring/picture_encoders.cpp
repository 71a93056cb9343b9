#include "authoring/picture_encoders.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Units are compared and copied as byte strings of 1, 2 or 4 bytes.
class Units {
  public:
    Units(const Bytes& bytes, int unitBytes) : bytes(bytes), width(unitBytes) {
        if (bytes.size() % width != 0) {
            throw std::invalid_argument("a picture of whole units is needed");
        }
    }
    std::size_t count() const { return bytes.size() / width; }
    const uint8_t* at(std::size_t i) const { return bytes.data() + i * width; }
    bool same(std::size_t i, std::size_t j) const { return std::memcmp(at(i), at(j), width) == 0; }
    bool is(std::size_t i, const Bytes& unit) const {
        return std::memcmp(at(i), unit.data(), width) == 0;
    }
    int unit() const { return width; }

  private:
    const Bytes& bytes;
    int width;
};

void checkUnit(int unitBytes) {
    if (unitBytes != 1 && unitBytes != 2) throw std::invalid_argument("units are 1 or 2 bytes");
}

void putControl(Bytes& out, int unitBytes, int64_t c) {
    if (unitBytes == 1) {
        putInt8(out, static_cast<int>(c));
    } else {
        putInt16(out, static_cast<int>(c));
    }
}

void putUnits(Bytes& out, const Units& units, std::size_t first, std::size_t count) {
    putBytes(out, units.at(first), count * units.unit());
}

// The largest count of one signed control: 128 (bytes) or 32768 (words).
int64_t controlSpan(int unitBytes) {
    return unitBytes == 1 ? 128 : 32768;
}

Bytes mostFrequentUnit(const Bytes& picture, int unitBytes) {
    const Units units(picture, unitBytes);
    std::vector<uint32_t> counts(std::size_t{1} << (8 * unitBytes), 0);
    for (std::size_t i = 0; i < units.count(); ++i) {
        const uint8_t* u = units.at(i);
        ++counts[unitBytes == 1 ? u[0] : (u[0] << 8 | u[1])];
    }
    const auto best =
        static_cast<uint32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    Bytes unit;
    if (unitBytes == 1) {
        putInt8(unit, static_cast<int>(best));
    } else {
        putInt16(unit, static_cast<int>(best));
    }
    return unit;
}

}  // namespace

Bytes reverseUnits(const Bytes& picture, int unitBytes) {
    const Units units(picture, unitBytes);
    Bytes out;
    out.reserve(picture.size());
    for (std::size_t i = units.count(); i-- > 0;) putUnits(out, units, i, 1);
    return out;
}

// Runs of two units or more become repeat records; a run too long for one record is cut into
// records of span - 1 copies, so that its last record still covers at least two. Everything
// else is literal, cut into records of span - 1 units, and stops before the first unit that
// equals its successor. For bytes this is exactly the store's coder.
Bytes encodeCounted(const Bytes& picture, int unitBytes, bool backward) {
    checkUnit(unitBytes);
    const Bytes ordered = backward ? reverseUnits(picture, unitBytes) : picture;
    const Units units(ordered, unitBytes);
    const std::size_t n = units.count();
    const int64_t span = controlSpan(unitBytes);
    Bytes out;
    for (std::size_t p = 0; p < n;) {
        if (p + 1 < n && units.same(p, p + 1)) {
            std::size_t end = p + 2;
            while (end < n && units.same(end, p)) ++end;
            auto length = static_cast<int64_t>(end - p);
            for (; length > span; length -= span - 1) {
                putControl(out, unitBytes, span - 2);
                putUnits(out, units, p, 1);
            }
            putControl(out, unitBytes, length - 1);
            putUnits(out, units, p, 1);
            p = end;
        } else {
            std::size_t end = p + 1;
            while (end < n && !(end + 1 < n && units.same(end, end + 1))) ++end;
            while (p < end) {
                const std::size_t part = std::min<std::size_t>(end - p, span - 1);
                putControl(out, unitBytes, -static_cast<int64_t>(part));
                putUnits(out, units, p, part);
                p += part;
            }
        }
    }
    return out;
}

Bytes encodeFill(const Bytes& picture, int unitBytes, bool backward, bool alternating,
                 const Bytes& fillUnit) {
    checkUnit(unitBytes);
    if (fillUnit.size() != static_cast<std::size_t>(unitBytes)) {
        throw std::invalid_argument("the fill unit must be one unit");
    }
    const Bytes ordered = backward ? reverseUnits(picture, unitBytes) : picture;
    const Units units(ordered, unitBytes);
    const std::size_t n = units.count();
    const int64_t span = controlSpan(unitBytes);
    Bytes out = fillUnit;
    auto putRepeat = [&](int64_t copies) { putControl(out, unitBytes, copies - 1); };
    auto putLiteral = [&](std::size_t first, std::size_t count) {
        putControl(out, unitBytes, -static_cast<int64_t>(count));
        putUnits(out, units, first, count);
    };
    auto fillRunAt = [&](std::size_t p) {
        std::size_t end = p;
        while (end < n && units.is(end, fillUnit)) ++end;
        return end;
    };

    if (!alternating) {
        // Two fill units or more make a repeat record; a single one costs less inside a literal.
        for (std::size_t p = 0; p < n;) {
            const std::size_t runEnd = fillRunAt(p);
            if (runEnd - p >= 2) {
                for (auto left = static_cast<int64_t>(runEnd - p); left > 0; left -= span) {
                    putRepeat(std::min(left, span));
                }
                p = runEnd;
                continue;
            }
            std::size_t end = p + 1;
            while (end < n &&
                   !(end + 1 < n && units.is(end, fillUnit) && units.is(end + 1, fillUnit))) {
                ++end;
            }
            for (; p < end;) {
                const std::size_t part = std::min<std::size_t>(end - p, span);
                putLiteral(p, part);
                p += part;
            }
        }
        return out;
    }

    // Alternating records: the picture is cut into maximal runs of the fill unit and maximal
    // stretches without it, which alternate by construction. A run longer than one record is
    // split by a literal holding one fill unit, leaving at least one unit for its last repeat.
    for (std::size_t p = 0; p < n;) {
        const std::size_t runEnd = fillRunAt(p);
        if (runEnd > p) {
            auto left = static_cast<int64_t>(runEnd - p);
            for (; left > span; left -= span) {
                putRepeat(span - 1);
                putLiteral(p, 1);
            }
            putRepeat(left);
            p = runEnd;
            continue;
        }
        std::size_t end = p + 1;
        while (end < n && !units.is(end, fillUnit)) ++end;
        if (static_cast<int64_t>(end - p) > span) {
            throw std::invalid_argument("too many units without the fill unit for code 8");
        }
        putLiteral(p, end - p);
        p = end;
    }
    return out;
}

Bytes encodePicture(int32_t encoding, const Bytes& picture) {
    switch (encoding) {
        case 0:
            return reverseUnits(picture, 4);
        case 1:
            return encodeCounted(picture, 2, false);
        case 2:
            return encodeCounted(picture, 1, false);
        case 3:
            return encodeFill(picture, 2, false, false, mostFrequentUnit(picture, 2));
        case 4:
            return encodeFill(picture, 1, false, false, mostFrequentUnit(picture, 1));
        case 6:
            return encodeCounted(picture, 2, true);
        case 7:
            return encodeCounted(picture, 1, true);
        case 8:
            return encodeFill(picture, 2, true, true, mostFrequentUnit(picture, 2));
        case 9:
            return encodeFill(picture, 1, true, false, mostFrequentUnit(picture, 1));
        case 13:
            return picture;
        default:
            throw std::invalid_argument("no encoder for this encoding");
    }
}
