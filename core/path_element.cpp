/*
 * Computes points on arcs and keeps oversized arc records within bounds. ArcPointAt takes an angle
 * in radians, not a fraction of the arc, and derives the fraction itself for the third coordinate.
 * SamplingArc works on a copy, so the stored element stays as it was, while ElementWithinLimits
 * only answers yes or no.
 */
#include "core/path_element.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace sparvik {

Point3 ArcPointAt(const PathElement& arc, double t) {
    const Point3& c = arc.centre;
    const double r = arc.radius;
    // Fraction of the sweep covered at t, for the linear third coordinate.
    const double f = arc.sweep != 0.0 ? (t - arc.startAngle) / arc.sweep : 0.0;
    auto lerp = [f](double a, double b) { return a + (b - a) * f; };
    switch (arc.arcPlane) {
        case 1:
            // In this plane the angle runs from +Z towards +X, so sine goes with x: t = 0 lies at
            // centre.z + r.
            return {c.x + r * std::sin(t), lerp(arc.start.y, arc.end.y), c.z + r * std::cos(t)};
        case 2:
            return {lerp(arc.start.x, arc.end.x), c.y + r * std::cos(t), c.z + r * std::sin(t)};
        default:
            return {c.x + r * std::cos(t), c.y + r * std::sin(t), lerp(arc.start.z, arc.end.z)};
    }
}

PathElement SamplingArc(const PathElement& arc) {
    constexpr double kTurn = 2.0 * std::numbers::pi;
    PathElement a = arc;
    const double sweep = std::fabs(a.sweep);
    if (std::isfinite(sweep) && sweep > 2.0 * kTurn) {
        // One turn plus the remainder ends at the same angle: 1000 turns and 1 rad become 1 turn
        // and 1 rad.
        const double kept = kTurn + std::fmod(sweep, kTurn);
        a.length *= kept / sweep;
        a.sweep = std::copysign(kept, a.sweep);
    }
    const double third = a.arcPlane == 1 ? a.end.y - a.start.y : a.arcPlane == 2 ? a.end.x - a.start.x
                                                                                 : a.end.z - a.start.z;
    const double own = std::fabs(a.radius) * std::fabs(a.sweep) + std::fabs(third);
    if (std::isfinite(own) && a.length > 2.0 * own) a.length = 2.0 * own;
    return a;
}

bool ElementWithinLimits(const PathElement& e) {
    if (!e.IsMotion() && e.kind != kKindDropped) return true;
    for (const Point3* p : {&e.start, &e.end, &e.centre})
        if (!WithinElementLimit(p->x) || !WithinElementLimit(p->y) || !WithinElementLimit(p->z)) return false;
    // NaN fails both comparisons and is refused too; a full turn at radius 1e9 is about 6.28e9
    // long and passes.
    return WithinElementLimit(e.radius) && WithinElementLimit(e.startAngle) && WithinElementLimit(e.sweep) &&
           WithinElementLimit(e.length / 8);
}

}  // namespace sparvik
