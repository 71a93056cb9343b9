// Writes the seed corpora of the fuzz targets, one folder per target, with the document writer:
// documents of every header version and display mode, every descriptor, picture, sheet and sound
// chunk, every picture encoding plain and Huffman-packed, and documents over two volumes; headers;
// catalogues; preferences; Huffman blocks; coded pictures and legacy planes.
//
//     xkd-make-corpus CORPUS-DIRECTORY
//
// Seeds are small on purpose: pictures are blocks on a plain ground, so they code short, and the
// raw codings hold only the start of a picture.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/chunk_writers.h"
#include "authoring/document_writer.h"
#include "authoring/huffman_encoder.h"
#include "authoring/picture_encoders.h"
#include "authoring/plane_encoder.h"
#include "support/block_pictures.h"

namespace {

namespace fs = std::filesystem;

// Upper limit for seeds in the uncompressed codings, whose size otherwise follows the picture's
// area. It is applied with resize, which would also pad a shorter stream with zeros up to this
// length.
constexpr std::size_t rawSeedBytes = 4096;
// Legacy pictures have this one size whatever the display mode, so their helpers use these
// constants and do not ask for the mode's width and height.
constexpr int legacyWidth = 320;
constexpr int legacyHeight = 200;

// Set once by main before a writer runs; writeSeed builds each path from it.
fs::path corpusRoot;

// Writes one seed as CORPUS/target/name, creating the folder when needed. A second seed of the
// same name in a target replaces the first, so names must differ wherever the contents do. Files
// left by earlier runs are not removed.
void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = corpusRoot / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened leaves the stream in a failed state, so this test catches
    // that too. The exception ends the whole run through main.
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// Copies by the string's length, not up to a terminator, so the NUL separators of the catalogue
// seeds reach the file.
void writeSeed(const std::string& target, const std::string& name, const std::string& text) {
    writeSeed(target, name, Bytes(text.begin(), text.end()));
}

// Joins the volumes with nothing between them, so a boundary can no longer be found in the result.
// Where it matters, twoVolumeInput keeps it by putting a length in front.
Bytes concatenate(const std::vector<Volume>& volumes) {
    Bytes bytes;
    for (const Volume& v : volumes) bytes.insert(bytes.end(), v.bytes.begin(), v.bytes.end());
    return bytes;
}

// The input of the two-volume target: the first volume's length, big-endian, then both volumes.
Bytes twoVolumeInput(const std::vector<Volume>& volumes) {
    // One length can mark only one boundary, so a document that was not cut into exactly two
    // volumes is refused.
    if (volumes.size() != 2) throw std::runtime_error("not two volumes");
    Bytes bytes;
    const uint32_t first = static_cast<uint32_t>(volumes[0].bytes.size());
    // Highest byte first: a first volume of 1000 bytes (0x3E8) gives 00 00 03 E8.
    for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<uint8_t>(first >> shift));
    for (const Volume& v : volumes) bytes.insert(bytes.end(), v.bytes.begin(), v.bytes.end());
    return bytes;
}

// Sets only the three header fields that the seeds vary; the others keep the defaults of
// DocumentSpec. Callers then add pictures, sheets and sound.
DocumentSpec documentOf(int version, int mode, const std::string& title) {
    DocumentSpec doc;
    doc.header.version = version;
    doc.header.displayMode = mode;
    doc.header.title = title;
    return doc;
}

// cells is one flat list for all the layers, and callers keep its length a multiple of layers: six
// cells in two layers make three per layer. Values from 0 up are positions in the document's
// picture list, so they must stay below the number of pictures added; -1 refers to none of them.
SheetSpec sheet(int number, int headerChunk, int layers, std::vector<int> cells, int rate = 25,
                int syncFrame = 0) {
    SheetSpec s;
    s.number = number;
    s.headerChunk = headerChunk;
    s.layerCount = layers;
    s.cells = std::move(cells);
    s.rate = rate;
    s.syncFrame = syncFrame;
    return s;
}

// samples counts elements of the buffer and is not scaled by channels or sampleBytes. With two
// channels of two bytes, 2400 elements are 600 sample frames.
SoundSpec sound(std::size_t samples, bool packed, int channels, int sampleBytes, int rateCode) {
    SoundSpec s;
    s.samples.resize(samples);
    // A repeating ramp below 64: 0, 7, 14 and so on to 63, then 70 % 64 = 6. As 7 is odd, all 64
    // values occur before the pattern repeats.
    for (std::size_t i = 0; i < samples; ++i) s.samples[i] = static_cast<uint8_t>((i * 7) % 64);
    s.packed = packed;
    s.channels = channels;
    s.sampleBytes = sampleBytes;
    s.rateCode = rateCode;
    return s;
}

