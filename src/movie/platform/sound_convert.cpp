// The sound converter for uncompressed samples. Without the platform's converter the only
// conversion the movie writer asks for is from 'NONE' samples to the same format, so this one
// passes the bytes through and answers what a converter of uncompressed samples answers: no
// options dialog, no decompression parameters, and a packing of one frame per packet.
#include <cstring>
#include <new>

#include "movie/platform/services.h"

namespace qt {

struct SoundConverterRecord {
    int16_t channels;
    int16_t sampleBits;
    uint32_t bytesPerFrame;
    uint32_t largestStep = 0;  // input frames per conversion step, from getBufferSizes
    bool converting = false;
};

namespace {

bool usableFormat(const SoundComponentData& f) {
    return f.format == noneSoundFormat && (f.numChannels == 1 || f.numChannels == 2) &&
           (f.sampleSize == 8 || f.sampleSize == 16) && (f.sampleRate >> 16) != 0;
}

}  // namespace

OSErr soundConverterOpen(const SoundComponentData* input, const SoundComponentData* output,
                         SoundConverter* converter) {
    if (converter == nullptr) return paramErr;
    *converter = nullptr;
    if (input == nullptr || output == nullptr) return paramErr;
    if (!usableFormat(*input) || !usableFormat(*output) || input->format != output->format ||
        input->numChannels != output->numChannels || input->sampleSize != output->sampleSize ||
        input->sampleRate != output->sampleRate)
        return badFormat;
    auto* record = new (std::nothrow) SoundConverterRecord;
    if (record == nullptr) return memFullErr;
    record->channels = input->numChannels;
    record->sampleBits = input->sampleSize;
    record->bytesPerFrame = uint32_t(input->sampleSize / 8 * input->numChannels);
    *converter = record;
    return noErr;
}

OSErr soundConverterClose(SoundConverter converter) {
    delete converter;
    return noErr;
}

OSErr soundConverterGetInfo(SoundConverter converter, OSType selector, void* info) {
    if (converter == nullptr || info == nullptr) return paramErr;
    switch (selector) {
        case siOptionsDialog: {
            const int16_t none = 0;
            std::memcpy(info, &none, sizeof none);
            return noErr;
        }
        case siCompressionFactor:
            return getCompressionInfo(variableCompression, noneSoundFormat, converter->channels,
                                      converter->sampleBits, static_cast<CompressionInfo*>(info));
        default:
            return siUnknownInfoType;  // 'evaw' included: the pass-through has no parameters
    }
}

OSErr soundConverterSetInfo(SoundConverter converter, OSType selector, void* info) {
    if (converter == nullptr) return paramErr;
    switch (selector) {
        case siOptionsDialog: {
            // Only "no dialog" can be set, given as a null pointer or a 16-bit 0: there are no
            // options.
            int16_t wanted = 0;
            if (info != nullptr) std::memcpy(&wanted, info, sizeof wanted);
            return wanted == 0 ? noErr : paramErr;
        }
        case siCompressionChannels: {
            if (info == nullptr) return paramErr;
            int16_t channels = 0;
            std::memcpy(&channels, info, sizeof channels);
            return channels == converter->channels ? noErr : paramErr;
        }
        default:
            return siUnknownInfoType;
    }
}

OSErr soundConverterGetBufferSizes(SoundConverter converter, uint32_t inputBytesTarget,
                                   uint32_t* inputFrames, uint32_t* inputBytes,
                                   uint32_t* outputBytes) {
    if (converter == nullptr || inputFrames == nullptr || inputBytes == nullptr ||
        outputBytes == nullptr)
        return paramErr;
    // At least one frame per step, so a caller looping on the steps always moves on.
    uint32_t frames = inputBytesTarget / converter->bytesPerFrame;
    if (frames == 0) frames = 1;
    if (frames > converter->largestStep) converter->largestStep = frames;
    *inputFrames = frames;
    *inputBytes = frames * converter->bytesPerFrame;
    *outputBytes = *inputBytes;
    return noErr;
}

OSErr soundConverterBeginConversion(SoundConverter converter) {
    if (converter == nullptr) return paramErr;
    converter->converting = true;
    return noErr;
}

OSErr soundConverterConvertBuffer(SoundConverter converter, const void* input, uint32_t inputFrames,
                                  void* output, uint32_t* outputFrames, uint32_t* outputBytes) {
    if (outputFrames != nullptr) *outputFrames = 0;
    if (outputBytes != nullptr) *outputBytes = 0;
    if (converter == nullptr || outputFrames == nullptr || outputBytes == nullptr ||
        !converter->converting)
        return paramErr;
    // The output block was sized from getBufferSizes: more frames than a step would overrun it.
    if (inputFrames > converter->largestStep) return paramErr;
    if (inputFrames == 0) return noErr;
    if (input == nullptr || output == nullptr) return paramErr;
    const uint32_t bytes = inputFrames * converter->bytesPerFrame;
    std::memmove(output, input, bytes);
    *outputFrames = inputFrames;
    *outputBytes = bytes;
    return noErr;
}

OSErr soundConverterEndConversion(SoundConverter converter, void* /*output: nothing is held*/,
                                  uint32_t* outputFrames, uint32_t* outputBytes) {
    if (outputFrames != nullptr) *outputFrames = 0;
    if (outputBytes != nullptr) *outputBytes = 0;
    if (converter == nullptr || outputFrames == nullptr || outputBytes == nullptr ||
        !converter->converting)
        return paramErr;
    converter->converting = false;
    return noErr;
}

OSErr getCompressionInfo(int16_t compressionID, OSType format, int16_t numChannels,
                         int16_t sampleSize, CompressionInfo* info) {
    if (info == nullptr) return paramErr;
    if ((compressionID != variableCompression && compressionID != notCompressed) ||
        format != noneSoundFormat || numChannels < 1 || (sampleSize != 8 && sampleSize != 16))
        return badFormat;
    const auto bytesPerSample = uint16_t(sampleSize / 8);
    *info = CompressionInfo{};
    info->recordSize = sizeof(CompressionInfo);
    info->format = format;
    info->compressionID = notCompressed;
    info->samplesPerPacket = 1;
    info->bytesPerPacket = bytesPerSample;
    info->bytesPerFrame = uint16_t(bytesPerSample * numChannels);
    info->bytesPerSample = bytesPerSample;
    return noErr;
}

}  // namespace qt
