#include "authoring/header_writer.h"

#include <stdexcept>
#include <string>

namespace {
constexpr int versionFive = 5;
constexpr int versionSeven = 7;
constexpr int versionEleven = 11;

constexpr std::size_t titleSize = 13;
constexpr std::size_t versionFiveTitleSize = 8;
constexpr std::size_t dateSize = 11;
constexpr std::size_t timeSize = 6;
constexpr std::size_t volumeNameSize = 14;
}  // namespace

std::size_t headerSize(int version) {
    if (version == versionFive) return 46;
    if (version == versionSeven || version == versionEleven) return 56;
    return 58;
}

void putDocumentHeader(Bytes& out, const HeaderFields& fields) {
    const std::size_t start = out.size();
    putInt16(out, fields.version);
    if (fields.version == versionFive) {
        putField(out, fields.title, versionFiveTitleSize);
        putField(out, fields.date, dateSize);
        putInt8(out, 0);  // skipped by the reader
        putField(out, fields.time, timeSize);
        putInt16(out, fields.sheetCount);
        putInt16(out, fields.pictureCount);
    } else {
        // Versions 7 and 11 imply their display mode; 13 and every unknown version store it.
        const bool storesDisplayMode =
            fields.version != versionSeven && fields.version != versionEleven;
        putInt32(out, 0);  // skipped by the reader
        putField(out, fields.title, titleSize);
        putField(out, fields.date, dateSize);
        putField(out, fields.time, timeSize);
        if (storesDisplayMode) putInt16(out, fields.displayMode);
        putInt16(out, fields.sheetCount);
        putInt16(out, fields.pictureCount);
        putInt16(out, fields.soundCount);
    }
    putField(out, fields.nextVolume, volumeNameSize);
    // Checked in every build: a header of the wrong size would misplace every chunk after it.
    if (out.size() - start != headerSize(fields.version))
        throw std::logic_error("a version " + std::to_string(fields.version) +
                               " header written at the wrong size");
}
