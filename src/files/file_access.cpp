/*
 * Brings reports, the open-file table and the document directory to their starting state.
 */
#include "files/file_access.h"

#include "files/directories.h"
#include "files/open_files.h"
#include "messages/report.h"

void initFileAccess() {
    setFileErrorReports(1);
    resetOpenFiles();
    resetDocumentDirectory();
}
