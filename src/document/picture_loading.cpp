#include "document/picture_loading.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "document/body_state.h"
#include "document/huffman.h"
#include "files/readers.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "system/thread_setting.h"
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#include "system/processors.h"
#endif

namespace {

// Each worker holds three frame-sized buffers, and each job in flight a chunk's bytes and its
// picture: about this many frames a worker. The memory budget must spare them this many times
// over, since they are scratch room, which it does not count (base/memory.h).
constexpr std::size_t framesPerWorker = 5;
constexpr std::size_t budgetShareOfWorkers = 16;
constexpr std::size_t jobsPerWorker = 2;
// The chunks kept to be decoded again in the display's buffers are decoded there once they hold
// this many frames of bytes, or are this many.
constexpr std::size_t rewrittenFrames = 4;
constexpr std::size_t maxRewritten = 16;
// XKD_LOAD_THREADS counts above this as this.
constexpr int maxSetLoadThreads = 64;

bool threadsPossible() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return false;
#else
    return true;
#endif
}

int processors() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;
#else
    return availableProcessors();
#endif
}

// Scratch room of the allocation seam that keeps its size from chunk to chunk and grows to the
// largest asked of it; what it held is not kept when it grows.
class ScratchRoom {
  public:
    ScratchRoom() = default;
    ~ScratchRoom() { releaseScratchMemory(block); }
    ScratchRoom(const ScratchRoom&) = delete;
    ScratchRoom& operator=(const ScratchRoom&) = delete;

    // Room for `bytes` bytes at least; false, the room as it was, when more cannot be had. It
    // grows to twice its size at least, as a vector does, so that chunks that are each a little
    // larger than the one before do not each take new room.
    [[nodiscard]] bool fit(std::size_t bytes) {
        if (bytes <= size) return true;
        const std::size_t grown = std::max(bytes, 2 * size);
        void* larger = allocateScratchMemory(grown);
        if (larger == nullptr) return false;
        releaseScratchMemory(block);
        block = static_cast<uint8_t*>(larger);
        size = grown;
        return true;
    }
    void reset() {
        releaseScratchMemory(block);
        block = nullptr;
        size = 0;
    }
    uint8_t* data() const { return block; }
    std::size_t capacity() const { return size; }

  private:
    uint8_t* block = nullptr;
    std::size_t size = 0;
};

}  // namespace

// The body's picture chunks in flight, from the chunk being read to the picture kept.
class PictureWorkers {
  public:
    PictureWorkers() = default;
    PictureWorkers(const PictureWorkers&) = delete;
    PictureWorkers& operator=(const PictureWorkers&) = delete;
    ~PictureWorkers() { stopThreads(); }

    // Starts `threads` workers; throws when their threads or buffers cannot be had.
    void start(int threads) {
        maxInFlight = jobsPerWorker * std::size_t(threads);
        // Every list of jobs is reserved here for all the jobs there can be, so that none of
        // them allocates once the body is being read.
        inFlight.reserve(maxInFlight);
        waiting.reserve(maxInFlight);
        rewritten.reserve(maxRewritten + 1);
        spare.reserve(maxInFlight + 1);
        // Every job there can be: in flight, being read, kept for the display's buffers, spare.
        copies.reserve(2 * maxInFlight + maxRewritten + 3);
        for (int k = 0; k < threads; ++k) {
            auto worker = std::make_unique<Worker>();
            for (ScratchRoom& buffer : worker->buffers) {
                if (!buffer.fit(frameBytes())) throw std::bad_alloc();
            }
            worker->huffman = makeHuffmanWorkspace();
            workers.push_back(std::move(worker));
        }
        for (auto& worker : workers) {
            Worker* w = worker.get();
            threadsRunning.emplace_back([this, w] { decodeJobs(*w); });
        }
    }

    // The room of a job stays with it from chunk to chunk: made once, on this thread, and not
    // given back until the body ends, since memory that a process maps and unmaps again while
    // threads run costs each of them. nullptr when it cannot be had.
    uint8_t* bytesFor(uint32_t kept) {
        reading = takeJob();
        if (!reading->bytes.fit(kept) || !reading->stored.fit(std::size_t(pixelCount())))
            return nullptr;
        reading->byteCount = kept;
        return reading->bytes.data();
    }

    void cut(uint8_t* arrival, int32_t landed) {
        settle();
        if (reading && landed > 0) std::memcpy(arrival, reading->bytes.data(), std::size_t(landed));
        giveBack(std::move(reading));
    }

    void submit(const PictureChunk& chunk, int32_t recordIndex) {
        reading->chunk = chunk;
        reading->recordIndex = recordIndex;
        reading->done = false;
        reading->streamed = false;
        {
            std::lock_guard lock(mutex);
            waiting.push_back(reading.get());
            inFlight.push_back(std::move(reading));
        }
        workWaiting.notify_one();
        keepFinishedInTurn();
    }

