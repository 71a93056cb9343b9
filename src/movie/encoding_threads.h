#pragma once
// How many threads compress the video track's pictures: XKD_THREADS in the environment when it
// is a whole number from 1 up (above maxEncodingThreads it counts as that), otherwise the
// processors this process may run on. 1 compresses every picture on the host's thread.
constexpr const char* encodingThreadsVariable = "XKD_THREADS";
constexpr int maxEncodingThreads = 64;

int encodingThreadCount();
