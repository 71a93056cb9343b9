#include "collection/utc_time.h"

namespace collection {

std::string utcText(std::time_t seconds, const char* format) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    return std::strftime(text, sizeof text, format, &utc) > 0 ? text : "";
}

}  // namespace collection
