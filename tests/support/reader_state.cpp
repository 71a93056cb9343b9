/*
 * Brings up the shared state that loading documents needs and takes it down again. A failed ASSERT
 * returns from startReaderState at once, so the steps after it do not run.
 */
#include "support/reader_state.h"

#include <gtest/gtest.h>

#include "document/huffman.h"
#include "document/load.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "pictures/display.h"
#include "pictures/store.h"

void startReaderState() {
    initFileAccess();
    setFrameDepth(startFrameDepth);
    setScreenHeightLimit(startScreenHeightLimit);
    ASSERT_EQ(setDisplayMode(0), 0);
    ASSERT_EQ(createPictureStore(), 0);
    ASSERT_EQ(allocHuffmanNodes(), 0);
    initDocumentSlots();
}

int loadedSlot(const char* path) {
    int slot = -1;
    return loadDocument(path, slot) == LoadStatus::loaded ? slot : -1;
}

void stopReaderState() {
    // Goes first, while the picture store and Huffman nodes still exist.
    unloadAllDocuments();
    initDocumentSlots();
    destroyPictureStore();
    releaseHuffmanNodes();
    releaseFrameBuffers();
}
