// Drawing shapes the benchmarks share.
#pragma once

#include <cmath>
#include <vector>

#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik::bench {

inline constexpr double kPi = 3.14159265358979323846;

inline PathElement LineOf(Point3 a, Point3 b) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = a;
    e.end = b;
    UpdateElementLength(e);
    return e;
}

inline PathElement ArcOf(Point3 c, double r, double a0, double sweep) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = c;
    e.radius = r;
    e.startAngle = std::fmod(a0 + 4 * kPi, 2 * kPi);
    e.sweep = sweep;
    e.start = {c.x + r * std::cos(a0), c.y + r * std::sin(a0), 0};
    e.end = {c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep), 0};
    e.length = r * std::fabs(sweep);
    return e;
}

// A regular polygon of `sides` sides whose corners are rounded: a line and
// an arc per side, numbered as drawing elements.
inline std::vector<PathElement> RoundedPolygon(int sides, double R, double rc) {
    std::vector<PathElement> out;
    const double step = 2 * kPi / sides;
    const double inset = R - rc / std::cos(step / 2);  // distance of the arc centres from the middle
    for (int i = 0; i < sides; ++i) {
        const double a = i * step, b = (i + 1) * step;
        const Point3 ca{inset * std::cos(a), inset * std::sin(a), 0}, cb{inset * std::cos(b), inset * std::sin(b), 0};
        const double normal = a + step / 2;
        const Point3 p{ca.x + rc * std::cos(normal), ca.y + rc * std::sin(normal), 0};
        const Point3 q{cb.x + rc * std::cos(normal), cb.y + rc * std::sin(normal), 0};
        out.push_back(LineOf(p, q));
        out.push_back(ArcOf(cb, rc, normal, step));
    }
    for (size_t i = 0; i < out.size(); ++i) out[i].sourceId = static_cast<int32_t>(i);
    return out;
}

}  // namespace sparvik::bench