// A family picture (chunk 24) of the mode's size in `encoding`.
PictureSpec familyPicture(int mode, int encoding, bool packed, bool mapped, int place) {
    // The size comes from the mode, so mode must be the one given to the document's header.
    const int width = displayWidthOf(mode), height = displayHeightOf(mode);
    PictureSpec p;
    p.name = "f" + std::to_string(encoding);
    p.chunk = chunkTag::familyPicture;
    p.encoding = encoding;
    p.packed = packed;
    p.mapped = mapped;
    // Keeps the family in 1..7 for any place from 0 up: place 6 gives 7, place 9 gives 3.
    p.family = 1 + place % 7;
    p.content = blockPixels(width, height, mapped ? 0 : 8, mapped ? 200 : 240, place);
    // Only the plain raw codings are cut short; the packed forms and the other codings keep the
    // whole picture. storedPictureData works from p, so the content and the coding fields must be
    // filled in before this point.
    if (!packed && (encoding == 0 || encoding == 13)) {
        Bytes stored = storedPictureData(p, mode);
        stored.resize(rawSeedBytes);
        p.storedData = stored;
    }
    return p;
}

// A planar picture (chunk 21 or 22) of colour values 0..15 (0..3 for depth 2).
PictureSpec planarPicture(int mode, int chunk, int encoding, int depth, bool packed, int place) {
    const int width = displayWidthOf(mode), height = displayHeightOf(mode);
    PictureSpec p;
    p.name = "p" + std::to_string(encoding);
    p.chunk = chunk;
    p.encoding = encoding;
    p.depth = depth;
    p.packed = packed;
    // The largest colour value follows the depth: two planes can express 0..3, four planes 0..15.
    p.content = blockPixels(width, height, 0, depth == 2 ? 3 : 15, place);
    // Encoding 0 is the one raw coding among wordEncodings, so 13 needs no test here as it does in
    // familyPicture.
    if (!packed && encoding == 0) {
        Bytes stored = storedPictureData(p, mode);
        stored.resize(rawSeedBytes);
        p.storedData = stored;
    }
    return p;
}

// A legacy picture (chunk 19): 320 x 200 colour values, `depth` planes.
PictureSpec legacyPicture(int depth, int place) {
    PictureSpec p;
    p.name = "leg";
    p.chunk = chunkTag::legacyPicture;
    p.depth = depth;
    // The colour range is the same for every depth here, unlike in planarPicture: a one-plane
    // picture starts from the same values 0..15 as a four-plane one.
    p.content = blockPixels(legacyWidth, legacyHeight, 0, 15, place);
    return p;
}

// Drives both the family documents and the decoder seeds. A value added here also makes a new
// picture_decoder_N folder, which is of use only to a target built with that XKD_FUZZ_ENCODING.
const int familyEncodings[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 13};
// The encodings tried in planar pictures, for both the stored and the packed chunk.
const int wordEncodings[] = {0, 1, 3, 6, 8};

