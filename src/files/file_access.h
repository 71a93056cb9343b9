#pragma once
// The start of file access, for start-up and for tests.

// Switches file-error reports on, empties the open-file table (without closing anything still
// entered) and makes the process's current directory the document directory.
void initFileAccess();
