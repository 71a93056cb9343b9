/*
 * Turns one sheet of a document into a movie file in a format other than the sheet movie. The
 * export looks up the format, opens the document, settles and checks the output path, and then has
 * the movie written to a temporary path that is committed only on success. A step that fails
 * returns its exit status at once, so later steps can rely on the earlier ones. Without
 * XKD_PLAYER_EXPORTS the export and the help text only say that these formats are not built in.
 */
#include "player_export.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands.h"
#include "report_display.h"

#ifdef XKD_PLAYER_EXPORTS
#include "document/load.h"
#include "document_session.h"
#include "export/player_formats.h"
#include "export/player_movie.h"
#include "messages/format.h"
#include "missing_parts.h"
#include "movie/export_progress.h"
#include "output_file.h"
#include "output_files.h"
#include "path_text.h"
#endif

namespace {

constexpr const char* formatNames[] = {"mp4", "webm", "mkv", "gif", "apng"};

}  // namespace

// Compiled in both builds, so gif is recognised even where runPlayerExport can only refuse it. The
// match is exact: MP4 is not mp4.
bool isPlayerFormat(const std::string& name) {
    for (const char* f : formatNames) {
        if (name == f) return true;
    }
    return false;
}

#ifdef XKD_PLAYER_EXPORTS

std::string playerFormatHelp() {
    std::string text;
    int count = 0;
    const PlayerFormat* formats = playerFormats(count);
    for (int i = 0; i < count; ++i) {
        text += "\n  " + std::string(formats[i].name) + ": " + std::string(formats[i].use);
    }
    return text;
}

int runPlayerExport(const PlayerExportRequest& request) {
    const PlayerFormat* format = playerFormat(request.format);
    if (format == nullptr) return exitUsage;
    DocumentSession session;
    if (!session.open(request.catalogue, request.document, request.rate.value_or(25))) {
        return exitFailed;
    }
    if (const int incomplete =
            sayMissingParts(missingParts(request.document), request.strict, "no movie was written"))
        return incomplete;
    SheetTimeline* timeline = session.sheet(request.sheet);
    if (timeline == nullptr) return exitFailed;

    namespace fs = std::filesystem;
    std::string path = request.output;
    if (path.empty()) {
        // Sheet 3 as gif with the work folder out becomes mirl3.gif in out.
        const std::string name =
            formatText("mirl%d.", {numberArg(request.sheet)}) + std::string(format->name);
        path = textOfPath(pathOfText(request.work.empty() ? "." : request.work) / name);
    }
    if (const int refused = checkOutput(path, request.overwrite,
                                        documentInputs(request.document, accountOfLastBody()))) {
        return refused;
    }
    // The work directory is made as for the sheet movie, a single level.
    if (request.output.empty() && !request.work.empty()) {
        // Comes after checkOutput, so a refused path leaves no new folder behind.
        if (const int notMade = makeOutputFolder(request.work, false)) return notMade;
    }
    std::string failure;
    PendingOutput output;
    if (!output.begin(path, request.overwrite, failure)) {
        showError(failure);
        return exitFailed;
    }
    PlayerMovieRequest movie;
    movie.format = format;
    // The timeline and the sound below are borrowed from the session, which must stay open until
    // the movie is written.
    movie.timeline = timeline;
    movie.clip = &session.slot().sound;
    movie.path = output.temporaryPath();
    movie.crf = request.crf;
    movie.burnCounter = request.burnCounter;
    {
        // Progress goes where the sheet movie's goes: to the tool's progress receiver.
        ExportProgress progress;
        failure = writePlayerMovie(movie);
    }
    // A failed commit puts its reason in the same string, so the test below catches both a failed
    // write and a failed commit.
    if (failure.empty()) (void)output.commit(failure);
    if (!failure.empty()) {
        showError(shownPath(request.document) + ": " + failure);
        return exitFailed;
    }
    sayWritten(path);
    return exitSuccess;
}

#else

std::string playerFormatHelp() {
    return "\n  (this build of xkd writes the sheet movie alone: it was built without libavformat)";
}

int runPlayerExport(const PlayerExportRequest& request) {
    showError("this build of xkd cannot write " + request.format +
              " movies: it was built without libavformat and libswresample, and writes only"
              " the sheet movie (--format mov)");
    return exitUsage;
}

#endif
