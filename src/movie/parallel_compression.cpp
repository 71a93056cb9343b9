#include "movie/parallel_compression.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "base/memory.h"
#include "pictures/compose.h"
#include "pictures/display.h"

namespace {

// Frames composed and not yet compressed are bounded: one per worker, and beyond those one
// being composed and one waiting for a worker, which keeps the workers busy.
constexpr int framesBeyondWorkers = 2;
// Pictures come back in run order, and one that takes long to compress holds back the pictures
// after it: the runs composed and not yet handed back are bounded by this many per worker, so
// that the others go on compressing meanwhile. A picture waiting its turn holds only its bytes.
constexpr int runsInFlightPerWorker = 4;
// The room each picture waiting its turn starts with; a larger one grows it.
constexpr std::size_t pictureRoomPerFrame = 8;

// A frame's way through the pipeline. A composed frame waits for a worker; the calling thread,
// when it has nothing to compose or hand back, converts the newest waiting frame to the encoder's
// form itself, so that a worker finding it only encodes. A worker converts what it finds not yet
// converted. Either way the picture is the same. The slot is free again once its picture is
// compressed, but for the last run's, whose frame ends in frameBuffer.
struct Slot {
    enum class State { free, composed, converting, converted, encoding, kept };
    uint8_t* frame = nullptr;  // frameBytes
    qt::CompressorFrame converted = nullptr;
    std::size_t run = 0;
    State state = State::free;
};

// A run's picture from its composition to its hand-back, in a ring of runsInFlightPerWorker per
// worker.
struct Picture {
    enum class State { free, fromCache, compressing, done };
    std::vector<uint8_t> bytes;  // the compressed picture, once done
    int32_t size = 0;
    bool compressed = false;
    State state = State::free;
};

class ParallelCompression {
  public:
    ParallelCompression(const SheetTimeline& timeline, const std::vector<VideoRun>& runs,
                        PictureCache& cache, const PictureSink& sink)
        : timeline(timeline), runs(runs), cache(cache), sink(sink) {}
    ~ParallelCompression() {
        stopWorkers();
        for (Slot& s : slots) {
            releaseMemory(s.frame);
            qt::disposeCompressorFrame(s.converted);
        }
        for (uint8_t* room : packetRooms) releaseMemory(room);
        for (qt::PictureCompressor c : compressors) qt::disposePictureCompressor(c);
    }
    ParallelCompression(const ParallelCompression&) = delete;
    ParallelCompression& operator=(const ParallelCompression&) = delete;

    bool start(int threads, qt::CodecQ quality) {
        // More encoders than pictures to compress would only take memory.
        const int workers =
            std::min<int>(threads, int(std::max<std::size_t>(1, cache.repeats().distinctCount())));
        const int slotCount = workers + framesBeyondWorkers;
        width = displayWidth();
        height = displayHeight();
        capacity = qt::maxCompressedPictureSize(width, height);
        try {
            for (int i = slotCount - 1; i >= 0; --i) freeSlots.push_back(i);
            slots.resize(std::size_t(slotCount));
            waiting.assign(std::size_t(slotCount), -1);
            for (Slot& s : slots) {
                s.frame = static_cast<uint8_t*>(allocateMemory(frameBytes()));
                if (s.frame == nullptr) return false;
            }
            packetRooms.assign(std::size_t(workers), nullptr);
            for (uint8_t*& room : packetRooms) {
                room = static_cast<uint8_t*>(allocateMemory(std::size_t(capacity)));
                if (room == nullptr) return false;
            }
            pictures.resize(std::size_t(workers * runsInFlightPerWorker));
            for (Picture& p : pictures) p.bytes.reserve(frameBytes() / pictureRoomPerFrame);
            // Each worker opens its own encoder and the converted pictures of its share of the
            // slots, so that these open side by side rather than one after another here.
            compressors.assign(std::size_t(workers), nullptr);
            for (std::size_t k = 0; k < compressors.size(); ++k) {
                workerThreads.emplace_back([this, k, quality] { compressPictures(k, quality); });
            }
        } catch (...) {
            return false;  // no thread or no memory: the destructor stops what was started
        }
        std::unique_lock lock(mutex);
        workerOpened.wait(lock, [this] { return openedCount == workerThreads.size(); });
        return openFailures == 0;
    }

