#include "core/nc_rounding.h"

#include <cmath>
#include <limits>

namespace sparvik {

int32_t ToMicrons(double distance) {
    const double v = std::trunc((std::fabs(distance) + 0.0005) * 1000.0);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

double ArcRoundingBias(double radiusMicrons) {
    int k = 0;
    // Radii beyond 2^17 all take the smallest bias; comparing first keeps
    // the integer conversion defined for any input.
    if (radiusMicrons >= 131072.0) {
        k = 16;
    } else if (radiusMicrons >= 2.0) {
        auto n = static_cast<uint32_t>(radiusMicrons);
        while (n > 1 && k < 16) {
            n >>= 1;
            ++k;
        }
    }
    return 0.5 + 0.15 / static_cast<double>(1u << k);
}

}  // namespace sparvik
