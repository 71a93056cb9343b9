#pragma once
// The sound stream of a player movie: the sound window's 16-bit samples converted by
// libswresample to the encoder's sample format and rate (the clip's own rate when the encoder
// takes it, else 48000 Hz) and encoded in the encoder's frames. The first sample plays at the
// time of the sheet frame at which the window starts. The window is read from the clip, converted
// and encoded a piece at a time, so the sound is held once, as the clip, however long the window.
#include <cstdint>
#include <string>
#include <vector>

#include "document/sound.h"
#include "export/av_output.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

// The whole sample frames of the clip from start to end, the sound window, read as 16-bit
// samples (soundSamples) a piece at a time.
struct WindowSamples {
    const SoundClip* clip = nullptr;
    const uint8_t* start = nullptr;  // none without a window
    const uint8_t* end = nullptr;
    // Sample frames in the window; 0 for a clip whose samples a movie cannot carry.
    int64_t frames() const;
    // count frames from frame first, channels interleaved.
    std::vector<int16_t> piece(int64_t first, int64_t count) const;
};

class SoundEncoder {
  public:
    SoundEncoder() = default;
    ~SoundEncoder();
    SoundEncoder(const SoundEncoder&) = delete;
    SoundEncoder& operator=(const SoundEncoder&) = delete;

    // Adds the stream and opens the encoder for `channels` interleaved channels at sampleRate,
    // the first of them playing at sheet frame startFrame of a sheet of `rate` frames a second.
    [[nodiscard]] std::string open(const std::string& codecName, AVFormatContext* container,
                                   int channels, int sampleRate, int32_t startFrame, int32_t rate);
    // Encodes the window's samples up to the time sheet frame f ends, so that the container
    // interleaves the two streams as it goes.
    [[nodiscard]] std::string addUntilFrame(const WindowSamples& samples, int32_t f);
    // Encodes what is left of the samples and ends the stream.
    [[nodiscard]] std::string finish(const WindowSamples& samples);

  private:
    // Converts the samples up to frame `frames` a piece at a time, sending the encoder every
    // whole frame of it; at the end of the window with nothing left, drains the converter.
    [[nodiscard]] std::string convertUpTo(const WindowSamples& samples, int64_t frames);
    // Converts count frames at in (none: what the converter still holds) into the queue.
    [[nodiscard]] std::string convertPiece(const int16_t* in, int count);
    [[nodiscard]] std::string sendFrames(bool all);

    AVFormatContext* container = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    int channels = 0, inputRate = 0;
    int32_t startFrame = 0, sheetRate = 1;
    int64_t framesIn = 0;  // input sample frames converted so far
    int64_t nextPts = 0;   // in output samples
};
