#pragma once
// Writes a document header of any version, the valid ones in their own layouts and any other
// value (1, 9, ...) as the version word followed by the version 13 layout, so that a reader's
// refusal of the version, not a short file, is what a test sees.
#include <string>

#include "authoring/bytes.h"

struct HeaderFields {
    int version = 13;
    std::string title;
    std::string date = "31/05/1996";  // day, separator, month, separator, year
    std::string time = "13:07";       // hours, separator, minutes
    int displayMode = 0;              // stored by version 13 only
    int sheetCount = 0;
    int pictureCount = 0;
    int soundCount = 0;  // not stored by version 5
    std::string nextVolume;
};

// The header's size in bytes for a version: 46, 56 or 58 (58 for a version of no known layout).
std::size_t headerSize(int version);

// Appends the header. Texts are cut to their fields and left unterminated when they fill them.
void putDocumentHeader(Bytes& out, const HeaderFields& fields);
