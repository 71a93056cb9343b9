/*
 * Drives an encoder and passes its packets to a container, with failures returned as text.
 * openEncoder comes before the container's header is written, because it fills in the stream's
 * parameters. After the header, encodeAndWrite takes each frame in turn and finally a null frame,
 * which drains what the encoder still holds.
 */
#include "export/av_output.h"

extern "C" {
#include <libavutil/error.h>
}

std::string avErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string encodeAndWrite(AVCodecContext* encoder, const AVFrame* frame,
                           AVFormatContext* container, AVStream* stream) {
    int status = avcodec_send_frame(encoder, frame);
    if (status < 0)
        return "the " + std::string(encoder->codec->name) +
               " encoder failed: " + avErrorText(status);
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return "out of memory";
    std::string failure;
    // One frame may yield no packet or several. EAGAIN means that the encoder wants more input,
    // AVERROR_EOF that it is drained; both are normal ends.
    while ((status = avcodec_receive_packet(encoder, packet)) >= 0) {
        // A video packet lasts one sheet frame; not every encoder says so, and the last
        // picture's time in the file depends on it.
        if (packet->duration == 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Set before the rescale because it counts encoder ticks: from 1/25 to 1/12800, 1
            // becomes 512.
            packet->duration = 1;
        }
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, ready for the next
        // receive.
        status = av_interleaved_write_frame(container, packet);
        if (status < 0) {
            failure = "cannot write the movie: " + avErrorText(status);
            break;
        }
    }
    if (failure.empty() && status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        failure =
            "the " + std::string(encoder->codec->name) + " encoder failed: " + avErrorText(status);
    }
    av_packet_free(&packet);
    return failure;
}

std::string openEncoder(AVCodecContext* encoder, AVDictionary** options, AVFormatContext* container,
                        AVStream* stream) {
    // The flag must be set before opening, when the encoder builds the headers copied below.
    if (container->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int status = avcodec_open2(encoder, encoder->codec, options);
    if (status < 0) {
        return "the " + std::string(encoder->codec->name) +
               " encoder cannot be opened: " + avErrorText(status);
    }
    if (avcodec_parameters_from_context(stream->codecpar, encoder) < 0) return "out of memory";
    stream->time_base = encoder->time_base;
    return "";
}
