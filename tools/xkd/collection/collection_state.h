#pragma once
// Where each document of a collection stands, as its output folder's plan and ledgers tell it:
// for every document of the plan, what its newest record says (ledger.h: by "finished", a tie
// going to the record read later). A document is
//   done     when that record is "done" and was made of the input the plan names (same SHA-256),
//   failed   when it is "failed",
//   pending  when it has no record, or only a "done" one of an input that has since changed.
// Only what these counts, the bag and a failure's line need is kept of each record, so that a
// collection of 100,000 documents is read in well under a second in a few tens of megabytes.
#include <simdjson.h>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collection/json_lines.h"

namespace collection {

enum class Standing : uint8_t { pending, done, failed };

struct DocumentState {
    std::string path;
    std::string sha256;  // of the input, as the plan gives it
    // Its newest record, when it has one.
    bool recorded = false;
    bool failed = false;        // the record's status; "done" otherwise
    bool inputChanged = false;  // the record's input digest is not the plan's
    int shareCount = 0;         // N of the record's "share" ("I/N"), 0 when it has none
    std::string finished;
    std::string reason;  // of a failed record
    // Where the record lies, so that the bag reads its outputs again without keeping them.
    int ledgerFile = -1;
    uint64_t offset = 0;
    uint32_t length = 0;

    Standing standing() const {
        if (!recorded) return Standing::pending;
        if (failed) return Standing::failed;
        return inputChanged ? Standing::pending : Standing::done;
    }
};

struct CollectionState {
    Json planHead;
    long skipped = 0;                      // files of the plan that are no document
    std::vector<DocumentState> documents;  // in index order
    // The folders the plan was made of (a document's source less its path, with the path's
    // first folder), in byte order.
    std::set<std::string> roots;
    std::vector<std::string> ledgerFiles;  // in name order; DocumentState::ledgerFile indexes it
    int shareCount = 1;                    // N of the newest record that names its share
    std::set<int> shareCounts;             // every N the records name
    long unplannedRecords = 0;             // records of paths the plan does not hold
    long unreadLines = 0;                  // ledger lines that are no record (a cut line)

    bool complete() const;
};

// The plan's and the ledgers' lines read as JSON by simdjson, without building a record of its
// own for each: a count of the documents needs a few members of each record, none of its outputs
// or catalogue. The whole line is still checked as JSON (its strings and their escapes, its
// UTF-8, numbers, literals and nesting, nothing after the object), so a line that does not read
// is passed over here as it is by readJsonLines.
class RecordReader {
  public:
    // Whether `line` is one JSON object (with white space around it at most), then in `object`;
    // what it holds is valid until the next read.
    bool read(std::string_view line, simdjson::dom::object& object);

  private:
    simdjson::dom::parser parser;
    std::string padded;  // the line and the padding simdjson reads past its end
};

// The value of the object's member named `name`, of two of one name the last (as nlohmann's
// reader, and so `run`, takes it); NO_SUCH_FIELD when it has none.
simdjson::simdjson_result<simdjson::dom::element> memberOf(simdjson::dom::object object,
                                                           std::string_view name);

// Reads OUT's plan and ledgers. nullopt after an error shown naming what cannot be read, with
// `noPlan` set when OUT holds no plan that can be used (none at all, or one that is not a plan).
std::optional<CollectionState> readCollectionState(const std::string& out, bool& noPlan);

// The records of the documents read again from their ledgers, each file opened once.
class RecordLines {
  public:
    explicit RecordLines(const CollectionState& state);
    ~RecordLines();
    RecordLines(const RecordLines&) = delete;
    RecordLines& operator=(const RecordLines&) = delete;

    // The newest record of `document`, its whole line; "" after an error shown.
    std::string line(const DocumentState& document);

  private:
    const CollectionState& state;
    std::vector<std::FILE*> files;
};

}  // namespace collection
