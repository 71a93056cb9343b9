/*
 * Converts a clip's sound window to the encoder's rate and sample format, collects the result in a
 * FIFO and cuts it into frames the encoder accepts. After open, addUntilFrame is called with
 * rising sheet frames so that sound and pictures are written side by side, and finish sends the
 * rest. Two counters run at different rates: framesIn counts input sample frames already
 * converted, nextPts is the output time of the next encoder frame.
 */
#include "export/sound_encoder.h"

#include <algorithm>

#include "movie/sound_window.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int fallbackRate = 48000;
constexpr int64_t lossyBitRate = 192000;
// Encoders without a frame size of their own take the samples in pieces of this many frames.
constexpr int pieceFrames = 4096;
// The window is read and converted in pieces of at most this many frames.
constexpr int64_t convertedPiece = 1 << 16;

// No list means that the codec names no limits; a list ends with 0. For a codec that lists 48000
// but not 22050, open resamples a 22050 Hz clip to fallbackRate.
bool takesRate(const AVCodec* codec, int rate) {
    if (codec->supported_samplerates == nullptr) return true;
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == rate) return true;
    }
    return false;
}

// The encoder's first sample format, preferring 16 bits, where nothing is lost.
AVSampleFormat sampleFormatOf(const AVCodec* codec) {
    if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_S16) return *f;
    }
    return codec->sample_fmts[0];
}

}  // namespace

// Counts sample frames, one sample for every channel: 4410 bytes of one-byte stereo give 2205. A
// result of 0 makes writePlayerMovie leave out the sound track.
int64_t WindowSamples::frames() const {
    if (clip == nullptr || start == nullptr || end <= start || !playableSound(*clip)) return 0;
    return (end - start) / (soundSampleBytes(*clip) * soundChannels(*clip));
}

// Positions are in sample frames, so channels are never split: for one-byte stereo, first 100 and
// count 50 cover bytes 200 to 300 of the window. The caller keeps the range within frames().
std::vector<int16_t> WindowSamples::piece(int64_t first, int64_t count) const {
    const int64_t frameBytes = soundSampleBytes(*clip) * soundChannels(*clip);
    return soundSamples(*clip, start + first * frameBytes, start + (first + count) * frameBytes);
}

// The stream is not freed here, as it belongs to the container.
SoundEncoder::~SoundEncoder() {
    av_frame_free(&frame);
    if (fifo != nullptr) av_audio_fifo_free(fifo);
    swr_free(&resampler);
    avcodec_free_context(&encoder);
}

std::string SoundEncoder::open(const std::string& codecName, AVFormatContext* c, int channelCount,
                               int sampleRate, int32_t first, int32_t rate) {
    container = c;
    channels = channelCount;
    inputRate = sampleRate;
    startFrame = first;
    sheetRate = rate;
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
    if (codec == nullptr) return "this build's libavcodec has no " + codecName + " encoder";
    stream = avformat_new_stream(container, nullptr);
    encoder = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    if (stream == nullptr || encoder == nullptr || frame == nullptr) return "out of memory";

    encoder->sample_fmt = sampleFormatOf(codec);
    encoder->sample_rate = takesRate(codec, sampleRate) ? sampleRate : fallbackRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->time_base = AVRational{1, encoder->sample_rate};
    if (codecName != "flac") encoder->bit_rate = lossyBitRate;
    AVDictionary* options = nullptr;
    std::string failure = openEncoder(encoder, &options, container, stream);
    av_dict_free(&options);
    if (!failure.empty()) return failure;

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // Both sides have the same channel count; only the rate and the sample format change.
    const int made = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt,
                                         encoder->sample_rate, &layout, AV_SAMPLE_FMT_S16,
                                         inputRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (made < 0 || swr_init(resampler) < 0) return "the sound converter cannot be made";
    fifo = av_audio_fifo_alloc(encoder->sample_fmt, channels, pieceFrames);
    if (fifo == nullptr) return "out of memory";
    // The sheet frame's time in output samples, rounded to the nearest.
    nextPts = av_rescale(startFrame, encoder->sample_rate, sheetRate);
    return "";
}

