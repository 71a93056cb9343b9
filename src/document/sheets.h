#pragma once
// Sheet timelines: up to three per document, 999 frames by 10 layers of picture cells, with a
// frame rate and the frame at which the document's sound is anchored.
//
// Chunk 2 (after the tag): sheet number, frame count, layer count (int16 each).
// Chunk 6: 4 bytes skipped; sheet number, frame count, layer count, syncFrame.
// Chunk 12: 4 bytes skipped; sheet number, frame count, layer count, syncFrame, rate.
// Chunk 17: 4 bytes skipped only in generation 2; sheet number, int16; byte count N, int16;
//   N bytes of cells, big-endian int16 descriptor numbers (negative = empty), frame after frame,
//   layer count values per frame.
#include <cstdint>

constexpr int sheetsPerDocument = 3;
constexpr int maxSheetFrames = 999;
constexpr int maxSheetLayers = 10;
constexpr int sheetCellCount = maxSheetFrames * maxSheetLayers;

struct SheetTimeline {
    int32_t frameCount;  // frames filled, 0 to 999
    int32_t layerCount;  // layers per frame, 0 to 10
    int32_t firstLayer;  // first layer composed; 0 after loading
    // Frame-major. While loading: descriptor numbers, -1 = empty; afterwards picture-store
    // indices, 0 = empty.
    int32_t cells[maxSheetFrames][maxSheetLayers];
    int32_t syncFrame;  // the frame at which the sound's sync point plays
    int32_t rate;       // frames per second
};

// The frame rate every sheet created from now on starts with: 25 when the library is loaded;
// the host's rate commands change it.
extern int defaultFrameRate;

// One sheet's dimensions, kept only during one body read.
struct SheetHeader {
    int16_t sheet;
    int16_t frameCount;
    int16_t layerCount;
    int16_t syncFrame;
    int16_t rate;
};

// Frees one timeline (nothing for none).
void freeSheet(SheetTimeline* sheet);
