#pragma once
// What one body read works on: the chunk handlers of descriptors, pictures, sheets and sound all
// take it. It lives only for the call of readDocumentBody.
#include <cstdint>

#include "document/descriptors.h"
#include "document/header.h"
#include "document/sheets.h"
#include "document/sound.h"

struct BodyState {
    PictureDescriptor* descriptors;  // descriptorCount entries, cleared
    int32_t descriptorCount;
    int slot;
    SheetHeader sheetHeaders[sheetsPerDocument];
    SoundHeader pendingSound;
    char workingName[volumeNameSize + 1];  // the next volume's name, always terminated

    // The descriptor of that number, or nullptr for a number outside the table.
    PictureDescriptor* descriptor(int number) const {
        return number >= 0 && number < descriptorCount ? &descriptors[number] : nullptr;
    }
};
