#pragma once
// The ledger of a collection: under OUT/ledger, one file of JSON lines per task process
// (share-I-of-N.HOST.PID.jsonl), to which the task appends one record per document it finished,
// done or failed. No two processes ever append to one file, so a record is never interleaved with
// another, on a shared file system too; each is on disk (fsync, FlushFileBuffers on Windows:
// system/shared_files.h) before the task goes on, so a document recorded stays recorded whatever
// happens next. A crash can cut only the last line of one file short, and readers pass over such
// a line: that document was not recorded and is done again. Records that end at once are written
// together and synced once, before any document starts after them.
//
// A record (its fields are written in one place, CollectionRun::finishDocument in run.cpp) names
// the document by its plan path; of several records of one path, the newest counts.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collection/json_lines.h"
#include "system/shared_files.h"

namespace collection {

struct Share {
    int index = 0;  // 0 to count-1
    int count = 1;
    std::string text() const;  // "I/N"
};

class LedgerWriter {
  public:
    // Names this process's ledger file of the share, making OUT/ledger when missing; the file is
    // made with the first record. 0, or errno's value.
    [[nodiscard]] int open(const std::string& out, const Share& share);
    // Appends the record; it is on disk once sync() returns. 0, or errno's value.
    [[nodiscard]] int write(const Json& record);
    // Waits until every record written is on disk. 0, or errno's value.
    [[nodiscard]] int sync();
    const std::string& path() const { return file; }

  private:
    std::string file;
    AppendedFile ledger;
};

// The ledger files under OUT in name order; an empty list for a missing folder. False, with
// errno's value in `error`, when the folder cannot be read.
bool ledgerFiles(const std::string& out, std::vector<std::string>& files, int& error);

// Calls `take` with every record of every ledger file under OUT, file after file in name order,
// each file's in the order written. False, with errno's value in `error`, when the ledger folder
// or a file in it cannot be read; a missing folder is an empty ledger.
bool readLedgers(const std::string& out, const std::function<void(Json&&)>& take, int& error);

// Reads the ledgers as they grow: each refresh passes to `take` the whole records appended to any
// ledger file since the last refresh (all of them the first time), so that a task can look again
// at what other tasks finished without reading everything again.
class LedgerFollower {
  public:
    bool refresh(const std::string& out, const std::function<void(Json&&)>& take, int& error);

  private:
    std::map<std::string, long> offsets;  // per file, the byte after its last whole line read
};

// Whether `record` is newer than `earlier` (their "finished" times; a tie goes to the later read).
bool isNewer(const Json& record, const Json& earlier);

}  // namespace collection
