#pragma once
// The document writer: a whole document, header, pictures, sheets and sound, written as one or
// more volume files. It is what tests, fuzz seeds, benchmarks and `xkd make` build documents with.
//
//     DocumentSpec doc;
//     doc.header.version = 13;  doc.header.displayMode = 0;  doc.header.title = "Walk";
//     doc.pictures.push_back({.name = "sky", .chunk = 24, .encoding = 2, .packed = true,
//                             .content = Bytes(320 * 240, 0x40)});
//     doc.sheets.push_back({.number = 0, .layerCount = 1, .cells = {0, 0, 0}});
//     doc.sound = SoundSpec{.samples = Bytes(16490, 0x10), .packed = true};
//     doc.volumeSize = 100000;                       // or doc.volumeStarts = {2, 5}
//     std::vector<std::string> paths = writeDocument(doc, directory);
//
// The header's counts are taken from the content unless countsFromContent is false, and its
// next-volume name from the volume layout unless it is set already. Pictures take the display
// size of the header's mode.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/bytes.h"
#include "authoring/chunk_writers.h"
#include "authoring/header_writer.h"

// One picture: its descriptor chunk and its picture chunk.
//  - chunk 19: content is 320 x 200 colour values 0..15, one byte per pixel; the first `depth`
//    planes (at most 4) are written with the plane coding.
//  - chunks 21 and 22: content is display-size colour values 0..15 (depth 4) or 0..3 (depth 2,
//    chunk 21), laid out in planes and coded in `encoding` (0 in chunk 21 writes raw planes).
//  - chunk 24: content is display-size bytes, shades (value / 8) unless `mapped`, when they are
//    palette indices, coded in `encoding`.
struct PictureSpec {
    std::string name{};
    int chunk = 24;           // 19, 21, 22 or 24
    int descriptorChunk = 0;  // 4, 9 or 23; 0: 4 for chunk 19, 9 for 21 and 22, 23 for 24
    int encoding = 2;         // encoding of the stored data (not used by chunk 19)
    bool packed = false;      // chunks 22 and 24: Huffman-packed (packing 5)
    int family = 1;           // descriptor chunk 23
    bool mapped = false;      // descriptor chunk 23
    int depth = 0;            // 0: 4 for chunks 19, 21 and 22, 8 for 24
    Bytes content{};
    std::optional<Bytes> storedData{};  // written as the stored data instead of coding content
    std::optional<int64_t> dataSize{};  // the descriptor's dataSize instead of the data's size
    int number = -1;                    // the descriptor number; -1: the picture's position
    bool writeDescriptor = true;
};

// One sheet: its header chunk and its cell chunk. Cells are descriptor numbers, frame after
// frame, layerCount values per frame (-1 = empty).
struct SheetSpec {
    int number = 0;
    int headerChunk = 12;  // 2, 6 or 12
    int frameCount = -1;   // -1: cells.size() / layerCount
    int layerCount = 1;
    int syncFrame = 0;
    int rate = 25;
    std::vector<int> cells{};
    std::optional<int> byteCount{};  // chunk 17's byte count instead of 2 x cells.size()
};

// The sound: its header chunk and its data chunk.
struct SoundSpec {
    Bytes samples{};
    bool packed = false;  // delta-coded and Huffman-packed
    int headerChunk = 0;  // 8 or 10; 0: 10 when packed, else 8
    int channels = 1;
    int sampleBytes = 1;
    int rateCode = 5;
    std::optional<float> duration{};  // default: the samples' length at the rate
    int64_t syncOffset = 0;
    float syncTime = 0;
};

struct DocumentSpec {
    HeaderFields header{};
    bool countsFromContent = true;
    std::vector<PictureSpec> pictures{};
    std::vector<SheetSpec> sheets{};
    std::optional<SoundSpec> sound{};

    // Volumes. The first volume is fileName; the continuing ones are named by volumeNames (the
    // header names the second, chunk 33 at the start of each continuing volume names the one
    // after it), by default the first volume's stem with ".2", ".3", ...
    std::string fileName = "DOC.KD";
    std::vector<std::string> volumeNames{};
    // The index (in documentChunks order) of the first chunk of each continuing volume, or
    // volumes of at most volumeSize bytes cut at chunk boundaries; neither: one volume.
    std::vector<std::size_t> volumeStarts{};
    std::size_t volumeSize = 0;
    bool linkWithChunk33 = true;
};

struct Volume {
    std::string fileName;
    Bytes bytes;
};

// The display mode a header's version gives: 0 for 5, 2 for 7, 1 for 11, the stored mode else.
int displayModeOf(const HeaderFields& header);
// The display size of a mode (0 .. 4).
int displayWidthOf(int mode);
int displayHeightOf(int mode);

// The bytes a picture's chunk stores for it (before Huffman packing).
Bytes storedPictureData(const PictureSpec& picture, int displayMode);

// The body's chunks in order: each picture's descriptor and picture, each sheet's header and
// cells, the sound's header and data.
std::vector<Bytes> documentChunks(const DocumentSpec& spec);
// The header with the counts of the content (when countsFromContent).
HeaderFields documentHeader(const DocumentSpec& spec);

// The volumes of a document whose body is `chunks`, laid out by the volume fields of `spec` (its
// pictures, sheets and sound are not used), so that a test can add, drop or cut chunks.
std::vector<Volume> layOutVolumes(const DocumentSpec& spec, const HeaderFields& header,
                                  const std::vector<Bytes>& chunks);
// The document in memory.
std::vector<Volume> buildDocument(const DocumentSpec& spec);
// Writes the volumes into directory and returns their paths (directory/fileName).
std::vector<std::string> writeVolumes(const std::vector<Volume>& volumes,
                                      const std::string& directory);
std::vector<std::string> writeDocument(const DocumentSpec& spec, const std::string& directory);
