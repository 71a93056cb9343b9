#include "movie/sheet_movie.h"

#include <cstdio>

#include "files/directories.h"
#include "messages/format.h"
#include "movie/counter_track.h"
#include "movie/sound_track.h"
#include "movie/video_track.h"

namespace {

SheetExport exportRecord{};

constexpr int32_t exportedSlot = 0;
// File flags of the movie file: an existing file of the same name is replaced, and the movie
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

SheetExport& sheetExport() {
    return exportRecord;
}

int32_t writeSheetMovie(int32_t n, std::string& path) {
    SheetTimeline* timeline = exportableSheet(n);
    if (timeline == nullptr) return qt::paramErr;

    DocumentSlot* slot = documentSlot(exportedSlot);
    exportRecord.slot = slot;
    exportRecord.timeline = timeline;
    exportRecord.clip = &slot->sound;
    exportRecord.firstFrame = 0;
    exportRecord.lastFrame = timeline->frameCount - 1;

    const std::string fileName = formatText("mirl%d.mov", {numberArg(n)});
    makeWorkPath(fileName.c_str(), path);

    // A path too long for an FSSpec leaves it empty, and the creation fails.
    qt::Str255 pascalPath;
    (void)qt::copyCToPascal(path.c_str(), pascalPath);
    qt::FSSpec spec{};
    (void)qt::makeFileSpec(0, 0, pascalPath, &spec);

    int16_t fileRef = 0;
    qt::Movie movie = nullptr;
    const qt::OSErr created = qt::createMovieFile(
        &spec, qt::creatorMoviePlayer, qt::smCurrentScript, movieFileFlags, &fileRef, &movie);
    if (created != qt::noErr) return created;

    (void)buildVideoTrack(movie);
    (void)buildCounterTrack(movie);
    buildSoundTrack(movie);

    int16_t resId = qt::movieInDataForkResID;
    qt::OSErr status = qt::addMovieResource(movie, fileRef, &resId, nullptr);

    // A file whose last bytes could not be written on closing is not a movie either.
    if (fileRef != 0) {
        const qt::OSErr closed = qt::closeMovieFile(fileRef);
        if (status == qt::noErr) status = closed;
    }
    qt::disposeMovie(movie);
    // A movie that could not be stored leaves no file: what was written is media data without the
    // movie atom that makes it playable, and the file it replaced is gone already.
    if (status != qt::noErr) std::remove(systemPath(path).c_str());
    return status;
}
