#pragma once
// Files of JSON lines (one object per line, each ended by '\n'), as the plan and the ledgers are:
// a person reads them and greps them, a program reads them line by line.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace collection {

using Json = nlohmann::ordered_json;

// Calls `take` with each line of the file that is a JSON object, and its line number from 1. A
// last line without its '\n' (a record a crash cut short) is passed over; so is any other line
// that does not read, with `badLine` told of it. False, with errno's value in `error`, when the
// file cannot be read.
bool readJsonLines(const std::string& path, const std::function<void(Json&&, long)>& take,
                   int& error, const std::function<void(long)>& badLine = {});

// The object as one line, '\n' included.
std::string jsonLine(const Json& object);

}  // namespace collection
