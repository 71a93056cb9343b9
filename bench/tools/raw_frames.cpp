// xkd_raw_frames DOC OUT: loads the document as the plug-in does and writes the composed frame
// of every video sample of sheet 0 (one per run of equal frames, which is what the export
// compresses) to OUT as raw 32-bit pixels, bytes A, R, G, B: the input FFmpeg's rawvideo reader
// takes as -pix_fmt argb. Prints "SAMPLES WIDTH HEIGHT STOREDBYTES": the frames written, their
// size, and the bytes the picture store holds for the document's pictures.
#include <cstdio>
#include <string>

#include "document/huffman.h"
#include "document/load.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "movie/video_track.h"
#include "pictures/compose.h"
#include "pictures/display.h"
#include "pictures/store.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xkd_raw_frames DOC OUT\n");
        return 2;
    }
    initFileAccess();
    setFrameDepth(startFrameDepth);
    setScreenHeightLimit(startScreenHeightLimit);
    if (setDisplayMode(0) != 0 || createPictureStore() != 0 || allocHuffmanNodes() != 0) {
        std::fprintf(stderr, "xkd_raw_frames: no memory for the library's state\n");
        return 1;
    }
    (void)initDocumentSlots();
    buildDefaultPalette();
    int slot = -1;
    if (loadDocument(argv[1], slot) != LoadStatus::loaded || slot != 0 ||
        documentSlot(0)->sheets[0] == nullptr) {
        std::fprintf(stderr, "xkd_raw_frames: %s does not load or has no sheet 0\n", argv[1]);
        return 1;
    }
    uint64_t stored = 0;
    for (int32_t i = 1; i < storeCapacity(); ++i) {
        if (pictureRecord(i)->owner >= 0) stored += pictureRecord(i)->size;
    }

    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "xkd_raw_frames: cannot write %s\n", argv[2]);
        return 1;
    }
    const SheetTimeline& timeline = *documentSlot(0)->sheets[0];
    int samples = 0;
    for (const VideoRun& run : planVideoRuns(timeline)) {
        LayerList layers;
        fillLayerList(timeline, run.firstFrame, layers);
        (void)composeFrame(layers, frameBuffer());
        if (std::fwrite(frameBuffer(), 1, frameBytes(), out) != frameBytes()) {
            std::fprintf(stderr, "xkd_raw_frames: cannot write %s\n", argv[2]);
            return 1;
        }
        ++samples;
    }
    if (std::fclose(out) != 0) return 1;
    std::printf("%d %d %d %llu\n", samples, displayWidth(), displayHeight(),
                static_cast<unsigned long long>(stored));
    unloadAllDocuments();
    destroyPictureStore();
    releaseHuffmanNodes();
    releaseFrameBuffers();
    return 0;
}
