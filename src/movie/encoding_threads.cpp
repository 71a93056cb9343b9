#include "movie/encoding_threads.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

// The processors of this process's affinity mask (what taskset and container limits leave it),
// or the machine's when the mask cannot be read.
int availableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int encodingThreadCount() {
    if (const char* text = std::getenv(encodingThreadsVariable)) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1)
            return static_cast<int>(std::min<long>(n, maxEncodingThreads));
    }
    return std::clamp(availableProcessors(), 1, maxEncodingThreads);
}

int encodingThreadsForEachExport(int exports) {
    return std::max(1, encodingThreadCount() / std::max(1, exports));
}
