// The picture compressor of the movie services over the SVQ1 encoder: a compressor is an encoder
// of its own, a compressor frame a converted picture of its own.
#include <new>

#include "movie/platform/services.h"
#include "movie/platform/svq1_encoder.h"

namespace qt {

// The encoder is held by value, so deleting the record also destroys it, and two compressors share
// no encoder.
struct PictureCompressorRecord {
    Svq1Encoder encoder;
};

// Holds no link to a compressor: a frame is created and filled on its own and meets one only in
// compressPreparedFrame.
struct CompressorFrameRecord {
    Svq1Picture picture;
};

OSErr newPictureCompressor(int width, int height, CodecQ quality, PictureCompressor* compressor) {
    if (compressor == nullptr) return paramErr;
    *compressor = nullptr;
    auto* made = new (std::nothrow) PictureCompressorRecord;
    if (made == nullptr) return memFullErr;
    // When the encoder cannot open, the record is deleted and the caller keeps the null stored
    // above, along with the encoder's own status.
    if (const OSErr status = made->encoder.open(width, height, quality)) {
        delete made;
        return status;
    }
    *compressor = made;
    return noErr;
}

void disposePictureCompressor(PictureCompressor compressor) {
    // Null is allowed, as deleting a null pointer does nothing.
    delete compressor;
}

OSErr primePictureCompressor(PictureCompressor compressor) {
    if (compressor == nullptr) return codecErr;
    return compressor->encoder.prime();
}

// Needs no compressor, so a caller can size the output buffer before making one.
int32_t maxCompressedPictureSize(int width, int height) {
    return Svq1Encoder::maxPacketSize(width, height);
}

OSErr compressFrame(PictureCompressor compressor, const uint8_t* argb, int rowBytes, uint8_t* out,
                    int32_t capacity, int32_t* size) {
    // Cleared before the compressor is checked, so a call refused for a null compressor still
    // reports 0 bytes.
    if (size != nullptr) *size = 0;
    if (compressor == nullptr) return codecErr;
    return compressor->encoder.encode(argb, rowBytes, out, capacity, size);
}

OSErr newCompressorFrame(int width, int height, CompressorFrame* frame) {
    if (frame == nullptr) return paramErr;
    *frame = nullptr;
    auto* made = new (std::nothrow) CompressorFrameRecord;
    if (made == nullptr) return memFullErr;
    // Follows newPictureCompressor: the caller sees a frame only once its picture has opened.
    if (const OSErr status = made->picture.open(width, height)) {
        delete made;
        return status;
    }
    *frame = made;
    return noErr;
}

void disposeCompressorFrame(CompressorFrame frame) {
    delete frame;
}

// Only the frame is touched here, which keeps the pixel conversion apart from the encoder's state.
OSErr prepareCompressorFrame(CompressorFrame frame, const uint8_t* argb, int rowBytes) {
    if (frame == nullptr) return codecErr;
    return frame->picture.convert(argb, rowBytes);
}

OSErr compressPreparedFrame(PictureCompressor compressor, CompressorFrame frame, uint8_t* out,
                            int32_t capacity, int32_t* size) {
    if (size != nullptr) *size = 0;
    if (compressor == nullptr || frame == nullptr) return codecErr;
    // Takes the picture that prepareCompressorFrame left in the frame, where compressFrame hands
    // the encoder raw pixels; the order of these calls is thus the order in which the encoder
    // receives pictures.
    return compressor->encoder.encode(frame->picture, out, capacity, size);
}

}  // namespace qt
