#pragma once
// The plan of a collection: a file of JSON lines that a person can read and grep. Its first line
// is the plan's own record ({"kind":"plan", ...}); then, in the byte order of their paths, one
// line per file found: each document ({"kind":"document"}: its index among the documents, its
// path relative to the folder it was found under, where it is, its size and SHA-256 over all its
// volumes, each volume, and what its header says) and each file that is not one
// ({"kind":"skipped"}, with the reason). A volume that continues a document is part of its line
// and never a line of its own.
#include <optional>
#include <string>
#include <vector>

#include "collection/json_lines.h"

namespace collection {

struct PlannedVolume {
    std::string name;    // as the document names it
    std::string source;  // where it was; "" when missing
    bool missing = false;
};

struct PlannedDocument {
    long index = 0;
    std::string path;    // relative, '/' separated
    std::string source;  // the first volume, absolute
    std::string sha256;  // of every volume, one after the other
    uint64_t size = 0;
    std::vector<PlannedVolume> volumes;
    Json line;  // the whole record, as read
};

struct Plan {
    Json head;
    std::vector<PlannedDocument> documents;  // in index order
    std::vector<Json> skipped;
};

// Reads the plan file; nullopt after a message naming the file and what is wrong with it.
std::optional<Plan> readPlan(const std::string& path);

}  // namespace collection
