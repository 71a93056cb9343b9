// xkd frames DOC [--sheet N] [--out DIR] [--format png|ppm]: every frame of a sheet written as the
// picture the movie's video track encodes, before any compression. The document is loaded and
// each frame composed by the same library code that the export runs; frames that a run repeats
// are written each time, one file per sheet frame, numbered from 1, RGB with the alpha dropped.
// As in the video track, each distinct frame is composed and its picture file coded once: the
// frames that repeat it, in its run or later in the sheet, get the bytes already coded, kept
// for them as the repeat plan foresees. Each file is written whole before it takes its name
// (output_files.h); pictures that exist already are replaced only with -y, and nothing is written
// when any of them would be refused.
//
// The pictures are one set: they are written into a private work folder inside DIR
// (system/private_folder.h) and take their names in DIR only once every one of them is there, so
// that a run that fails (a full disk) or is stopped while it writes leaves the earlier set as it
// was. They take their names one after the other with the stop signals held and the folder's lock
// held against other runs (folder_lock.h), and with -y the earlier set's pictures beyond the new
// set's last go at the same time: the set in DIR is the earlier one or the whole new one. Only a
// run killed outright in that moment, or a rename the file system refuses, leaves part of each,
// and the second is said.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue_option.h"
#include "commands.h"
#include "document/load.h"
#include "document_session.h"
#include "messages/format.h"
#include "missing_parts.h"
#include "movie/picture_cache.h"
#include "movie/picture_repeats.h"
#include "movie/video_track.h"
#include "output_files.h"
#include "pictures/compose.h"
#include "pictures/display.h"
#include "progress_meter.h"
#include "report_display.h"
#include "system/file_replacement.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/private_folder.h"
#include "system/process_guard.h"

