// xkd_sheet_document DIR FRAMES [NAME [distinct|walk]]: writes a document that bench/export.sh
// exports, a sheet of FRAMES frames (at most 999) of ten layers at 768 × 576 (display mode 4),
// into DIR, and prints its path.
//
// Layer 0 is one of four painted backgrounds, each a quarter of the sheet (250 frames of 999):
// the backgrounds cost different amounts to compress (the pictures over the second are a fifth
// smaller than over the first), so a short sheet shows all four, as a long one does, and its
// frames cost on average what the long sheet's do. Layers 1 to 9 are character cels from pools
// of their own. The pictures are written in the codings documents
// carry: run-length coded (code 2), Huffman-packed over that, and raw Huffman-packed pixels, in
// turn. The pool is the same whatever FRAMES and the sheet are, so every document costs the same
// to load. The sheets:
//  - distinct (the default): layers 1 and 2 change on every frame through pools of 37 and 41
//    cels, so no two of the first 1517 frames are alike; the others hold each drawing two to four
//    frames, as animation "on twos" and "on threes" does.
//  - walk (999 frames): each background's 250 frames are a walk and a hold, as cel animation
//  repeats itself.
//    For 192 frames a figure walks on ones through a cycle of 12 drawings (layer 1, with its
//    arms and legs on layers 3 and 4 in step), beside a second one on twos through 8 (layer 2):
//    the two cycles meet again every 48 frames, so 48 frames come back four times each, none of
//    them next to itself. For the other 58 the walker holds a pose while the second figure goes
//    on, in runs of two frames that come back every 16. Layers 5 to 9 hold one drawing per
//    background. 999 frames are 884 runs (video samples) of 224 distinct frames.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "support/pictures.h"

namespace {

constexpr int displayMode = 4;
constexpr int layers = 10;
constexpr int backgrounds = 4;
constexpr int backgroundFrames = 250;

struct LayerPool {
    int size;        // cels in the pool
    int holdFrames;  // frames each drawing is shown
};
constexpr LayerPool celPools[layers - 1] = {{37, 1}, {41, 1}, {8, 2},  {9, 2}, {10, 2},
                                            {11, 3}, {12, 3}, {13, 4}, {14, 4}};

constexpr int walkFrames = 192;  // of each background's 250; the hold takes the rest
constexpr int walkCycle = 12;    // drawings of the walk, on ones
constexpr int secondCycle = 8;   // drawings of the second figure, on twos

// The pool entry of `layer` (1 to 9) at frame f of the sheet.
int distinctCel(int layer, int f) {
    const LayerPool& pool = celPools[layer - 1];
    return f / pool.holdFrames % pool.size;
}

int walkCel(int layer, int f) {
    const int background = f / backgroundFrames;
    const bool walking = f % backgroundFrames < walkFrames;
    switch (layer) {
        case 1:  // the walker: its cycle, or a pose of its own for each hold
            return walking ? f % walkCycle : walkCycle + background;
        case 2:
            return f / 2 % secondCycle;
        case 3:  // arms, on twos, six drawings a cycle
            return walking ? f / 2 % 6 : 6;
        case 4:  // legs, on fours, three drawings a cycle
            return walking ? f / 4 % 3 : 3 + background;
        default:
            return background % celPools[layer - 1].size;
    }
}

PictureSpec pictureOf(PicturePixels pixels, int number) {
    PictureSpec p;
    char name[8];
    std::snprintf(name, sizeof name, "p%d", number % 10000);
    p.name = name;
    p.chunk = 24;
    p.mapped = true;
    switch (number % 3) {
        case 0:
            p.encoding = 2;
            break;
        case 1:
            p.encoding = 2;
            p.packed = true;
            break;
        default:
            p.encoding = 13;
            p.packed = true;
            break;
    }
    p.content = std::move(pixels);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xkd_sheet_document DIR FRAMES [NAME [distinct|walk]]\n");
        return 2;
    }
    const std::string kind = argc > 4 ? argv[4] : "distinct";
    if (kind != "distinct" && kind != "walk") {
        std::fprintf(stderr, "xkd_sheet_document: the sheet is distinct or walk\n");
        return 2;
    }
    const auto cel = kind == "walk" ? walkCel : distinctCel;
    const std::string directory = argv[1];
    const int frames = std::atoi(argv[2]);
    if (frames < 1 || frames > 999) {
        std::fprintf(stderr, "xkd_sheet_document: FRAMES is 1 to 999\n");
        return 2;
    }
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = displayMode;
    doc.header.title = "Bench";
    if (argc > 3) doc.fileName = argv[3];
    const int w = displayWidthOf(displayMode), h = displayHeightOf(displayMode);

    std::vector<int> firstOfLayer;
    for (int b = 0; b < backgrounds; ++b) {
        doc.pictures.push_back(
            pictureOf(backgroundPicture(w, h, uint32_t(b)), int(doc.pictures.size())));
    }
    for (const LayerPool& pool : celPools) {
        firstOfLayer.push_back(int(doc.pictures.size()));
        for (int k = 0; k < pool.size; ++k) {
            const uint32_t seed = uint32_t(1000 + doc.pictures.size());
            doc.pictures.push_back(pictureOf(celPicture(w, h, seed), int(doc.pictures.size())));
        }
    }

    const int backgroundSpan =
        kind == "walk" ? backgroundFrames : (frames + backgrounds - 1) / backgrounds;
    SheetSpec sheet;
    sheet.layerCount = layers;
    sheet.rate = 25;
    for (int f = 0; f < frames; ++f) {
        sheet.cells.push_back(f / backgroundSpan % backgrounds);
        for (int layer = 1; layer < layers; ++layer) {
            sheet.cells.push_back(firstOfLayer[layer - 1] + cel(layer, f));
        }
    }
    doc.sheets.push_back(sheet);
    const std::vector<std::string> paths = writeDocument(doc, directory);
    std::printf("%s\n", paths.front().c_str());
    return 0;
}
