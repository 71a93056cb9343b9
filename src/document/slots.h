#pragma once
// Document slots: the 32 loaded documents. A slot owns its sheets and its sound; its pictures
// live in the picture store, each record naming the slot as its owner.
#include "document/sheets.h"
#include "document/sound.h"

constexpr int documentSlotCount = 32;
constexpr int documentNameSize = 12;  // at most 11 characters and the terminator

struct DocumentSlot {
    SheetTimeline* sheets[sheetsPerDocument];  // none when the document has no such sheet
    SoundClip sound;
    char name[documentNameSize];  // the first volume's file name up to its first '.'; empty = free
};

// The slot of that index, or nullptr outside 0 to 31.
DocumentSlot* documentSlot(int index);
// The number of slots in use, 0 to 32.
int loadedDocumentCount();

// Empties every slot (frees nothing) and sets the count to 0; returns 0.
int initDocumentSlots();
// Takes the first free slot for a document named `name` (copied up to its first '.', cut to 11
// characters). An empty name reports 406, a full table 401; both give -1.
[[nodiscard]] int allocDocumentSlot(const char* name);
// Frees the slot's sheets, pictures and sound and empties its name; on a free slot (or an index
// outside the table) it frees nothing and changes no count.
void unloadDocument(int slot);
// Frees the sheets, pictures and sound of every slot in use, leaving the names, which the next
// initDocumentSlots clears.
void unloadAllDocuments();
