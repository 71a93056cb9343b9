#include "document/load.h"

#include <string>
#include <vector>

#include "document/body_state.h"
#include "document/header.h"
#include "document/huffman.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/open_files.h"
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

int loadDocument(const char* path) {
    if (loadedDocumentCount() >= documentSlotCount) {
        reportError(errorSlotsFull);
        return -1;
    }
    // What start-up sets up for loading: without it (no start-up, or one that failed) there is
    // nowhere to put a picture.
    if (pictureStore() == nullptr || !huffmanNodesAllocated()) {
        reportError(errorNoMemory);
        return -1;
    }
    std::string systemForm;
    normalizeSeparators(path, systemForm);
    std::string name;
    (void)splitDocumentPath(systemForm.c_str(), name);

    // A missing document is told by the caller, not here.
    setFileErrorReports(0);
    const int access = checkDocumentAccess(name.c_str(), accessExists);
    setFileErrorReports(1);
    if (access != 0) return -1;

    BodyState& reader = documentReader();
    reader.currentFile = openDocumentFile(name.c_str(), "rb");
    if (reader.currentFile == nullptr) return -1;
    DocumentHeader header;
    if (readDocumentHeader(reader, header) != 0) {
        closeCurrentFile(reader);
        return -1;
    }
    reader.takeHeader(header);
    // A mode already in force may still lack buffers after a failed change: that mode cannot
    // be used either.
    if (changeDisplayMode(reader.documentDisplayMode) != 0 || !workBuffersHeld()) {
        reportError(errorDisplayModeRefused);
        closeCurrentFile(reader);
        return -1;
    }

    std::vector<char> fileName(name.begin(), name.end());
    fileName.push_back('\0');
    const int slot = readDocumentBody(reader, fileName.data());
    closeCurrentFile(reader);
    return slot;
}
