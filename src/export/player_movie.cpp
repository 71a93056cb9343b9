#include "export/player_movie.h"

#include <vector>

#include "export/counter_burn.h"
#include "export/sound_encoder.h"
#include "export/video_encoder.h"
#include "movie/sound_window.h"
#include "movie/video_track.h"
#include "pictures/compose.h"
#include "pictures/display.h"

namespace {

// The container, opened on the file and closed on every way out; the file itself is opened
// through the file protocol alone, so no part of its name is read as another protocol.
class Container {
  public:
    ~Container() {
        // A muxer whose header was written gives back what it holds (the GIF muxer the packet it
        // keeps back, for one) only in its trailer, so a movie that fails midway is ended too:
        // the file is given up either way, and a second failure to write it changes nothing.
        if (started) (void)av_write_trailer(context);
        if (context != nullptr && context->pb != nullptr) avio_closep(&context->pb);
        avformat_free_context(context);
    }
    std::string open(const PlayerFormat& format, const std::string& path) {
        const std::string muxer(format.container);
        const int status =
            avformat_alloc_output_context2(&context, nullptr, muxer.c_str(), nullptr);
        if (status < 0 || context == nullptr) {
            return "this build's libavformat cannot write " + std::string(format.name) + " files";
        }
        // The muxer opens the file again by this name when it moves the index to the front.
        const std::string url = "file:" + path;
        context->url = av_strdup(url.c_str());
        context->protocol_whitelist = av_strdup("file");
        if (context->url == nullptr || context->protocol_whitelist == nullptr) {
            return "out of memory";
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avio_open2(&context->pb, url.c_str(), AVIO_FLAG_WRITE,
                                      &context->interrupt_callback, &options);
        av_dict_free(&options);
        if (opened < 0) return "cannot write " + path + ": " + avErrorText(opened);
        return "";
    }
    std::string start(const PlayerFormat& format) {
        AVDictionary* options = nullptr;
        // The index at the front, so that a browser can start before the whole file is in.
        if (format.name == "mp4") av_dict_set(&options, "movflags", "+faststart", 0);
        const int status = avformat_write_header(context, &options);
        av_dict_free(&options);
        started = status >= 0;
        return status < 0 ? "cannot write the movie: " + avErrorText(status) : "";
    }
    std::string end() {
        started = false;
        const int status = av_write_trailer(context);
        if (status < 0) return "cannot finish the movie: " + avErrorText(status);
        const int closed = avio_closep(&context->pb);
        return closed < 0 ? "cannot finish the movie: " + avErrorText(closed) : "";
    }
    AVFormatContext* context = nullptr;

  private:
    bool started = false;  // the header written and the trailer not yet
};

}  // namespace

std::string writePlayerMovie(const PlayerMovieRequest& request) {
    const PlayerFormat& format = *request.format;
    SheetTimeline& timeline = *request.timeline;
    if (timeline.frameCount <= 0) return "the sheet has no frames";
    if (timeline.rate <= 0 || timeline.rate > 600) {
        return "the sheet's rate of " + std::to_string(timeline.rate) +
               " frames a second is outside 1 to 600";
    }
    av_log_set_level(AV_LOG_ERROR);

    Container container;
    std::string failure = container.open(format, request.path);
    if (!failure.empty()) return failure;
    VideoEncoder video;
    failure = video.open(format, container.context, displayWidth(), displayHeight(), timeline.rate,
                         request.crf);
    if (!failure.empty()) return failure;

    // The sheet movie's sound window, when the format carries sound and the clip has some.
    WindowSamples samples;
    SoundWindow window;
    if (!format.soundCodec.empty() && request.clip != nullptr && playableSound(*request.clip)) {
        window = sheetSoundWindow(timeline, *request.clip);
        samples = {request.clip, window.start, window.end};
    }
    SoundEncoder sound;
    const bool hasSound = samples.frames() > 0;
    if (hasSound) {
        failure = sound.open(std::string(format.soundCodec), container.context,
                             soundChannels(*request.clip), soundSampleRate(*request.clip),
                             window.firstSoundFrame, timeline.rate);
        if (!failure.empty()) return failure;
    }
    failure = container.start(format);
    if (!failure.empty()) return failure;

    // Each run is composed once; with the counter drawn in, each frame of it is a picture of its
    // own, made from the run's composed frame.
    std::vector<uint8_t> counted;
    if (request.burnCounter) counted.resize(frameBytes());
    for (const VideoRun& run : planVideoRuns(timeline)) {
        LayerList layers;
        fillLayerList(timeline, run.firstFrame, layers);
        (void)composeFrame(layers, frameBuffer());
        if (!request.burnCounter) failure = video.setPicture(frameBuffer());
        for (int32_t f = run.firstFrame; failure.empty() && f < run.firstFrame + run.length; ++f) {
            if (request.burnCounter) {
                counted.assign(frameBuffer(), frameBuffer() + frameBytes());
                burnFrameCounter(counted.data(), displayWidth(), displayHeight(), f + 1);
                failure = video.setPicture(counted.data());
            }
            if (failure.empty()) failure = video.addFrame(f);
            if (failure.empty() && hasSound) failure = sound.addUntilFrame(samples, f);
        }
        if (!failure.empty()) return failure;
        reportVideoProgress(run.firstFrame + run.length, timeline.frameCount);
    }
    failure = video.finish();
    if (failure.empty() && hasSound) failure = sound.finish(samples);
    if (failure.empty()) failure = container.end();
    return failure;
}
