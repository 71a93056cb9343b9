#include "document/load.h"

#include <string>
#include <vector>

#include "document/body_state.h"
#include "document/header.h"
#include "document/huffman.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/open_files.h"
#include "files/readers.h"
#include "messages/error_codes.h"
#include "messages/report.h"
#include "pictures/display.h"
#include "pictures/store.h"

namespace {

bool workBuffersHeld() {
    return workBufferA() != nullptr && workBufferB() != nullptr && workBufferC() != nullptr;
}

void closeCurrentFile(BodyState& reader) {
    (void)closeDocumentFile(reader.currentFile);
    reader.currentFile = nullptr;
}

}  // namespace

LoadStatus loadDocument(const char* path, int& slot, LoadOptions options) {
    slot = -1;
    if (loadedDocumentCount() >= documentSlotCount) {
        reportError(errorSlotsFull);
        return LoadStatus::slotsFull;
    }
    // What start-up sets up for loading: without it (no start-up, or one that failed) there is
    // nowhere to put a picture.
    if (pictureStore() == nullptr || !huffmanNodesAllocated()) {
        reportError(errorNoMemory);
        return LoadStatus::noMemory;
    }
    std::string systemForm;
    normalizeSeparators(path, systemForm);
    std::string name;
    (void)splitDocumentPath(systemForm.c_str(), name);

    // A missing document is told by the caller, not here.
    if (!documentAccessible(name.c_str(), accessExists)) return LoadStatus::missing;

    BodyState& reader = documentReader();
    reader.currentFile = openDocumentFile(name.c_str(), "rb");
    if (reader.currentFile == nullptr) return LoadStatus::openFailed;
    DocumentHeader header;
    if (const int status = readDocumentHeader(reader, header); status != readOk) {
        closeCurrentFile(reader);
        return status == readEnd ? LoadStatus::headerEndedEarly : LoadStatus::headerUnreadable;
    }
    takeHeader(reader, header);
    reader.soundPassedOver = !options.sound;
    // A mode already in force may still lack buffers after a failed change: that mode cannot
    // be used either.
    if (changeDisplayMode(reader.documentDisplayMode) != 0 || !workBuffersHeld()) {
        reportError(errorDisplayModeRefused);
        closeCurrentFile(reader);
        return LoadStatus::modeRefused;
    }

    std::vector<char> fileName(name.begin(), name.end());
    fileName.push_back('\0');
    slot = readDocumentBody(reader, fileName.data());
    closeCurrentFile(reader);
    return slot >= 0 ? LoadStatus::loaded : LoadStatus::noSlot;
}