// Builds each document from a new DocumentSpec, so no picture, sheet or sound carries over from
// one seed to the next.
void writeDocumentSeeds() {
    const std::string target = "document_load";
    // Ten encodings, packed or plain, mapped or shades: 40 documents from this loop.
    for (int encoding : familyEncodings) {
        for (bool packed : {false, true}) {
            for (bool mapped : {false, true}) {
                DocumentSpec doc = documentOf(13, 0, "Family");
                doc.pictures.push_back(familyPicture(0, encoding, packed, mapped, encoding));
                // A place three further on gives the second picture another family, since 3 is not
                // a multiple of 7: encoding 6 gives families 7 and 3.
                doc.pictures.push_back(familyPicture(0, encoding, packed, mapped, encoding + 3));
                doc.sheets.push_back(sheet(0, 12, 2, {0, 1, 0, -1, 1, 1}));
                writeSeed(target,
                          "family-" + std::to_string(encoding) + (packed ? "-packed" : "-plain") +
                              (mapped ? "-mapped" : "-shades"),
                          concatenate(buildDocument(doc)));
            }
        }
    }
    for (int encoding : wordEncodings) {
        for (int depth : {4, 2}) {
            // Depth 2 is written for encodings 0 and 1 alone, so the five encodings give seven
            // stored documents.
            if (depth == 2 && encoding != 0 && encoding != 1) continue;
            DocumentSpec doc = documentOf(13, 0, "Stored");
            doc.pictures.push_back(
                planarPicture(0, chunkTag::storedPicture, encoding, depth, false, encoding));
            // The rate of 25 is the default, spelled out only to reach the sync frame after it.
            doc.sheets.push_back(sheet(0, 6, 1, {0, 0, -1}, 25, 1));
            writeSeed(target,
                      "stored-" + std::to_string(encoding) + "-depth" + std::to_string(depth),
                      concatenate(buildDocument(doc)));
        }
        // Outside the depth loop, so there is one such document per encoding. It holds a
        // Huffman-packed and a plain picture in the same kind of chunk.
        DocumentSpec doc = documentOf(13, 0, "Packed");
        doc.pictures.push_back(
            planarPicture(0, chunkTag::packedPicture, encoding, 4, true, encoding));
        doc.pictures.push_back(
            planarPicture(0, chunkTag::packedPicture, encoding, 4, false, encoding + 1));
        doc.sheets.push_back(sheet(0, 2, 1, {0, 1}));
        writeSeed(target, "packed-" + std::to_string(encoding), concatenate(buildDocument(doc)));
    }
    // Legacy pictures in each display mode a version gives: 5 (mode 0, generation 1), 11
    // (mode 1, stretched), 7 (mode 2, at the top left of a white frame).
    for (int version : {5, 11, 7}) {
        for (int depth : {4, 1}) {
            DocumentSpec doc = documentOf(version, 0, "Legacy");
            // The version also serves as the place, and the second picture takes version + 2, so
            // the two pictures are not built from the same arguments.
            doc.pictures.push_back(legacyPicture(depth, version));
            doc.pictures.push_back(legacyPicture(depth, version + 2));
            doc.sheets.push_back(sheet(0, version == 5 ? 2 : 12, 2, {0, 1, 1, 0, -1, 0}));
            writeSeed(target,
                      "legacy-v" + std::to_string(version) + "-depth" + std::to_string(depth),
                      concatenate(buildDocument(doc)));
        }
    }
    // Every display mode of version 13.
    for (int mode = 0; mode < 5; ++mode) {
        DocumentSpec doc = documentOf(13, mode, "Mode");
        // Encoding 2 with Huffman packing codes the whole frame in each mode, so the seed covers
        // the full picture size without being cut to rawSeedBytes.
        doc.pictures.push_back(familyPicture(mode, 2, true, true, mode));
        doc.sheets.push_back(sheet(0, 12, 1, {0, 0}));
        writeSeed(target, "mode-" + std::to_string(mode), concatenate(buildDocument(doc)));
    }
    // Three sheets of every header chunk, with layers, sync frames and rates.
    {
        DocumentSpec doc = documentOf(13, 0, "Sheets");
        for (int i = 0; i < 3; ++i) doc.pictures.push_back(familyPicture(0, 2, false, true, i));
        // Nine cells in three layers, then eight in two, then seven in one: 3, 4 and 7 cells per
        // layer. The sync frames of the second and third sheets, 2 and 3, lie below those counts.
        doc.sheets.push_back(sheet(0, 2, 3, {0, 1, 2, 1, 2, 0, -1, -1, 2}));
        doc.sheets.push_back(sheet(1, 6, 2, {2, -1, 2, 1, 0, 0, 1, 1}, 25, 2));
        doc.sheets.push_back(sheet(2, 12, 1, {0, 1, 2, 2, 1, 0, 0}, 12, 3));
        writeSeed(target, "sheets", concatenate(buildDocument(doc)));
    }
    // Sounds: plain and packed, mono and stereo, one and two bytes, several rate codes.
    struct SoundSeed {
        const char* name;
        bool packed;
        int channels, sampleBytes, rateCode;
    };
    const SoundSeed sounds[] = {{"sound-plain-mono", false, 1, 1, 5},
                                {"sound-packed-mono", true, 1, 1, 5},
                                {"sound-plain-stereo16", false, 2, 2, 9},
                                {"sound-packed-stereo16", true, 2, 2, 1},
                                {"sound-plain-rate15", false, 1, 2, 15}};
    for (const SoundSeed& s : sounds) {
        DocumentSpec doc = documentOf(13, 0, "Sound");
        doc.pictures.push_back(familyPicture(0, 2, false, true, 1));
        doc.sheets.push_back(sheet(0, 12, 1, {0, -1, 0, 0, -1, 0, 0, 0}, 10, 2));
        // This assignment must come before the two lines below, which reach into the sound it
        // creates. All five seeds share the same sync values, so they differ only in name and
        // sound format.
        doc.sound = sound(2400, s.packed, s.channels, s.sampleBytes, s.rateCode);
        doc.sound->syncOffset = 400;
        doc.sound->syncTime = 0.1f;
        writeSeed(target, s.name, concatenate(buildDocument(doc)));
    }
    // More pictures than the store's first 50 records: the store grows, and shrinks on unloading.
    {
        DocumentSpec doc = documentOf(13, 0, "Many");
        std::vector<int> cells;
        for (int i = 0; i < 60; ++i) {
            PictureSpec p = familyPicture(0, 2, true, true, i);
            // Replaces the block picture with a flat one of value i, so the 60 pictures differ and
            // pack very short. This works because encoding 2 leaves storedData unset; for a plain
            // raw coding, familyPicture would already have stored data made from the old content.
            // The size must match mode 0.
            p.content = Bytes(320 * 240, static_cast<uint8_t>(i));
            doc.pictures.push_back(p);
            cells.push_back(i);
        }
        // Sixty cells in three layers are 20 per layer, and each picture is used exactly once.
        doc.sheets.push_back(sheet(0, 12, 3, cells));
        writeSeed(target, "store-growth", concatenate(buildDocument(doc)));
    }
    // Chunk 33 inside a single volume, and a header naming a volume that is not there.
    {
        DocumentSpec doc = documentOf(13, 0, "Chain");
        doc.pictures.push_back(familyPicture(0, 2, false, true, 0));
        doc.sheets.push_back(sheet(0, 12, 1, {0}));
        Bytes bytes = concatenate(buildDocument(doc));
        // Changes the finished bytes and not doc, so the second seed, built again from doc, has no
        // such chunk and names its next volume in the header alone.
        putNextVolumeChunk(bytes, 2, "DOC.KD");
        writeSeed(target, "chain-to-itself", bytes);
        doc.header.nextVolume = "MISSING.3";
        writeSeed(target, "chain-to-missing", concatenate(buildDocument(doc)));
    }
}

