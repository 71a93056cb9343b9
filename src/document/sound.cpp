#include "document/sound.h"
#include "document/chunk_tags.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/memory.h"
#include "document/huffman.h"
#include "files/readers.h"
#include "messages/error_codes.h"
#include "messages/report.h"

namespace {

struct RateRow {
    int code;
    int samplesPerSecond;
};
// In this order: a rate code takes the first row whose code is at least its own.
constexpr RateRow sampleRates[] = {{1, 49170}, {2, 33880}, {3, 24585}, {4, 20770},
                                   {5, 16490}, {7, 12292}, {9, 9834},  {11, 8195}};

constexpr int resetChannels = 2;
constexpr int resetSampleBytes = 1;
constexpr int resetRateCode = 5;

// Bits 7-6 channels, bits 5-4 bytes per sample, bits 3-0 rate code.
uint16_t formatFromByte(uint8_t byte) {
    return makeSoundFormat(byte >> 6 & 0x3, byte >> 4 & 0x3, byte & 0xF);
}

}  // namespace

void resetSoundClip(SoundClip* clip) {
    *clip = SoundClip{};
    clip->format = makeSoundFormat(resetChannels, resetSampleBytes, resetRateCode);
}

void freeSoundClip(SoundClip* clip) {
    releaseMemory(clip->data);
    resetSoundClip(clip);
}

int allocSoundData(SoundClip* clip, int32_t size) {
    freeSoundClip(clip);
    void* data = size < 0 ? nullptr : allocateMemory(static_cast<std::size_t>(size));
    if (data == nullptr) {
        reportError(errorNoSoundMemory);
        return -1;
    }
    clip->data = static_cast<uint8_t*>(data);
    clip->size = size;
    return 0;
}

int readSoundData(SoundClip* clip, const SoundHeader& header, FILE* stream) {
    int status = 0;
    readInt16(stream, &status);  // the clip's number: not used
    const int32_t packedLength = readInt32(stream, &status);
    if (status != 0) return status;

    // Without memory the sound is missing, but its bytes are passed over so that the body
    // goes on at the next chunk.
    const int32_t dataLength = header.compressed == 0 ? header.size : packedLength;
    const auto passOver = [&] {
        if (dataLength > 0) (void)seekFile(dataLength, SEEK_CUR, stream);
        return -1;
    };
    if (allocSoundData(clip, header.size) != 0) return passOver();
    clip->duration = header.duration;
    clip->syncOffset = header.syncOffset;
    clip->syncTime = header.syncTime;
    clip->format = formatFromByte(header.formatByte);

    if (header.compressed == 0) {
        status = readBlock(clip->data, clip->size, stream);
    } else {
        void* packed =
            packedLength < 0 ? nullptr : allocateMemory(static_cast<std::size_t>(packedLength));
        if (packed == nullptr) {
            reportError(errorNoSoundMemory);
            freeSoundClip(clip);
            return passOver();
        }
        status = readBlock(packed, packedLength, stream);
        if (status == 0) {
            const auto size = static_cast<std::size_t>(clip->size);
            const std::size_t decoded =
                huffmanDecode(static_cast<const uint8_t*>(packed),
                              static_cast<std::size_t>(packedLength), clip->data, size);
            // A block that ends before its total leaves silence, not stale memory.
            std::memset(clip->data + decoded, 0, size - decoded);
            deltaDecode(clip->data, size);
        }
        releaseMemory(packed);
    }
    if (status != 0) freeSoundClip(clip);
    return status;
}

int passOverSoundData(const SoundHeader& header, FILE* stream) {
    int status = 0;
    readInt16(stream, &status);  // the clip's number: not used
    const int32_t packedLength = readInt32(stream, &status);
    if (status != 0) return status;
    const int32_t dataLength = header.compressed == 0 ? header.size : packedLength;
    if (dataLength <= 0) return readOk;
    // A seek past the end succeeds, so the end is found first: a file cut short inside the
    // data stops the body there, at the file's end, as reading the data would have.
    const long here = std::ftell(stream);
    if (here < 0) return seekFile(dataLength, SEEK_CUR, stream);
    if (const int atEnd = seekFile(0, SEEK_END, stream); atEnd != 0) return atEnd;
    const long end = std::ftell(stream);
    if (end >= 0 && end - here < dataLength) return readEnd;
    return seekFile(here + dataLength, SEEK_SET, stream);
}

int soundSampleRate(const SoundClip& clip) {
    const int code = soundRateCode(clip);
    for (const RateRow& row : sampleRates) {
        if (row.code >= code) return row.samplesPerSecond;
    }
    return sampleRates[std::size(sampleRates) - 1].samplesPerSecond;
}
