#include "movie/video_track.h"

#include <cstring>

#include "movie/encoding_threads.h"
#include "movie/parallel_compression.h"
#include "movie/picture_cache.h"
#include "movie/picture_encoding.h"
#include "movie/picture_repeats.h"
#include "movie/sheet_export.h"
#include "pictures/display.h"
#include "pictures/store.h"

namespace {

constexpr qt::CodecQ videoQuality = qt::codecHighQuality;  // 0x300

VideoProgress progressHook = nullptr;
void* progressContext = nullptr;
bool repeatsReused = true;

void composeRun(const SheetTimeline& timeline, const VideoRun& run, uint8_t* frame) {
    LayerList layers;
    fillLayerList(timeline, run.firstFrame, layers);
    // A layer that cannot be unpacked still leaves a whole frame; the movie shows what it holds.
    (void)composeFrame(layers, frame);
}

// The offscreen's rows are packed like frameBuffer's, so a frame composed straight into its
// pixels holds the bytes that a block copy from frameBuffer would give them, without the copy.
uint8_t* worldFrame(const PictureEncoding& encoding) {
    return reinterpret_cast<uint8_t*>(qt::getPixBaseAddr(encoding.pixels));
}

// A picture compressed elsewhere, put where compressWorld puts its own.
void copyPicture(const PictureEncoding& encoding, const CompressedPicture& picture) {
    std::memcpy(*encoding.data, picture.bytes, std::size_t(picture.size));
    (void)qt::fillImageDescription(
        encoding.description, encoding.codec, static_cast<int16_t>(displayWidth()),
        static_cast<int16_t>(displayHeight()), encoding.quality, picture.size);
}

// The encoder threads of this export: XKD_THREADS, or the processors, as many as fit the memory
// budget beside the document's pictures at this display size.
int threadCount() {
    return encodingThreadCount(fittingEncoderThreads());
}

}  // namespace

qt::OSErr buildVideoTrack(qt::Movie movie) {
    const int16_t width = static_cast<int16_t>(displayWidth());
    const int16_t height = static_cast<int16_t>(displayHeight());
    const qt::Rect bounds{0, 0, height, width};
    qt::Track track = qt::newMovieTrack(movie, qt::fixRatio(width, 1), qt::fixRatio(height, 1), 0);
    qt::Media media = qt::newTrackMedia(track, qt::videoMediaType, qt::movieTimeScale, nullptr, 0);
    (void)qt::beginMediaEdits(media);
    encodeVideoFrames(media, bounds);
    (void)qt::endMediaEdits(media);
    return qt::insertMediaIntoTrack(track, 0, 0, qt::getMediaDuration(media), qt::fixed1);
}

void encodeVideoFrames(qt::Media media, const qt::Rect& bounds) {
    const SheetTimeline& timeline = *sheetExport().timeline;
    const int32_t frameDuration = frameDurationFor(timeline.rate);
    // A sheet of 0 frames has no picture and gets no sample.
    const std::vector<VideoRun> runs = planVideoRuns(timeline);

    PictureEncoding encoding;
    const int16_t rowBytes = static_cast<int16_t>(displayWidth() * frameDepth() / 8);
    if (openPictureEncoding(encoding, static_cast<int16_t>(frameDepth()), bounds, qt::svq1CodecType,
                            videoQuality, rowBytes)) {
        int32_t framesDone = 0;
        const auto addSample = [&](const VideoRun& run) {
            (void)addPictureSample(media, encoding, run.length * frameDuration);
            framesDone += run.length;
            reportVideoProgress(framesDone, timeline.frameCount);
        };
        // Pictures compressed on worker threads, while this thread composes the next frames and
        // adds the samples, are the samples this thread alone gives: each picture is compressed
        // on its own, and they are added in run order. A picture the encoder fails on leaves the
        // data buffer and the description as they were, as a failed compression does here. A
        // single picture gains nothing from a worker.
        // A run that repeats an earlier run's frame takes that run's picture from the cache,
        // byte for byte the picture it would compress.
        PictureCache cache(repeatsReused ? planRepeats(timeline, runs) : planWithoutRepeats(runs),
                           keptPictureBudget);
        const bool parallel =
            runs.size() > 1 && frameDepth() == 32 &&
            compressRunsInParallel(timeline, runs, cache, threadCount(), videoQuality,
                                   [&](std::size_t i, const CompressedPicture& picture) {
                                       if (picture.compressed) copyPicture(encoding, picture);
                                       addSample(runs[i]);
                                   });
        if (!parallel) {
            bool lastComposed = false;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                lastComposed = !cache.reserve(i);
                if (lastComposed) {
                    composeRun(timeline, runs[i], worldFrame(encoding));
                    const qt::OSErr compressed = compressWorld(encoding);
                    cache.keep(
                        i, CompressedPicture{reinterpret_cast<const uint8_t*>(*encoding.data),
                                             compressedSize(encoding), compressed == qt::noErr});
                } else if (const CompressedPicture picture = cache.take(i); picture.compressed) {
                    copyPicture(encoding, picture);
                }
                addSample(runs[i]);
            }
            // frameBuffer ends with the last frame, as when every frame passes through it.
            if (lastComposed) {
                std::memcpy(frameBuffer(), worldFrame(encoding), frameBytes());
            } else if (!runs.empty()) {
                composeRun(timeline, runs.back(), frameBuffer());
            }
        }
    }
    closePictureEncoding(encoding);
}

void reuseRepeatedPictures(bool reuse) {
    repeatsReused = reuse;
}

void setVideoProgress(VideoProgress progress, void* context) {
    progressHook = progress;
    progressContext = context;
}

void reportVideoProgress(int32_t framesDone, int32_t frameCount) {
    if (progressHook != nullptr) progressHook(framesDone, frameCount, progressContext);
}
