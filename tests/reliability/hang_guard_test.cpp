// The hang guard: no document makes a load, or the export of its sheets, run longer than a bound
// proportional to what it reads and writes. Every loop of the reader consumes input or produces
// output, so each case here, built to make a loop go round as often as the format allows, ends
// well within its bound: a watchdog aborts the test program, naming the case, if one does not.
// The bounds are generous (a sanitizer build on a busy machine must pass); a case that fails them
// has a loop that does not move on, not a slow one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "authoring/huffman_encoder.h"
#include "system_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs work, aborting the program if it has not returned after `bound`.
template <typename Work>
Clock::duration runWithin(Clock::duration bound, const std::string& what, Work work) {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!finished.wait_for(hold, bound, [&] { return done; })) {
            std::fprintf(stderr, "hang guard: %s ran past its bound of %lld s\n", what.c_str(),
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
            std::abort();
        }
    });
    const Clock::time_point start = Clock::now();
    work();
    const Clock::duration took = Clock::now() - start;
    {
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return took;
}

class HangGuard : public SystemTest {
  protected:
    // Loads the document and exports its three sheets within a bound of a base time plus time
    // for every byte of the document and of the sound, and for every frame exported.
    void loadAndExportWithin(const std::string& what, const std::vector<Volume>& volumes) {
        SCOPED_TRACE(what);
        std::size_t inputBytes = 0;
        for (const Volume& v : volumes) inputBytes += v.bytes.size();
        const std::string path = writeDocument(volumes);
        const auto took =
            runWithin(std::chrono::seconds(120), what + " (load)", [&] { (void)charger(path); });
        const DocumentSlot& slot = *documentSlot(0);
        int64_t frames = 0;
        for (const SheetTimeline* sheet : slot.sheets)
            frames += sheet != nullptr ? sheet->frameCount : 0;
        const auto bound = std::chrono::seconds(60) +
                           std::chrono::milliseconds(frames * pixelCount() / 4000) +
                           std::chrono::milliseconds(int64_t{slot.sound.size} / 20000) +
                           std::chrono::milliseconds(static_cast<int64_t>(inputBytes / 1000));
        const auto exported = runWithin(bound, what + " (export)", [&] {
            for (int n = 0; n < sheetsPerDocument; ++n) {
                const std::string movie = voir(n);
                if (!movie.empty()) {
                    EXPECT_TRUE(movieReadsCleanly(movie));
                }
            }
        });
        std::printf("%s: %zu bytes, %lld frames, sound %d bytes: load %lld ms, export %lld ms\n",
                    what.c_str(), inputBytes, static_cast<long long>(frames), slot.sound.size,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(exported).count()));
        restart();
    }
    // A one-volume document of the header and the chunks as given, named DOC.KD.
    static std::vector<Volume> document(const HeaderFields& header,
                                        const std::vector<Bytes>& chunks) {
        DocumentSpec layout;
        return layOutVolumes(layout, header, chunks);
    }
    static HeaderFields header(int mode, int sheets, int pictures, int sounds) {
        HeaderFields h;
        h.version = 13;
        h.displayMode = mode;
        h.sheetCount = sheets;
        h.pictureCount = pictures;
        h.soundCount = sounds;
        return h;
    }
};

TEST_F(HangGuard, volumeChainsThatComeBackOnThemselvesEnd) {
    // Counts that are never reached keep the body looking for volumes.
    Bytes self;
    putNextVolumeChunk(self, 2, "DOC.KD");
    loadAndExportWithin("a volume naming itself", document(header(0, 3, 3, 1), {self}));

    Bytes toSecond, toFirst;
    putNextVolumeChunk(toSecond, 2, "DOC.2");
    putNextVolumeChunk(toFirst, 2, "DOC.KD");
    std::vector<Volume> loop = document(header(0, 3, 3, 1), {toSecond});
    loop.push_back({"DOC.2", toFirst});
    loadAndExportWithin("two volumes naming each other", loop);
}

