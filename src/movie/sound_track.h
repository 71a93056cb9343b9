#pragma once
// The sound track: the stretch of the document's sound clip that plays while the exported frames
// are shown. The clip's sync point (syncOffset bytes, syncTime seconds) plays at the sheet's
// syncFrame; from these and the sheet's rate follow the sound window, the bytes of the clip that
// belong to the frames, and the sheet frame at which they begin. The window goes through the
// sound converter into uncompressed samples of the clip's own channels, sample size and rate,
// one media sample of N frames, placed in the track at the time of its first frame.
#include <cstdint>

#include "movie/platform/services.h"
#include "movie/sheet_movie.h"

// The format records handed to the converter, and the packing figures it answers with.
using SoundFormat = qt::SoundComponentData;
using PacketInfo = qt::CompressionInfo;

// The input byte count the converter's steps aim at.
constexpr uint32_t soundConversionTarget = 0x5000;
constexpr int32_t soundDescriptionBytes = 52;

// Sets windowStart, windowEnd and firstSoundFrame of the export. No window (both none) when the
// clip holds no data, its duration is not positive, or the window would end before it starts.
void computeSoundWindow(SheetExport& record);

// Builds the track, or nothing when the export has no sound window. A window that gives no
// sample (no frames, or a conversion that failed) leaves the track empty.
void buildSoundTrack(qt::Movie movie);

// What prepareSoundSample hands back. The destination holds the converted samples whatever
// happened; the description is none after a failure.
struct SoundSample {
    qt::Handle destination = nullptr;
    SoundFormat output{};
    uint32_t frameCount = 0;  // N, output frames
    PacketInfo packet{};
    qt::Handle description = nullptr;
};
SoundSample prepareSoundSample(const SheetExport& record);

// Copies the window into source, as unsigned samples when they are 8-bit, and fills the source
// format. Returns the status of the copy; frames receives the number of source frames.
[[nodiscard]] qt::OSErr loadSourceSound(const SheetExport& record, qt::Handle source,
                                        SoundFormat& format, uint32_t& frames);
// Converts frames source frames into destination. N, the packing figures and the converter's
// parameter handle (or none) come back through the out-arguments on every return.
[[nodiscard]] qt::OSErr convertSound(const SheetExport& record, qt::Handle source,
                                     const SoundFormat& sourceFormat, uint32_t frames,
                                     qt::Handle destination, SoundFormat& output, uint32_t& n,
                                     PacketInfo& packet, qt::Handle& parameters);
