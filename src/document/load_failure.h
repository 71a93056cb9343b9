#pragma once
// The wording of a document load that failed without a report: the one place where a load's
// status becomes a report.
#include <string>

#include "document/load.h"

// A missing file and a header that ends early fail without a report, and an empty report would
// read as success: after a failed load of `path` ('\' form) reports a missing document as 103
// with its resolved path and a header that ends early as 108 with its name. A report already made
// during the load (the 102 of a directory that cannot be read) stays, as messageBuffer holds one
// report.
void reportLoadFailure(LoadStatus status, const std::string& path);
