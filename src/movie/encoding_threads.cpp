#include "movie/encoding_threads.h"

#include <algorithm>
#include <cstdlib>

#include "system/processors.h"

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
