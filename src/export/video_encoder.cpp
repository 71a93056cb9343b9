/*
 * Turns composed A, R, G, B frames into encoder pictures and sends them through a libavcodec
 * encoder into the container. open must succeed first, since it makes the encoder, the picture
 * buffer and, for 4:2:0, the scaler that later calls use. setPicture then fills the one shared
 * picture, and addFrame stamps and encodes it, so a picture that lasts several sheet frames is
 * converted once and encoded once for each of them. finish comes last. A failure comes back as a
 * text, success as an empty one.
 */
#include "export/video_encoder.h"

#include <cstring>

#include "export/palette_picture.h"
#include "export/player_formats.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// The encoder's RGB form among those it takes: 3 bytes R, G, B, or 4 bytes B, G, R, unused.
AVPixelFormat rgbFormatOf(const AVCodec* codec) {
    // A codec that states no formats has a null list; that, like a list without RGB24, gives BGR0.
    for (const AVPixelFormat* f = codec->pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_RGB24) return AV_PIX_FMT_RGB24;
    }
    return AV_PIX_FMT_BGR0;
}

AVPixelFormat pixelFormatOf(const PlayerFormat& format, const AVCodec* codec) {
    switch (format.pictures) {
        case PictureForm::yuv420:
            return AV_PIX_FMT_YUV420P;
        case PictureForm::rgb:
            return rgbFormatOf(codec);
        case PictureForm::palette:
            return AV_PIX_FMT_PAL8;
    }
    return AV_PIX_FMT_NONE;
}

// Fills the dictionary that open passes on when it opens the encoder. A negative crf picks the
// codec's default, while 0 is a real setting and goes through as 0. The ffv1 branch is lossless
// and ignores crf.
void setCodecOptions(const PlayerFormat& format, int crf, AVDictionary** options) {
    if (format.videoCodec == "libx264") {
        av_dict_set_int(options, "crf", crf < 0 ? defaultH264Crf : crf, 0);
        av_dict_set(options, "preset", "veryfast", 0);
        av_dict_set(options, "tune", "animation", 0);
    } else if (format.videoCodec == "libvpx-vp9") {
        av_dict_set_int(options, "crf", crf < 0 ? defaultVp9Crf : crf, 0);
        // A bit rate of 0 makes libvpx hold the quality given by crf; with a rate set, crf would
        // only limit the quality within that rate.
        av_dict_set(options, "b", "0", 0);
        av_dict_set(options, "deadline", "good", 0);
        av_dict_set(options, "cpu-used", "4", 0);
        av_dict_set(options, "row-mt", "1", 0);
    } else if (format.videoCodec == "ffv1") {
        // Version 3 codes slices on threads of their own, each with a checksum.
        av_dict_set(options, "level", "3", 0);
        av_dict_set(options, "slicecrc", "1", 0);
    }
}

}  // namespace

// The free functions accept null, so this also works when open never ran or stopped halfway. The
// stream belongs to the container and is freed with it.
VideoEncoder::~VideoEncoder() {
    sws_freeContext(scaler);
    av_frame_free(&picture);
    avcodec_free_context(&encoder);
}

