/*
 * Synthesises two sine tones with repeatable noise as interleaved stereo bytes.
 */
#include "support/sound.h"

#include <cmath>
#include <cstdint>

Bytes chordSamples() {
    Bytes samples;
    uint32_t noise = 12345;
    for (int i = 0; i < 4 * 16490; ++i) {
        const double t = i / 16490.0;
        for (int channel = 0; channel < 2; ++channel) {
            noise = noise * 1103515245u + 12345u;
            // The sum stays within -73 to 75, so its low byte holds it as a signed sample: -1
            // becomes 255.
            const double v = 40 * std::sin(2 * M_PI * 220 * t) + 25 * std::sin(2 * M_PI * 330 * t) +
                             double(noise >> 28) - 8 + channel * 3;
            samples.push_back(static_cast<uint8_t>(static_cast<int>(std::lround(v)) & 0xFF));
        }
    }
    return samples;
}
