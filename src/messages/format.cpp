#include "messages/format.h"

#include <algorithm>
#include <climits>
#include <cstring>

// A conversion is %, then flags (- + space # 0), a width (digits or *), a precision (. then digits
// or *) and one of s d i u x X c %. Anything else after a % (a length modifier, %n, a letter we do
// not know, the end of the format) is not a conversion: its text is copied as it stands and no
// argument is taken for it.

namespace {

// No target we format into holds more than this, so a larger width or precision ("%99999d")
// is held here instead of producing text that is cut away anyway.
constexpr int fieldLimit = 65535;

// Collects output, either into a fixed target or into a growing text; beyond `limit` bytes
// everything is dropped. Writing into a fixed target allocates nothing, so a report can still be
// composed when memory has run out.
class Output {
  public:
    Output(char* target, std::size_t limit) : target_(target), limit_(limit) {}
    explicit Output(std::string& text) : text_(&text), limit_(std::string::npos) {}

    void put(char c) { put(&c, 1); }
    void put(const char* s, std::size_t n) {
        n = std::min(n, room());
        if (target_ != nullptr)
            std::memcpy(target_ + size_, s, n);
        else
            text_->append(s, n);
        size_ += n;
    }
    void repeat(char c, std::size_t n) {
        n = std::min(n, room());
        if (target_ != nullptr)
            std::memset(target_ + size_, c, n);
        else
            text_->append(n, c);
        size_ += n;
    }
    std::size_t size() const { return size_; }

  private:
    std::size_t room() const { return limit_ - size_; }
    char* target_ = nullptr;
    std::string* text_ = nullptr;
    std::size_t limit_;
    std::size_t size_ = 0;
};

class Arguments {
  public:
    explicit Arguments(std::initializer_list<FormatArg> args) : args_(args) {}
    // A missing argument is an empty text and the number 0.
    const FormatArg* next() {
        if (used_ == args_.size()) return nullptr;
        return args_.begin() + used_++;
    }
    int64_t nextNumber() {
        const FormatArg* a = next();
        return a != nullptr && a->kind == FormatArg::Kind::number ? a->number : 0;
    }

