#pragma once
// The documents and the command line of the batch export tests (batch_export_test.cpp and, for
// the terminal and the signals, batch_export_posix_test.cpp).
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "make_fixture.h"
#include "movie/movie_fixture.h"

namespace make_test {

// A small document of two pictures over four frames, one of its own colour per document.
inline void writeSmallDocument(const std::string& directory, const std::string& fileName,
                               int colour) {
    DocumentSpec doc = blockDocument({static_cast<uint8_t>(colour), 7});
    doc.fileName = fileName;
    doc.sheets.push_back(sheetOf(1, {0, 1, 1, 0}));
    writeDocument(doc, directory);
}

// Documents a, b (not a document at all), c and d in `dir`.
inline std::vector<std::string> fourDocuments(const TemporaryDirectory& dir) {
    writeSmallDocument(dir.path(), "a.kd", 1);
    writeWholeFile(dir.file("b.kd"), "this is not a document");
    writeSmallDocument(dir.path(), "c.kd", 2);
    writeSmallDocument(dir.path(), "d.kd", 3);
    return {dir.file("a.kd"), dir.file("b.kd"), dir.file("c.kd"), dir.file("d.kd")};
}

inline std::vector<std::string> exportArgs(const std::vector<std::string>& documents,
                                           const std::string& work, const std::string& jobs) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), documents.begin(), documents.end());
    args.insert(args.end(), {"--jobs", jobs, "--work", work});
    return args;
}

}  // namespace make_test
