/*
 * Keeps the fixed table of loaded documents, where a non-empty name alone marks a slot as taken.
 * Claiming a slot raises slotsInUse and unloading it lowers the count. initDocumentSlots drops
 * pointers without freeing them, so loaded contents must be released beforehand.
 */
#include "document/slots.h"

#include "messages/error_codes.h"
#include "messages/report.h"
#include "pictures/store.h"

namespace {

DocumentSlot slots[documentSlotCount];
int slotsInUse = 0;

bool inUse(const DocumentSlot& slot) {
    return slot.name[0] != '\0';
}

void emptySheets(DocumentSlot& slot) {
    for (SheetTimeline*& sheet : slot.sheets) sheet = nullptr;
}

void releaseContents(int index) {
    DocumentSlot& slot = slots[index];
    for (SheetTimeline*& sheet : slot.sheets) {
        freeSheet(sheet);
        // createSheet frees whatever pointer it finds here, so a stale one would be freed again.
        sheet = nullptr;
    }
    releaseDocumentPictures(index);
    freeSoundClip(&slot.sound);
}

}  // namespace

DocumentSlot* documentSlot(int index) {
    return index >= 0 && index < documentSlotCount ? &slots[index] : nullptr;
}

int loadedDocumentCount() {
    return slotsInUse;
}

int initDocumentSlots() {
    for (DocumentSlot& slot : slots) {
        slot.name[0] = '\0';
        emptySheets(slot);
        resetSoundClip(&slot.sound);
    }
    slotsInUse = 0;
    return 0;
}

int allocDocumentSlot(const char* name) {
    // A leading '.' would leave an empty name, which reads as a free slot.
    if (name == nullptr || name[0] == '\0' || name[0] == '.') {
        reportError(errorEmptyDocumentName);
        return -1;
    }
    for (int index = 0; index < documentSlotCount; ++index) {
        DocumentSlot& slot = slots[index];
        if (inUse(slot)) continue;
        // The name up to its first '.', cut to the field.
        int length = 0;
        // Stops at 11 characters to leave room for the terminator: "ABCDEFGHIJKLM.X" is kept as
        // "ABCDEFGHIJK".
        while (length < documentNameSize - 1 && name[length] != '\0' && name[length] != '.') {
            slot.name[length] = name[length];
            ++length;
        }
        slot.name[length] = '\0';
        emptySheets(slot);
        resetSoundClip(&slot.sound);
        ++slotsInUse;
        return index;
    }
    reportError(errorSlotsFull);
    return -1;
}

void unloadDocument(int index) {
    DocumentSlot* slot = documentSlot(index);
    // Keeps a repeated unload from lowering the count twice.
    if (slot == nullptr || !inUse(*slot)) return;
    releaseContents(index);
    slot->name[0] = '\0';
    --slotsInUse;
}

void unloadAllDocuments() {
    for (int index = 0; index < documentSlotCount; ++index) {
        // slotsInUse is left unchanged too; initDocumentSlots zeroes it.
        if (inUse(slots[index])) releaseContents(index);
    }
}
