#pragma once
// The reader's state as start-up makes it (file access, the display at mode 0, the picture
// store, the Huffman nodes, empty document slots), and its release in reverse, for the fixtures
// of every test that loads documents.

// Makes the state; a step that fails is a fatal failure of the calling test
// (ASSERT_NO_FATAL_FAILURE(startReaderState())).
void startReaderState();
// Unloads every document and releases what startReaderState made.
void stopReaderState();
// The slot that loadDocument filled with the document at path, or -1 when the load failed.
int loadedSlot(const char* path);
