#pragma once
// Texts that cross the plug-in boundary are byte strings. In JSON each byte becomes the code
// point of the same value, so bytes from 0x80 come out as \u0080 to \u00ff and no byte is lost.
#include <nlohmann/json.hpp>
#include <string>

// The bytes as a JSON string value.
nlohmann::json byteText(const std::string& bytes);
