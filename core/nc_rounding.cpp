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

}  // namespace sparvik
