#include "movie/sheet_movie.h"

#include "files/directories.h"
#include "messages/format.h"
#include "movie/counter_track.h"
#include "movie/sound_track.h"
#include "movie/video_track.h"

namespace {

constexpr int32_t exportedSlot = 0;
// File flags of the movie file: an existing file of the same name is replaced (once the new movie
// is whole), and the movie
// lives in the file itself rather than in a separate resource file.
constexpr int32_t movieFileFlags =
    qt::createMovieFileDeleteCurFile | qt::createMovieFileDontCreateResFile;

// The sheet that can be exported, or nullptr. Every track divides by the rate, and a rate above
// 600 would give frames of 0 units, which readers take as a broken track.
SheetTimeline* exportableSheet(int32_t n) {
    if (n < 0 || n >= sheetsPerDocument) return nullptr;
    DocumentSlot* slot = documentSlot(exportedSlot);
    if (slot == nullptr || slot->name[0] == '\0') return nullptr;
    SheetTimeline* timeline = slot->sheets[n];
    if (timeline == nullptr) return nullptr;
    if (timeline->rate <= 0 || timeline->rate > maxSheetRate) return nullptr;

    return timeline;
}

}  // namespace

int32_t writeSheetMovie(int32_t n, std::string& path) {
    SheetTimeline* timeline = exportableSheet(n);
    if (timeline == nullptr) return qt::paramErr;

    DocumentSlot* slot = documentSlot(exportedSlot);
    SheetExport& record = sheetExport();
    record.slot = slot;
    record.timeline = timeline;
    record.clip = &slot->sound;
    record.firstFrame = 0;
    record.lastFrame = timeline->frameCount - 1;

    const std::string fileName = formatText("mirl%d.mov", {numberArg(n)});
    makeWorkPath(fileName.c_str(), path);

    // The path form of the creation, since a work directory may be deeper than an FSSpec holds.
    int16_t fileRef = 0;
    qt::Movie movie = nullptr;
    const qt::OSErr created = qt::createMovieFileAtPath(
        path, qt::creatorMoviePlayer, qt::smCurrentScript, movieFileFlags, &fileRef, &movie);
    if (created != qt::noErr) return created;

    (void)buildVideoTrack(movie);
    (void)buildCounterTrack(movie);
    buildSoundTrack(movie);

    int16_t resId = qt::movieInDataForkResID;
    qt::OSErr status = qt::addMovieResource(movie, fileRef, &resId, nullptr);

    // The movie takes the place of an earlier one only on closing, once it is whole: a movie that
    // could not be stored, or whose last bytes could not be put on disk, leaves the earlier file
    // as it was and no file of its own.
    if (fileRef != 0) {
        const qt::OSErr closed = qt::closeMovieFile(fileRef);
        if (status == qt::noErr) status = closed;
    }
    qt::disposeMovie(movie);
    return status;
}
