/*
 * Builds each chunk by appending to the caller's buffer, which is never cleared, so successive
 * calls line up end to end. The tag or the format generation passed in decides which optional
 * fields are written, so it must match the layout the reader will expect. Where a function has two
 * overloads, the shorter one works out the length fields from the data and forwards to the one
 * that writes the bytes. Integers are narrowed to their field without a range check, so callers
 * keep them in range.
 */
#include "authoring/chunk_writers.h"

namespace {

constexpr int headerVersionFive = 5;
constexpr std::size_t pictureNameField = 6;
constexpr std::size_t volumeNameField = 14;
constexpr std::size_t legacyDescriptorTail = 18;
constexpr std::size_t legacyPlaneCount = 4;

void putSkip(Bytes& out) {
    putInt32(out, 0);
}

}  // namespace

// Any version but 5, even an unknown one, gives 2, the generation in which the cells and
// next-volume chunks carry the skip.
int formatGenerationOf(int version) {
    return version == headerVersionFive ? 1 : 2;
}

void putSheetHeaderChunk(Bytes& out, int tag, const SheetHeaderFields& fields) {
    putInt16(out, tag);
    // The short form is 8 bytes in all; the skip and sync frame make it 14, and the rate 16.
    if (tag != chunkTag::sheetShort) putSkip(out);
    putInt16(out, fields.sheet);
    putInt16(out, fields.frameCount);
    putInt16(out, fields.layerCount);
    if (tag != chunkTag::sheetShort) putInt16(out, fields.syncFrame);
    if (tag == chunkTag::sheetWithRate) putInt16(out, fields.rate);
}

void putSheetCellsChunk(Bytes& out, int generation, int sheet, const std::vector<int>& cells) {
    // Each cell takes 2 bytes, so 144 cells give 288. The count field has 16 bits, so 32767 cells
    // (65534 bytes) are the most it can state.
    putSheetCellsChunk(out, generation, sheet, cells, static_cast<int>(2 * cells.size()));
}

void putSheetCellsChunk(Bytes& out, int generation, int sheet, const std::vector<int>& cells,
                        int byteCount) {
    putInt16(out, chunkTag::sheetCells);
    if (generation == 2) putSkip(out);
    putInt16(out, sheet);
    putInt16(out, byteCount);
    for (int cell : cells) putInt16(out, cell);
}

void putDescriptorChunk(Bytes& out, int tag, const DescriptorFields& fields) {
    putInt16(out, tag);
    if (tag != chunkTag::legacyDescriptor) putSkip(out);
    putInt16(out, fields.number);
    putField(out, fields.name, pictureNameField);
    if (tag == chunkTag::legacyDescriptor) {
        putInt16(out, fields.depth);
        // Leaves early: width, height, encoding and data size have no place in this chunk and are
        // dropped. It always comes to 30 bytes.
        out.insert(out.end(), legacyDescriptorTail, 0);
        return;
    }
    putInt16(out, fields.width);
    putInt16(out, fields.height);
    putInt16(out, fields.depth);
    // These two bytes sit before the encoding, moving it from offset 20 to offset 22 of the chunk.
    if (tag == chunkTag::familyDescriptor) {
        putInt8(out, fields.family);
        putInt8(out, fields.mapped);
    }
    putInt16(out, fields.encoding);
    putInt32(out, fields.dataSize);
}

void putSoundHeaderChunk(Bytes& out, int tag, const SoundHeaderFields& fields) {
    putInt16(out, tag);
    putSkip(out);
    putInt16(out, fields.number);
    putInt32(out, fields.size);
    putFloat32(out, fields.duration);
    putInt32(out, fields.syncOffset);
    putFloat32(out, fields.syncTime);
    putInt8(out, fields.formatByte);
    putInt8(out, 0);  // skipped by the reader
    if (tag == chunkTag::soundHeaderPacked) putInt16(out, fields.compressed);
}

int soundFormatByte(int channels, int sampleBytes, int rateCode) {
    // The masks keep an oversized value from spilling into its neighbour. One channel, 1 byte per
    // sample and rate code 5 give 0x40 | 0x10 | 0x05 = 0x55.
    return (channels & 0x3) << 6 | (sampleBytes & 0x3) << 4 | (rateCode & 0xF);
}

void putSoundDataChunk(Bytes& out, int number, int64_t lengthField, const Bytes& bytes) {
    putInt16(out, chunkTag::soundData);
    putSkip(out);
    putInt16(out, number);
    putInt32(out, lengthField);
    putBytes(out, bytes);
}

void putLegacyPictureChunk(Bytes& out, int number, const std::vector<Bytes>& planes) {
    std::array<int, 4> words = {0, 0, 0, 0};
    for (std::size_t k = 0; k < planes.size() && k < legacyPlaneCount; ++k) {
        words[k] = static_cast<int>(planes[k].size() / 2);
    }
    putLegacyPictureChunk(out, number, words, planes);
}

void putLegacyPictureChunk(Bytes& out, int number, const std::array<int, 4>& planeWords,
                           const std::vector<Bytes>& planes) {
    putInt16(out, chunkTag::legacyPicture);
    putInt16(out, number);
    // All four lengths come before the first plane's bytes, so a reader knows each plane's extent
    // in advance.
    for (int words : planeWords) putInt16(out, words);
    for (const Bytes& plane : planes) putBytes(out, plane);
}

void putStoredPictureChunk(Bytes& out, int number, const Bytes& data) {
    putStoredPictureChunk(out, number, static_cast<int64_t>(data.size()), data);
}

void putStoredPictureChunk(Bytes& out, int number, int64_t lengthField, const Bytes& data) {
    putInt16(out, chunkTag::storedPicture);
    putSkip(out);
    putInt16(out, number);
    putInt32(out, lengthField);
    putBytes(out, data);
}

void putPackedPictureChunk(Bytes& out, int tag, int number, int packing, const Bytes& data) {
    putPackedPictureChunk(out, tag, number, packing, static_cast<int64_t>(data.size()), data);
}

void putPackedPictureChunk(Bytes& out, int tag, int number, int packing, int64_t lengthField,
                           const Bytes& data) {
    putInt16(out, tag);
    putSkip(out);
    putInt16(out, number);
    putInt16(out, packing);
    putInt32(out, lengthField);
    putBytes(out, data);
}

void putNextVolumeChunk(Bytes& out, int generation, const std::string& name) {
    putInt16(out, chunkTag::nextVolume);
    if (generation == 2) putSkip(out);
    // A 14-character name fills the field and leaves no zero at its end.
    putField(out, name, volumeNameField);
}
