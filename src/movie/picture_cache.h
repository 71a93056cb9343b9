#pragma once
// The compressed pictures of the video track kept for the runs that repeat them, as the repeat
// plan (movie/picture_repeats.h) foresees, within a budget of bytes. The track goes through the
// runs in order twice over, and the calls follow it:
//  - reserve(run), as it comes to compose a run: true when the run's picture will come from the
//    cache, so that the run is neither composed nor compressed. A picture reserved is kept
//    whatever the budget says until the run takes it: it is either kept already or being
//    compressed for an earlier run that has not come back yet (the pictures compressed on worker
//    threads come back a few runs behind the composition).
//  - keep(run, picture) for each run compressed, and take(run) for each run reserved, in run order
//    as the pictures come back.
// A picture that comes back is kept when it fits the budget after dropping kept pictures whose
// next use is later than its own (none of them reserved); the one whose next use is furthest
// away is dropped first, since the plan knows every use. A picture not kept is compressed again
// where it comes back, with the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/picture_repeats.h"

// One run's compressed picture. When the encoder failed on it, compressed is false and bytes
// and size mean nothing.
struct CompressedPicture {
    const uint8_t* bytes;
    int32_t size;
    bool compressed;
};

// The budget of the kept pictures of one export.
constexpr std::size_t keptPictureBudget = std::size_t{24} << 20;

class PictureCache {
  public:
    PictureCache(RepeatPlan plan, std::size_t budget);
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    [[nodiscard]] bool reserve(std::size_t run);
    void keep(std::size_t run, const CompressedPicture& picture);
    // The reserved run's picture; its bytes stay valid until the next call of keep or take. A
    // picture whose room could not be had, or that the encoder failed on, comes back as not
    // compressed, as a compression that failed.
    CompressedPicture take(std::size_t run);

    const RepeatPlan& repeats() const { return plan; }
    std::size_t keptBytes() const { return kept; }
    std::size_t peakBytes() const { return peak; }

  private:
    enum class State { absent, compressing, kept };
    struct Entry {
        State state = State::absent;
        uint8_t* bytes = nullptr;
        int32_t size = 0;
        bool compressed = false;
        int32_t nextUse = -1;  // the next run to show the picture once the earlier ones have
        int reserved = 0;      // runs reserved and not yet taken
    };
    Entry& entryOf(std::size_t run) { return entries[std::size_t(plan.firstRun[run])]; }
    bool makeRoom(std::size_t bytes, int32_t nextUse);
    void drop(Entry& e);
    void releaseTaken();

    RepeatPlan plan;
    std::size_t budget;
    std::vector<Entry> entries;  // one per distinct picture, at its first run
    std::size_t kept = 0;
    std::size_t peak = 0;
    uint8_t* taken = nullptr;  // the bytes of a picture last taken, released at the next call
};
