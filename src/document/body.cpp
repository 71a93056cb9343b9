// The body loop: chunk tags dispatched to their readers, volumes followed, and the sheet cells
// turned from descriptor numbers into picture-store indices at the end.
//
// Tags (after each, the chunk's own layout; "skip" = 4 bytes after the tag not interpreted):
//   2 sheet header            4 legacy descriptor         6 sheet header + sync (skip)
//   8 sound header (skip)     9 descriptor (skip)         10 sound header + flag (skip)
//   12 sheet header + rate (skip)                         17 sheet cells (skip in generation 2)
//   19 legacy picture         20 sound data (skip)        21 stored picture (skip)
//   22 packed picture (skip)  23 family descriptor (skip) 24 family picture (skip)
//   33 next volume name (skip in generation 2): 14 bytes
// Any other tag ends the body.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "document/body_state.h"
#include "document/chunk_tags.h"
#include "document/descriptor_chunks.h"
#include "document/header.h"
#include "document/load.h"
#include "document/picture_chunks.h"
#include "document/picture_loading.h"
#include "document/sheet_chunks.h"
#include "document/slots.h"
#include "document/sound_chunks.h"
#include "files/directories.h"
#include "files/open_files.h"
#include "files/readers.h"
#include "messages/error_codes.h"
#include "messages/report.h"

namespace {

constexpr int tagOutsideTable = -1;

void setWorkingName(BodyState& body, const char* name) {
    std::memset(body.workingName, 0, sizeof body.workingName);
    std::memcpy(body.workingName, name, strnlen(name, volumeNameSize));
}

int readNextVolumeChunk(BodyState& body) {
    int status = body.formatGeneration == 2 ? seekFile(4, SEEK_CUR, body.currentFile) : 0;
    if (status != 0) return status;
    char name[volumeNameSize + 1] = {};
    status = readBlock(name, volumeNameSize, body.currentFile);
    if (status == 0) setWorkingName(body, name);
    return status;
}

// Descriptors and volume names touch nothing the pictures in flight do, and the picture chunks
// see to their own turn; any other chunk may allocate, after the pictures before it.
bool waitsForPictures(int16_t tag) {
    switch (tag) {
        case chunkTag::legacyDescriptor:
        case chunkTag::descriptor:
        case chunkTag::familyDescriptor:
        case chunkTag::storedPicture:
        case chunkTag::packedPicture:
        case chunkTag::familyPicture:
        case chunkTag::nextVolume:
            return false;
        default:
            return true;
    }
}

int readChunk(int16_t tag, BodyState& body) {
    if (waitsForPictures(tag)) commitPictures(body);
    switch (tag) {
        case chunkTag::sheetShort:
        case chunkTag::sheetWithSync:
        case chunkTag::sheetWithRate:
            return readSheetHeaderChunk(tag, body);
        case chunkTag::legacyDescriptor:
            return readLegacyDescriptorChunk(body);
        case chunkTag::descriptor:
            return readDescriptorChunk(body);
        case chunkTag::familyDescriptor:
            return readFamilyDescriptorChunk(body);
        case chunkTag::soundHeader:
        case chunkTag::soundHeaderPacked:
            return readSoundHeaderChunk(tag, body);
        case chunkTag::sheetCells:
            return readSheetCellsChunk(body);
        case chunkTag::legacyPicture:
            return readLegacyPictureChunk(body);
        case chunkTag::soundData:
            return readSoundDataChunk(body);
        case chunkTag::storedPicture:
            return readStoredPictureChunk(body);
        case chunkTag::packedPicture:
            return readPackedPictureChunk(body);
        case chunkTag::familyPicture:
            return readFamilyPictureChunk(body);
        case chunkTag::nextVolume:
            return readNextVolumeChunk(body);
        default:
            return tagOutsideTable;
    }
}

// The volume a working name leads to, or false when the chain must end there: no name, a volume
// already opened in this load (a chain that comes back on itself would never end), a name that
// is not a plain file name, or a failed open (reported by the open-file table).
bool openNextVolume(BodyState& body, std::vector<std::string>& opened) {
    const std::string name = body.workingName;
    if (name.empty() || std::find(opened.begin(), opened.end(), name) != opened.end()) return false;
    // Volumes continue a document in its own directory: a name with a separator would let a
    // document open any file the user can read, so it is refused like a volume that is missing.
    if (name.find_first_of("\\/") != std::string::npos) {
        reportFileError(errorOpenFailed, resolveDocumentPath(name).c_str());
        body.account.volumes.push_back({name, false});
        return false;
    }
    opened.push_back(name);
    (void)closeDocumentFile(body.currentFile);
    body.currentFile = openDocumentFile(name.c_str(), "rb");
    body.account.volumes.push_back({name, body.currentFile != nullptr});
    return body.currentFile != nullptr;
}

bool countsLeft(const BodyState& body) {
    return body.sheetsToRead != 0 || body.picturesToRead != 0 || body.soundsToRead != 0;
}

// Every cell of every sheet, those beyond the counts included, from a descriptor number to a
// store index: empty cells, numbers outside the table and pictures not stored become 0.
void convertCells(const BodyState& body) {
    for (SheetTimeline* sheet : documentSlot(body.slot)->sheets) {
        if (sheet == nullptr) continue;
        int32_t* cell = &sheet->cells[0][0];
        for (int i = 0; i < sheetCellCount; ++i, ++cell) {
            const PictureDescriptor* d = body.descriptor(*cell);
            *cell = d == nullptr ? 0 : d->storeIndex;
        }
    }
}

// The chunk kinds the header counts, each counted down as its chunk begins: a chunk that stopped
// short was counted but not taken in.
bool isPictureChunk(int16_t tag) {
    return tag == chunkTag::legacyPicture || tag == chunkTag::storedPicture ||
           tag == chunkTag::packedPicture || tag == chunkTag::familyPicture;
}

// What the counts still announce once the body has ended. A chunk beyond what the header
// announced took its count below 0, and is not counted back.
void countUnread(BodyState& body) {
    BodyAccount& account = body.account;
    const int16_t stoppedIn = account.stop ? account.stop->tag : 0;
    account.picturesUnread = std::max<int32_t>(body.picturesToRead + isPictureChunk(stoppedIn), 0);
    account.sheetsUnread =
        std::max<int32_t>(body.sheetsToRead + (stoppedIn == chunkTag::sheetCells), 0);
    account.soundUnread = body.soundsToRead + (stoppedIn == chunkTag::soundData) > 0;
}

}  // namespace

