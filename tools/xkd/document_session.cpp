/*
 * Builds the library state one document needs, loads the document and takes the state down again.
 * open reads the catalogue and then calls load, which runs start before it reads the document;
 * slot and sheet are for use after a successful load. The slots, messageBuffer and
 * defaultFrameRate live outside the object, so two sessions at once would share them.
 */
#include "document_session.h"

#include <filesystem>

#include "document/huffman.h"
#include "document/load.h"
#include "document/load_account_text.h"
#include "document/sheets.h"
#include "document_reports.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "path_text.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "report_display.h"
#include "system/folders.h"

bool DocumentSession::start() {
    initFileAccess();
    setFrameDepth(startFrameDepth);
    setScreenHeightLimit(startScreenHeightLimit);
    if (setDisplayMode(0) != 0) return false;
    if (createPictureStore() != 0) return false;
    // Set only once the store exists, as nodes is for its own step, so that after a start that
    // stopped halfway the destructor releases just what was made.
    store = true;
    if (allocHuffmanNodes() != 0) return false;
    nodes = true;
    (void)initDocumentSlots();
    buildDefaultPalette();
    return true;
}

// The catalogue is the tool's and outlives the session (catalogue_option.h).
DocumentSession::~DocumentSession() {
    unloadAllDocuments();
    (void)initDocumentSlots();
    if (store) destroyPictureStore();
    if (nodes) releaseHuffmanNodes();
    releaseFrameBuffers();
}

std::string DocumentSession::load(const std::string& name, int rate, LoadOptions options) {
    document = name;
    if (!start()) return hostReport(messageBuffer);
    const std::string path = absolutePath(name);
    // Emptied first, so that text found after a failed load comes from that load and not from an
    // earlier step.
    clearMessage();
    defaultFrameRate = rate;
    // A load into another slot counts as a failure, since slot and sheet look at slot 0 only.
    if (int slot = -1;
        loadDocument(path.c_str(), slot, options) != LoadStatus::loaded || slot != 0) {
        if (messageBuffer[0] == '\0') return unreportedDocumentFailure(name);
        return documentReport(messageBuffer, name);
    }
    return "";
}

bool DocumentSession::open(const CatalogueOptions& catalogue, const std::string& name, int rate,
                           LoadOptions options) {
    ChosenCatalogue chosen;
    if (!loadToolCatalogue(catalogue, chosen)) return false;
    const std::string failure = load(name, rate, options);
    if (!failure.empty()) showError(failure);
    return failure.empty();
}

DocumentSlot& DocumentSession::slot() {
    return *documentSlot(0);
}

std::string noSuchSheetText(const std::string& written, int sheet) {
    return noSuchSheetText(written, sheet, documentSlot(0));
}

SheetTimeline* DocumentSession::sheet(int n) {
    // The range is tested before the array is indexed.
    if (n < 0 || n >= sheetsPerDocument || slot().sheets[n] == nullptr) {
        showError(noSuchSheetText(document, n));
        return nullptr;
    }
    return slot().sheets[n];
}
