/*
 * Keeps one static record that all callers share by reference.
 */
#include "movie/sheet_export.h"

namespace {
// Pointers start null and frame numbers zero.
SheetExport exportRecord{};
}

SheetExport& sheetExport() {
    return exportRecord;
}
