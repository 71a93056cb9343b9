#pragma once
// Files of JSON lines (one object per line, each ended by '\n'), as the plan and the ledgers are:
// a person reads them and greps them, a program reads them line by line.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace collection {

using Json = nlohmann::ordered_json;

// Calls `take` with each line of the file that is a JSON object, and its line number from 1. A
// last line without its '\n' (a record a crash cut short) is passed over; so is any other line
// that does not read, with `badLine` told of it. False, with errno's value in `error`, when the
// file cannot be read.
bool readJsonLines(const std::string& path, const std::function<void(Json&&, long)>& take,
                   int& error, const std::function<void(long)>& badLine = {});

// Calls `take` with each line of the file without its '\n', its line number from 1 and the
// offset of its first byte in the file; a last line without its '\n' (cut short by a crash) is
// passed over. The text is valid only during the call. False, with errno's value in `error`,
// when the file cannot be read.
bool readLines(const std::string& path,
               const std::function<void(std::string_view, long, uint64_t)>& take, int& error);

// The object as one line, '\n' included.
std::string jsonLine(const Json& object);

}  // namespace collection
