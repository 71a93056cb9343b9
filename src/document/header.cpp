/*
 * Decodes the fixed header at the start of a document and hands its announcements to the shared
 * reader record. The version number read first picks the field layout; the fields are then read in
 * file order, and the first failure stops the rest. A caller passes the filled header to
 * takeHeader, which sets the counts, display mode and continuation name the body loop works from.
 * The info command does all this on a stream it opens and closes itself.
 */
#include "document/header.h"

#include <algorithm>
#include <cstring>

#include "document/body_state.h"
#include "files/directories.h"
#include "files/open_files.h"
#include "files/readers.h"
#include "messages/error_codes.h"
#include "messages/report.h"

namespace {
constexpr int versionFiveDisplayMode = 0;
constexpr int versionSevenDisplayMode = 2;
constexpr int versionElevenDisplayMode = 1;

// Reads header fields in file order. After the first field that fails nothing more is read, so a
// header cut short or unreadable anywhere is reported once and its status is the outcome.
struct FieldReader {
    // The stream must already stand just past the version number.
    FILE* in;
    int status = readOk;

    // bytes from the file into a field of fieldSize bytes, terminated within the field.
    void text(char* field, int fieldSize, int bytes) {
        // bytes must not exceed fieldSize, since the block is read straight into the field. A
        // field as long as its storage loses its last byte to the terminator: a 14-byte volume
        // name keeps 13 characters. A shorter one is terminated right after its bytes.
        if (status != readOk) return;
        std::memset(field, 0, static_cast<std::size_t>(fieldSize));
        status = readBlock(field, bytes, in);
        field[std::min(bytes, fieldSize - 1)] = '\0';
    }
    int16_t number() {
        // The 0 is only a placeholder: the status check after the switch returns before any count
        // reaches the header.
        if (status != readOk) return 0;
        return readInt16(in, &status);
    }
    void skip(int bytes) {
        // Holds the skipped bytes, so one call can pass over at most 4.
        char unused[4];
        if (status == readOk) status = readBlock(unused, bytes, in);
    }
};
}  // namespace

int readDocumentHeader(BodyState& reader, DocumentHeader& header) {
    // Set before the first read, so a failure there leaves 2; only version 5 lowers it to 1, which
    // tells the next-volume chunk reader that no 4 bytes precede the name.
    reader.formatGeneration = 2;
    int status = readOk;
    const int16_t version = readInt16(reader.currentFile, &status);
    if (status != readOk) return status;

    FieldReader field{reader.currentFile};
    char nextVolume[volumeNameSize] = {};
    int16_t displayMode = 0;
    int16_t sheets = 0;
    int16_t pictures = 0;
    int16_t sounds = 0;
    switch (version) {
        case versionOne:
            reportError(errorVersionOne);
            return errorVersionOne;
        case versionFive:
            displayMode = versionFiveDisplayMode;
            field.text(header.title, titleFieldSize, versionFiveTitleSize);
            field.text(header.date, dateFieldSize, dateFieldSize);
            field.skip(1);
            field.text(header.time, timeFieldSize, timeFieldSize);
            sheets = field.number();
            pictures = field.number();
            field.text(nextVolume, volumeNameSize, volumeNameSize);
            reader.formatGeneration = 1;
            break;
        case versionSeven:
        case versionEleven:
            displayMode =
                version == versionSeven ? versionSevenDisplayMode : versionElevenDisplayMode;
            field.skip(4);
            field.text(header.title, titleFieldSize, titleFieldSize);
            field.text(header.date, dateFieldSize, dateFieldSize);
            field.text(header.time, timeFieldSize, timeFieldSize);
            sheets = field.number();
            pictures = field.number();
            sounds = field.number();
            field.text(nextVolume, volumeNameSize, volumeNameSize);
            break;
        case versionThirteen:
            field.skip(4);
            field.text(header.title, titleFieldSize, titleFieldSize);
            field.text(header.date, dateFieldSize, dateFieldSize);
            field.text(header.time, timeFieldSize, timeFieldSize);
            displayMode = field.number();
            sheets = field.number();
            pictures = field.number();
            sounds = field.number();
            field.text(nextVolume, volumeNameSize, volumeNameSize);
            break;
        default:
            reportError(errorUnknownVersion);
            return errorUnknownVersion;
    }
    // On failure the texts read so far are already in the header, but its mode, counts and file
    // name are untouched.
    if (field.status != readOk) return field.status;

    header.displayMode = displayMode;
    header.sheetCount = sheets;
    header.pictureCount = pictures;
    header.soundCount = sounds;
    // For now this is the next volume's name, not the document's own; takeHeader expects it here.
    header.fileName = nextVolume;
    return readOk;
}

// Returns 0 on success, -3 when the document does not exist, -2 when it cannot be opened and -1
// when its header cannot be read.
int readDocumentInfo(const char* path, DocumentHeader& header) {
    std::string name;
    // After a 102 the name is looked up in the previous document directory.
    (void)splitDocumentPath(path, name);

    // A missing document is the script's to notice (no variable is set), so the test is silent.
    if (!documentAccessible(name.c_str(), accessExists)) return -3;

    BodyState& reader = documentReader();
    // The reader is shared, so a stream still held from before is closed first; overwriting the
    // pointer would lose it.
    if (reader.currentFile != nullptr) {
        (void)closeDocumentFile(reader.currentFile);
        reader.currentFile = nullptr;
    }
    reader.currentFile = openDocumentFile(name.c_str(), "rb");
    if (reader.currentFile == nullptr) return -2;

    const int status = readDocumentHeader(reader, header);
    // A close failure is reported by the close itself; the header is already read.
    (void)closeDocumentFile(reader.currentFile);
    reader.currentFile = nullptr;
    // Must come before the next assignment, which replaces the continuation name with the
    // document's own. After a failed read the reader keeps its earlier counts.
    if (status == readOk) takeHeader(reader, header);
    header.fileName = name;
    return status == readOk ? 0 : -1;
}

void takeHeader(BodyState& reader, const DocumentHeader& header) {
    reader.documentDisplayMode = header.displayMode;
    reader.sheetsToRead = header.sheetCount;
    reader.picturesToRead = header.pictureCount;
    reader.soundsToRead = header.soundCount;
    // Clearing all 14 bytes and copying at most 13 keeps the name terminated. An empty name stays
    // "", which ends the volume chain.
    std::memset(reader.continuationName, 0, sizeof reader.continuationName);
    std::memcpy(reader.continuationName, header.fileName.data(),
                std::min(header.fileName.size(), sizeof reader.continuationName - 1));
}