// Documents over two volumes, cut before various chunks, linked by the header and chunk 33.
void writeVolumeSeeds() {
    const std::string target = "document_volumes";
    DocumentSpec doc = documentOf(13, 0, "Volumes");
    doc.pictures.push_back(familyPicture(0, 2, false, true, 0));
    doc.pictures.push_back(familyPicture(0, 4, true, false, 1));
    doc.pictures.push_back(planarPicture(0, chunkTag::packedPicture, 1, 4, true, 2));
    doc.sheets.push_back(sheet(0, 12, 2, {0, 1, 2, -1, 1, 2}));
    doc.sheets.push_back(sheet(1, 6, 1, {2, 1, 0}, 25, 1));
    doc.sound = sound(1200, true, 1, 1, 5);
    // Counted on the uncut document, so that the later cuts follow its real length when pictures
    // or sheets are added above.
    const std::size_t chunks = documentChunks(doc).size();
    // Cuts just after the first chunk, after the third, halfway and before the last. Starts that
    // coincide, as when six or seven chunks make the half 3, write the same file twice with the
    // same content.
    for (std::size_t start : {std::size_t{1}, std::size_t{3}, chunks / 2, chunks - 1}) {
        for (bool link : {true, false}) {
            // Works on a copy, so each cut and link starts from the uncut document.
            DocumentSpec split = doc;
            split.volumeStarts = {start};
            split.linkWithChunk33 = link;
            writeSeed(target, "cut-" + std::to_string(start) + (link ? "-chunk33" : "-header"),
                      twoVolumeInput(buildDocument(split)));
        }
    }
    DocumentSpec legacy = documentOf(5, 0, "Old");
    legacy.pictures.push_back(legacyPicture(4, 1));
    legacy.pictures.push_back(legacyPicture(4, 2));
    legacy.sheets.push_back(sheet(0, 2, 1, {0, 1, 0}));
    legacy.volumeStarts = {2};
    writeSeed(target, "legacy-generation1", twoVolumeInput(buildDocument(legacy)));
}