    // A picture stored as it is read: its bytes are read now, into the load's own room (which
    // bytesFor gave for them), and stored in their turn, which needs no worker. A read that fails
    // ends the body: the pictures before it are kept first, and the record is then left as the
    // store leaves it.
    int storeStreamed(int32_t recordIndex, FILE* in) {
        const uint32_t size = pictureRecord(recordIndex)->size;
        const int status = readBlock(reading->bytes.data(), static_cast<int32_t>(size), in);
        if (status != 0) {
            giveBack(std::move(reading));
            commitAll();
            return storeFailedReadPicture(*pictureRecord(recordIndex), status);
        }
        reading->recordIndex = recordIndex;
        reading->done = true;
        reading->streamed = true;
        inFlight.push_back(std::move(reading));  // the calling thread's alone
        keepFinishedInTurn();
        return 0;
    }

    void commitAll() {
        while (!inFlight.empty()) keepFinished(true);
    }

    // Every picture kept, its bytes in its record, and the display's buffers as the chunks so
    // far leave them.
    void settle() {
        commitAll();
        rewriteDisplayBuffers();
        std::unique_lock lock(mutex);
        jobDone.wait(lock, [this] { return copiesPending == 0; });
    }

  private:
    struct Job {
        PictureChunk chunk{};
        int32_t recordIndex = 0;
        ScratchRoom bytes;  // the chunk's bytes as read, byteCount of them
        uint32_t byteCount = 0;
        ScratchRoom stored;        // the bytes to keep, as the worker made them
        bool storedShort = false;  // the picture did not fit in `stored`
        DecodedPicture decoded{};
        bool done = false;
        bool streamed = false;     // stored as read: bytes holds the picture
        bool decodeAgain = false;  // the picture is to be decoded in the display's buffers
        uint32_t laterCovered[workBufferCount] = {};  // what the chunks after it surely wrote
        // The picture's bytes on their way into its record's room (from bytes or stored), by a
        // worker; the job's bytes are not touched again until they are there.
        uint8_t* copyTo = nullptr;
        const uint8_t* copyFrom = nullptr;
        uint32_t copySize = 0;
        bool copying = false;  // under the lock
    };
    struct Worker {
        ScratchRoom buffers[workBufferCount];
        OwnHuffmanWorkspace huffman;
        WorkBuffers work() const {
            return {buffers[0].data(), buffers[1].data(), buffers[2].data()};
        }
    };

    // A spare job whose bytes are in their record already, or else the one given back last
    // once they are.
    std::unique_ptr<Job> takeJob() {
        if (spare.empty()) return std::make_unique<Job>();
        std::unique_lock lock(mutex);
        auto chosen = std::find_if(spare.rbegin(), spare.rend(),
                                   [](const std::unique_ptr<Job>& job) { return !job->copying; });
        if (chosen == spare.rend()) chosen = spare.rbegin();
        std::unique_ptr<Job> job = std::move(*chosen);
        spare.erase(std::next(chosen).base());
        jobDone.wait(lock, [&job] { return !job->copying; });
        return job;
    }
    // A job done with is kept for the next chunk, while there are no more kept than can be in
    // flight at once: each holds the room its largest chunk took.
    void giveBack(std::unique_ptr<Job> job) {
        if (!job) return;
        if (spare.size() <= maxInFlight) {
            spare.push_back(std::move(job));
            return;
        }
        std::unique_lock lock(mutex);
        jobDone.wait(lock, [&job] { return !job->copying; });
    }

    // Hands the copy of a kept picture's bytes into its record's room to the workers: the
    // first writes into newly taken room are most of what keeping a picture costs, and this
    // thread reads the file meanwhile. The room was taken here, in turn, so the allocations
    // and the records are those of one thread.
    void copyLater(Job& job, uint8_t* room, const uint8_t* bytes, uint32_t size) {
        if (room == nullptr || size == 0) return;
        {
            std::lock_guard lock(mutex);
            job.copyTo = room;
            job.copyFrom = bytes;
            job.copySize = size;
            job.copying = true;
            copies.push_back(&job);
            ++copiesPending;
        }
        workWaiting.notify_one();
    }

