/*
 * Converts script arguments to integers without a failure result, so a caller cannot tell a
 * missing number from a real 0.
 */
#include "host/handler.h"

#include <cstdint>

const char emptyResult[1] = "";

int decimalValue(const char* text) {
    const char* p = text != nullptr ? text : "";
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Further digits are dropped past INT32_MAX: 99999999999 stops at 9999999999, still above
        // the limit.
        if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*p - '0');
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN) return INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<int>(value);
}
