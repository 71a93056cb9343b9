/*
 * Turns a failed load's status into an error report that names the file without its directories,
 * unless a report is already waiting.
 */
#include "document/load_failure.h"

#include "files/directories.h"
#include "messages/error_codes.h"
#include "messages/report.h"

void reportLoadFailure(LoadStatus status, const std::string& path) {
    if (messageBuffer[0] != '\0') return;
    // Without a '\' the search gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    if (status == LoadStatus::missing) {
        reportError(errorDocumentMissing, resolveDocumentPath(name).c_str());
    } else if (status == LoadStatus::headerEndedEarly) {
        reportError(errorReadFailed, name.c_str());
    }
}
