#include "collection/utc_time.h"

#include <chrono>

namespace collection {

// The calendar of the seconds by the standard library's own arithmetic: no C library's gmtime
// (gmtime_r on POSIX, gmtime_s on Windows), so every build formats a time alike.
std::string utcText(std::time_t seconds, const char* format) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> clock{time - day};
    std::tm utc{};
    utc.tm_year = int(date.year()) - 1900;
    utc.tm_mon = int(unsigned(date.month())) - 1;
    utc.tm_mday = int(unsigned(date.day()));
    utc.tm_hour = int(clock.hours().count());
    utc.tm_min = int(clock.minutes().count());
    utc.tm_sec = int(clock.seconds().count());
    utc.tm_wday = int(weekday{day}.c_encoding());
    utc.tm_yday = int((day - sys_days{date.year() / January / 1}).count());
    char text[64];
    return std::strftime(text, sizeof text, format, &utc) > 0 ? text : "";
}

}  // namespace collection
