#pragma once
// The sheet chunks of the document body: the headers of the three sheets and their cells.

// A fresh timeline (counts 0, every cell -1, rate defaultFrameRate) becomes sheet `sheet` of the
// slot, in place of the one before. No memory: error 403 and -1.
[[nodiscard]] int createSheet(int slot, int sheet);

struct BodyState;
// Chunks 2, 6 and 12 (`tag` tells which), just after the tag: the status of the last read.
[[nodiscard]] int readSheetHeaderChunk(int tag, BodyState& body);
// Chunk 17, just after the tag: 0 to go on, otherwise the body ends.
[[nodiscard]] int readSheetCellsChunk(BodyState& body);
