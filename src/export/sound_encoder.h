#pragma once
// The sound stream of a player movie: the sound window's 16-bit samples converted by
// libswresample to the encoder's sample format and rate (the clip's own rate when the encoder
// takes it, else 48000 Hz) and encoded in the encoder's frames. The first sample plays at the
// time of the sheet frame at which the window starts.
#include <cstdint>
#include <string>
#include <vector>

#include "export/av_output.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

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
    [[nodiscard]] std::string addUntilFrame(const std::vector<int16_t>& samples, int32_t f);
    // Encodes what is left of the samples and ends the stream.
    [[nodiscard]] std::string finish(const std::vector<int16_t>& samples);

  private:
    [[nodiscard]] std::string convertUpTo(const std::vector<int16_t>& samples, int64_t frames);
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
