// Element builders for the device task and program text tests.
#pragma once

#include <cstdint>

#include "core/tests/nc_test_elements.h"

namespace sparvik::tasktest {

// A jump line is a move that does not cut.
inline PathElement Line(double x0, double y0, double x1, double y1, uint8_t segmentKind = 0) {
    return testing::MakeLine(x0, y0, x1, y1, segmentKind, segmentKind == kSegJump ? 1 : 0);
}

inline PathElement Arc(double cx, double cy, double r, double startAngle, double sweep, uint8_t segmentKind = 0) {
    return testing::MakeArc(cx, cy, r, startAngle, sweep, segmentKind);
}

// A record that does not move the wire (parameters, taper, ...). Its
// geometry area is filled with a pattern so that a walk that wrongly reads
// it as geometry shows in the results.
inline PathElement Marker(uint8_t kind, uint8_t segmentKind = 0) {
    PathElement e = ZeroElement();
    e.kind = kind;
    e.start = {777, 777, 0};
    e.end = {888, 888, 0};
    e.length = 1000;
    e.segmentKind = segmentKind;
    return e;
}

}  // namespace sparvik::tasktest
