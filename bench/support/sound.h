#pragma once
// Sound for the benchmarks: four seconds of stereo 8-bit samples at 16490 samples per second, a
// chord with some noise, as a document's sound clip holds them.
#include "authoring/bytes.h"

Bytes chordSamples();
