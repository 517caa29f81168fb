// The two rounding rules that put 3B programs on whole micrometres. The 3B
// writer and the 3B reader must round alike, or a program read back from a
// controller would not match the one that was written.
#pragma once

#include <cstdint>

namespace sparvik {

// A distance in millimetres as a 3B count: trunc((|d| + 0.0005) x 1000).
// Never negative. A distance whose count does not fit 32 bits gives
// INT32_MAX and a NaN gives 0, so a corrupt element can never produce an
// undefined conversion.
int32_t ToMicrons(double distance);

// The bias that rounds an arc radius or end offset of r micrometres to a
// whole micrometre: 0.5 + 0.15 / 2^k, k = number of binary digits of
// trunc(r) minus one (0 below 2), at most 16.
double ArcRoundingBias(double radiusMicrons);

}  // namespace sparvik
