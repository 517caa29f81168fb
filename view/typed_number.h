// The numbers typed on the canvas: read as the C library's atof reads them
// in the "C" locale (leading blanks, sign, digits, point, exponent; the
// longest prefix that is a number, 0 when there is none), whatever the
// process locale says. A value that is not finite is reported as such so
// that it never reaches a drawing or a track.
#pragma once

#include <string_view>

namespace sparvik {

struct TypedNumber {
    double value = 0.0;
    bool finite = true;
};

TypedNumber ParseTypedNumber(std::string_view text);

}  // namespace sparvik