  private:
    std::initializer_list<FormatArg> args_;
    std::size_t used_ = 0;
};

struct Conversion {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1;  // -1: none
    char conversion = 0;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int readCount(const char*& p) {
    int n = 0;
    while (isDigit(*p)) {
        n = std::min(fieldLimit, n * 10 + (*p - '0'));
        ++p;
    }
    return n;
}

int heldCount(int64_t n) {
    return static_cast<int>(std::clamp<int64_t>(n, -fieldLimit, fieldLimit));
}

// Reads the conversion that starts after a '%' at p. On success p is past it; on failure p is
// left alone and false returned. Arguments for '*' are taken only from a complete conversion.
bool readConversion(const char*& p, Conversion& field, Arguments& args) {
    const char* q = p;
    for (;; ++q) {
        if (*q == '-')
            field.left = true;
        else if (*q == '+')
            field.plus = true;
        else if (*q == ' ')
            field.space = true;
        else if (*q == '#')
            field.alternate = true;
        else if (*q == '0')
            field.zero = true;
        else
            break;
    }
    bool widthStar = false, precisionStar = false;
    if (*q == '*') {
        widthStar = true;
        ++q;
    } else {
        field.width = readCount(q);
    }
    if (*q == '.') {
        ++q;
        if (*q == '*') {
            precisionStar = true;
            ++q;
        } else {
            field.precision = readCount(q);
        }
    }
    if (std::strchr("sdiuxXc%", *q) == nullptr || *q == '\0') return false;
    field.conversion = *q;
    p = q + 1;
    if (widthStar) {
        const int w = heldCount(args.nextNumber());
        if (w < 0) field.left = true;
        field.width = w < 0 ? -w : w;
    }
    if (precisionStar) {
        const int n = heldCount(args.nextNumber());
        field.precision = n < 0 ? -1 : n;
    }
    return true;
}

void pad(Output& out, const Conversion& field, std::size_t length, char fill = ' ') {
    if (static_cast<std::size_t>(field.width) > length) out.repeat(fill, field.width - length);
}

void putField(Output& out, const Conversion& field, const char* s, std::size_t n) {
    if (!field.left) pad(out, field, n);
    out.put(s, n);
    if (field.left) pad(out, field, n);
}

// The digits of value, most significant first, in digits[0 .. returned count).
std::size_t digitsOf(uint64_t value, unsigned base, bool upper, char (&digits)[24]) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[24];
    std::size_t n = 0;
    do {
        reversed[n++] = symbols[value % base];
        value /= base;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

void putInteger(Output& out, const Conversion& field, const FormatArg* arg) {
    const int64_t value = arg != nullptr && arg->kind == FormatArg::Kind::number ? arg->number : 0;
    const bool isSigned = field.conversion == 'd' || field.conversion == 'i';
    const char* prefix = "";
    uint64_t magnitude;
    if (isSigned) {
        magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (value < 0)
            prefix = "-";
        else if (field.plus)
            prefix = "+";
        else if (field.space)
            prefix = " ";
    } else {
        // The system's numbers are 32-bit: a negative one reads as its 32-bit pattern, as an int
        // handed to %u or %x does.
        magnitude = value < 0 && value >= INT32_MIN ? static_cast<uint32_t>(value)
                                                    : static_cast<uint64_t>(value);
    }
    const bool hex = field.conversion == 'x' || field.conversion == 'X';
    if (hex && field.alternate && magnitude != 0) prefix = field.conversion == 'X' ? "0X" : "0x";
    char digits[24];
    std::size_t digitCount = digitsOf(magnitude, hex ? 16 : 10, field.conversion == 'X', digits);
    if (field.precision == 0 && magnitude == 0) digitCount = 0;
    const std::size_t precision = field.precision > 0 ? field.precision : 0;
    const std::size_t zeros = precision > digitCount ? precision - digitCount : 0;

    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t length = prefixLength + zeros + digitCount;
    const bool zeroPadded = field.zero && !field.left && field.precision < 0;
    if (!field.left && !zeroPadded) pad(out, field, length);
    out.put(prefix, prefixLength);
    if (zeroPadded) pad(out, field, length, '0');
    out.repeat('0', zeros);
    out.put(digits, digitCount);
    if (field.left) pad(out, field, length);
}

void putText(Output& out, const Conversion& field, const FormatArg* arg) {
    if (arg != nullptr && arg->kind == FormatArg::Kind::number) {
        // A number given for %s reads as its decimal digits.
        Conversion decimal = field;
        decimal.conversion = 'd';
        decimal.plus = decimal.space = decimal.zero = false;
        decimal.precision = -1;
        putInteger(out, decimal, arg);
        return;
    }
    const char* s = arg != nullptr && arg->text != nullptr ? arg->text : "";
    const std::size_t n = field.precision < 0 ? std::strlen(s) : strnlen(s, field.precision);
    putField(out, field, s, n);
}

void putCharacter(Output& out, const Conversion& field, const FormatArg* arg) {
    char c = 0;
    if (arg != nullptr && arg->kind == FormatArg::Kind::number) c = static_cast<char>(arg->number);
    if (arg != nullptr && arg->kind == FormatArg::Kind::text && arg->text != nullptr)
        c = arg->text[0];
    // A character 0 would end the text; it adds nothing but its padding.
    putField(out, field, &c, c == 0 ? 0 : 1);
}

void formatWith(Output& out, const char* format, std::initializer_list<FormatArg> list) {
    Arguments args(list);
    const char* p = format != nullptr ? format : "";
    while (*p != '\0') {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        const char* start = p++;
        Conversion field;
        if (!readConversion(p, field, args)) {
            out.put(*start);  // the '%' of what is not a conversion; the rest follows as text
            continue;
        }
        switch (field.conversion) {
            case '%':
                out.put('%');
                break;
            case 's':
                putText(out, field, args.next());
                break;
            case 'c':
                putCharacter(out, field, args.next());
                break;
            default:
                putInteger(out, field, args.next());
                break;
        }
    }
}

}  // namespace

std::size_t formatInto(char* out, std::size_t capacity, const char* format,
                       std::initializer_list<FormatArg> args) {
    if (out == nullptr || capacity == 0) return 0;
    Output target(out, capacity - 1);
    formatWith(target, format, args);
    out[target.size()] = '\0';
    return target.size();
}

std::string formatText(const char* format, std::initializer_list<FormatArg> args) {
    std::string text;
    Output grown(text);
    formatWith(grown, format, args);
    return text;
}
