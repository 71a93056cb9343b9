#pragma once
// Compressors behind compressImage.
#include <cstdint>

namespace qt {

// The 1-bit Animation ('rle ') picture of width x height pixels whose rows lie rowBytes apart
// (at least 2 bytes per 16 pixels), coded intra; returns its byte size.
int32_t encodeAnimationPicture(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height,
                               uint8_t* out);
// The largest size encodeAnimationPicture can return for the size.
int32_t maxAnimationPictureSize(int32_t width, int32_t height);

// Releases the picture compressor that compressImage keeps between pictures.
void releaseCompressors();

}  // namespace qt
