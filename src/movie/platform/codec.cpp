// Image compression over offscreen worlds: 'SVQ1' from 32-bit worlds, 'rle ' from 1-bit ones,
// always over the world's whole bounds. compressImage keeps one picture compressor between
// pictures (made again only when the size or the quality changes), since making one costs more
// than a small picture.
#include <cstring>

#include "movie/platform/codec.h"
#include "movie/platform/offscreen.h"
#include "movie/platform/services.h"

namespace qt {
namespace {

// Serves as both the handle's new size and the idSize stored in it, so the two agree.
constexpr int32_t imageDescriptionSize = 86;
// 16.16 fixed point: 0x48 is 72.
constexpr Fixed seventyTwoDpi = 0x00480000;
constexpr int16_t defaultColourTable = -1;
constexpr int16_t svq1Depth = 24;  // colour without a meaningful alpha channel
constexpr int32_t widestAnimationPicture = 32768;

// The compressor compressImage keeps, and the size and quality it was made for.
struct KeptCompressor {
    PictureCompressor compressor = nullptr;
    int width = 0;
    int height = 0;
    CodecQ quality = 0;
};
KeptCompressor kept;

// The kept compressor, made again for a new size or quality.
OSErr keptCompressorFor(int width, int height, CodecQ quality, PictureCompressor* compressor) {
    // All three values must match for reuse, since each is fixed when the compressor is made.
    // Alternating between two sizes therefore makes a new compressor for every picture.
    if (kept.compressor == nullptr || kept.width != width || kept.height != height ||
        kept.quality != quality) {
        // The old compressor goes first, so two never exist at once. This also clears the kept
        // size and quality.
        releaseCompressors();
        if (const OSErr status = newPictureCompressor(width, height, quality, &kept.compressor))
            return status;
        // Recorded only after creation succeeds, so a failed attempt does not pass for a
        // compressor of this size.
        kept.width = width;
        kept.height = height;
        kept.quality = quality;
    }
    *compressor = kept.compressor;
    return noErr;
}

// A null rectangle counts as not covering, which the caller turns into paramErr.
bool coversBounds(const GWorldRecord& world, const Rect* r) {
    return r != nullptr && r->top == world.bounds.top && r->left == world.bounds.left &&
           r->bottom == world.bounds.bottom && r->right == world.bounds.right;
}

// Checks that the codec takes the world and answers the largest compressed size.
OSErr compressedSizeLimit(const GWorldRecord* world, const Rect* r, CodecType codec,
                          int32_t* size) {
    // The null test must come first, because coversBounds takes the world by reference.
    if (world == nullptr || !coversBounds(*world, r)) return paramErr;
    if (codec == svq1CodecType) {
        // A wrong depth answers noCodecErr, while a picture too large for the codec answers
        // paramErr.
        if (world->depth != 32) return noCodecErr;
        // SVQ1 frame headers store an explicit width and height in 12 bits each, so 4095 is the
        // largest.
        if (world->width > 4095 || world->height > 4095) return paramErr;
        *size = maxCompressedPictureSize(world->width, world->height);
        return noErr;
    }
    if (codec == animationCodecType) {
        if (world->depth != 1) return noCodecErr;
        if (world->width > widestAnimationPicture) return paramErr;
        *size = maxAnimationPictureSize(world->width, world->height);
        return noErr;
    }
    return noCodecErr;
}

// Fills a 32-byte Pascal string field: a length byte, then the text, then zeros. The name may have
// at most 31 characters, as nothing here checks it; the two names used have 14 and 9.
void setName(unsigned char* field, const char* name) {
    std::memset(field, 0, 32);
    const std::size_t length = std::strlen(name);
    field[0] = static_cast<unsigned char>(length);
    std::memcpy(field + 1, name, length);
}

}  // namespace

void releaseCompressors() {
    disposePictureCompressor(kept.compressor);
    // Clearing the record keeps a disposed compressor from being reused; the next SVQ1 picture
    // makes a new one.
    kept = {};
}

// The depth, quality and compressor arguments are ignored: the world's own depth decides whether
// the codec fits.
OSErr getMaxCompressionSize(PixMapHandle src, const Rect* srcRect, int16_t /*depth*/,
                            CodecQ /*quality*/, CodecType codec, int32_t /*compressor*/,
                            int32_t* size) {
    if (size == nullptr) return paramErr;
    *size = 0;
    return compressedSizeLimit(src, srcRect, codec, size);
}

// The data buffer must hold the size getMaxCompressionSize answers for the same world and codec.
// The description is filled last because it records the compressed size, so if that step fails the
// data has already been written.
OSErr compressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality, CodecType codec,
                    Handle description, char* data) {
    if (description == nullptr) return nilHandleErr;
    int32_t limit = 0;
    if (const OSErr status = compressedSizeLimit(src, srcRect, codec, &limit)) return status;
    if (data == nullptr) return paramErr;
    const auto* pixels = reinterpret_cast<const uint8_t*>(src->pixels);
    auto* out = reinterpret_cast<uint8_t*>(data);
    int32_t size = 0;
    if (codec == svq1CodecType) {
        PictureCompressor compressor = nullptr;
        if (const OSErr status = keptCompressorFor(src->width, src->height, quality, &compressor))
            return status;
        if (const OSErr status =
                compressFrame(compressor, pixels, src->rowBytes, out, limit, &size))
            return status;
    } else {
        // This encoder receives no limit and reports no status, so the caller's buffer must have
        // room for the largest size.
        size = encodeAnimationPicture(pixels, src->rowBytes, src->width, src->height, out);
    }
    return fillImageDescription(description, codec, int16_t(src->width), int16_t(src->height),
                                quality, size);
}

OSErr fillImageDescription(Handle description, CodecType codec, int16_t width, int16_t height,
                           CodecQ quality, int32_t dataSize) {
    if (description == nullptr) return nilHandleErr;
    // Checked before the resize, so an unsupported codec leaves the handle as it was.
    if (codec != svq1CodecType && codec != animationCodecType) return noCodecErr;
    setHandleSize(description, imageDescriptionSize);
    // setHandleSize returns nothing; its result must be read here, before another memory call
    // replaces it. A locked handle of a different size fails with memLockedErr.
    if (const OSErr status = memError()) return status;
    // Taken after the resize, which may have moved the block.
    ImageDescription* d = imageDescription(description);
    std::memset(d, 0, sizeof *d);
    d->idSize = imageDescriptionSize;
    d->cType = codec;
    d->dataRefIndex = 1;
    d->spatialQuality = quality;
    d->width = width;
    d->height = height;
    d->hRes = seventyTwoDpi;
    d->vRes = seventyTwoDpi;
    d->dataSize = dataSize;
    d->frameCount = 1;
    const bool svq1 = codec == svq1CodecType;
    setName(d->name, svq1 ? "Sorenson Video" : "Animation");
    d->depth = svq1 ? svq1Depth : 1;
    d->clutID = defaultColourTable;
    return noErr;
}

}  // namespace qt
