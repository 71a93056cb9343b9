#include "pictures/compose.h"

#include <cstring>

#include "pictures/display.h"
#include "pictures/layer_composition.h"
#include "pictures/run_length.h"
#include "pictures/store.h"

namespace {

// The record of a layer that holds a picture, or nullptr for an empty layer. Indices come from
// the document reader, but one outside the store is taken as empty rather than read.
const PictureRecord* layerPicture(int32_t index) {
    const PictureRecord* record = pictureRecord(index);
    if (record == nullptr || record->size == 0) return nullptr;
    return record;
}

}  // namespace

int composeFrame(const LayerList& layers, uint8_t* frame) {
    return composeFrameWith(layers, frame, workBufferA(), workBufferC());
}

int composeFrameWith(const LayerList& layers, uint8_t* frame, uint8_t* pictureBuffer,
                     uint8_t* layerBuffer) {
    const PictureRecord* pictures[composedLayerCount];
    int count = 0;
    for (int32_t index : layers) {
        if (const PictureRecord* record = layerPicture(index)) pictures[count++] = record;
    }
    if (count == 0) {
        std::memset(frame, 255, frameBytes());
        return 0;
    }
    // Frames of the palette's 4-byte pixels are composed straight from the stored records,
    // which gives the bytes of the steps below without unpacking every layer.
    if (frameBytes() == 4 * static_cast<uint32_t>(pixelCount())) {
        return composeStoredLayers(pictures, count, frame, pictureBuffer);
    }

    int status = unpackStoredPicture(*pictures[0], pictureBuffer);
    paletteToFrame(pictureBuffer, frame, pixelCount());
    if (status != 0) return status;

    for (int k = 1; k < count; ++k) {
        const PictureRecord* record = pictures[k];
        status = unpackStoredPicture(*record, pictureBuffer);
        paletteToFrame(pictureBuffer, layerBuffer, pixelCount());
        multiplyLayer(layerBuffer, frame, frameBytes());
        if (status != 0) return status;
    }
    return 0;
}

void paletteToFrame(const uint8_t* indices, uint8_t* pixels, int32_t count) {
    if (count > 0) lookUpPixels(pixels, indices, static_cast<uint32_t>(count));
}

void multiplyLayer(const uint8_t* layer, uint8_t* frame, uint32_t byteCount) {
    multiplyPixels(frame, layer, byteCount / 4);
}
