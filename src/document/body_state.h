#pragma once
// The reader record: all the state of reading a document, from its header to its last chunk. The
// header reader, the body loop and every chunk reader of descriptors, pictures, sheets and sound
// receive it; documentReader() is its single instance, which only the two commands that read
// documents (loadDocument and readDocumentInfo) take.
#include <cstdint>
#include <cstdio>

#include "document/body_account.h"
#include "document/chunk_tags.h"
#include "document/descriptors.h"
#include "document/sheets.h"
#include "document/sound.h"

class PictureWorkers;

struct BodyState {
    // What a read works on, from the header on.
    FILE* currentFile = nullptr;  // the stream being read, nullptr between commands
    int formatGeneration = 2;     // 1 for version 5, 2 for the later versions
    // What the header announces (takeHeader of header.h) and the body counts down.
    int32_t sheetsToRead = 0;
    int32_t picturesToRead = 0;
    int32_t soundsToRead = 0;
    int documentDisplayMode = 0;
    char continuationName[volumeNameSize] = {};  // "" for a single-file document
    bool soundPassedOver = false;  // the sound's bytes are passed over, not held (LoadOptions)

    // What one body read works on, fresh for each (readDocumentBody).
    PictureDescriptor* descriptors = nullptr;  // descriptorCount entries, cleared
    int32_t descriptorCount = 0;
    int slot = -1;
    SheetHeader sheetHeaders[sheetsPerDocument] = {};
    SoundHeader pendingSound{};
    char workingName[volumeNameSize + 1] = {};  // the next volume's name, always terminated
    BodyAccount account;                        // what it could not take in
    PictureWorkers* pictureWorkers = nullptr;   // while pictures are decoded on worker threads

    // The descriptor of that number, or nullptr for a number outside the table.
    PictureDescriptor* descriptor(int number) const {
        return number >= 0 && number < descriptorCount ? &descriptors[number] : nullptr;
    }
};

BodyState& documentReader();

// The place the body's reading stopped now, in the chunk of `tag` (0 between chunks) with the
// read status `status`: the current volume and the byte its stream is at.
BodyStop stopHere(const BodyState& body, int16_t tag, int status);
// Keeps the first place the body stopped short in its account.
void noteStop(BodyState& body, const BodyStop& stop);
