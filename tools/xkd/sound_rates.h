#pragma once
// The sample rates a document's sound can have, for `xkd make`.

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
