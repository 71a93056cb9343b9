#pragma once
// What the player movies' encoders share: the container they write packets to, and FFmpeg's
// error codes in words.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

std::string avErrorText(int error);

// Sends one frame to the encoder (none: the end of the stream) and writes every packet it gives
// back to the stream, its times moved from the encoder's time base to the stream's. "" or what
// failed.
[[nodiscard]] std::string encodeAndWrite(AVCodecContext* encoder, const AVFrame* frame,
                                         AVFormatContext* container, AVStream* stream);

// Opens the encoder (allocated for its codec, its fields set) with the options, with global headers
// where the container wants them, and copies its parameters and time base into the stream. "" or
// what failed.
[[nodiscard]] std::string openEncoder(AVCodecContext* encoder, AVDictionary** options,
                                      AVFormatContext* container, AVStream* stream);