    // Composes, converts, hands out and hands back until every run's picture has gone to the
    // sink. Takes no memory of its own beyond the pictures' bytes: start has taken the rest.
    void run() {
        std::size_t composed = 0;
        std::size_t handedBack = 0;
        bool asked = false;  // whether the cache has been asked about the next run to compose
        bool fromCacheNext = false;
        std::unique_lock lock(mutex);
        while (handedBack < runs.size()) {
            Picture& next = pictureOf(handedBack);
            if (handedBack < composed && next.state == Picture::State::fromCache) {
                lock.unlock();
                sink(handedBack, cache.take(handedBack));
                if (handedBack + 1 == runs.size()) composeLastFrame();
                lock.lock();
                next.state = Picture::State::free;
                ++handedBack;
                continue;
            }
            if (handedBack < composed && next.state == Picture::State::done) {
                lock.unlock();
                const CompressedPicture picture{next.bytes.data(), next.size, next.compressed};
                cache.keep(handedBack, picture);
                sink(handedBack, picture);
                const bool last = handedBack + 1 == runs.size();
                if (last)
                    std::memcpy(frameBuffer(), slots[std::size_t(lastSlot)].frame, frameBytes());
                lock.lock();
                if (last) releaseSlot(lastSlot);
                next.state = Picture::State::free;
                ++handedBack;
                continue;
            }
            const bool roomForRun =
                composed < runs.size() && composed - handedBack < pictures.size();
            // The cache is the calling thread's alone, so it needs no lock. Each run is put to
            // it once, when it is the next to compose.
            if (roomForRun && !asked) {
                fromCacheNext = cache.reserve(composed);
                asked = true;
            }
            if (roomForRun && fromCacheNext) {
                pictureOf(composed++).state = Picture::State::fromCache;
                asked = false;
                markComposed(composed);
                continue;
            }
            if (roomForRun && !freeSlots.empty()) {
                const int slot = freeSlots.back();
                freeSlots.pop_back();
                lock.unlock();
                LayerList layers;
                fillLayerList(timeline, runs[composed].firstFrame, layers);
                // A layer that cannot be unpacked still leaves a whole frame, as it does on one
                // thread.
                (void)composeFrame(layers, slots[std::size_t(slot)].frame);
                lock.lock();
                Slot& s = slots[std::size_t(slot)];
                s.state = Slot::State::composed;
                s.run = composed;
                if (composed + 1 == runs.size()) lastSlot = slot;
                pictureOf(composed++).state = Picture::State::compressing;
                asked = false;
                pushWaiting(slot);
                workWaiting.notify_one();
                markComposed(composed);
                continue;
            }
            // The newest frame is the one the workers reach last; the others stay theirs.
            if (const int slot = takeNewestUnconverted(); slot >= 0) {
                Slot& s = slots[std::size_t(slot)];
                s.state = Slot::State::converting;
                callerConverting = true;
                lock.unlock();
                const bool converted = prepare(s);
                lock.lock();
                callerConverting = false;
                if (allComposed) workWaiting.notify_all();
                if (converted) {
                    s.state = Slot::State::converted;
                    pushWaiting(slot);
                    workWaiting.notify_one();
                } else {
                    finish(slot, 0, false);
                }
                continue;
            }
            pictureDone.wait(lock);
        }
    }

  private:
    Picture& pictureOf(std::size_t run) { return pictures[run % pictures.size()]; }

    // Once the last run is composed (or taken from the cache), the workers that find nothing
    // waiting may stop. Under the lock.
    void markComposed(std::size_t composed) {
        if (composed < runs.size()) return;
        allComposed = true;
        workWaiting.notify_all();
    }

    // The last run's frame, into frameBuffer, when it came from the cache and was not composed.
    void composeLastFrame() const {
        LayerList layers;
        fillLayerList(timeline, runs.back().firstFrame, layers);
        (void)composeFrame(layers, frameBuffer());
    }

    bool prepare(const Slot& s) const {
        return qt::prepareCompressorFrame(s.converted, s.frame, width * 4) == qt::noErr;
    }

    // Worker k's loop; it opens its compressor and the converted pictures of slots k, k +
    // workers, ..., and disposes of the compressor as it stops. It writes over the frames of
    // those slots once, too: the first writes into new memory cost more than composing there,
    // and so they are made side by side here rather than one after another as the calling
    // thread composes the first frames. Composition then writes every byte of a frame.
    void compressPictures(std::size_t k, qt::CodecQ quality) {
        qt::PictureCompressor& compressor = compressors[k];
        bool opened = qt::newPictureCompressor(width, height, quality, &compressor) == qt::noErr;
        for (std::size_t i = k; opened && i < slots.size(); i += compressors.size()) {
            opened = qt::newCompressorFrame(width, height, &slots[i].converted) == qt::noErr;
            std::memset(slots[i].frame, 0, frameBytes());
        }
        std::unique_lock lock(mutex);
        ++openedCount;
        if (!opened) ++openFailures;
        workerOpened.notify_one();
        // Its one-time work done while the calling thread composes the first frames; a failure
        // here shows again on the first frame.
        if (opened) {
            lock.unlock();
            (void)qt::primePictureCompressor(compressor);
            lock.lock();
        }
        for (;;) {
            workWaiting.wait(lock, [this] { return stopping || waitingCount > 0 || noMoreWork(); });
            if (waitingCount == 0) {
                // Each worker gives its compressor's memory back itself, as soon as no frame is
                // left for it, so that the threads return their tens of megabytes side by side,
                // and while the others still compress the last pictures, rather than one after
                // another on the calling thread at the end.
                lock.unlock();
                qt::disposePictureCompressor(compressor);
                compressor = nullptr;
                return;
            }
            const int slot = popOldestWaiting();
            Slot& s = slots[std::size_t(slot)];
            const bool needsConversion = s.state == Slot::State::composed;
            s.state = Slot::State::encoding;
            lock.unlock();
            int32_t size = 0;
            uint8_t* out = packetRooms[k];
            bool compressed = (!needsConversion || prepare(s)) &&
                              qt::compressPreparedFrame(compressor, s.converted, out, capacity,
                                                        &size) == qt::noErr;
            // The picture's room is its run's alone until it is handed back.
            Picture& picture = pictureOf(s.run);
            try {
                if (compressed) picture.bytes.assign(out, out + size);
            } catch (const std::bad_alloc&) {
                compressed = false;  // no room to keep it: as a picture the encoder failed on
            }
            lock.lock();
            finish(slot, size, compressed);
        }
    }

