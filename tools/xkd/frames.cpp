// xkd frames DOC [--sheet N] [--out DIR] [--format png|ppm]: every frame of a sheet written as the
// picture the movie's video track encodes, before any compression. The document is loaded and
// each frame composed by the same library code that the export runs; frames that a run repeats
// are written each time, one file per sheet frame, numbered from 1, RGB with the alpha dropped.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue_option.h"
#include "commands.h"
#include "document_session.h"
#include "messages/format.h"
#include "movie/video_track.h"
#include "pictures/compose.h"
#include "pictures/display.h"

namespace {

namespace fs = std::filesystem;

struct FramesOptions {
    CatalogueOptions catalogue;
    std::string document;
    int sheet = 0;
    std::string out = ".";
    std::string format = "png";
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

bool writePpm(const std::string& path, const std::vector<uint8_t>& rgb) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << displayWidth() << " " << displayHeight() << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<bool>(out);
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(displayWidth());
    image.height = static_cast<png_uint_32>(displayHeight());
    image.format = PNG_FORMAT_RGB;
    const int written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    return written != 0;
}

int writeFrames(const FramesOptions& options) {
    if (options.format != "png" && options.format != "ppm") {
        std::cerr << "xkd frames: --format is png or ppm\n";
        return exitUsage;
    }
    DocumentSession session("xkd frames");
    if (!session.open(options.catalogue, options.document)) return exitFailed;
    const SheetTimeline* sheet = session.sheet(options.sheet);
    if (sheet == nullptr) return exitFailed;
    const SheetTimeline& timeline = *sheet;

    std::error_code failed;

    fs::create_directories(options.out, failed);
    // A run of equal frames is composed once, as the video track composes it, and written for
    // each of its frames.
    for (const VideoRun& run : planVideoRuns(timeline)) {
        LayerList layers;
        fillLayerList(timeline, run.firstFrame, layers);
        (void)composeFrame(layers, frameBuffer());
        const std::vector<uint8_t> rgb = rgbOf(frameBuffer());
        for (int32_t f = run.firstFrame; f < run.firstFrame + run.length; ++f) {
            const std::string name = formatText("frame-%04d.", {numberArg(f + 1)}) + options.format;
            const std::string path = (fs::path(options.out) / name).string();
            if (!(options.format == "png" ? writePng(path, rgb) : writePpm(path, rgb))) {
                std::cerr << "xkd frames: cannot write " << path << "\n";
                return exitFailed;
            }
        }
    }
    return exitSuccess;
}

CommandRunner setupFrames(CLI::App& command) {
    auto options = std::make_shared<FramesOptions>();
    addCatalogueOptions(command, options->catalogue);
    command.add_option("document", options->document, "The document")->required();
    command.add_option("--sheet", options->sheet, "The sheet (default 0)");
    command.add_option("--out", options->out, "The folder the pictures go to (default: .)");
    command.add_option("--format", options->format, "png (default) or ppm")
        ->check(CLI::IsMember({"png", "ppm"}));
    return [options] { return writeFrames(*options); };
}

const CommandRegistration registration{
    "frames", "Write every frame of a sheet as a picture, as the movie's video track composes it",
    setupFrames};

}  // namespace
