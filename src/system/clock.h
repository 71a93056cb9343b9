#pragma once
// The one reading of the clock: the time that the files the system makes carry (a movie's
// creation and modification times, the date and time of a document `xkd make` writes).
//
// When the environment sets SOURCE_DATE_EPOCH (the reproducible-builds convention) to a decimal
// number of seconds since 1970-01-01 00:00 UTC, that is the time, so that two runs give the same
// bytes. A value that is not such a number (empty, signed, with other characters, or beyond 64
// bits) is passed over and the clock read instead.
#include <cstdint>
#include <ctime>

constexpr const char* sourceDateEpochVariable = "SOURCE_DATE_EPOCH";

// Seconds since 1970-01-01 00:00 UTC.
int64_t currentTimeSeconds();

// The calendar fields of a time in seconds since 1970-01-01 00:00 UTC, in the local time zone
// (each system's thread-safe conversion); all zero when the system cannot convert it.
std::tm localCalendarTime(int64_t seconds);
