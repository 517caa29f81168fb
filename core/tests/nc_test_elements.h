// Small element builders shared by the writer tests.
#pragma once

#include <cmath>

#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik::testing {

inline PathElement MakeLine(double x0, double y0, double x1, double y1, uint8_t segmentKind = 0,
                            uint8_t moveFlags = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    e.segmentKind = segmentKind;
    e.moveFlags = moveFlags;
    e.sourceId = -1;
    return e;
}

inline PathElement MakeArc(double cx, double cy, double r, double startAngle, double sweep, uint8_t segmentKind = 0) {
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

// An arc (a full circle when the sweep is 360) given in degrees.
inline PathElement MakeArcDegrees(double cx, double cy, double r, double startDeg, double sweepDeg) {
    const double deg = 3.14159265358979323846 / 180.0;
    PathElement e = ZeroElement();
    e.kind = std::fabs(sweepDeg) == 360 ? kKindCircle : kKindArc;
    e.centre = {cx, cy, 0};
    e.radius = r;
    e.startAngle = startDeg * deg;
    e.sweep = sweepDeg * deg;
    e.start = {cx + r * std::cos(e.startAngle), cy + r * std::sin(e.startAngle), 0};
    const double b = e.startAngle + e.sweep;
    e.end = {cx + r * std::cos(b), cy + r * std::sin(b), 0};
    return UpdateElementLength(e);
}

// A record of a kind that does not move the wire, all else zero.
inline PathElement MakeRecord(uint8_t kind) {
    PathElement e = ZeroElement();
    e.kind = kind;
    return e;
}

}  // namespace sparvik::testing
