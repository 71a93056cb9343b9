#pragma once
// Big-endian byte building for the document writer: the mirror of the file layer's readers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void putInt8(Bytes& out, int value) {
    out.push_back(static_cast<uint8_t>(value));
}
inline void putInt16(Bytes& out, int value) {
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
inline void putInt32(Bytes& out, int64_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void putFloat32(Bytes& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putInt32(out, bits);
}
inline void putBytes(Bytes& out, const Bytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void putBytes(Bytes& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
// A text in a fixed-width field: cut to the field, the rest zero. The text is not terminated
// when it fills the field, which is what a writer of malformed fixtures needs.
inline void putField(Bytes& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? text[i] : 0);
}
