#include "document/load_failure.h"

#include "files/directories.h"
#include "messages/error_codes.h"
#include "messages/report.h"

void reportUnwordedLoadFailure(const std::string& path) {
    if (messageBuffer[0] != '\0') return;
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    setFileErrorReports(0);
    const bool missing = checkDocumentAccess(name.c_str(), accessExists) != 0;
    setFileErrorReports(1);
    if (missing) {
        reportError(errorDocumentMissing, resolveDocumentPath(name).c_str());
    } else {
        reportError(errorReadFailed, name.c_str());
    }
}
