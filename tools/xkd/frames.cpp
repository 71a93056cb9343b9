// xkd frames DOC [--sheet N] [--out DIR] [--format png|ppm]: every frame of a sheet written as the
// picture the movie's video track encodes, before any compression. The document is loaded and
// each frame composed by the same library code that the export runs; frames that a run repeats
// are written each time, one file per sheet frame, numbered from 1, RGB with the alpha dropped.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue_option.h"
#include "commands.h"
#include "document/huffman.h"
#include "document/load.h"
#include "document/slots.h"
#include "files/directories.h"
#include "messages/catalogue.h"
#include "messages/format.h"
#include "messages/report.h"
#include "movie/video_track.h"
#include "pictures/compose.h"
#include "pictures/display.h"
#include "pictures/store.h"

namespace {

namespace fs = std::filesystem;

struct FramesOptions {
    CatalogueOptions catalogue;
    std::string document;
    int sheet = 0;
    std::string out = ".";
    std::string format = "png";
};

// The state a document load needs, as the plug-in's start-up makes it, released in reverse.
class LibraryState {
  public:
    bool start() {
        initFileAccess();
        setFrameDepth(startFrameDepth);
        setScreenHeightLimit(startScreenHeightLimit);
        if (setDisplayMode(0) != 0) return false;
        if (createPictureStore() != 0) return false;
        store = true;
        if (allocHuffmanNodes() != 0) return false;
        nodes = true;
        (void)initDocumentSlots();
        buildDefaultPalette();
        return true;
    }
    ~LibraryState() {
        unloadAllDocuments();
        (void)initDocumentSlots();
        if (store) destroyPictureStore();
        if (nodes) releaseHuffmanNodes();
        releaseFrameBuffers();
        freeCatalogue();
    }

  private:
    bool store = false;
    bool nodes = false;
};

bool loadCatalogueFile(const CatalogueOptions& options) {
    const std::string path = options.file.empty() ? shippedCataloguePath() : options.file;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (path.empty() || !in) {
        std::cerr << "xkd frames: cannot read the catalogue " << path << "\n";
        return false;
    }
    const char language = options.language.empty() ? 'E' : options.language[0];
    if (loadCatalogue(text.str().c_str(), language) != 0) {
        std::cerr << "xkd frames: " << messageBuffer << "\n";
        return false;
    }
    return true;
}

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
    LibraryState state;
    if (!loadCatalogueFile(options.catalogue)) return exitFailed;
    if (!state.start()) {
        std::cerr << "xkd frames: " << messageBuffer << "\n";
        return exitFailed;
    }

    std::error_code failed;
    const std::string document = fs::absolute(options.document, failed).lexically_normal().string();
    clearMessage();
    if (loadDocument(document.c_str()) != 0) {
        if (messageBuffer[0] != '\0') {
            std::cerr << "xkd frames: " << messageBuffer << "\n";
        } else {
            std::cerr << "xkd frames: " << options.document
                      << ": the document is missing, cannot be read or ends early\n";
        }
        return exitFailed;
    }
    const DocumentSlot* slot = documentSlot(0);
    if (options.sheet < 0 || options.sheet >= sheetsPerDocument ||
        slot->sheets[options.sheet] == nullptr) {
        std::cerr << "xkd frames: " << options.document << " has no sheet " << options.sheet
                  << "\n";
        return exitFailed;
    }
    const SheetTimeline& timeline = *slot->sheets[options.sheet];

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
