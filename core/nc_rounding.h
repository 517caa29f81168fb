// The rounding rules that put 3B programs on whole micrometres. The 3B
// reader and the 3B writer must agree on them to the last bit, or a program
// read back from a controller would not match the one that was written; so
// both take them from here.
#pragma once

#include <bit>
#include <cstdint>

namespace sparvik {

// Bias added before truncating a radius of r micrometres (or an offset on a
// circle of that radius): 0.5 + 0.15 / 2^k, where k is the number of binary
// digits of trunc(r) less one (0 below 2), at most 16. Larger circles are
// rounded closer to the half.
inline double ArcRoundingBias(double r) {
    int k = 0;
    if (r >= 65536.0) {
        k = 16;
    } else if (r >= 2.0) {
        k = static_cast<int>(std::bit_width(static_cast<uint32_t>(r))) - 1;
    }
    return 0.5 + 0.15 / static_cast<double>(1u << k);
}

// A distance in millimetres as a 3B count: trunc((|d| + 0.0005) x 1000).
// Never negative. A distance whose count does not fit 32 bits gives
// INT32_MAX and a NaN gives 0, so a corrupt element can never produce an
// undefined conversion.
int32_t ToMicrons(double distance);

}  // namespace sparvik
