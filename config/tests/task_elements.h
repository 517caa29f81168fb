// Element builders for the device task and program text tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/path_element.h"

namespace sparvik::tasktest {

inline PathElement Line(double x0, double y0, double x1, double y1, uint8_t segmentKind = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    e.segmentKind = segmentKind;
    e.moveFlags = segmentKind == kSegJump ? 1 : 0;
    e.sourceId = -1;
    return e;
}

inline PathElement Arc(double cx, double cy, double r, double startAngle, double sweep, uint8_t segmentKind = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = {cx, cy, 0};
    e.radius = r;
    e.startAngle = startAngle;
    e.sweep = sweep;
    e.start = {cx + r * std::cos(startAngle), cy + r * std::sin(startAngle), 0};
    e.end = {cx + r * std::cos(startAngle + sweep), cy + r * std::sin(startAngle + sweep), 0};
    e.length = std::fabs(sweep) * r;
    e.segmentKind = segmentKind;
    e.sourceId = -1;
    return e;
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