TEST_F(HangGuard, lengthsFarBeyondTheFileEndAtItsEnd) {
    Bytes chunks;
    putDescriptorChunk(chunks, 23,
                       {.number = 0,
                        .name = "big",
                        .depth = 8,
                        .mapped = 1,
                        .encoding = 2,
                        .dataSize = 0x7FFFFFFF});
    putPackedPictureChunk(chunks, 24, 0, 0, 0x7FFFFFFF, Bytes(100, 0x01));
    loadAndExportWithin("a picture of 2 GiB in a file of 200 bytes",
                        document(header(0, 0, 1, 0), {chunks}));

    Bytes stored;
    putStoredPictureChunk(stored, 0, 0x7FFFFFFF, Bytes(100, 0x01));
    loadAndExportWithin("a stored picture of 2 GiB", document(header(0, 0, 1, 0), {stored}));
}

TEST_F(HangGuard, aPackedBlockCannotDecodeBeyondItsTarget) {
    // A one-leaf tree whose weight is 2^32 - 1 asks for that many bytes from five bytes of table.
    const Bytes block = huffmanPack(Bytes(1, 0x40), {{0x40, 0xFFFFFFFF}});
    Bytes chunks;
    putDescriptorChunk(chunks, 23,
                       {.number = 0,
                        .name = "big",
                        .depth = 8,
                        .mapped = 1,
                        .encoding = 13,
                        .dataSize = 0x7FFFFFFF});
    putPackedPictureChunk(chunks, 24, 0, packingHuffmanBlock, block);
    putSheetHeaderChunk(chunks, 12, {.sheet = 0, .frameCount = 3, .layerCount = 1});
    putSheetCellsChunk(chunks, 2, 0, {0, 0, 0});
    loadAndExportWithin("a picture block of 2^32 - 1 bytes",
                        document(header(0, 1, 1, 0), {chunks}));

    // The same for a sound: its size is what the header says, 64 MiB here.
    Bytes sound;
    putSheetHeaderChunk(sound, 12, {.sheet = 0, .frameCount = 999, .layerCount = 1, .rate = 1});
    putSheetCellsChunk(sound, 2, 0, {-1});
    putSoundHeaderChunk(sound, 10,
                        {.size = 64 << 20,
                         .duration = 4000.0f,
                         .formatByte = soundFormatByte(1, 1, 5),
                         .compressed = 1});
    putSoundDataChunk(sound, 0, static_cast<int64_t>(block.size()), block);
    loadAndExportWithin("a sound of 64 MiB from a block of 8 bytes",
                        document(header(0, 1, 0, 1), {sound}));
}

TEST_F(HangGuard, theLargestSheetExportsWithinItsBound) {
    // A sheet of 999 frames by 10 layers at the largest display size, every frame different from
    // the one before: the most frames one export can compose and compress (a document's three
    // sheets take three times as long).
    constexpr int mode = 4;
    DocumentSpec doc;
    doc.header.version = 13;
    doc.header.displayMode = mode;
    for (int i = 0; i < 4; ++i) {
        PictureSpec p{.name = "p", .chunk = 24, .encoding = 2, .mapped = true};
        p.content = blockPixels(displayWidthOf(mode), displayHeightOf(mode), 0,
                                static_cast<uint8_t>(40 + 50 * i), i);
        doc.pictures.push_back(p);
    }
    SheetSpec sheet{.number = 0, .layerCount = maxSheetLayers};
    for (int f = 0; f < maxSheetFrames; ++f) {
        for (int l = 0; l < maxSheetLayers; ++l) sheet.cells.push_back((f + l) % 4);
    }
    doc.sheets.push_back(sheet);
    loadAndExportWithin("a sheet of 999 different frames of 768 x 576", buildDocument(doc));
}

TEST_F(HangGuard, countsThatNeverReachZeroEndWithTheFile) {
    // Counts of 32767 that the chunks drive below zero and back never hold the body: the file's
    // end does.
    Bytes chunks;
    for (int i = 0; i < 2000; ++i) {
        putSheetHeaderChunk(chunks, 2, {.sheet = i % 3, .frameCount = 999, .layerCount = 10});
        putSheetCellsChunk(chunks, 2, i % 3, std::vector<int>(16, 0));
    }
    loadAndExportWithin("4000 sheet chunks under counts of 32767",
                        document(header(0, 32767, 32767, 32767), {chunks}));
}

}  // namespace