// Each seed is a header with no chunks after it, which is all the header command needs as input.
void writeHeaderSeeds() {
    const std::string target = "header_command";
    struct HeaderSeed {
        const char* name;
        HeaderFields fields;
    };
    // The fields are filled by position, so their order must follow HeaderFields. Mode 9 lies
    // outside the modes 0..4 that the document seeds use.
    const HeaderSeed seeds[] = {
        {"v5", {5, "Ballon", "02/03/1994", "09:05", 0, 3, 12, 0, ""}},
        {"v7", {7, "Seven", "31/12/1999", "23:59", 0, 1, 4, 1, "NEXT.2"}},
        {"v11", {11, "Eleven", "01/01/2000", "00:00", 0, 2, 9, 0, ""}},
        {"v13-mode4", {13, "Thirteen long", "15/06/1996", "12:30", 4, 3, 300, 1, ""}},
        {"v13-mode9", {13, "Odd mode", "15/06/1996", "12:30", 9, 1, 1, 0, ""}},
        {"v1", {1, "One", "01/01/1990", "01:01", 0, 0, 0, 0, ""}},
        {"v9", {9, "Nine", "01/01/1990", "01:01", 0, 0, 0, 0, ""}},
    };
    for (const HeaderSeed& s : seeds) {
        Bytes bytes;
        putDocumentHeader(bytes, s.fields);
        writeSeed(target, s.name, bytes);
        if (std::strcmp(s.name, "v13-mode4") == 0) {
            // Shortened only after the whole header has been written, so one set of fields yields
            // both the complete seed and the one that ends midway.
            bytes.resize(bytes.size() / 2);
            writeSeed(target, "v13-cut", bytes);
        }
    }
}