namespace {

namespace fs = std::filesystem;

struct FramesOptions {
    CatalogueOptions catalogue;
    std::string document;
    int sheet = 0;
    std::string out = ".";
    std::string format = "png";
    bool overwrite = false;
    bool strict = false;
};

// The frame's A, R, G, B pixels as R, G, B.
std::vector<uint8_t> rgbOf(const uint8_t* frame) {
    const int32_t pixels = pixelCount();
    std::vector<uint8_t> rgb(static_cast<size_t>(pixels) * 3);
    for (int32_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = frame[4 * i + 1];
        rgb[3 * i + 1] = frame[4 * i + 2];
        rgb[3 * i + 2] = frame[4 * i + 3];
    }
    return rgb;
}

// The picture file of an RGB frame, coded into `file` (which is resized to the coded bytes).
bool codePpm(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& file) {
    const std::string header =
        "P6\n" + std::to_string(displayWidth()) + " " + std::to_string(displayHeight()) + "\n255\n";
    file.assign(header.begin(), header.end());
    file.insert(file.end(), rgb.begin(), rgb.end());
    return true;
}

bool codePng(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(displayWidth());
    image.height = static_cast<png_uint_32>(displayHeight());
    image.format = PNG_FORMAT_RGB;
    // Room for the largest file, so that the picture is coded once.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    file.resize(size);
    const int coded =
        png_image_write_to_memory(&image, file.data(), &size, 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    file.resize(coded != 0 ? size : 0);
    return coded != 0;
}

std::string frameName(const FramesOptions& options, int32_t frame) {
    return formatText("frame-%04d.", {numberArg(frame + 1)}) + options.format;
}

std::string framePath(const FramesOptions& options, int32_t frame) {
    return (fs::path(options.out) / frameName(options, frame)).string();
}

// Puts the pictures written into `work` in place in DIR, and with -y removes the pictures of an
// earlier, longer set that follow the new set's last; exitSuccess, or exitFailed after a message
// that says which pictures in DIR are the new ones.
int placeFrames(const FramesOptions& options, const std::string& work, int32_t frameCount) {
    FolderLock placing;
    if (const int error = placing.hold(options.out, [&] {
            showWarning("another xkd is putting files in " + options.out +
                        "; waiting for it to finish");
        })) {
        showError("cannot write in " + options.out + ": " + reasonOf(error) +
                  "; no picture there was replaced");
        return exitFailed;
    }
    holdStopSignals();
    int status = exitSuccess;
    for (int32_t f = 0; f < frameCount && status == exitSuccess; ++f) {
        const std::string path = framePath(options, f);
        const std::string failure = moveWholeFile((fs::path(work) / frameName(options, f)).string(),
                                                  path, options.overwrite);
        if (failure.empty()) continue;
        showError("cannot put " + path + " in place: " + failure +
                  (f == 0 ? std::string("; no picture in ") + options.out + " was replaced"
                          : "; frames 1 to " + std::to_string(f) + " in " + options.out +
                                " are the new ones, the others are as they were"));
        status = exitFailed;
    }
    for (int32_t f = frameCount; status == exitSuccess && options.overwrite; ++f) {
        const std::string path = framePath(options, f);
        std::error_code failed;
        if (!fs::is_regular_file(fs::symlink_status(path, failed))) break;
        if (const int error = removeFile(path)) {
            showWarning("the earlier picture " + path + " is left: " + reasonOf(error));
        }
    }
    releaseStopSignals();
    return status;
}

int writeFrames(const FramesOptions& options) {
    if (options.format != "png" && options.format != "ppm") {
        showError("--format is png or ppm");
        return exitUsage;
    }
    DocumentSession session;
    // The frames hold no sound, so the load passes over its bytes.
    if (!session.open(options.catalogue, options.document, 25, {.sound = false})) {
        return exitFailed;
    }
    if (const int incomplete = sayMissingParts(missingParts(options.document), options.strict,
                                               "no pictures were written"))
        return incomplete;
    const SheetTimeline* sheet = session.sheet(options.sheet);
    if (sheet == nullptr) return exitFailed;
    const SheetTimeline& timeline = *sheet;

    const std::vector<std::string> inputs = documentInputs(options.document, accountOfLastBody());
    for (int32_t f = 0; f < timeline.frameCount; ++f) {
        if (const int refused = checkOutput(framePath(options, f), options.overwrite, inputs))
            return refused;
    }
    if (const int notMade = makeOutputFolder(options.out, true)) return notMade;
    // What runs killed outright left there goes first, however this one ends.
    removeStaleFolders(options.out);
    removeStaleReplacements(options.out);
    // The work folder's removal on a stop stays armed until the process ends (a stop after the
    // pictures are in place finds the folder empty).
    PrivateFolder work;
    holdStopSignals();
    const int notMade = work.create(options.out);
    if (notMade == 0) removeOnStopSignals("", work.path());
    releaseStopSignals();
    if (notMade != 0) {
        showError("cannot make a work folder in " + options.out + ": " + std::strerror(notMade) +
                  "; no picture was written");
        return exitFailed;
    }
    const std::vector<VideoRun> runs = planVideoRuns(timeline);
    PictureCache files(planRepeats(timeline, runs), keptPictureBudget);
    std::vector<uint8_t> coded;
    ProgressMeter progress("frames written");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const VideoRun& run = runs[i];
        CompressedPicture file{};
        if (files.reserve(i)) {
            file = files.take(i);
        } else {
            LayerList layers;
            fillLayerList(timeline, run.firstFrame, layers);
            (void)composeFrame(layers, frameBuffer());
            const std::vector<uint8_t> rgb = rgbOf(frameBuffer());
            const bool codedWell =
                options.format == "png" ? codePng(rgb, coded) : codePpm(rgb, coded);
            file = CompressedPicture{coded.data(), int32_t(coded.size()), codedWell};
            files.keep(i, file);
        }
        for (int32_t f = run.firstFrame; f < run.firstFrame + run.length; ++f) {
            std::string failure = "the picture could not be coded";
            if (file.compressed) {
                const std::string path = (fs::path(work.path()) / frameName(options, f)).string();
                failure = writeWholeFile(path, false, [&](std::FILE* out) {
                    return std::fwrite(file.bytes, 1, std::size_t(file.size), out) ==
                           std::size_t(file.size);
                });
            }
            if (!failure.empty()) {
                showError("cannot write " + framePath(options, f) + ": " + failure +
                          "; no picture was written, and those in " + options.out +
                          " are as they were");
                return exitFailed;
            }
            progress.update(f + 1, timeline.frameCount);
        }
    }
    return placeFrames(options, work.path(), timeline.frameCount);
}

CommandRunner setupFrames(CLI::App& command) {
    auto options = std::make_shared<FramesOptions>();
    addCatalogueOptions(command, options->catalogue);
    command.add_option("DOC", options->document, "The document")->required();
    command.add_option("--sheet", options->sheet, "The sheet (default 0)");
    command.add_option("--out", options->out, "The folder the pictures go to (default: .)");
    command.add_option("--format", options->format, "png (default) or ppm")
        ->check(CLI::IsMember({"png", "ppm"}));
    addOverwriteOption(command, options->overwrite);
    addStrictOption(command, options->strict);
    addQuietOption(command);
    addProgressOption(command);
    return [options] { return writeFrames(*options); };
}

const CommandRegistration registration{
    "frames", "Write every frame of a sheet as a picture, as the movie's video track composes it",
    setupFrames};

}  // namespace
