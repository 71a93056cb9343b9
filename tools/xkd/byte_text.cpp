/*
 * Converts between raw bytes and UTF-8 under three readings of a byte: its own value as the code
 * point, UTF-8 where it is well formed, or Windows-1252. The three functions that produce UTF-8
 * accept every input and build their output through one encoder. The way back to Windows-1252 can
 * fail, and shares the sequence check and the table with them.
 */
#include "byte_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Writes three bytes at most, so c must stay below 0x10000; the callers pass only single bytes and
// table entries. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, at
// most U+10FFFF), or 0.
std::size_t utf8SequenceAt(const std::string& s, std::size_t at) {
    // Reading past the end gives 0, which no range below accepts, so a sequence cut off by the end
    // of the string counts as malformed.
    const auto byte = [&](std::size_t i) {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
    };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F. Its five unassigned bytes there (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same value, as Windows itself
// converts them; iconv refuses them, which would lose the title.
constexpr uint16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

nlohmann::json byteText(const std::string& bytes) {
    std::string utf8;
    for (const char c : bytes) appendUtf8(utf8, static_cast<unsigned char>(c));
    return utf8;
}

// A byte that starts no well-formed sequence is taken as the code point of its value, and reading
// resumes at the very next byte: 41 E9 42 gives 41 C3 A9 42.
nlohmann::json readableText(const std::string& bytes) {
    std::string utf8;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t sequence = utf8SequenceAt(bytes, i);
        if (sequence > 0) {
            utf8.append(bytes, i, sequence);
            i += sequence;
        } else {
            appendUtf8(utf8, static_cast<unsigned char>(bytes[i++]));
        }
    }
    return utf8;
}

std::string windows1252ToUtf8(const std::string& bytes) {
    std::string utf8;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(utf8, b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : b);
    }
    return utf8;
}

// On false, bytes keeps what was converted before the failure. It is cleared first, so it must not
// be the same string as utf8.
bool utf8ToWindows1252(const std::string& utf8, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = std::max<std::size_t>(utf8SequenceAt(utf8, i), 1);
        // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        uint32_t c =
            static_cast<unsigned char>(utf8[i]) & (length == 1 ? 0xFF : 0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) c = c << 6 | (utf8[i + k] & 0x3F);
        i += length;
        if (length == 1 && c >= 0x80) return false;  // no UTF-8
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        // U+20AC is found at index 0 and becomes 0x80; U+0080 is not in the table and fails.
        const uint16_t* at = std::find(std::begin(windows1252High), std::end(windows1252High), c);
        if (at == std::end(windows1252High)) return false;
        bytes.push_back(static_cast<char>(0x80 + (at - std::begin(windows1252High))));
    }
    return true;
}
