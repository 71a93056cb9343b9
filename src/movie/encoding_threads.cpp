#include "movie/encoding_threads.h"

#include <algorithm>

#include "base/memory.h"
#include "movie/picture_cache.h"
#include "movie/platform/services.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "system/processors.h"
#include "system/thread_setting.h"

namespace {

// The frame of an encoder thread, its converted picture and the encoder's own pictures come to
// about three frames of 32-bit pixels.
constexpr std::size_t framesPerThread = 3;
constexpr std::size_t framesBesideThreads = 6;
constexpr std::size_t processAllowance = std::size_t{24} << 20;
constexpr int largestWidth = 768;
constexpr int largestHeight = 576;

}  // namespace

std::size_t encoderThreadBytes(int width, int height) {
    const std::size_t frame = std::size_t(width) * std::size_t(height) * 4;
    return std::size_t(qt::maxCompressedPictureSize(width, height)) + framesPerThread * frame;
}

std::size_t exportFixedBytes(int width, int height, std::size_t storedBytes) {
    const std::size_t frame = std::size_t(width) * std::size_t(height) * 4;
    return storedBytes + framesBesideThreads * frame + keptPictureBudget + processAllowance;
}

int threadsWithinBudget(std::size_t fixedBytes, std::size_t bytesPerThread) {
    if (bytesPerThread == 0) return maxEncodingThreads;
    // A process budget below the export's own (XKD_MEMORY_LIMIT) holds the threads to it too.
    const std::size_t budget = std::min(exportMemoryBudget, memoryBudget());
    // Keeps the unsigned subtraction below from wrapping round.
    if (fixedBytes >= budget) return 1;
    // With a budget of 256 MiB, 100 MiB fixed and 20 MiB per thread, 156 / 20 gives 7; a quotient
    // of 0 becomes 1.
    const std::size_t fitting = (budget - fixedBytes) / bytesPerThread;
    return int(std::clamp<std::size_t>(fitting, 1, maxEncodingThreads));
}

int encodingThreadCount(int fitting) {
    // A count set past the budget would take the memory the budget exists to keep: each encoder
    // zero-fills its packet room whether or not the pictures need it.
    int wanted = threadCountSetting(encodingThreadsVariable, maxEncodingThreads);
    if (wanted == 0) wanted = availableProcessors();
    return std::clamp(std::min(wanted, fitting), 1, maxEncodingThreads);
}

int fittingEncoderThreads() {
    const int width = displayWidth(), height = displayHeight();
    return threadsWithinBudget(exportFixedBytes(width, height, storedPictureBytes()),
                               encoderThreadBytes(width, height));
}

int largestFramesEncoderThreads() {
    return threadsWithinBudget(exportFixedBytes(largestWidth, largestHeight, 0),
                               encoderThreadBytes(largestWidth, largestHeight));
}

int encodingThreadsForEachExport(int exports) {
    return std::max(1, encodingThreadCount(largestFramesEncoderThreads()) / std::max(1, exports));
}
