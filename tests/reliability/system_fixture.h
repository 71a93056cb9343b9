#pragma once
// The whole system as a host drives it: xKDInit and xKDExit around each test, a host whose
// variables are recorded, xKDChargerFichier and xKDVoirFeuille called through their handlers, a
// catalogue in which every error report shows its code (lastReport), and a document with every
// chunk kind over two volumes. What a load left behind is taken as a Snapshot that can be compared
// with the snapshot of an intact load.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "base/memory.h"
#include "document/body_state.h"
#include "document/header.h"
#include "document/huffman.h"
#include "document/load.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/open_files.h"
#include "files/readers.h"
#include "host/bridge.h"
#include "host/handlers.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "movie/platform/services.h"
#include "pictures/display.h"
#include "pictures/run_length.h"
#include "pictures/store.h"
#include "support/block_pictures.h"
#include "support/file_fixtures.h"
#include "support/host_call.h"
#include "support/movie_check.h"
#include "support/recording_host.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XKD_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define XKD_LEAK_CHECKS 1
#endif
#ifdef XKD_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

// Whether LeakSanitizer finds memory that nothing points to any more (always false in a build
// without it). The leaks found are printed, and not reported again at exit.
inline bool leaksFound() {
#ifdef XKD_LEAK_CHECKS
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// Every error report reads "[TEXT] titled \"P CODE\"", as lastReport() expects.
inline void loadReportCatalogue() {
    std::string catalogue = "T X E-1 P\nT X E-3 %s%s\nT X E-4 [fallback %s %d]\n";
    for (int code : {102, 103, 106, 107, 108, 110, 111, 114, 115, 120,
                     121, 124, 401, 402, 403, 406, 410, 601, 701, 702}) {
        catalogue += "E X E" + std::to_string(code) + " [%s]\n";
    }
    if (loadCatalogue(catalogue.c_str(), 'E') != 0) throw std::runtime_error("catalogue");
}

// What a load left in slot 0, as bytes a test can compare: each sheet's dimensions and, per
// cell, the pixels of the picture it shows ("" for White or an empty picture); the sound's bytes.
struct SheetSnapshot {
    int32_t frameCount, layerCount, syncFrame, rate;
    std::vector<std::string> cells;  // frameCount × layerCount pictures
    bool operator==(const SheetSnapshot&) const = default;
};
struct Snapshot {
    bool loaded = false;
    std::array<std::optional<SheetSnapshot>, sheetsPerDocument> sheets;
    std::string sound;
    std::vector<std::string> pictures;  // the pixels of each record the slot owns, in store order
    bool operator==(const Snapshot&) const = default;
};

// A digest for failure messages: the pictures and sound are hashed, not printed.
inline void PrintTo(const Snapshot& s, std::ostream* out) {
    const std::hash<std::string> hash;
    *out << (s.loaded ? "loaded" : "not loaded") << ", " << s.pictures.size() << " pictures";
    for (int n = 0; n < sheetsPerDocument; ++n) {
        if (!s.sheets[n]) continue;
        const SheetSnapshot& t = *s.sheets[n];
        std::size_t cells = 0;
        for (const std::string& c : t.cells) cells = cells * 31 + hash(c);
        *out << ", sheet " << n << ": " << t.frameCount << "x" << t.layerCount << " sync "
             << t.syncFrame << " rate " << t.rate << " cells#" << cells;
    }
    *out << ", sound " << s.sound.size() << " bytes #" << hash(s.sound);
}

// The pixels of a stored picture, decoded as composition decodes it; "" for an empty one.
inline std::string picturePixels(int32_t index) {
    const PictureRecord* stored = pictureRecord(index);
    if (stored == nullptr || stored->size == 0 || stored->data == nullptr) return "";
    std::string pixels(frameBytes(), '\0');
    (void)decodePicture(*stored, reinterpret_cast<uint8_t*>(pixels.data()), frameBytes());
    pixels.resize(static_cast<std::size_t>(pixelCount()));
    return pixels;
}

inline Snapshot takeSnapshot() {
    Snapshot s;
    const DocumentSlot& slot = *documentSlot(0);
    s.loaded = slot.name[0] != '\0';
    if (!s.loaded) return s;
    for (int n = 0; n < sheetsPerDocument; ++n) {
        const SheetTimeline* t = slot.sheets[n];
        if (t == nullptr) continue;
        SheetSnapshot sheet{t->frameCount, t->layerCount, t->syncFrame, t->rate, {}};
        for (int f = 0; f < t->frameCount; ++f) {
            for (int l = 0; l < t->layerCount; ++l)
                sheet.cells.push_back(picturePixels(t->cells[f][l]));
        }
        s.sheets[n] = sheet;
    }
    if (slot.sound.data != nullptr) {
        s.sound.assign(reinterpret_cast<const char*>(slot.sound.data),
                       static_cast<std::size_t>(slot.sound.size));
    }
    for (int32_t i = 1; i < storeCapacity(); ++i) {
        if (pictureRecord(i)->owner == 0) s.pictures.push_back(picturePixels(i));
    }
    return s;
}

class SystemTest : public testing::Test {
  protected:
    void SetUp() override {
        loadReportCatalogue();
        defaultFrameRate = 25;
        ASSERT_EQ(call(xKDInit, {work.path()}), "");
        // One clock for every movie: the same sheet gives the same bytes, read once by ffprobe.
        qt::fixMovieClock(true, 3000000000u);
        connectRecordingHost();
        clearMessage();
    }
    void TearDown() override {
        failAllocation(0);
        failRead(0);
        qt::fixMovieClock(false);
        EXPECT_EQ(call(xKDExit, {}), "");
        EXPECT_EQ(openFileCount(), 0) << "a file left open";
        defaultFrameRate = 25;
    }

    // xKDChargerFichier; its result text.
    static std::string charger(const std::string& path) { return call(xKDChargerFichier, {path}); }
    // xKDVoirFeuille for sheet n; the movie's path it put into its variable, or "" when it set
    // none. Its result is always the empty string or an empty messageBuffer.
    static std::string voir(int n) {
        hostVariables().erase("movie");
        EXPECT_EQ(call(xKDVoirFeuille, {std::to_string(n), "movie"}), "");
        const std::string* movie = hostVariable("movie");
        return movie == nullptr ? "" : *movie;
    }

    static std::string call(XtableHandler handler, std::vector<std::string> arguments) {
        const Call made(handler, std::move(arguments));
        EXPECT_EQ(made.flag1, 0);
        EXPECT_EQ(made.flag2, 0);
        return made.result == nullptr ? "<null>" : made.result;
    }

    // Back to the state of start-up between two runs of an injection test: no document, the
    // display mode of start-up (so that every load changes it), no movie left.
    void restart() {
        unloadDocument(0);
        ASSERT_EQ(setDisplayMode(0), 0);
        ASSERT_EQ(openFileCount(), 0);
        ASSERT_EQ(documentReader().currentFile, nullptr);
        ASSERT_EQ(storedCount(), 1) << "pictures left in the store";
        std::error_code ignored;
        for (int n = 0; n < sheetsPerDocument; ++n) {
            std::filesystem::remove(work.file("mirl" + std::to_string(n) + ".mov"), ignored);
        }
        clearMessage();
    }

    std::string writeDocument(const std::vector<Volume>& volumes) {
        return writeVolumes(volumes, documents.path()).front();
    }

    TemporaryDirectory documents;
    TemporaryDirectory work;
};

// A document of display mode 1 with every chunk kind: descriptors 4, 9 and 23; legacy, stored,
// packed and family pictures, plain and Huffman-packed, mapped and shaded, in several encodings;
// sheets of header chunks 2, 6 and 12 with their cells; a plain sound (chunks 8 and 20) replaced
// by a packed one (10 and 20); split over two volumes joined by chunk 33. Its first volume is
// EVERY.KD, the second EVERY.2. The plain sound's samples are plainSoundSamples.
inline const Bytes plainSoundSamples(600, 0x31);
inline std::vector<Volume> everyChunkDocument() {
    constexpr int mode = 1;
    const int width = displayWidthOf(mode), height = displayHeightOf(mode);
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = mode;
    doc.header.title = "Every chunk";
    doc.fileName = "EVERY.KD";

    PictureSpec legacy{.name = "leg", .chunk = 19, .depth = 4};
    legacy.content = blockPixels(320, 200, 0, 15, 1);
    doc.pictures.push_back(legacy);
    PictureSpec stored{.name = "sto", .chunk = 21, .encoding = 1, .depth = 4};
    stored.content = blockPixels(width, height, 0, 15, 2);
    doc.pictures.push_back(stored);
    PictureSpec twoPlanes{.name = "two", .chunk = 21, .encoding = 1, .depth = 2};
    twoPlanes.content = blockPixels(width, height, 0, 3, 3);
    doc.pictures.push_back(twoPlanes);
    PictureSpec packedPlanes{.name = "pak", .chunk = 22, .encoding = 6, .packed = true, .depth = 4};
    packedPlanes.content = blockPixels(width, height, 0, 15, 4);
    doc.pictures.push_back(packedPlanes);
    struct Family {
        int encoding;
        bool packed, mapped;
    };
    int place = 5;
    for (const Family f : {Family{2, false, true}, Family{7, true, true}, Family{4, false, false},
                           Family{9, true, false}, Family{8, false, true}}) {
        PictureSpec p{.name = "fam",
                      .chunk = 24,
                      .encoding = f.encoding,
                      .packed = f.packed,
                      .family = 1 + place % 7,
                      .mapped = f.mapped};
        p.content = blockPixels(width, height, f.mapped ? 0 : 8, f.mapped ? 100 : 240, place++);
        doc.pictures.push_back(p);
    }
    doc.sheets.push_back({.number = 0,
                          .headerChunk = 12,
                          .layerCount = 2,
                          .cells = {0, 1, 2, 3, 4, -1, 5, 6, 7, 8}});
    doc.sheets.push_back(
        {.number = 1, .headerChunk = 6, .layerCount = 1, .syncFrame = 1, .cells = {8, 7, 7, 6}});
    doc.sheets.push_back({.number = 2, .headerChunk = 2, .layerCount = 3, .cells = {0, 4, 8}});
    doc.sound = SoundSpec{.samples = Bytes(1800, 0x22),
                          .packed = true,
                          .channels = 2,
                          .sampleBytes = 2,
                          .syncOffset = 400,
                          .syncTime = 0.1f};
    for (std::size_t i = 0; i < doc.sound->samples.size(); ++i) {
        doc.sound->samples[i] = static_cast<uint8_t>(i * 5 % 97);
    }

    // The plain sound comes first and is replaced by the packed one.
    std::vector<Bytes> chunks = documentChunks(doc);
    Bytes plainHeader, plainData;
    putSoundHeaderChunk(plainHeader, 8,
                        {.size = static_cast<int64_t>(plainSoundSamples.size()),
                         .duration = 0.05f,
                         .formatByte = soundFormatByte(1, 1, 5)});
    putSoundDataChunk(plainData, 0, static_cast<int64_t>(plainSoundSamples.size()),
                      plainSoundSamples);
    chunks.insert(chunks.begin(), {plainHeader, plainData});
    HeaderFields header = documentHeader(doc);
    header.soundCount = 2;
    doc.volumeStarts = {chunks.size() / 2};
    return layOutVolumes(doc, header, chunks);
}