std::string VideoEncoder::open(const PlayerFormat& f, AVFormatContext* c, int32_t w, int32_t h,
                               int32_t rate, int crf) {
    // Only the address is kept, and convert reads it for each picture, so the PlayerFormat must
    // outlive the last setPicture.
    format = &f;
    container = c;
    width = w;
    height = h;
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(f.videoCodec).c_str());
    if (codec == nullptr) {
        return "this build's libavcodec has no " + std::string(f.videoCodec) + " encoder";
    }
    // 4:2:0 stores one colour sample for each 2 x 2 pixels, so 321 x 240 is refused here, before a
    // stream has been added to the container.
    if (f.pictures == PictureForm::yuv420 && (w % 2 != 0 || h % 2 != 0)) {
        return "4:2:0 pictures need an even width and height, and the frames are " +
               std::to_string(w) + " x " + std::to_string(h);
    }
    stream = avformat_new_stream(container, nullptr);
    encoder = avcodec_alloc_context3(codec);
    picture = av_frame_alloc();
    if (stream == nullptr || encoder == nullptr || picture == nullptr) return "out of memory";

    encoder->width = w;
    encoder->height = h;
    encoder->pix_fmt = pixelFormatOf(f, codec);
    // One tick is one sheet frame, which lets addFrame use the frame number as the time stamp: at
    // rate 12, frame 18 plays at 1.5 seconds.
    encoder->time_base = AVRational{1, rate};
    encoder->framerate = AVRational{rate, 1};
    encoder->sample_aspect_ratio = AVRational{1, 1};
    encoder->thread_count = 0;  // as many as the codec finds processors for
    if (f.pictures == PictureForm::yuv420) {
        // These only label the stream. They must agree with the matrix and range given to the
        // scaler below, or players show shifted colours.
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
        encoder->colorspace = AVCOL_SPC_BT709;
        encoder->color_range = AVCOL_RANGE_MPEG;
    }
    AVDictionary* options = nullptr;
    setCodecOptions(f, crf, &options);
    std::string failure = openEncoder(encoder, &options, container, stream);
    // Freed before the failure is looked at, so both ways out release it.
    av_dict_free(&options);
    if (!failure.empty()) return failure;
    stream->avg_frame_rate = AVRational{rate, 1};
    stream->r_frame_rate = AVRational{rate, 1};
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;

    picture->format = encoder->pix_fmt;
    picture->width = w;
    picture->height = h;
    // The buffer's size follows from the format, width and height, so they must be set before this
    // call. Rows may be padded, which is why convert steps by linesize.
    if (av_frame_get_buffer(picture, 0) < 0) return "out of memory";
    if (f.pictures == PictureForm::yuv420) {
        scaler = sws_getContext(w, h, AV_PIX_FMT_ARGB, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                nullptr, nullptr, nullptr);
        if (scaler == nullptr) return "the picture converter cannot be made";
        // Full-range RGB in, limited-range BT.709 out, as the stream says it is.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 and 0 after the coefficients mean full range in and limited range out. The last
        // three values leave brightness, contrast and saturation unchanged, 1 << 16 being 1.0 in
        // 16.16 fixed point.
        sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return "";
}

void VideoEncoder::convert(const uint8_t* frame) {
    const int64_t pixels = int64_t{width} * height;
    if (format->pictures == PictureForm::yuv420) {
        const uint8_t* planes[1] = {frame};
        // Input rows are packed without padding: a width of 320 gives a stride of 1280 bytes.
        const int strides[1] = {4 * width};
        sws_scale(scaler, planes, strides, 0, height, picture->data, picture->linesize);
        return;
    }
    if (format->pictures == PictureForm::palette) {
        PalettePicture p;
        makePalettePicture(frame, static_cast<int32_t>(pixels), p);
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(picture->data[0] + y * picture->linesize[0],
                        p.indices.data() + int64_t{y} * width, static_cast<size_t>(width));
        }
        // PAL8 keeps its colour table in the second plane, apart from the indices.
        std::memcpy(picture->data[1], p.palette, sizeof p.palette);
        return;
    }
    // Alpha, in[0], is dropped. The pixel 255, 200, 100, 50 becomes 200, 100, 50 in RGB24 and 50,
    // 100, 200, 0 in BGR0.
    const bool threeBytes = encoder->pix_fmt == AV_PIX_FMT_RGB24;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = frame + int64_t{y} * width * 4;
        uint8_t* out = picture->data[0] + y * picture->linesize[0];
        for (int32_t x = 0; x < width; ++x, in += 4) {
            if (threeBytes) {
                *out++ = in[1];
                *out++ = in[2];
                *out++ = in[3];
            } else {
                *out++ = in[3];
                *out++ = in[2];
                *out++ = in[1];
                *out++ = 0;
            }
        }
    }
}

std::string VideoEncoder::setPicture(const uint8_t* frame) {
    // The encoder may still hold the last picture's pixels; it keeps those and this gets new ones.
    if (av_frame_make_writable(picture) < 0) return "out of memory";
    convert(frame);
    return "";
}

// Needs an earlier setPicture, and f must rise from call to call, since the time stamps of a
// stream have to increase.
std::string VideoEncoder::addFrame(int32_t f) {
    picture->pts = f;
    return encodeAndWrite(encoder, picture, container, stream);
}

// A null picture marks the end of the stream, so that the encoder gives out the packets it still
// holds back; no frame can follow it.
std::string VideoEncoder::finish() {
    return encodeAndWrite(encoder, nullptr, container, stream);
}
