#include "document/load.h"

#include <string>
#include <vector>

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

void closeCurrentFile() {
    (void)closeDocumentFile(currentFile);
    currentFile = nullptr;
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

    currentFile = openDocumentFile(name.c_str(), "rb");
    if (currentFile == nullptr) return -1;
    DocumentHeader header;
    if (readDocumentHeader(header) != 0) {
        closeCurrentFile();
        return -1;
    }
    // A mode already in force may still lack buffers after a failed change: that mode cannot
    // be used either.
    if (changeDisplayMode(documentDisplayMode) != 0 || !workBuffersHeld()) {
        reportError(errorDisplayModeRefused);
        closeCurrentFile();
        return -1;
    }

    char nextVolume[volumeNameSize + 1] = {};
    for (int i = 0; i < volumeNameSize && continuationName[i] != '\0'; ++i) {
        nextVolume[i] = continuationName[i];
    }
    std::vector<char> fileName(name.begin(), name.end());
    fileName.push_back('\0');
    const int slot = readDocumentBody(fileName.data(), nextVolume);
    closeCurrentFile();
    return slot;
}
