// 16.16 fixed-point numbers.
#include "movie/platform/services.h"

namespace qt {

Fixed fixRatio(int16_t numerator, int16_t denominator) {
    // A division by 0 saturates, towards the numerator's sign.
    if (denominator == 0) return numerator < 0 ? Fixed(-0x7FFFFFFF) : Fixed(0x7FFFFFFF);
    return Fixed((int64_t(numerator) << 16) / denominator);
}

Fixed long2Fix(int32_t value) {
    if (value > 0x7FFF) return Fixed(0x7FFFFFFF);
    if (value < -0x8000) return Fixed(-0x7FFFFFFF - 1);
    return Fixed(uint32_t(value) << 16);
}

}  // namespace qt
