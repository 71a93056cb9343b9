#pragma once
// The sound of a document made by `xkd make`: a WAV sound at one of the format's sample rates,
// stored as the document holds samples (8-bit signed, or 16-bit signed big-endian), with its sync
// point.
#include "authoring/document_writer.h"
#include "manifest.h"
#include "wav_input.h"

// A sample rate of the format and the rate code a sound header names it by.
struct SoundRate {
    int rateCode;
    int samplesPerSecond;
};
constexpr SoundRate soundRates[] = {{1, 49170}, {2, 33880}, {3, 24585}, {4, 20770},
                                    {5, 16490}, {7, 12292}, {9, 9834},  {11, 8195}};

// The format's rate nearest to `samplesPerSecond` (the higher one of two equally near).
SoundRate nearestSoundRate(int samplesPerSecond);
// The format's rate of exactly `samplesPerSecond`, or nullptr.
const SoundRate* exactSoundRate(int samplesPerSecond);

// The document's sound from the manifest's entry and its WAV sound; throws ManifestError for a
// sync point outside the sound.
SoundSpec makeSound(const ManifestSound& entry, const WavSound& wav);
