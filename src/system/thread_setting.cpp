/*
 * Reads a thread count from the environment: with a most of 64, "500" gives 64 and "8x" gives 0.
 */
#include "system/thread_setting.h"

#include <algorithm>
#include <cstdlib>

int threadCountSetting(const char* variable, int most) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1) return 0;
    return static_cast<int>(std::min<long>(n, most));
}
