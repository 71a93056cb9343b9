// A whole document from the input, loaded by xKDChargerFichier and every sheet then exported by
// xKDVoirFeuille, as a host script does it. The input is the document file DOC.KD; with
// XKD_FUZZ_TWO_VOLUMES it is two volumes: a big-endian uint32 giving the first volume's length,
// that volume (DOC.KD), then the rest (DOC.2, the name that the seeds' headers chain to).
//
// Before that, the document is loaded on one thread and then with its pictures decoded on worker
// threads, and everything the two loads leave (support/load_outcome.h) must be the same.
//
// After a load that fails, messageBuffer must hold the report of an error a load can raise; after
// one that succeeds, every cell names White or a picture of the document, and every stored
// picture and the sound hold as many bytes as their records say, and the account of what the
// load left out stays within what the header announced. An export that hands back a path
// has written that file. Whatever happened, unloading leaves the system as it was.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <cstdint>
#include <cstring>
#include <string>

#include "document/load.h"
#include "document/picture_loading.h"
#include "document/slots.h"
#include "fuzz_system.h"
#include "host/handlers.h"
#include "messages/report.h"
#include "movie/video_track.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "support/load_outcome.h"

namespace {

const std::string firstVolume = "DOC.KD";
const std::string secondVolume = "DOC.2";

// Reads the first and the last byte of a block, so that a block shorter than its record says
// shows up as a heap overflow.
void touchBlock(const uint8_t* data, uint32_t size) {
    if (size == 0) return;
    volatile uint8_t sink = data[0];
    sink = data[size - 1];
    (void)sink;
}

// The account of what the load left out stays within what the header announced, and places a
// stop in a volume the load went to.
void checkAccount() {
    const BodyAccount& account = accountOfLastBody();
    fuzzCheck(!account.volumes.empty() && account.volumes.front().present &&
                  account.volumes.front().name == firstVolume,
              "the account does not begin with the first volume");
    fuzzCheck(account.picturesUnread >= 0 && account.picturesUnread <= account.picturesAnnounced,
              "unread pictures outside the announced count");
    fuzzCheck(account.sheetsUnread >= 0 && account.sheetsUnread <= account.sheetsAnnounced,
              "unread sheets outside the announced count");
    if (account.stop) {
        bool known = false;
        for (const VolumeRecord& v : account.volumes)
            known = known || v.name == account.stop->volume;
        fuzzCheck(known && account.stop->offset >= 0, "a stop outside the volumes read");
    }
}

void checkLoadedDocument() {
    const DocumentSlot& slot = *documentSlot(0);
    fuzzCheck(std::strcmp(slot.name, "DOC") == 0, "the document is not in slot 0 as DOC");
    for (const SheetTimeline* sheet : slot.sheets) {
        if (sheet == nullptr) continue;
        fuzzCheck(sheet->frameCount >= 0 && sheet->frameCount <= maxSheetFrames,
                  "a frame count outside the timeline");
        fuzzCheck(sheet->layerCount >= 0 && sheet->layerCount <= maxSheetLayers,
                  "a layer count outside the timeline");
        for (int f = 0; f < maxSheetFrames; ++f) {
            for (int l = 0; l < maxSheetLayers; ++l) {
                const int32_t cell = sheet->cells[f][l];
                if (cell == whiteEntry) continue;
                const PictureRecord* record = pictureRecord(cell);
                fuzzCheck(record != nullptr && record->owner == 0,
                          "a cell naming a picture the document does not own");
            }
        }
    }
    for (int32_t i = 0; i < storeCapacity(); ++i) {
        const PictureRecord& record = *pictureRecord(i);
        if (record.owner == -1) continue;
        fuzzCheck(record.size == 0 || record.data != nullptr, "a picture size without data");
        touchBlock(record.data, record.size);
    }
    const SoundClip& clip = slot.sound;
    fuzzCheck(clip.size >= 0, "a negative sound size");
    fuzzCheck(clip.size == 0 || clip.data != nullptr, "a sound size without data");
    touchBlock(clip.data, static_cast<uint32_t>(clip.size));
    checkAccount();
}

// An export costs what its output costs: a few bytes of a packed block can stand for a sound of
// up to 2 GiB, and three sheets for 2997 different frames of 768 x 576, which take seconds to
// minutes in this build. Documents beyond these limits are loaded and checked but not exported, so
// that the fuzzer's time goes to inputs of other shapes and its timeout tells a loop that does not
// move on; tests/reliability/hang_guard_test.cpp exports the largest ones within their bound.
constexpr int32_t exportedSoundLimit = 8 << 20;
constexpr int64_t exportedPixelLimit = int64_t{300} * 320 * 240;  // composed and compressed

bool withinExportLimits() {
    const DocumentSlot& slot = *documentSlot(0);
    if (slot.sound.size > exportedSoundLimit) return false;
    int64_t frames = 0;
    for (const SheetTimeline* sheet : slot.sheets) {
        if (sheet != nullptr) frames += static_cast<int64_t>(planVideoRuns(*sheet).size());
    }
    return frames * pixelCount() <= exportedPixelLimit;
}

void exportEverySheet() {
    if (!withinExportLimits()) return;
    for (int n = 0; n < sheetsPerDocument; ++n) {
        clearHostVariables();
        (void)callEntry(xKDVoirFeuille, {std::to_string(n), "movie"});
        const std::string* path = hostVariable("movie");
        if (path == nullptr) continue;
        struct stat info {};
        fuzzCheck(stat(path->c_str(), &info) == 0 && info.st_size > 0,
                  "an export handed back the path of no movie");
        probeMovie(*path);
        std::remove(path->c_str());
    }
}

// A load of the document at path with XKD_LOAD_THREADS = threads, unloaded again.
LoadOutcome loadWithThreads(const std::string& path, const char* threads) {
    setenv(loadThreadsVariable, threads, 1);
    fillWorkBuffers();
    clearMessage();
    const long start = allocationCount();
    int slot = -1;
    const LoadStatus status = loadDocument(path.c_str(), slot);
    LoadOutcome outcome = takeLoadOutcome(status, slot, allocationCount() - start);
    if (slot >= 0) unloadDocument(slot);
    unsetenv(loadThreadsVariable);
    return outcome;
}

void compareSerialAndParallelLoads(const std::string& path) {
    // A load that changes the display mode makes the buffers anew: the loads compared start in
    // the document's mode.
    const uint8_t* buffer = workBufferA();
    LoadOutcome one = loadWithThreads(path, "1");
    if (workBufferA() != buffer) one = loadWithThreads(path, "1");
    const LoadOutcome three = loadWithThreads(path, "3");
    const std::string difference = differenceOf(one, three);
    if (!difference.empty()) std::fprintf(stderr, "%s", difference.substr(0, 4000).c_str());
    fuzzCheck(difference.empty(), "a load on worker threads differs from the load on one thread");
}

uint32_t bigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
#ifdef XKD_FUZZ_TWO_VOLUMES
    if (size < 4) return -1;
    const std::size_t first = std::min<std::size_t>(bigEndian32(data), size - 4);
    const std::string path = writeScratchFile(firstVolume, data + 4, first);
    (void)writeScratchFile(secondVolume, data + 4 + first, size - 4 - first);
#else
    (void)bigEndian32;
    const std::string path = writeScratchFile(firstVolume, data, size);
#endif

    compareSerialAndParallelLoads(path);
    clearMessage();
    // A load that ends early keeps what it read and succeeds, its report still in messageBuffer.
    (void)callEntry(xKDChargerFichier, {path});
    const int code = reportedCode();
    fuzzCheck(code == 0 || isDocumentErrorCode(code), "a report that no load raises");
    if (loadedDocumentCount() == 1) {
        checkLoadedDocument();
        exportEverySheet();
    }
    unloadDocument(0);
    checkIdleState();
    removeScratchFile(firstVolume);
    removeScratchFile(secondVolume);
    return 0;
}
