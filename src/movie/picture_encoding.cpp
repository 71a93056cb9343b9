/*
 * Keeps one offscreen world with its buffers and passes a track's pictures through them one at a
 * time. Each compression writes over the same data buffer and description, so a picture must be
 * added to the media before the next is compressed. The port and device that were current stay in
 * the PictureEncoding from opening to closing.
 */
#include "movie/picture_encoding.h"

namespace {
constexpr int32_t startDescriptionBytes = 4;  // each compression grows it to a whole description
}

bool openPictureEncoding(PictureEncoding& e, int16_t depth, const qt::Rect& bounds,
                         qt::CodecType codec, qt::CodecQ quality, int16_t rowBytes) {
    e.bounds = bounds;
    e.codec = codec;
    e.quality = quality;
    if (qt::newGWorld(&e.world, depth, &bounds, nullptr, nullptr, 0) != qt::noErr) {
        e.world = nullptr;
        return false;
    }
    e.pixels = qt::getGWorldPixMap(e.world);
    if (!qt::lockPixels(e.pixels)) return false;
    if (rowBytes != 0 && qt::setPixRowBytes(e.pixels, rowBytes) != qt::noErr) return false;

    int32_t largest = 0;
    if (qt::getMaxCompressionSize(e.pixels, &bounds, 0, quality, codec, qt::anyCodec, &largest) !=
        qt::noErr) {
        return false;
    }
    e.data = qt::newHandle(largest);
    if (e.data == nullptr) return false;
    qt::moveHHi(e.data);
    qt::hLock(e.data);
    e.description = qt::newHandle(startDescriptionBytes);
    if (e.description == nullptr) return false;

    // The port is switched last: a failed open leaves current false, so closePictureEncoding does
    // not restore a port that was never saved.
    qt::getGWorld(&e.savedPort, &e.savedDevice);
    qt::setGWorld(e.world, nullptr);
    e.current = true;
    return true;
}

void closePictureEncoding(PictureEncoding& e) {
    // Restored before the world is disposed, so that the current port never refers to a released
    // world.
    if (e.current) qt::setGWorld(e.savedPort, e.savedDevice);
    e.current = false;
    qt::disposeHandle(e.description);
    e.description = nullptr;
    if (e.data != nullptr) {
        qt::hUnlock(e.data);
        qt::disposeHandle(e.data);
        e.data = nullptr;
    }
    if (e.world != nullptr) qt::disposeGWorld(e.world);
    e.world = nullptr;
    e.pixels = nullptr;
}

qt::OSErr compressWorld(const PictureEncoding& e) {
    // The raw pointer *e.data holds because the handle stays locked from opening to closing; an
    // unlocked block could move.
    return qt::compressImage(e.pixels, &e.bounds, e.quality, e.codec, e.description, *e.data);
}

int32_t compressedSize(const PictureEncoding& e) {
    const qt::ImageDescription* d = qt::imageDescription(e.description);
    return d != nullptr ? d->dataSize : 0;
}

qt::OSErr addPictureSample(qt::Media media, const PictureEncoding& e, int32_t duration) {
    return qt::addMediaSample(media, e.data, 0, compressedSize(e), duration, e.description, 1, 0,
                              nullptr);
}
