#include "system/clock.h"

// time_t is 64 bits here (__MINGW_USE_VC2005_COMPAT), so localtime_s is the C runtime's
// _localtime64_s, which takes times past 2038.
std::tm localCalendarTime(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_s(&local, &t) != 0) return std::tm{};
    return local;
}
