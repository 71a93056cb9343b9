#pragma once
// The wording of a document load that failed without a report.
#include <string>

// A missing file and a header that ends early fail without a report, and an empty report would
// read as success: after a failed loadDocument of `path` ('\' form) with messageBuffer still
// empty, reports 103 with the resolved path when the file is missing, otherwise 108 with its
// name. A report already made is kept.
void reportUnwordedLoadFailure(const std::string& path);
