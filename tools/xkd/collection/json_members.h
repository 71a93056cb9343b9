#pragma once
// The top-level members of one JSON object, found without building the object. A collection's
// ledgers hold a record per document, most of whose bytes (its outputs, its catalogue) a count of
// the documents never needs: `xkd collection status` reads 100,000 records within a second this
// way, where building each record takes several. The whole text is still checked as JSON (its
// strings, escapes, numbers, literals and nesting), so a line that does not read is passed over
// here as it is by readJsonLines; only a string's UTF-8 is taken as it is.
#include <span>
#include <string>
#include <string_view>

namespace collection {

// Whether `text` is one JSON object (with white space around it at most). For each of its
// top-level members whose name is one of `names` (written without escapes), the value's text
// goes to the same place of `values`; a value not found is left as it was. Of two members of
// one name the last counts, as nlohmann's reader takes it.
bool findMembers(std::string_view text, std::span<const std::string_view> names,
                 std::span<std::string_view> values);

// The string a value's text stands for (a JSON string, its quotes included), escapes decoded;
// false when the text is no string.
bool stringOf(std::string_view value, std::string& text);

}  // namespace collection
