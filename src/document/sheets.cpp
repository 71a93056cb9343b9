/*
 * Releases timelines and holds the rate that new ones copy.
 */
#include "document/sheets.h"

#include "base/memory.h"

int defaultFrameRate = 25;

void freeSheet(SheetTimeline* sheet) {
    releaseMemory(sheet);
}
