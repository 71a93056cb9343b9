#include "files/open_files.h"

#include <array>
#include <cstring>

#include "files/directories.h"
#include "messages/error_codes.h"
#include "messages/report.h"
#include "system/files.h"

namespace {
struct OpenFileEntry {
    FILE* stream = nullptr;  // nullptr: the entry is free
    std::string fileName;    // the name as opened, without its directory
    bool readFailed = false;
};

std::array<OpenFileEntry, maxOpenFiles> openFileTable;
int openFiles = 0;
const std::string noName;
}  // namespace

void resetOpenFiles() {
    for (OpenFileEntry& entry : openFileTable) entry = OpenFileEntry{};
    openFiles = 0;
}

int openFileCount() {
    return openFiles;
}

FILE* openDocumentFile(const char* name, const char* mode) {
    if (openFiles == maxOpenFiles) {
        reportFileError(errorTooManyOpenFiles);
        return nullptr;
    }
    const std::string path = resolveDocumentPath(name == nullptr ? "" : name);
    // A document is read whole, so a name that is no file (a FIFO, a device) is refused like
    // one that cannot be opened, rather than read without end or waited on.
    int refused = 0;
    FILE* stream = std::strcmp(mode, "rb") == 0 ? openInputFile(systemPath(path), &refused)
                                                : openFile(systemPath(path), mode);
    if (stream == nullptr) {
        reportFileError(errorOpenFailed, path.c_str());
        return nullptr;
    }
    for (OpenFileEntry& entry : openFileTable) {
        if (entry.stream != nullptr) continue;
        entry.stream = stream;
        entry.fileName = name == nullptr ? "" : name;
        break;
    }
    ++openFiles;
    return stream;
}

int findOpenFile(FILE* stream) {
    if (stream == nullptr) return -1;  // free entries hold nullptr too
    for (int i = 0; i < maxOpenFiles; ++i) {
        if (openFileTable[i].stream == stream) return i;
    }
    return -1;
}

const std::string& openFileName(int entry) {
    if (entry < 0 || entry >= maxOpenFiles) return noName;
    return openFileTable[entry].fileName;
}

void markReadFailure(FILE* stream) {
    const int entry = findOpenFile(stream);
    if (entry >= 0) openFileTable[entry].readFailed = true;
}

bool hadReadFailure(FILE* stream) {
    const int entry = findOpenFile(stream);
    return entry >= 0 && openFileTable[entry].readFailed;
}

int closeDocumentFile(FILE* stream) {
    if (stream == nullptr) return 0;
    const int entry = findOpenFile(stream);
    int result = 0;
    if (std::fclose(stream) != 0) {
        if (entry >= 0) {
            reportFileError(errorCloseFailed, openFileTable[entry].fileName.c_str());
            result = errorCloseFailed;
        } else {
            reportFileError(errorStreamNotOpen);
            result = errorStreamNotOpen;
        }
    }
    // The stream is gone whether or not the close succeeded, so its entry must not outlive it.
    // Only a stream that had an entry lowers the count: the count is the number of entries in use.
    if (entry >= 0) {
        openFileTable[entry] = OpenFileEntry{};
        --openFiles;
    }
    return result;
}