const BodyAccount& accountOfLastBody() {
    return documentReader().account;
}

int readDocumentBody(BodyState& body, char* fileName) {
    body.pendingSound = {};
    body.account = {};
    body.account.picturesAnnounced = std::max<int32_t>(body.picturesToRead, 0);
    body.account.sheetsAnnounced = std::max<int32_t>(body.sheetsToRead, 0);
    body.descriptorCount = std::max<int32_t>(body.picturesToRead, 0);
    body.descriptors = static_cast<PictureDescriptor*>(allocateZeroedMemory(
        static_cast<std::size_t>(body.descriptorCount) * sizeof(PictureDescriptor)));
    if (body.descriptors == nullptr) {
        body.descriptorCount = 0;
        reportError(errorNoPictureRecord);
        return -1;
    }

    std::vector<std::string> opened{fileName};
    body.account.volumes.assign(1, {fileName, true});
    if (char* dot = std::strchr(fileName, '.')) *dot = '\0';
    body.slot = allocDocumentSlot(fileName);
    if (body.slot < 0) {
        releaseMemory(body.descriptors);
        body.descriptors = nullptr;
        body.descriptorCount = 0;
        return -1;
    }
    for (int s = 0; s < sheetsPerDocument; ++s) {
        body.sheetHeaders[s] = {static_cast<int16_t>(s), 0, 0, 0,
                                static_cast<int16_t>(defaultFrameRate)};
    }
    setWorkingName(body, body.continuationName);

    // Where the last volume ended, should the counts announce more than it held.
    std::optional<BodyStop> lastEnd;
    startPictureWorkers(body, loadThreadCount(body.picturesToRead));
    do {
        int status = 0;
        const int16_t tag = readInt16(body.currentFile, &status);
        if (status != 0) {
            // The end of a volume (or a read error): the body runs on in the next one, whose
            // first bytes are a tag.
            const BodyStop here = stopHere(body, 0, status);
            if (status != readEnd) noteStop(body, here);
            if (!openNextVolume(body, opened)) {
                lastEnd = here;
                break;
            }
            continue;
        }
        if (const int chunkStatus = readChunk(tag, body); chunkStatus != 0) {
            noteStop(body, stopHere(body, tag, chunkStatus));
            break;
        }
    } while (countsLeft(body));
    stopPictureWorkers(body);
    countUnread(body);
    // A volume that ended between chunks stopped the body short only if something was left; a
    // missing volume is in the account already.
    const bool nextMissing = !body.account.volumes.back().present;
    const bool unread = body.account.picturesUnread > 0 || body.account.sheetsUnread > 0 ||
                        body.account.soundUnread;
    if (lastEnd && unread && !nextMissing) noteStop(body, *lastEnd);

    convertCells(body);
    releaseMemory(body.descriptors);
    body.descriptors = nullptr;
    body.descriptorCount = 0;
    return body.slot;
}