    void decodeJobs(Worker& worker) {
        const WorkBuffers work = worker.work();
        std::unique_lock lock(mutex);
        while (true) {
            workWaiting.wait(lock,
                             [this] { return stopping || !waiting.empty() || !copies.empty(); });
            // Copies first: they give jobs back. A stop still finds every record filled.
            if (!copies.empty()) {
                Job& job = *copies.back();
                copies.pop_back();
                lock.unlock();
                std::memcpy(job.copyTo, job.copyFrom, job.copySize);
                lock.lock();
                job.copying = false;
                --copiesPending;
                jobDone.notify_all();
                continue;
            }
            if (stopping) break;
            Job& job = *waiting.front();
            waiting.erase(waiting.begin());
            lock.unlock();
            if (job.byteCount > 0)
                std::memcpy(arrivalBuffer(job.chunk, work), job.bytes.data(), job.byteCount);
            job.decoded = decodePictureChunk(job.chunk, work, worker.huffman.get());
            job.decodeAgain = job.decoded.readEarlierBytes;
            job.storedShort = false;
            if (job.decoded.keep != PictureKeep::none && !job.decodeAgain) {
                // Room is taken on the calling thread alone, in turn: a picture larger than the
                // job's room (one kept in an encoding longer than its pixels) is decoded again
                // there, and the room grows for the next.
                const StoreCoding& coding = job.decoded.coding;
                job.storedShort = coding.size > job.stored.capacity();
                job.decodeAgain = job.storedShort;
                if (!job.storedShort) std::memcpy(job.stored.data(), coding.bytes, coding.size);
            }
            lock.lock();
            job.done = true;
            jobDone.notify_all();
        }
        lock.unlock();
        // Each worker gives its buffers back itself, side by side with the others.
        for (auto& buffer : worker.buffers) buffer.reset();
        worker.huffman.reset();
    }

    // Keeps the pictures decoded in turn, and waits while the jobs in flight are at their bound.
    void keepFinishedInTurn() {
        keepFinished(false);
        while (inFlight.size() >= maxInFlight) keepFinished(true);
    }

    // Keeps the first picture in flight when it is decoded (waiting for it when `wait`).
    void keepFinished(bool wait) {
        while (!inFlight.empty()) {
            {
                std::unique_lock lock(mutex);
                if (wait) jobDone.wait(lock, [this] { return inFlight.front()->done; });
                if (!inFlight.front()->done) return;
            }
            std::unique_ptr<Job> job = std::move(inFlight.front());
            inFlight.erase(inFlight.begin());
            keep(std::move(job));
            wait = false;
        }
    }

    void keep(std::unique_ptr<Job> job) {
        if (job->streamed) {
            // Stored as storeEncodedPicture stores bytes read without failure.
            PictureRecord& record = *pictureRecord(job->recordIndex);
            copyLater(*job, storeEncodedRoom(record), job->bytes.data(), record.size);
            giveBack(std::move(job));
            return;
        }
        if (job->decodeAgain) {
            // Decoded where the chunks before it left their bytes, as on one thread.
            if (job->storedShort) (void)job->stored.fit(job->decoded.coding.size);
            rewriteDisplayBuffers();
            const DecodedPicture decoded = decodeInDisplayBuffers(*job);
            keepDecodedPicture(decoded, job->recordIndex, decoded.coding.bytes);
            giveBack(std::move(job));
            return;
        }
        copyLater(*job, decodedPictureRoom(job->decoded, job->recordIndex), job->stored.data(),
                  job->decoded.coding.size);
        noteWrites(std::move(job));
    }

    DecodedPicture decodeInDisplayBuffers(const Job& job) {
        const WorkBuffers display = displayWorkBuffers();
        if (job.byteCount > 0)
            std::memcpy(arrivalBuffer(job.chunk, display), job.bytes.data(), job.byteCount);
        return decodePictureChunk(job.chunk, display, nullptr);
    }

    // The chunk joins those whose writes may still show in the display's buffers; those whose
    // every write it has written over leave them.
    void noteWrites(std::unique_ptr<Job> job) {
        const BufferWrites* writes = job->decoded.writes;
        std::size_t kept = 0;
        rewrittenBytes = 0;
        for (std::unique_ptr<Job>& earlier : rewritten) {
            bool shows = false;
            for (int b = 0; b < workBufferCount; ++b) {
                earlier->laterCovered[b] = std::max(earlier->laterCovered[b], writes[b].covered);
                shows = shows || earlier->decoded.writes[b].reach > earlier->laterCovered[b];
            }
            if (!shows) {
                giveBack(std::move(earlier));
                continue;
            }
            rewrittenBytes += earlier->byteCount;
            rewritten[kept++] = std::move(earlier);
        }
        rewritten.resize(kept);
        std::fill(std::begin(job->laterCovered), std::end(job->laterCovered), 0);
        rewrittenBytes += job->byteCount;
        rewritten.push_back(std::move(job));
        if (rewritten.size() > maxRewritten || rewrittenBytes > rewrittenFrames * frameBytes())
            rewriteDisplayBuffers();
    }

    // The display's buffers as the chunks kept so far leave them: each is decoded there again, in
    // chunk order, over what the chunks before them left.
    void rewriteDisplayBuffers() {
        for (std::unique_ptr<Job>& job : rewritten) {
            (void)decodeInDisplayBuffers(*job);
            giveBack(std::move(job));
        }
        rewritten.clear();
        rewrittenBytes = 0;
    }

