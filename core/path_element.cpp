#include "core/path_element.h"

#include <cmath>

namespace sparvik {

Point3 ArcPointAt(const PathElement& arc, double t) {
    const Point3& c = arc.centre;
    const double r = arc.radius;
    // Fraction of the sweep covered at t, for the linear third coordinate.
    const double f = arc.sweep != 0.0 ? (t - arc.startAngle) / arc.sweep : 0.0;
    auto lerp = [f](double a, double b) { return a + (b - a) * f; };
    switch (arc.arcPlane) {
        case 1:
            return {c.x + r * std::sin(t), lerp(arc.start.y, arc.end.y), c.z + r * std::cos(t)};
        case 2:
            return {lerp(arc.start.x, arc.end.x), c.y + r * std::cos(t), c.z + r * std::sin(t)};
        default:
            return {c.x + r * std::cos(t), c.y + r * std::sin(t), lerp(arc.start.z, arc.end.z)};
    }
}

}  // namespace sparvik
