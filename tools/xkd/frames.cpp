// xkd frames DOC [--sheet N] [--frames A[-B]] [--out DIR | -o FILE] [--format png|ppm]: every
// frame of a sheet, or those of A to B, written as the picture the movie's video track encodes,
// before any compression; with -o the one frame asked for, as FILE. The document is loaded and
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
// and the second is said. A range of frames is a set of its own: only its pictures are written,
// and no earlier picture beyond it is removed.
//
// One frame with -o is one output, written whole and put in place as every output of the tool
// (output_files.h): refused when it exists, without -y, and taken by a device or a FIFO.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "path_text.h"
#include "pictures/compose.h"
#include "pictures/display.h"
#include "progress_meter.h"
#include "report_display.h"
#include "system/file_replacement.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/folders.h"
#include "system/private_folder.h"
#include "system/process_guard.h"

namespace {

namespace fs = std::filesystem;

struct FramesOptions {
    CatalogueOptions catalogue;
    std::string document;
    int sheet = 0;
    std::string out = ".";
    std::string output;  // -o: the one frame's picture
    std::string frames;  // --frames A or A-B, from 1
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

// The frames to write, 0-based and both included.
struct FrameRange {
    int32_t first = 0;
    int32_t last = -1;
    bool whole = true;  // every frame of the sheet, no --frames
};

// --frames A or A-B (1-based, A ≤ B): whether the text is one, with the frames 0-based in range.
bool parseFrameRange(const std::string& text, FrameRange& range) {
    const auto number = [](const std::string& digits, int32_t& value) {
        if (digits.empty() || digits.size() > 6 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = int32_t(std::stol(digits));
        return value >= 1;
    };
    const std::size_t dash = text.find('-');
    int32_t first = 0, last = 0;
    if (!number(text.substr(0, dash), first)) return false;
    if (dash == std::string::npos) {
        last = first;
    } else if (!number(text.substr(dash + 1), last) || last < first) {
        return false;
    }
    range = FrameRange{first - 1, last - 1, false};
    return true;
}

std::string frameName(const FramesOptions& options, int32_t frame) {
    return formatText("frame-%04d.", {numberArg(frame + 1)}) + options.format;
}

std::string framePath(const FramesOptions& options, int32_t frame) {
    return textOfPath(pathOfText(options.out) / frameName(options, frame));
}

// Puts the pictures written into `work` in place in DIR, and with -y removes the pictures of an
// earlier, longer set that follow the new set's last; exitSuccess, or exitFailed after a message
// that says which pictures in DIR are the new ones.
int placeFrames(const FramesOptions& options, const std::string& work, const FrameRange& range) {
    FolderLock placing;
    if (const int error = placing.hold(options.out, [&] {
            showWarning("another xkd is putting files in " + shownPath(options.out) +
                        "; waiting for it to finish");
        })) {
        showError("cannot write in " + shownPath(options.out) + ": " + reasonOf(error) +
                  "; no picture there was replaced");
        return exitFailed;
    }
    holdStopSignals();
    int status = exitSuccess;
    for (int32_t f = range.first; f <= range.last && status == exitSuccess; ++f) {
        const std::string path = framePath(options, f);
        const std::string failure = moveWholeFile(
            textOfPath(pathOfText(work) / frameName(options, f)), path, options.overwrite);
        if (failure.empty()) continue;
        showError("cannot put " + shownPath(path) + " in place: " + failure +
                  (f == range.first
                       ? std::string("; no picture in ") + options.out + " was replaced"
                       : "; frames " + std::to_string(range.first + 1) + " to " +
                             std::to_string(f) + " in " + options.out +
                             " are the new ones, the others are as they were"));
        status = exitFailed;
    }
    // A range leaves the pictures outside it, of this sheet or another, as they are.
    for (int32_t f = range.last + 1; status == exitSuccess && options.overwrite && range.whole;
         ++f) {
        const std::string path = framePath(options, f);
        std::error_code failed;
        if (!fs::is_regular_file(fs::symlink_status(fileSystemPath(path), failed))) break;
        if (const int error = removeFile(path)) {
            showWarning("the earlier picture " + shownPath(path) + " is left: " + reasonOf(error));
        }
    }
    releaseStopSignals();
    return status;
}

// The picture file of frame f, as the whole set's loop codes it.
bool codeFrame(const FramesOptions& options, const std::vector<uint8_t>& rgb,
               std::vector<uint8_t>& file) {
    return options.format == "png" ? codePng(rgb, file) : codePpm(rgb, file);
}

// Hands each frame of the range its picture file, as the whole set codes it: a layer whose picture
// cannot be unpacked is merged from what the work buffer held from the composition before
// (pictures/compose.h), so the runs before the range are gone through as for the whole set, each
// composed unless the cache holds its picture, and the pictures that come back coded and kept;
// only the others are not coded. Stops at the range's last frame. exitSuccess, or what `write`
// returned for a frame it could not write.
int codeFrames(const FramesOptions& options, const SheetTimeline& timeline, const FrameRange& range,
               const std::function<int(int32_t, const CompressedPicture&)>& write) {
    const std::vector<VideoRun> runs = planVideoRuns(timeline);
    PictureCache files(planRepeats(timeline, runs), keptPictureBudget);
    std::vector<uint8_t> coded;
    for (std::size_t i = 0; i < runs.size() && runs[i].firstFrame <= range.last; ++i) {
        const VideoRun& run = runs[i];
        const int32_t from = std::max(run.firstFrame, range.first);
        const int32_t to = std::min(run.firstFrame + run.length - 1, range.last);
        CompressedPicture file{};
        if (files.reserve(i)) {
            file = files.take(i);
        } else {
            LayerList layers;
            fillLayerList(timeline, run.firstFrame, layers);
            (void)composeFrame(layers, frameBuffer());
            if (from <= to || files.repeats().comesBack(i)) {
                const bool codedWell = codeFrame(options, rgbOf(frameBuffer()), coded);
                file = CompressedPicture{coded.data(), int32_t(coded.size()), codedWell};
                files.keep(i, file);
            }
        }
        for (int32_t f = from; f <= to; ++f) {
            if (const int failed = write(f, file)) return failed;
        }
    }
    return exitSuccess;
}

// The one frame of -o, written whole at its path.
int writeOneFrame(const FramesOptions& options, const SheetTimeline& timeline,
                  const FrameRange& range) {
    return codeFrames(options, timeline, range, [&](int32_t, const CompressedPicture& file) {
        std::string failure = "the picture could not be coded";
        if (file.compressed) {
            failure = writeWholeFile(options.output, options.overwrite, [&](std::FILE* out) {
                return std::fwrite(file.bytes, 1, std::size_t(file.size), out) ==
                       std::size_t(file.size);
            });
        }
        if (!failure.empty()) {
            showError("cannot write " + shownPath(options.output) + ": " + failure);
            return exitFailed;
        }
        sayWritten(options.output);
        return exitSuccess;
    });
}

int writeFrames(const FramesOptions& options) {
    if (options.format != "png" && options.format != "ppm") {
        showError("--format is png or ppm");
        return exitUsage;
    }
    FrameRange range;
    if (!options.frames.empty() && !parseFrameRange(options.frames, range)) {
        showError(
            "--frames takes a frame or a range of them, counted from 1 (--frames 5,"
            " --frames 1-10); " +
            options.frames + " is neither");
        return exitUsage;
    }
    if (!options.output.empty() && (range.whole || range.first != range.last)) {
        showError(
            "-o names the picture of one frame, which --frames N asks for; --out DIR takes"
            " several");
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
    if (range.whole) {
        range.last = timeline.frameCount - 1;
    } else if (range.last >= timeline.frameCount) {
        showError("sheet " + std::to_string(options.sheet) + " of " + shownPath(options.document) +
                  " has " +
                  (timeline.frameCount == 1 ? std::string("1 frame")
                                            : std::to_string(timeline.frameCount) + " frames") +
                  "; --frames " + options.frames + " asks for frame " +
                  std::to_string(range.last + 1) + "; no picture was written");
        return exitFailed;
    }

    const std::vector<std::string> inputs = documentInputs(options.document, accountOfLastBody());
    if (!options.output.empty()) {
        if (const int refused = checkOutput(options.output, options.overwrite, inputs))
            return refused;
        return writeOneFrame(options, timeline, range);
    }
    for (int32_t f = range.first; f <= range.last; ++f) {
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
        showError("cannot make a work folder in " + shownPath(options.out) + ": " +
                  errorText(notMade) + "; no picture was written");
        return exitFailed;
    }
    ProgressMeter progress("frames written");
    const int32_t count = range.last - range.first + 1;
    const int coded =
        codeFrames(options, timeline, range, [&](int32_t f, const CompressedPicture& file) {
            std::string failure = "the picture could not be coded";
            if (file.compressed) {
                const std::string path =
                    textOfPath(pathOfText(work.path()) / frameName(options, f));
                failure = writeWholeFile(path, false, [&](std::FILE* out) {
                    return std::fwrite(file.bytes, 1, std::size_t(file.size), out) ==
                           std::size_t(file.size);
                });
            }
            if (!failure.empty()) {
                showError("cannot write " + shownPath(framePath(options, f)) + ": " + failure +
                          "; no picture was written, and those in " + options.out +
                          " are as they were");
                return exitFailed;
            }
            progress.update(f - range.first + 1, count);
            return exitSuccess;
        });
    if (coded != exitSuccess) return coded;
    return placeFrames(options, work.path(), range);
}

CommandRunner setupFrames(CLI::App& command) {
    auto options = std::make_shared<FramesOptions>();
    addCatalogueOptions(command, options->catalogue);
    command.add_option("DOC", options->document, "The document")->required();
    command.add_option("--sheet", options->sheet, "The sheet (default 0)");
    command.add_option("--frames", options->frames,
                       "Only frame A, or frames A to B, counted from 1 (--frames 1, --frames 10-20;"
                       " default every frame)");
    CLI::Option* out =
        command.add_option("--out", options->out, "The folder the pictures go to (default: .)");
    CLI::Option* output = command.add_option(
        "-o,--output", options->output,
        "The picture file of the one frame --frames N asks for, in place of --out (a link is"
        " followed, and a device or a FIFO takes the finished bytes)");
    out->excludes(output);
    command.add_option("--format", options->format, "png (default) or ppm")
        ->check(CLI::IsMember({"png", "ppm"}));
    addOverwriteOption(command, options->overwrite);
    addStrictOption(command, options->strict);
    addQuietOption(command);
    addProgressOption(command);
    return [options] { return writeFrames(*options); };
}

const CommandRegistration registration{
    "frames",
    "Write the frames of a sheet (every one, a range, or one to a file of its own) as pictures, as"
    " the movie's video track composes them",
    setupFrames};

}  // namespace
