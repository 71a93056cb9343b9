#pragma once
// Where a collection's files lie under its output folder OUT:
//     plan.jsonl                       the plan the runs were given, as it was
//     data/PATH/                       one folder per document, PATH the plan's relative path:
//         original/VOLUME              its volumes as they were
//         info.json                    what it holds (`xkd info --sheets --json`)
//         sheet-N.mov, .mp4, .mkv      each sheet as the sheet movie, access and preservation copy
//         sheet-N.png                  the sheet's first frame, its poster
//     ledger/share-I-of-N.HOST.PID.jsonl   each task's records, one per document finished
//     claims/                          the claims on the documents being worked on
//     bagit.txt, bag-info.txt, manifest-sha256.txt, tagmanifest-sha256.txt   the bag, once complete
// Paths in records are relative to OUT with '/' separators: the bag's payload paths.
#include <string>
#include <string_view>

namespace collection {

constexpr const char* planFileName = "plan.jsonl";
constexpr const char* dataFolderName = "data";
constexpr const char* ledgerFolderName = "ledger";
constexpr const char* claimsFolderName = "claims";
constexpr const char* originalFolderName = "original";

// OUT/NAME.
std::string pathIn(const std::string& out, const std::string& relative);
// "data/PATH": a document's folder, relative to OUT.
std::string documentFolder(const std::string& documentPath);

// Whether `path` is a relative path that stays inside the folder it is taken from: '/'
// separated, with no part that is empty, "." or "..", and no '\' or NUL (a plan or a record
// edited by hand can put no file outside OUT).
bool isRelativeInside(std::string_view path);

}  // namespace collection
