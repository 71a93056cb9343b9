#pragma once
// The document's sound clip: its record, the pending sound header of a body read, the sound
// chunks and the sample-rate table.
//
// Chunk 8 (after the tag): 4 bytes skipped; number, int16; size, int32; duration, float32;
//   syncOffset, int32; syncTime, float32; format byte; 1 byte skipped.
// Chunk 10: as chunk 8, then compressed, int16.
// Chunk 20: 4 bytes skipped; number, int16 (not used); packed length L, int32; then either
//   `size` sample bytes (not compressed; L is not used) or L bytes of a packed block that
//   decodes to `size` bytes which are then delta-decoded.
#include <cstdint>
#include <cstdio>

// The clip's format word: bits 0-1 channels, bits 2-3 bytes per sample, bits 4-7 rate code.
struct SoundClip {
    float duration;      // seconds; with size it gives the bytes per second
    float syncTime;      // seconds from the start to the sync point
    uint8_t* data;       // owned; none when the clip is empty
    int32_t size;        // bytes at data
    int32_t syncOffset;  // byte offset of the sync point within data
    uint16_t format;
};

inline int soundChannels(const SoundClip& clip) {
    return clip.format & 0x3;
}
inline int soundSampleBytes(const SoundClip& clip) {
    return (clip.format >> 2) & 0x3;
}
inline int soundRateCode(const SoundClip& clip) {
    return (clip.format >> 4) & 0xF;
}
inline uint16_t makeSoundFormat(int channels, int sampleBytes, int rateCode) {
    return static_cast<uint16_t>((channels & 0x3) | (sampleBytes & 0x3) << 2 |
                                 (rateCode & 0xF) << 4);
}

// The pending sound description of one body read.
struct SoundHeader {
    int16_t number;  // read, not used
    int32_t size;    // sample bytes after decoding
    float duration;
    int32_t syncOffset;
    float syncTime;
    uint8_t formatByte;  // bits 7-6 channels, bits 5-4 bytes per sample, bits 3-0 rate code
    int16_t compressed;  // 0 = plain samples; otherwise Huffman-packed and delta-coded
};

// duration and syncTime 0, no data, size and syncOffset 0; 2 channels, 1 byte, rate code 5.
void resetSoundClip(SoundClip* clip);
// Frees data and resets the clip.
void freeSoundClip(SoundClip* clip);
// Frees the clip, then gives it `size` bytes of data; on failure reports 601 and returns -1
// with the clip left empty. A negative size cannot be had either.
[[nodiscard]] int allocSoundData(SoundClip* clip, int32_t size);
// Reads the data part of chunk 20 (after its skip) into the clip; returns the reader status,
// or -1 after a memory failure (601), when the chunk's data is passed over. On any non-zero
// result the clip is left empty.
[[nodiscard]] int readSoundData(SoundClip* clip, const SoundHeader& header, FILE* stream);
// Passes over the data part of chunk 20 (after its skip) without holding it: the stream goes
// to the next chunk, or to the end of a file that ends inside the data, as a read of it would.
// Returns the reader status (readEnd for such a file).
[[nodiscard]] int passOverSoundData(const SoundHeader& header, FILE* stream);
// Samples per second: the rate of the first table row whose code is at least the clip's rate
// code; codes beyond the last row take the last row.
int soundSampleRate(const SoundClip& clip);