    // Whether every run has been composed or taken from the cache and no frame is waiting or
    // being converted by the calling thread: no work can come to a worker any more. Under the
    // lock.
    bool noMoreWork() const { return allComposed && waitingCount == 0 && !callerConverting; }

    // The slot's picture is done; the slot is free for the next frame. Under the lock.
    void finish(int slot, int32_t size, bool compressed) {
        Slot& s = slots[std::size_t(slot)];
        Picture& picture = pictureOf(s.run);
        picture.size = compressed ? size : 0;
        picture.compressed = compressed;
        picture.state = Picture::State::done;
        if (slot == lastSlot) {
            s.state = Slot::State::kept;
        } else {
            releaseSlot(slot);
        }
        pictureDone.notify_one();
    }
    // Under the lock.
    void releaseSlot(int slot) {
        slots[std::size_t(slot)].state = Slot::State::free;
        freeSlots.push_back(slot);
    }

    // The frames waiting for a worker, oldest first: a ring of one entry per slot. Under the lock.
    void pushWaiting(int slot) { waiting[(waitingHead + waitingCount++) % waiting.size()] = slot; }
    int popOldestWaiting() {
        const int slot = waiting[waitingHead];
        waitingHead = (waitingHead + 1) % waiting.size();
        --waitingCount;
        return slot;
    }
    // The newest waiting frame not yet converted, taken out of the ring; -1 when there is none.
    int takeNewestUnconverted() {
        const auto at = [this](std::size_t k) -> int& {
            return waiting[(waitingHead + k) % waiting.size()];
        };
        for (std::size_t k = waitingCount; k-- > 0;) {
            const int slot = at(k);
            if (slots[std::size_t(slot)].state != Slot::State::composed) continue;
            for (std::size_t j = k; j + 1 < waitingCount; ++j) at(j) = at(j + 1);
            --waitingCount;
            return slot;
        }
        return -1;
    }

    void stopWorkers() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        workWaiting.notify_all();
        for (std::thread& t : workerThreads) t.join();
        workerThreads.clear();
    }

    const SheetTimeline& timeline;
    const std::vector<VideoRun>& runs;
    PictureCache& cache;
    const PictureSink& sink;
    int width = 0;
    int height = 0;
    int32_t capacity = 0;
    std::vector<Slot> slots;
    std::vector<int> freeSlots;
    int lastSlot = -1;  // the slot of the last run's frame, once it is composed
    // Each worker's room for the encoder's largest packet; only the bytes written are used.
    std::vector<uint8_t*> packetRooms;
    std::vector<Picture> pictures;  // the runs composed and not handed back, in a ring
    std::vector<qt::PictureCompressor> compressors;  // one per worker, disposed of by it
    std::vector<std::thread> workerThreads;
    std::mutex mutex;
    std::condition_variable workWaiting;   // a frame is waiting, or the workers are to stop
    std::condition_variable pictureDone;   // a picture is done
    std::condition_variable workerOpened;  // a worker has tried to open its compressor
    std::size_t openedCount = 0;
    std::size_t openFailures = 0;
    std::vector<int> waiting;
    std::size_t waitingHead = 0;
    std::size_t waitingCount = 0;
    bool stopping = false;
    bool allComposed = false;       // every run is composed or taken from the cache
    bool callerConverting = false;  // the calling thread is converting a frame it took
};

}  // namespace

bool compressRunsInParallel(const SheetTimeline& timeline, const std::vector<VideoRun>& runs,
                            PictureCache& cache, int threads, qt::CodecQ quality,
                            const PictureSink& sink) {
    if (runs.empty() || threads < 1) return false;
    ParallelCompression compression(timeline, runs, cache, sink);
    if (!compression.start(threads, quality)) return false;
    compression.run();
    return true;
}
