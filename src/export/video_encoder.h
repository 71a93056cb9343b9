#pragma once
// The video stream of a player movie: composed A, R, G, B frames turned into the format's picture
// form (BT.709 4:2:0 through libswscale, RGB or palette pictures byte for byte) and encoded at a
// time base of one sheet frame, with the codec's own threads.
#include <cstdint>
#include <string>

#include "export/av_output.h"
#include "export/player_formats.h"

extern "C" {
#include <libswscale/swscale.h>
}

class VideoEncoder {
  public:
    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Adds the stream to the container and opens its encoder. "" or what failed.
    [[nodiscard]] std::string open(const PlayerFormat& format, AVFormatContext* container,
                                   int32_t width, int32_t height, int32_t rate, int crf);
    // Takes a new picture (width x height A, R, G, B pixels) for the frames that follow.
    [[nodiscard]] std::string setPicture(const uint8_t* frame);
    // Encodes the picture last set as sheet frame f.
    [[nodiscard]] std::string addFrame(int32_t f);
    [[nodiscard]] std::string finish();

  private:
    void convert(const uint8_t* frame);

    const PlayerFormat* format = nullptr;
    AVFormatContext* container = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* picture = nullptr;
    SwsContext* scaler = nullptr;
    int32_t width = 0, height = 0;
};
