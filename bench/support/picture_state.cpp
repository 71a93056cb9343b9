/*
 * Holds the display mode, picture store and default palette that a benchmark needs for as long as
 * the object lives, and turns frame-sized pixel arrays into store records, returned by index with
 * 0 for none.
 */
#include "support/picture_state.h"

#include "pictures/display.h"
#include "pictures/store.h"

namespace {
constexpr int32_t benchSlot = 0;
}

BenchPictureState::BenchPictureState(int mode) {
    setFrameDepth(startFrameDepth);
    setScreenHeightLimit(startScreenHeightLimit);
    // If either call fails, started stays false, so both store methods return 0 and the destructor
    // leaves the store alone.
    if (setDisplayMode(mode) != 0 || createPictureStore() != 0) return;
    buildDefaultPalette();
    started = true;
}

BenchPictureState::~BenchPictureState() {
    if (started) {
        releaseDocumentPictures(benchSlot);
        destroyPictureStore();
    }
    // Outside the check because the display mode may have been set before creating the store
    // failed.
    releaseFrameBuffers();
}

int32_t BenchPictureState::store(const PicturePixels& pixels) {
    if (!started || pixels.size() != static_cast<std::size_t>(pixelCount())) return 0;
    const int32_t index = allocatePictureRecord();
    if (index == 0) return 0;
    PictureRecord& record = *pictureRecord(index);
    resetPictureRecord(record);
    record.owner = benchSlot;
    (void)storePicture(record, pixels.data(), workBufferA());
    return index;
}

int32_t BenchPictureState::storeRaw(const PicturePixels& pixels) {
    if (!started || pixels.size() != static_cast<std::size_t>(pixelCount())) return 0;
    const int32_t index = allocatePictureRecord();
    if (index == 0) return 0;
    PictureRecord& record = *pictureRecord(index);
    resetPictureRecord(record);
    record.owner = benchSlot;
    // The record describes its bytes before they are stored: one per pixel, so 442368 in mode 4
    // (768 × 576).
    record.encoding = encodingRaw;
    record.size = static_cast<uint32_t>(pixels.size());
    (void)storeEncodedPicture(record, pixels.data(), nullptr);
    return index;
}
