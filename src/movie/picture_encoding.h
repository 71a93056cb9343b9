#pragma once
// What a picture track keeps for all its frames: the offscreen world each frame is drawn or
// copied into (current while the track draws), the buffer of the largest compressed size that
// each compression writes into, and the image description that each compression fills.
#include <cstdint>

#include "movie/platform/services.h"

struct PictureEncoding {
    qt::Rect bounds{};
    qt::CodecType codec = 0;
    qt::CodecQ quality = 0;
    qt::GWorldPtr world = nullptr;
    qt::PixMapHandle pixels = nullptr;
    qt::Handle data = nullptr;
    qt::Handle description = nullptr;
    bool current = false;  // the world is the current port; savedPort and savedDevice were
    qt::GWorldPtr savedPort = nullptr;
    qt::GDHandle savedDevice = nullptr;
};

// Creates the world (pixels locked, rows rowBytes apart unless rowBytes is 0), the data buffer
// (moved high and locked) and the 4-byte description, and makes the world current. False when
// any of them cannot be had; closePictureEncoding then releases what was made.
[[nodiscard]] bool openPictureEncoding(PictureEncoding& e, int16_t depth, const qt::Rect& bounds,
                                       qt::CodecType codec, qt::CodecQ quality, int16_t rowBytes);
// Makes the saved port current again and releases the description, the buffer and the world.
void closePictureEncoding(PictureEncoding& e);

// Compresses the world's pixels over the bounds into the data buffer and the description.
qt::OSErr compressWorld(const PictureEncoding& e);
// The bytes of the last compressed picture in the data buffer, as its description gives them.
int32_t compressedSize(const PictureEncoding& e);
// Adds the last compressed picture to the media as one sample lasting duration units. A sample
// the media refuses is missing from the track; the caller goes on with the next.
qt::OSErr addPictureSample(qt::Media media, const PictureEncoding& e, int32_t duration);
