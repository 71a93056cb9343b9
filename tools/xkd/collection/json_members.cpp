/*
 * Checks a JSON text in one pass by recursive descent and notes where the wanted values lie,
 * copying nothing. Scan holds a cursor, `at`, that its methods move past what they accept; after a
 * failed value it may stand in the middle of it, so the whole scan gives up. findMembers returns
 * views into the caller's text, which must outlive them, and stringOf turns such a view into a
 * decoded string.
 */
#include "collection/json_members.h"

#include "collection/json_lines.h"

namespace collection {

namespace {

// Records nest a few levels; a deeper text is no record, and refusing it bounds the recursion.
constexpr int deepestNesting = 64;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Scan {
  public:
    explicit Scan(std::string_view text) : at(text.data()), end(text.data() + text.size()) {}

    void skipSpace() {
        while (at < end && isSpace(*at)) ++at;
    }
    bool atEnd() const { return at == end; }
    const char* position() const { return at; }
    bool take(char c) {
        if (at == end || *at != c) return false;
        ++at;
        return true;
    }

    // A string, its quotes included; its text (without quotes) in `inside`.
    bool string(std::string_view* inside = nullptr) {
        if (!take('"')) return false;
        const char* start = at;
        while (at < end) {
            // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and get refused
            // below as control characters.
            const auto c = static_cast<unsigned char>(*at);
            if (c == '"') {
                if (inside != nullptr) *inside = std::string_view(start, std::size_t(at - start));
                ++at;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++at == end) return false;
                if (*at == 'u') {
                    // Stops on the fourth hex digit, not past it; the ++at shared by all
                    // characters then steps over it.
                    for (int i = 0; i < 4; ++i) {
                        if (++at == end || !isHex(*at)) return false;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(*at) == std::string_view::npos) {
                    return false;
                }
            }
            ++at;
        }
        return false;
    }

    bool value(int depth) {
        if (at == end) return false;
        switch (*at) {
            case '"':
                return string();
            case '{':
                // Nested objects get no names, so a member deeper down that shares a wanted name
                // leaves `values` alone.
                return object(depth + 1, {}, {});
            case '[':
                return array(depth + 1);
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default:
                // Any other character lands here too and number() refuses it: in "[1,]" the ']'
                // after the comma is no digit.
                return number();
        }
    }

    // An object; the values of the members named in `names` go to `values`.
    bool object(int depth, std::span<const std::string_view> names,
                std::span<std::string_view> values) {
        // The outermost object has depth 1 and each object or array inside adds one, so 64 levels
        // pass and a 65th is refused.
        if (depth > deepestNesting || !take('{')) return false;
        skipSpace();
        if (take('}')) return true;
        for (;;) {
            std::string_view name;
            skipSpace();
            if (!string(&name)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            const char* start = at;
            if (!value(depth)) return false;
            for (std::size_t i = 0; i < names.size(); ++i) {
                // `name` is compared as written, its escapes not decoded. A later duplicate
                // overwrites the earlier view, and a match stays in `values` even if the text
                // proves bad further on, so the views count only after a true result. `values`
                // needs at least as many places as `names`.
                if (names[i] == name) values[i] = std::string_view(start, std::size_t(at - start));
            }
            skipSpace();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

  private:
    static bool isHex(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool array(int depth) {
        if (depth > deepestNesting || !take('[')) return false;
        skipSpace();
        if (take(']')) return true;
        for (;;) {
            skipSpace();
            if (!value(depth)) return false;
            skipSpace();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    bool word(std::string_view w) {
        // The length is tested first, so that the view does not reach past `end`. What follows the
        // word is left to the caller: in "[truex]" the 'x' fails there as neither ']' nor ','.
        if (std::size_t(end - at) < w.size() || std::string_view(at, w.size()) != w) return false;
        at += w.size();
        return true;
    }

    bool digits() {
        const char* start = at;
        while (at < end && isDigit(*at)) ++at;
        return at != start;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        take('-');
        if (take('0')) {
            // No leading zeros: in "01" the '0' is taken and the '1' refuses the number, while
            // "0.5" goes on to its fraction.
            if (at < end && isDigit(*at)) return false;
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (at < end && (*at == 'e' || *at == 'E')) {
            ++at;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    const char* at;
    const char* end;
};

}  // namespace

bool findMembers(std::string_view text, std::span<const std::string_view> names,
                 std::span<std::string_view> values) {
    Scan scan(text);
    scan.skipSpace();
    if (!scan.object(1, names, values)) return false;
    scan.skipSpace();
    return scan.atEnd();
}

bool stringOf(std::string_view value, std::string& text) {
    std::string_view inside;
    Scan scan(value);
    // The view must be exactly the string; even a space after the closing quote is refused.
    if (!scan.string(&inside) || !scan.atEnd()) return false;
    if (inside.find('\\') == std::string_view::npos) {
        text.assign(inside);
        return true;
    }
    // Escapes are rare in a record (a quote or a control character in a file name): the JSON
    // reader decodes them, \u surrogate pairs included.
    const Json decoded = Json::parse(value, nullptr, false);
    if (!decoded.is_string()) return false;
    text = decoded.get<std::string>();
    return true;
}

}  // namespace collection
