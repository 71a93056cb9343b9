#pragma once
// The document header: format version, title, date and time texts, the display mode, the counts
// of the body's chunks and the next volume's file name. Layouts, all numbers big-endian, texts
// zero-terminated within their fields:
//   version 5 (46 bytes): version, title 8, date 11, 1 skipped, time 6, sheets, pictures,
//     next volume 14 (display mode 0, no sounds)
//   versions 7 and 11 (56 bytes): version, 4 skipped, title 13, date 11, time 6, sheets,
//     pictures, sounds, next volume 14 (display mode 2 for 7, 1 for 11)
//   version 13 (58 bytes): version, 4 skipped, title 13, date 11, time 6, display mode, sheets,
//     pictures, sounds, next volume 14
// The body follows at once.
#include <cstdint>
#include <cstdio>
#include <string>

#include "document/chunk_tags.h"

constexpr int16_t versionOne = 1;  // refused with its own report
constexpr int16_t versionFive = 5;
constexpr int16_t versionSeven = 7;
constexpr int16_t versionEleven = 11;
constexpr int16_t versionThirteen = 13;

constexpr int titleFieldSize = 13;
constexpr int versionFiveTitleSize = 8;
constexpr int dateFieldSize = 11;
constexpr int timeFieldSize = 6;

struct DocumentHeader {
    char title[titleFieldSize] = {};
    char date[dateFieldSize] = {};  // day, separator, month, separator, year
    char time[timeFieldSize] = {};  // hours 0 to 23, separator, minutes
    int16_t displayMode = 0;
    int16_t sheetCount = 0;
    int16_t pictureCount = 0;
    int16_t soundCount = 0;
    // The next volume's name after readDocumentHeader; the document's own file name (without
    // its directory, whatever its length) after readDocumentInfo.
    std::string fileName;
};

struct BodyState;

// Hands the reader what a header read whole announces: the display mode, the counts to read and
// the next volume's name.
void takeHeader(BodyState& reader, const DocumentHeader& header);

// Reads the header at the start of the reader's stream and sets its format generation. 0; 1 for
// an end of file (nothing reported); 120, or 124 for version 1, for a version that cannot be used
// (always reported); 108 or 111 for a read error (reported). The header is read up to its first
// failing field; display mode, counts and file name reach the record only when all of it was read.
[[nodiscard]] int readDocumentHeader(BodyState& reader, DocumentHeader& header);

// Reads the header of the document at path ('\' form): 0; -1 when the header could not be read
// (reported as readDocumentHeader says); -2 when the file could not be opened (106 or 107); -3
// when the file is missing or cannot be reached, reporting nothing. The document directory
// becomes the path's directory when it can be read. Reads through documentReader(), which takes
// the header as a load would.
[[nodiscard]] int readDocumentInfo(const char* path, DocumentHeader& header);
