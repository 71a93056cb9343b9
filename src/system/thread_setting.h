#pragma once
// A number of threads the user sets through an environment variable (XKD_THREADS,
// XKD_LOAD_THREADS): a whole number from 1 up, and above `most` it counts as `most`.
// 0 when the variable is not set, or set to anything else.
int threadCountSetting(const char* variable, int most);
