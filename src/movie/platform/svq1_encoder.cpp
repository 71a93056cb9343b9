// Sorenson Video 1 through libavcodec. The encoder takes YUV 4:1:0 only; libswscale converts the
// frames' A, R, G, B bytes (AV_PIX_FMT_ARGB names that byte order on every host, unlike the
// native-endian RGB32) to BT.601 limited range, ignoring alpha. With a group of 1 every picture
// is intra and carries the key flag, so a sample never depends on another and the bytes of a
// picture depend only on the picture and the quantiser. The encoder reads its quantiser from
// each frame, not from the context's global quality, so both are set.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "movie/platform/svq1_encoder.h"

namespace qt {
namespace {
constexpr int largestSide = 4095;  // the encoder refuses 4096

bool encodableSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= largestSide && height <= largestSide;
}
}  // namespace

const int Svq1Picture::scalerFlags = SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND;

Svq1Picture::~Svq1Picture() {
    close();
}

void Svq1Picture::close() {
    sws_freeContext(scaler);
    scaler = nullptr;
    av_frame_free(&frame);
}

bool Svq1Picture::isOpenFor(int width, int height) const {
    return frame != nullptr && frame->width == width && frame->height == height;
}

OSErr Svq1Picture::open(int width, int height) {
    if (isOpenFor(width, height)) return noErr;
    close();
    if (!encodableSize(width, height)) return paramErr;
    frame = av_frame_alloc();
    if (frame == nullptr) return memFullErr;
    frame->format = AV_PIX_FMT_YUV410P;
    frame->width = width;
    frame->height = height;
    scaler = sws_getContext(width, height, AV_PIX_FMT_ARGB, width, height, AV_PIX_FMT_YUV410P,
                            scalerFlags, nullptr, nullptr, nullptr);
    if (scaler == nullptr || av_frame_get_buffer(frame, 0) < 0) {
        close();
        return codecErr;
    }
    return noErr;
}

OSErr Svq1Picture::convert(const uint8_t* argb, int rowBytes) {
    if (frame == nullptr) return codecErr;
    if (argb == nullptr || rowBytes < frame->width * 4) return paramErr;
    // The encoder holds no reference to a frame once it has given its packet, so the frame is
    // writable here and this makes no copy.
    if (av_frame_make_writable(frame) < 0) return codecErr;
    const uint8_t* const planes[1] = {argb};
    const int strides[1] = {rowBytes};
    sws_scale(scaler, planes, strides, 0, frame->height, frame->data, frame->linesize);
    return noErr;
}

Svq1Encoder::~Svq1Encoder() {
    close();
}

void Svq1Encoder::close() {
    avcodec_free_context(&context);
    converted.close();
    av_packet_free(&packet);
    nextPts = 0;
}

int Svq1Encoder::quantiserFor(CodecQ quality) {
    // Quality 0x300 at quantiser 4 keeps flat sheet colours near 34 dB in Y; finer quantisers
    // gain almost nothing over it, coarser ones lose detail quickly.
    if (quality >= codecMaxQuality) return 1;
    if (quality >= codecHighQuality) return 4;
    if (quality >= codecNormalQuality) return 8;
    if (quality >= codecLowQuality) return 16;
    return 31;
}

int32_t Svq1Encoder::maxPacketSize(int width, int height) {
    // What the encoder allocates for its packet: 9000 bytes per 16 x 16 block and a margin.
    return ((width + 15) / 16) * ((height + 15) / 16) * 9000 + 16384;
}

OSErr Svq1Encoder::open(int width, int height, CodecQ quality) {
    close();
    quantiser = quantiserFor(quality);
    if (!encodableSize(width, height)) return paramErr;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_SVQ1);
    if (codec == nullptr) return noCodecErr;
    context = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    if (context == nullptr || packet == nullptr) {
        close();
        return memFullErr;
    }
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV410P;
    context->time_base = AVRational{1, movieTimeScale};
    context->gop_size = 1;
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = quantiser * FF_QP2LAMBDA;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        close();
        return codecErr;
    }
    return noErr;
}

OSErr Svq1Encoder::encode(const uint8_t* argb, int rowBytes, uint8_t* out, int32_t capacity,
                          int32_t* size) {
    if (size != nullptr) *size = 0;
    if (context == nullptr) return codecErr;
    if (argb == nullptr || out == nullptr || size == nullptr) return paramErr;
    if (const OSErr status = converted.open(context->width, context->height)) return status;
    if (const OSErr status = converted.convert(argb, rowBytes)) return status;
    return encode(converted, out, capacity, size);
}

OSErr Svq1Encoder::encode(Svq1Picture& picture, uint8_t* out, int32_t capacity, int32_t* size) {
    if (size != nullptr) *size = 0;
    if (context == nullptr) return codecErr;
    if (out == nullptr || size == nullptr || !picture.isOpenFor(context->width, context->height))
        return paramErr;
    AVFrame* frame = picture.frame;
    frame->quality = quantiser * FF_QP2LAMBDA;
    frame->pts = nextPts++;
    if (avcodec_send_frame(context, frame) < 0) return codecErr;
    // One frame in gives one packet out: the encoder has no delay.
    const int received = avcodec_receive_packet(context, packet);
    if (received < 0) return codecErr;
    OSErr status = noErr;
    if (packet->size > capacity) {
        status = codecErr;
    } else {
        std::memcpy(out, packet->data, std::size_t(packet->size));
        *size = packet->size;
    }
    av_packet_unref(packet);
    return status;
}

OSErr Svq1Encoder::prime() {
    if (context == nullptr) return codecErr;
    AVFrame* flat = av_frame_alloc();
    if (flat == nullptr) return memFullErr;
    flat->format = AV_PIX_FMT_YUV410P;
    flat->width = context->width;
    flat->height = context->height;
    OSErr status = codecErr;
    if (av_frame_get_buffer(flat, 0) == 0) {
        constexpr uint8_t grey = 128;
        for (int plane = 0; plane < 3; ++plane) {
            // The chroma planes of 4:1:0 have a quarter of the rows.
            const int rows = plane == 0 ? flat->height : (flat->height + 3) / 4;
            std::memset(flat->data[plane], grey,
                        std::size_t(flat->linesize[plane]) * std::size_t(rows));
        }
        flat->quality = quantiser * FF_QP2LAMBDA;
        flat->pts = nextPts++;
        if (avcodec_send_frame(context, flat) >= 0 && avcodec_receive_packet(context, packet) >= 0)
            status = noErr;
        av_packet_unref(packet);
    }
    av_frame_free(&flat);
    return status;
}

}  // namespace qt
