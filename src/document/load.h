#pragma once
// Loading a whole document: header, display mode, and the chunk stream across its volumes.
//
// After the header a document is a stream of chunks, each introduced by an int16 tag, running on
// across as many files (volumes) as the header and chunk 33 name. A continuing volume has no
// header: its first bytes are a tag. Tags 2 to 33 of the tag table are chunks; any other value
// ends the body.
#include <string>
#include <vector>

// Loads the document at `path` (host form, '/' or '\') into the first free slot and returns the
// slot index, or -1 after reporting why (nothing is reported for a missing file, an empty file or
// a header that ends early). Without the picture store or the Huffman nodes of start-up it
// reports 410, and without the work buffers of the document's mode 121, before reading a byte.
[[nodiscard]] int loadDocument(const char* path);
struct BodyState;

// Reads the body from the reader's stream, positioned just after the header whose counts and
// next volume's name the reader has taken, into a fresh slot. The file name is the first
// volume's, without directory; it is cut at its first '.' in place and names the document.
// Returns the slot index whenever a slot was taken, otherwise -1.
[[nodiscard]] int readDocumentBody(BodyState& reader, char* fileName);

// A volume the last body read went to: its name as the document gives it, and whether it could
// be opened (a missing one ends the document there).
struct VolumeRecord {
    std::string name;
    bool present;
};
// The volumes of the last readDocumentBody, the first one first; none before any.
const std::vector<VolumeRecord>& volumesOfLastBody();
