/*
 * Local calendar conversion for POSIX systems, through localtime_r.
 */
#include "system/clock.h"

std::tm localCalendarTime(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Returns a fresh zero value, whatever the failed call left in local.
    if (localtime_r(&t, &local) == nullptr) return std::tm{};
    return local;
}
