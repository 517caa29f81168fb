// Small element builders for the engine's tests.
#pragma once

#include <cmath>
#include <vector>

#include "core/path_element.h"

namespace sparvik::test {

inline constexpr double kPi = 3.14159265358979323846;

inline double Rad(double degrees) { return degrees * kPi / 180.0; }

inline PathElement Line(double x1, double y1, double x2, double y2) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x1, y1, 0};
    e.end = {x2, y2, 0};
    e.length = std::hypot(x2 - x1, y2 - y1);
    return e;
}

// An arc from its centre, radius, start angle and signed sweep (degrees).
inline PathElement Arc(double cx, double cy, double r, double startDeg, double sweepDeg) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = {cx, cy, 0};
    e.radius = r;
    double a = std::fmod(Rad(startDeg), 2 * kPi);
    if (a < 0) a += 2 * kPi;
    e.startAngle = a;
    e.sweep = Rad(sweepDeg);
    e.start = {cx + r * std::cos(a), cy + r * std::sin(a), 0};
    e.end = {cx + r * std::cos(a + e.sweep), cy + r * std::sin(a + e.sweep), 0};
    e.length = std::fabs(e.sweep) * r;
    return e;
}

inline PathElement Circle(double cx, double cy, double r, bool ccw = true) {
    PathElement e = Arc(cx, cy, r, 0, ccw ? 360 : -360);
    e.kind = kKindCircle;
    e.end = e.start;
    return e;
}

// The element run the other way, as a drawing would store it.
inline PathElement Reversed(const PathElement& e) {
    PathElement r = e;
    r.start = e.end;
    r.end = e.start;
    if (e.kind != kKindLine) {
        double a = std::fmod(e.startAngle + e.sweep, 2 * kPi);
        if (a < 0) a += 2 * kPi;
        r.startAngle = a;
        r.sweep = -e.sweep;
    }
    return r;
}

}  // namespace sparvik::test
