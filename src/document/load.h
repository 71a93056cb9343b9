#pragma once
// Loading a whole document: header, display mode, and the chunk stream across its volumes.
//
// After the header a document is a stream of chunks, each introduced by an int16 tag, running on
// across as many files (volumes) as the header and chunk 33 name. A continuing volume has no
// header: its first bytes are a tag. Tags 2 to 33 of the tag table are chunks; any other value
// ends the body.
#include "document/body_account.h"

// What a load came to. Each failure but missing and headerEndedEarly is reported where it is
// found; those two are left to the caller (reportLoadFailure of load_failure.h words them), since
// a missing document is for some callers no error at all.
enum class LoadStatus {
    loaded,
    slotsFull,         // every slot holds a document (reported)
    noMemory,          // no picture store or Huffman nodes from start-up (410)
    missing,           // no document at the path, or none that can be reached
    openFailed,        // the open was refused (106 or 107)
    headerEndedEarly,  // an empty file, or a header cut short
    headerUnreadable,  // a read error (108, 111) or a version that cannot be used (120, 124)
    modeRefused,       // the document's display mode or its work buffers cannot be had (121)
    noSlot,            // the body found no slot or descriptor table (reported)
};

// What a load takes in. A program that uses the sheets and pictures alone (the composed frames)
// leaves the sound out: its bytes are passed over in the stream, never held, and the sheets and
// pictures load exactly as they do with it.
struct LoadOptions {
    bool sound = true;
};

// Loads the document at `path` (host form, '/' or '\') into the first free slot, whose index
// slot receives (-1 unless loaded). Without the picture store or the Huffman nodes of start-up
// it reports 410, and without the work buffers of the document's mode 121, before reading a byte.
[[nodiscard]] LoadStatus loadDocument(const char* path, int& slot, LoadOptions options = {});
struct BodyState;

// Reads the body from the reader's stream, positioned just after the header whose counts and
// next volume's name the reader has taken, into a fresh slot. The file name is the first
// volume's, without directory; it is cut at its first '.' in place and names the document.
// Returns the slot index whenever a slot was taken, otherwise -1.
[[nodiscard]] int readDocumentBody(BodyState& reader, char* fileName);

// What the last readDocumentBody left out of its document (body_account.h); empty before any.
const BodyAccount& accountOfLastBody();
