/*
 * Finds out why a sheet did not become a movie by ruling causes out in order: the document loads,
 * the sheet exists, its rate fits a movie, the work directory takes a new file. The first check
 * that fails gives the answer, and when none does the text falls back to a movie file that could
 * not be completed. The sheet is read from slot 0, so the load has to come first.
 */
#include "sheet_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "document/slots.h"
#include "document_session.h"
#include "movie/sheet_movie.h"
#include "path_text.h"
#include "system/files.h"

namespace {

std::string sheetName(const std::string& written, int sheet) {
    return "sheet " + std::to_string(sheet) + " of " + written;
}

// Sheet `sheet` of the document loaded in slot 0, or nullptr.
const SheetTimeline* loadedSheet(int sheet) {
    if (sheet < 0 || sheet >= sheetsPerDocument) return nullptr;
    return documentSlot(0)->sheets[sheet];
}

// Why a work directory that exists cannot take a new file, by trying to make one there.
std::string workDirectoryRefusal(const std::string& work) {
    // The random suffix makes it unlikely that runs probing the same directory pick the same name.
    const std::string probe =
        textOfPath(pathOfText(work) / (".xkd-probe-" + std::to_string(std::random_device{}())));
    int error = 0;
    std::FILE* file = createNewFile(probe, &error);
    if (file == nullptr) return errorText(error);
    std::fclose(file);
    removeFile(probe);
    return "";
}

}  // namespace

std::string unwrittenSheetCause(const std::string& written, int sheet, int rate,
                                const std::string& work) {
    DocumentSession session;
    const std::string failure = session.load(written, rate);
    if (!failure.empty()) return failure;
    const SheetTimeline* timeline = loadedSheet(sheet);
    if (timeline == nullptr) return noSuchSheetText(written, sheet);
    if (timeline->rate < 1 || timeline->rate > maxSheetRate) {
        return sheetName(written, sheet) + " has a rate of " + std::to_string(timeline->rate) +
               " frames per second, its own, and a movie takes 1 to " +
               std::to_string(maxSheetRate);
    }
    const std::string refusal = workDirectoryRefusal(work);
    if (!refusal.empty()) {
        return "the work directory " + work + " cannot take the movie: " + refusal;
    }
    return sheetName(written, sheet) + ": the movie file cannot be completed in " + work +
           " (the disk may be full)";
}

int ownRateOtherThan(const DocumentLoadAccount& load, int sheet, int rate) {
    // A sheet number out of range gives 0 too, the same answer as a sheet that follows `rate`.
    if (sheet < 0 || sheet >= sheetsPerDocument) return 0;
    const int32_t own = load.sheetRates[sheet];
    // With `rate` 25, an own rate of 12 gives 12; an own rate of 25, or none, gives 0.
    return own != noSheetRate && own != rate ? own : 0;
}
