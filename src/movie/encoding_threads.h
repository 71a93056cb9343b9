#pragma once
// How many threads compress the video track's pictures: XKD_THREADS in the environment when it
// is a whole number from 1 up (above maxEncodingThreads it counts as that), otherwise the
// processors this process may run on, and either way no more encoder threads than fit the
// export's memory budget: a count the user sets is held to it as the default is. The host's
// thread composes beside them.
//
// The budget is what an export may take at its peak. Each encoder thread costs memory of its own
// (its encoder zero-fills room for the largest packet of a picture once, 15.6 MB at 768 × 576,
// and it holds a frame, its converted picture and the encoder's own pictures), so on a machine
// of many processors the default stops short of one thread per processor: at 768 × 576 a
// document of 24 MiB of pictures gets eight threads, which is where more threads stop paying
// for their memory.
#include <cstddef>

constexpr const char* encodingThreadsVariable = "XKD_THREADS";
constexpr int maxEncodingThreads = 64;
constexpr std::size_t exportMemoryBudget = std::size_t{256} << 20;

// The memory one encoder thread takes for frames of width × height.
std::size_t encoderThreadBytes(int width, int height);
// What an export of width × height frames holds whatever its thread count: the stored pictures
// (storedBytes), the display's four buffers and the two frames composed beyond the threads', the
// budget of the kept pictures, and an allowance for the libraries, the movie's tables and the
// sound.
std::size_t exportFixedBytes(int width, int height, std::size_t storedBytes);
// The encoder threads that fit the budget beside `fixedBytes` that the export holds whatever
// the thread count, with each thread taking `bytesPerThread`; one at least. The budget is the
// export's, or the process's memory budget (base/memory.h) when that is smaller.
int threadsWithinBudget(std::size_t fixedBytes, std::size_t bytesPerThread);

// XKD_THREADS when it is set, otherwise the processors; at most `fitting` either way.
int encodingThreadCount(int fitting = maxEncodingThreads);

// The encoder threads that fit the budget for an export of the document loaded now: its display
// size and the bytes of the pictures stored.
int fittingEncoderThreads();
// The encoder threads that fit the budget for an export at the largest display size (768 × 576)
// before its pictures: the most any export of that size starts.
int largestFramesEncoderThreads();

// The threads each of `exports` exports running at once (as separate processes) should take when
// XKD_THREADS is not set: encodingThreadCount's processors, within the budget of an export at the
// largest display size (768 × 576) before its pictures, shared out between them, at least one
// each, so that J exports at once do not start J times as many encoders, and take J times their
// memory, as there are processors.
int encodingThreadsForEachExport(int exports);