// A null input with count 0 drains the samples the resampler holds back for its filter. The room
// asked for is an upper bound, so converted may be smaller.
std::string SoundEncoder::convertPiece(const int16_t* in, int count) {
    const int room = swr_get_out_samples(resampler, count);
    if (room < 0) return "the sound converter failed";
    uint8_t** out = nullptr;
    if (av_samples_alloc_array_and_samples(&out, nullptr, channels, std::max(room, 1),
                                           encoder->sample_fmt, 0) < 0)
        return "out of memory";
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    const int converted =
        swr_convert(resampler, out, room, in == nullptr ? nullptr : &bytes, count);
    std::string failure;
    if (converted < 0) {
        // The FIFO grows when needed, so a short write means that memory ran out.
        failure = "the sound converter failed";
    } else if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), converted) < converted) {
        failure = "out of memory";
    }
    // out[0] is the block with the samples of every channel, out the array of pointers to it; the
    // block has to go first.
    av_freep(&out[0]);
    av_freep(&out);
    return failure;
}

// The target is a total counted from the window's start, not an amount to add, and is clamped so
// that it neither goes back nor passes the end. Asking for the total once it is reached drains the
// converter instead.
std::string SoundEncoder::convertUpTo(const WindowSamples& samples, int64_t frames) {
    const int64_t total = samples.frames();
    frames = std::clamp<int64_t>(frames, framesIn, total);
    if (frames == framesIn) return frames == total ? convertPiece(nullptr, 0) : "";
    while (framesIn < frames) {
        const int count = static_cast<int>(std::min<int64_t>(frames - framesIn, convertedPiece));
        const std::vector<int16_t> piece = samples.piece(framesIn, count);
        if (piece.size() != std::size_t(count) * std::size_t(channels)) return "out of memory";
        std::string failure = convertPiece(piece.data(), count);
        framesIn += count;
        // Sending after each piece keeps the FIFO small even when a long stretch is converted at
        // once.
        if (failure.empty()) failure = sendFrames(false);
        if (!failure.empty()) return failure;
    }
    return "";
}

// Without all, a remainder shorter than one encoder frame waits in the FIFO for later samples;
// with all, it goes out too.
std::string SoundEncoder::sendFrames(bool all) {
    const bool anySize = encoder->frame_size == 0 ||
                         (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int size = anySize ? pieceFrames : encoder->frame_size;
    const bool shortLast =
        anySize || (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
        const int taken = std::min(size, av_audio_fifo_size(fifo));
        // The encoder may still hold a reference to the last buffer, so each round drops ours and
        // gets a new one.
        av_frame_unref(frame);
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        // With a frame size of 1024 and 300 samples left, an encoder that accepts a short last
        // frame gets 300, another gets 1024 with silence at the end.
        frame->nb_samples = shortLast ? taken : size;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0)
            return "out of memory";
        // A last piece shorter than the encoder's frame is filled out with silence.
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, channels,
                               encoder->sample_fmt);
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), taken) < taken)
            return "the sound converter failed";
        frame->pts = nextPts;
        nextPts += taken;
        std::string failure = encodeAndWrite(encoder, frame, container, stream);
        if (!failure.empty()) return failure;
    }
    return "";
}

std::string SoundEncoder::addUntilFrame(const WindowSamples& samples, int32_t f) {
    // Computed from the start frame each time, so rounding does not add up: at 44100 Hz and 24
    // frames a second, the first sheet frame needs 1838 sample frames, the first two 3675. Sheet
    // frames before startFrame give 0 or less and add nothing.
    const int64_t frames = av_rescale(int64_t{f} + 1 - startFrame, inputRate, sheetRate);
    if (frames <= framesIn) return "";
    std::string failure = convertUpTo(samples, frames);
    return failure.empty() ? sendFrames(false) : failure;
}

std::string SoundEncoder::finish(const WindowSamples& samples) {
    const int64_t total = samples.frames();
    // The first call converts what remains of the window and the second then drains the converter.
    // If the window was already used up, both drain, and the second finds nothing more.
    std::string failure = convertUpTo(samples, total);
    if (failure.empty()) failure = convertUpTo(samples, total);  // what the converter holds
    if (failure.empty()) failure = sendFrames(true);
    // The null frame comes last, since an encoder takes no more frames after it.
    if (failure.empty()) failure = encodeAndWrite(encoder, nullptr, container, stream);
    return failure;
}
