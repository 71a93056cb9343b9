#pragma once
// How many threads compress the video track's pictures: XKD_THREADS in the environment when it
// is a whole number from 1 up (above maxEncodingThreads it counts as that), otherwise the
// processors this process may run on. The host's thread composes beside them.
constexpr const char* encodingThreadsVariable = "XKD_THREADS";
constexpr int maxEncodingThreads = 64;

int encodingThreadCount();

// The threads each of `exports` exports running at once (as separate processes) should take when
// XKD_THREADS is not set: encodingThreadCount's processors shared out between them, at least one
// each, so that J exports at once do not start J times as many encoders, and take J times their
// memory, as there are processors.
int encodingThreadsForEachExport(int exports);
