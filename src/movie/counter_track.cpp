/*
 * Draws the number of each sheet frame into one small picture, compresses it and adds it as a
 * sample to a new video track. buildCounterTrack creates the track and its media, holds the media
 * open for editing around encodeCounterFrames, then inserts the media into the track. The frame
 * count and rate come from the shared sheetExport(), whose timeline must be set before either
 * function is called.
 */
#include "movie/counter_track.h"

#include "messages/format.h"
#include "movie/picture_encoding.h"
#include "movie/sheet_export.h"

namespace {

constexpr qt::CodecQ counterQuality = qt::codecHighQuality;  // 0x300
constexpr int16_t counterDepth = 1;
constexpr int16_t counterTextSize = 10;
constexpr int16_t plainStyle = 0;
// The digits stand on this line, so they fill the rows above it.
constexpr int16_t counterBaseline = 10;

void drawFrameNumber(int32_t number, const qt::Rect& bounds) {
    // One picture serves all the frames, so the old digits must go first, or 002 would be drawn
    // over 001.
    qt::eraseRect(&bounds);
    qt::moveTo(0, counterBaseline);
    // frameCount is at most 999, so the number never needs more than three digits.
    const std::string digits = formatText("%03d", {numberArg(number)});
    qt::Str255 text;
    (void)qt::copyCToPascal(digits.c_str(), text);
    qt::drawString(text);
}

}  // namespace

qt::OSErr buildCounterTrack(qt::Movie movie) {
    const qt::Rect bounds{0, 0, counterHeight, counterWidth};
    qt::Track track =
        qt::newMovieTrack(movie, qt::fixRatio(counterWidth, 1), qt::fixRatio(counterHeight, 1), 0);
    qt::Media media = qt::newTrackMedia(track, qt::videoMediaType, qt::movieTimeScale, nullptr, 0);
    (void)qt::beginMediaEdits(media);
    encodeCounterFrames(media, bounds);
    (void)qt::endMediaEdits(media);
    // The duration is read after the samples are in, since they make it up.
    return qt::insertMediaIntoTrack(track, 0, 0, qt::getMediaDuration(media), qt::fixed1);
}

void encodeCounterFrames(qt::Media media, const qt::Rect& bounds) {
    const SheetTimeline& timeline = *sheetExport().timeline;
    const int32_t frameDuration = frameDurationFor(timeline.rate);

    PictureEncoding encoding;
    if (openPictureEncoding(encoding, counterDepth, bounds, qt::animationCodecType, counterQuality,
                            0)) {
        qt::foreColor(qt::blackColor);
        qt::textSize(counterTextSize);
        qt::textFace(plainStyle);
        for (int32_t n = 1; n <= timeline.frameCount; ++n) {
            drawFrameNumber(n, bounds);
            (void)compressWorld(encoding);
            (void)addPictureSample(media, encoding, frameDuration);
        }
    }
    // Reached when opening failed too; the media then gets no samples.
    closePictureEncoding(encoding);
}
