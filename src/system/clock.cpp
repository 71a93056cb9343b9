/*
 * Takes the time from the environment when that holds a usable number, else from the system clock.
 */
#include "system/clock.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

bool sourceDateEpoch(int64_t* seconds) {
    const char* text = std::getenv(sourceDateEpochVariable);
    // from_chars takes a leading minus, so "-5" is turned away here.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, *seconds);
    // "12x" stops before end and is refused.
    return error == std::errc() && last == end;
}

}  // namespace

int64_t currentTimeSeconds() {
    int64_t seconds = 0;
    if (sourceDateEpoch(&seconds)) return seconds;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}
