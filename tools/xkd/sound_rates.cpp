/*
 * Looks sample rates up in the soundRates table, by least distance or by exact match.
 */
#include "sound_rates.h"

#include <cstdlib>

SoundRate nearestSoundRate(int samplesPerSecond) {
    SoundRate best = soundRates[0];
    for (const SoundRate& r : soundRates) {
        // The table runs downwards and < keeps the earlier entry, so 41525, 7645 from both 49170
        // and 33880, gives 49170.
        if (std::abs(r.samplesPerSecond - samplesPerSecond) <
            std::abs(best.samplesPerSecond - samplesPerSecond)) {
            best = r;
        }
    }
    return best;
}

const SoundRate* exactSoundRate(int samplesPerSecond) {
    for (const SoundRate& r : soundRates) {
        if (r.samplesPerSecond == samplesPerSecond) return &r;
    }
    return nullptr;
}
