#include "movie/picture_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/memory.h"

PictureCache::PictureCache(RepeatPlan plan, std::size_t budget)
    : plan(std::move(plan)), budget(budget), entries(this->plan.firstRun.size()) {}

PictureCache::~PictureCache() {
    releaseTaken();
    for (Entry& e : entries) releaseMemory(e.bytes);
}

bool PictureCache::reserve(std::size_t run) {
    Entry& e = entryOf(run);
    if (plan.repeats(run) && e.state != State::absent) {
        ++e.reserved;
        return true;
    }
    if (plan.comesBack(run)) e.state = State::compressing;
    return false;
}

void PictureCache::keep(std::size_t run, const CompressedPicture& picture) {
    releaseTaken();
    Entry& e = entryOf(run);
    if (e.state != State::compressing) return;
    const int32_t nextUse = plan.nextRun[run];
    const bool wanted = e.reserved > 0;
    const std::size_t size = picture.compressed ? std::size_t(picture.size) : 0;
    if (!wanted && (!picture.compressed || !makeRoom(size, nextUse))) {
        e.state = State::absent;
        return;
    }
    e.state = State::kept;
    e.nextUse = nextUse;
    e.compressed = false;
    if (!picture.compressed) return;
    e.bytes = static_cast<uint8_t*>(allocateMemory(size));
    if (e.bytes == nullptr) {
        // Without room the picture is lost; the runs reserved for it take a failed compression.
        if (!wanted) e.state = State::absent;
        return;
    }
    std::memcpy(e.bytes, picture.bytes, size);
    e.size = picture.size;
    e.compressed = true;
    kept += size;
    peak = std::max(peak, kept);
}

CompressedPicture PictureCache::take(std::size_t run) {
    releaseTaken();
    Entry& e = entryOf(run);
    const CompressedPicture picture{e.bytes, e.size, e.compressed};
    --e.reserved;
    e.nextUse = plan.nextRun[run];
    if (e.nextUse < 0 && e.reserved == 0) {
        // The last run to show it: its bytes stay for the caller until the next call.
        taken = std::exchange(e.bytes, nullptr);
        drop(e);
    }
    return picture;
}

// Drops kept pictures, none reserved, whose next use is later than nextUse, the furthest first,
// until `bytes` more fit the budget; false when they still do not.
bool PictureCache::makeRoom(std::size_t bytes, int32_t nextUse) {
    while (kept + bytes > budget) {
        Entry* furthest = nullptr;
        for (Entry& e : entries) {
            if (e.state != State::kept || e.reserved > 0 || e.nextUse <= nextUse) continue;
            if (furthest == nullptr || e.nextUse > furthest->nextUse) furthest = &e;
        }
        if (furthest == nullptr) return false;
        drop(*furthest);
    }
    return true;
}

void PictureCache::drop(Entry& e) {
    if (e.compressed) kept -= std::size_t(e.size);
    releaseMemory(e.bytes);
    e = Entry{};
}

void PictureCache::releaseTaken() {
    releaseMemory(taken);
    taken = nullptr;
}
