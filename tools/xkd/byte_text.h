#pragma once
// Texts that cross the plug-in boundary are byte strings: the catalogue's texts as the catalogue
// file holds them (UTF-8 for the one that ships), document texts in the host's code page
// (Windows-1252), paths as the file system has them.
#include <nlohmann/json.hpp>
#include <string>

// The bytes as a JSON string value, each byte the code point of the same value, so bytes from
// 0x80 come out as \u0080 to \u00ff and no byte is lost.
nlohmann::json byteText(const std::string& bytes);

// The bytes as a JSON string value that reads as text: each whole UTF-8 sequence is its
// character, and every other byte from 0x80 the code point of its value, as in byteText.
nlohmann::json readableText(const std::string& bytes);

// A text of the host's code page, Windows-1252, in UTF-8.
std::string windows1252ToUtf8(const std::string& bytes);
// A UTF-8 text in Windows-1252; false at the first character the code page does not have.
[[nodiscard]] bool utf8ToWindows1252(const std::string& utf8, std::string& bytes);
