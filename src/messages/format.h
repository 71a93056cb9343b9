#pragma once
// The system's one formatter. Catalogue texts are formats that come from outside, so they never
// reach the C library's printf family: this formatter understands %s %d %i %u %x %X %c and %%,
// with the flags - + space # 0, a width and a precision (digits or *, taken from the argument
// list), reads only the arguments it was given (a missing text is "", a missing number 0), and
// copies %n and every other conversion literally. The result is always terminated and cut to the
// capacity of its target.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

struct FormatArg {
    enum class Kind { text, number };
    Kind kind;
    const char* text;  // Kind::text; nullptr reads as ""
    int64_t number;    // Kind::number
};

inline FormatArg textArg(const char* s) {
    return {FormatArg::Kind::text, s, 0};
}
inline FormatArg numberArg(int64_t n) {
    return {FormatArg::Kind::number, nullptr, n};
}

// Formats into out (capacity bytes, terminator included) and returns the length written.
std::size_t formatInto(char* out, std::size_t capacity, const char* format,
                       std::initializer_list<FormatArg> args);
// The same without a capacity limit.
std::string formatText(const char* format, std::initializer_list<FormatArg> args);