// Reads the catalogue from the source tree named at build time, byte for byte. A file that cannot
// be opened gives an empty string and no exception.
std::string shippedCatalogue() {
    std::ifstream in(fs::path(XKD_SOURCE_DIR) / "share/xkd/catalogue.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeCatalogueSeeds() {
    const std::string target = "catalogue";
    // Built by count, because the literal "\0" would convert to an empty string and the fields
    // would run together.
    const std::string nul(1, '\0');
    const std::string shipped = shippedCatalogue();
    // Layout shared by these seeds: two letters, the catalogue text, then fields separated by NUL,
    // three of them numbers and the last two texts.
    writeSeed(target, "shipped-english",
              "EF" + shipped + nul + "108" + nul + "2" + nul + "1" + nul + "DOC.KD" + nul + "x");
    // The same catalogue with awkward fields: a negative number, one too large for 32 bits (the
    // limit is 2147483647), and texts that themselves contain printf conversions.
    writeSeed(target, "shipped-unknown-codes",
              "FE" + shipped + nul + "999" + nul + "-7" + nul + "12345678901" + nul + "%s%d" + nul +
                  "%n");
    // A small catalogue whose lines use many printf conversions, with flags, widths and precision,
    // and more of them than the two texts that follow. Adjacent literals join before the first +,
    // so the catalogue is one unbroken text.
    writeSeed(target, "formats",
              "EE"
              "T - E -1 Error %s\nT - E -2 Title %d\nT - E -3 answer %s %s %s %x\n"
              "T - E -4 answer %s %-8d|%08X\nT - E -5 ask %c %5.2s %%\n"
              "E E E 108 Cannot read %s or %s %i %u %n\nM I E 1 Hello %s\nA Q E 1 Really %s?\n"
              "E F E 110 Close %s\n" +
                  nul + "108" + nul + "1" + nul + "1" + nul + "first" + nul + "second");
    // No catalogue text and no text fields: the NUL comes straight after the two letters.
    writeSeed(target, "empty", "EE" + nul + "0" + nul + "0" + nul + "0");
}

// The seeds vary what a reader of words must cope with: a missing final newline, words of 6 and 12
// characters, a single word, no bytes at all, and blank lines with mixed white space.
void writePreferenceSeeds() {
    const std::string target = "preferences";
    writeSeed(target, "two-lines", std::string("30\nfalse\n"));
    writeSeed(target, "one-line", std::string("12 true"));
    writeSeed(target, "long-words", std::string("123456 abcdefghijkl\n"));
    writeSeed(target, "one-word", std::string("25"));
    writeSeed(target, "empty", std::string(""));
    writeSeed(target, "spaces", std::string(" \t\r\n x \n\n yes"));
}

// Puts the capacity in front as the Huffman target reads it, in three bytes, highest first: 320 *
// 240 * 4 = 307200 is 04 B0 00. Capacities of 2^24 or more would lose their top bits.
Bytes withCapacity(uint32_t capacity, const Bytes& block) {
    Bytes bytes = {static_cast<uint8_t>(capacity >> 16), static_cast<uint8_t>(capacity >> 8),
                   static_cast<uint8_t>(capacity)};
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

void writeHuffmanSeeds() {
    const std::string target = "huffman";
    const Bytes picture = blockPixels(320, 240, 8, 240, 1);
    writeSeed(target, "picture", withCapacity(320 * 240 * 4, huffmanPack(picture)));
    // The same block with room for 1000 of its 76,800 bytes, so the output fills long before the
    // data ends.
    writeSeed(target, "picture-short-output", withCapacity(1000, huffmanPack(picture)));
    Bytes samples(3000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 3 % 40);
    // Delta coding comes before packing, because the target undoes the two in the opposite order.
    writeSeed(target, "sound-delta", withCapacity(3000, huffmanPack(deltaEncode(samples))));
    // One repeated value gives a table with a single symbol, and a capacity of 500 stops within
    // its 700 bytes.
    writeSeed(target, "single-leaf", withCapacity(500, huffmanPack(Bytes(700, 0x41))));
    writeSeed(target, "two-symbols", withCapacity(64, huffmanPack(Bytes{1, 2, 1, 1, 2, 1, 2, 2})));
    Bytes all(256 * 3);
    // 37 is odd, so each run of 256 steps visits every byte value once. Over 768 bytes each value
    // occurs three times, giving 256 equally frequent symbols.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 37);
    writeSeed(target, "every-byte", withCapacity(1024, huffmanPack(all)));
    // Two zero bytes written by hand instead of by huffmanPack.
    writeSeed(target, "empty-table", withCapacity(16, Bytes{0, 0}));
}

void writeDecoderSeeds() {
    for (int encoding : familyEncodings) {
        const std::string target = "picture_decoder_" + std::to_string(encoding);
        for (int depth : {8, 4}) {
            // Bytes in a 320 x 240 picture: 76,800 at depth 8 and 38,400 at depth 4.
            const std::size_t area = 320u * 240u * static_cast<unsigned>(depth) / 8u;
            Bytes picture = blockPixels(320, 240, 8, 240, depth);
            // Cut before encoding, so at depth 4 the stream codes exactly the bytes of the smaller
            // picture.
            picture.resize(area);
            Bytes stream = encodePicture(encoding, picture);
            // The length test means these streams are only shortened and not padded, unlike those
            // of the document pictures.
            if (stream.size() > rawSeedBytes && (encoding == 0 || encoding == 13)) {
                stream.resize(rawSeedBytes);
            }
            // The target's three leading bytes: display mode 0, then the depth as a big-endian
            // 16-bit value, 00 08 or 00 04.
            Bytes input = {0, 0, static_cast<uint8_t>(depth)};
            input.insert(input.end(), stream.begin(), stream.end());
            writeSeed(target, "mode0-depth" + std::to_string(depth), input);
        }
    }
}

void writePlaneSeeds() {
    const std::string target = "plane_decoder";
    const Bytes colours = blockPixels(legacyWidth, legacyHeight, 3, 12, 2);
    // Converted once for all four planes; encodePlaneWords then takes a single plane out of it on
    // each pass.
    const Bytes planar = chunkyToPlanar(colours, legacyWidth, legacyHeight);
    for (int plane = 0; plane < 4; ++plane) {
        // The first byte of the input carries the plane number, 0..3, and the coded words follow
        // it.
        Bytes input = {static_cast<uint8_t>(plane)};
        const Bytes stream = encodePlaneWords(planar, plane);
        input.insert(input.end(), stream.begin(), stream.end());
        writeSeed(target, "plane" + std::to_string(plane), input);
    }
}

}  // namespace

// Exits with 0 when every seed is written, 1 when a writer fails and 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xkd-make-corpus CORPUS-DIRECTORY\n");
        return 2;
    }
    corpusRoot = argv[1];
    // Each writer fills folders of its own, so their order does not matter. The first exception,
    // including one from creating a folder, skips the rest, and seeds already written stay on
    // disk.
    try {
        writeDocumentSeeds();
        writeVolumeSeeds();
        writeHeaderSeeds();
        writeCatalogueSeeds();
        writePreferenceSeeds();
        writeHuffmanSeeds();
        writeDecoderSeeds();
        writePlaneSeeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xkd-make-corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
