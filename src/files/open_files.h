#pragma once
// The table of open document files. Every stream the document reader opens is entered here with
// the name it was opened under (without its directory), so that a later read, seek or close
// failure can be reported with that name.
#include <cstdio>
#include <string>

constexpr int maxOpenFiles = 5;

// Opens the resolved name in mode (the reader passes "rb") and enters it in the first free entry.
// With all entries in use, reports 107 before any open is tried; a failed open reports 106 with
// the resolved path, and so does a name to read ("rb") that is no file of the file system (a
// FIFO, a device: system/files.h, openInputFile). Both give nullptr.
[[nodiscard]] FILE* openDocumentFile(const char* name, const char* mode);

// The entry (0 to 4) that holds stream, or -1.
int findOpenFile(FILE* stream);

// The name an entry was opened under ("" for a free entry or an index outside the table).
const std::string& openFileName(int entry);

// Closes stream: 0, or 110 reported with the entry's name when the close fails, or 111 (no text)
// when it fails on a stream the table does not hold. The entry, if any, is freed in every case.
// A null stream gives 0 at once.
int closeDocumentFile(FILE* stream);

// A stream on which a read failed (see readers.h): the mark lives in the stream's entry and ends
// with it. Streams the table does not hold are never marked.
void markReadFailure(FILE* stream);
bool hadReadFailure(FILE* stream);

// Entries in use, 0 to 5.
int openFileCount();

// Marks every entry free without closing anything; part of initFileAccess (file_access.h).
void resetOpenFiles();
