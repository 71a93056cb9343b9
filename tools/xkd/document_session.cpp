#include "document_session.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "document/huffman.h"
#include "document/load.h"
#include "document/sheets.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "pictures/display.h"
#include "pictures/store.h"

bool DocumentSession::start() {
    initFileAccess();
    setFrameDepth(startFrameDepth);
    setScreenHeightLimit(startScreenHeightLimit);
    if (setDisplayMode(0) != 0) return false;
    if (createPictureStore() != 0) return false;
    store = true;
    if (allocHuffmanNodes() != 0) return false;
    nodes = true;
    (void)initDocumentSlots();
    buildDefaultPalette();
    return true;
}

DocumentSession::~DocumentSession() {
    unloadAllDocuments();
    (void)initDocumentSlots();
    if (store) destroyPictureStore();
    if (nodes) releaseHuffmanNodes();
    releaseFrameBuffers();
    freeCatalogue();
}

bool DocumentSession::loadCatalogueFile(const CatalogueOptions& options) {
    const std::string path = options.file.empty() ? shippedCataloguePath() : options.file;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (path.empty() || !in) {
        std::cerr << command << ": cannot read the catalogue " << path << "\n";
        return false;
    }
    const char language = options.language.empty() ? 'E' : options.language[0];
    if (loadCatalogue(text.str().c_str(), language) != 0) {
        std::cerr << command << ": " << messageBuffer << "\n";
        return false;
    }
    return true;
}

bool DocumentSession::open(const CatalogueOptions& catalogue, const std::string& name, int rate) {
    document = name;
    if (!loadCatalogueFile(catalogue)) return false;
    if (!start()) {
        std::cerr << command << ": " << messageBuffer << "\n";
        return false;
    }
    std::error_code failed;
    const std::string path = std::filesystem::absolute(name, failed).lexically_normal().string();
    clearMessage();
    defaultFrameRate = rate;
    if (int slot = -1; loadDocument(path.c_str(), slot) != LoadStatus::loaded || slot != 0) {
        if (messageBuffer[0] != '\0') {
            std::cerr << command << ": " << messageBuffer << "\n";
        } else {
            std::cerr << command << ": " << name
                      << ": the document is missing, cannot be read or ends early\n";
        }
        return false;
    }
    return true;
}

DocumentSlot& DocumentSession::slot() {
    return *documentSlot(0);
}

SheetTimeline* DocumentSession::sheet(int n) {
    if (n < 0 || n >= sheetsPerDocument || slot().sheets[n] == nullptr) {
        std::cerr << command << ": " << document << " has no sheet " << n << "\n";
        return nullptr;
    }
    return slot().sheets[n];
}
