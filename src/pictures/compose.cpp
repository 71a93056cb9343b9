#include "pictures/compose.h"

#include <cstring>

#include "pictures/display.h"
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
    int base = 0;
    while (base < composedLayerCount && layerPicture(layers[base]) == nullptr) ++base;
    if (base == composedLayerCount) {
        std::memset(frame, 255, frameBytes());
        return 0;
    }

    int status = unpackStoredPicture(*layerPicture(layers[base]), pictureBuffer);
    paletteToFrame(pictureBuffer, frame, pixelCount());
    if (status != 0) return status;

    for (int layer = base + 1; layer < composedLayerCount; ++layer) {
        const PictureRecord* record = layerPicture(layers[layer]);
        if (record == nullptr) continue;
        status = unpackStoredPicture(*record, pictureBuffer);
        paletteToFrame(pictureBuffer, layerBuffer, pixelCount());
        multiplyLayer(layerBuffer, frame, frameBytes());
        if (status != 0) return status;
    }
    return 0;
}

void paletteToFrame(const uint8_t* indices, uint8_t* pixels, int32_t count) {
    const uint8_t* palette = defaultPalette();
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(pixels + 4 * i, palette + paletteEntryBytes * indices[i], paletteEntryBytes);
    }
}

void multiplyLayer(const uint8_t* layer, uint8_t* frame, uint32_t byteCount) {
    for (uint32_t pixel = 0; pixel + 4 <= byteCount; pixel += 4) {
        for (uint32_t channel = 1; channel < 4; ++channel) {
            const unsigned product = unsigned{layer[pixel + channel]} * frame[pixel + channel];
            frame[pixel + channel] = static_cast<uint8_t>(product / 255);
        }
    }
}