    void stopThreads() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        workWaiting.notify_all();
        for (std::thread& t : threadsRunning) t.join();
        threadsRunning.clear();
    }

    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> threadsRunning;
    std::size_t maxInFlight = 0;
    std::unique_ptr<Job> reading;                 // the chunk whose bytes are being read
    std::vector<std::unique_ptr<Job>> inFlight;   // in chunk order, each waiting or decoded
    std::vector<std::unique_ptr<Job>> rewritten;  // kept, their writes perhaps still showing
    std::size_t rewrittenBytes = 0;
    std::vector<std::unique_ptr<Job>> spare;
    std::mutex mutex;
    std::condition_variable workWaiting;  // a job waits, or the workers are to stop
    std::condition_variable jobDone;
    std::vector<Job*> waiting;      // jobs in flight not yet taken by a worker, in chunk order
    std::vector<Job*> copies;       // jobs whose bytes wait to be copied into their records
    std::size_t copiesPending = 0;  // copies waiting or being made
    bool stopping = false;
};

int loadThreadCount(int32_t pictures) {
    if (!threadsPossible()) return 0;
    if (const int set = threadCountSetting(loadThreadsVariable, maxSetLoadThreads); set != 0)
        return set > 1 ? set : 0;
    const int available = std::min(processors(), maxLoadThreads);
    if (pictures < minPicturesForThreads || available < 2) return 0;
    const std::size_t budget = memoryBudget();
    const std::size_t inUse = std::min(memoryInUse(), budget);
    const std::size_t perWorker = framesPerWorker * frameBytes() * budgetShareOfWorkers;
    const std::size_t fitting = perWorker == 0 ? 0 : (budget - inUse) / perWorker;
    const int threads = static_cast<int>(std::min<std::size_t>(fitting, std::size_t(available)));
    return threads >= 2 ? threads : 0;
}

void startPictureWorkers(BodyState& body, int threads) {
    if (threads < 1 || !huffmanNodesAllocated()) return;
    auto workers = std::make_unique<PictureWorkers>();
    try {
        workers->start(threads);
    } catch (...) {
        return;  // no thread or no memory: the pictures are decoded as they are read
    }
    body.pictureWorkers = workers.release();
}

void stopPictureWorkers(BodyState& body) {
    if (body.pictureWorkers == nullptr) return;
    body.pictureWorkers->settle();
    delete body.pictureWorkers;
    body.pictureWorkers = nullptr;
}

namespace {

// The load's own room for a chunk's `kept` bytes. Without it the workers are stopped and the rest
// of the body is read as on one thread, which leaves the same: nullptr.
uint8_t* workerRoom(BodyState& body, uint32_t kept) {
    uint8_t* room = nullptr;
    try {
        room = body.pictureWorkers->bytesFor(kept);
    } catch (const std::bad_alloc&) {
    }
    if (room == nullptr) stopPictureWorkers(body);
    return room;
}

}  // namespace

uint8_t* chunkBytesTarget(BodyState& body, uint8_t* arrival, uint32_t kept) {
    if (body.pictureWorkers == nullptr) return arrival;
    uint8_t* room = workerRoom(body, kept);
    return room != nullptr ? room : arrival;
}

void chunkBytesCut(BodyState& body, uint8_t* arrival, int32_t landed) {
    if (body.pictureWorkers != nullptr) body.pictureWorkers->cut(arrival, landed);
}

int finishPictureChunk(BodyState& body, const PictureChunk& chunk, int32_t recordIndex) {
    if (body.pictureWorkers != nullptr) {
        body.pictureWorkers->submit(chunk, recordIndex);
        return 0;
    }
    const DecodedPicture decoded = decodePictureChunk(chunk, displayWorkBuffers(), nullptr);
    keepDecodedPicture(decoded, recordIndex, decoded.coding.bytes);
    return 0;
}

int storeStreamedPicture(BodyState& body, int32_t recordIndex, FILE* in) {
    PictureRecord& record = *pictureRecord(recordIndex);
    // Bytes beyond a frame's would be room the budget does not see: such a picture is stored
    // from the stream, after every picture before it.
    if (body.pictureWorkers != nullptr && record.size <= frameBytes() &&
        workerRoom(body, record.size) != nullptr)
        return body.pictureWorkers->storeStreamed(recordIndex, in);
    commitPictures(body);
    return storeEncodedPicture(record, nullptr, in);
}

void commitPictures(BodyState& body) {
    if (body.pictureWorkers != nullptr) body.pictureWorkers->commitAll();
}

void settlePictures(BodyState& body) {
    if (body.pictureWorkers != nullptr) body.pictureWorkers->settle();
}
