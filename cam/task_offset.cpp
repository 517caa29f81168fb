/*
 * Moves single end points sideways and refits an element between new ends. The two functions share
 * no state, and the second changes its element in place. Both report an arc radius under 0.001
 * with 0, but by then the second has already altered the element.
 */
#include "cam/task_offset.h"

#include <cmath>
#include <numbers>

#include "core/angles.h"

namespace sparvik {

namespace {
constexpr double kMinRadius = 0.001;
}  // namespace

int OffsetEndpointSided(const PathElement& e, Point3& out, double d, bool atStart, const GeomTolerance& tol) {
    const bool reversedSide = (e.sideBits & 3) == 1;
    const Point3& at = atStart ? e.start : e.end;
    if (e.kind == kKindLine || e.kind == kKindDropped) {
        const double direction = VectorAngle(e.end.y - e.start.y, e.end.x - e.start.x, tol);
        // The sign of d is spent here on choosing the side, so the distance below is its absolute
        // value.
        const double phi = direction + ((reversedSide != (d > 0.0)) ? kPi / 2 : -kPi / 2);
        const double m = std::fabs(d);
        out = {at.x + m * std::cos(phi), at.y + m * std::sin(phi), at.z};
        return 1;
    }
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        const double R = (reversedSide != (e.sweep > 0.0)) ? e.radius - d : e.radius + d;
        if (R < kMinRadius) return 0;
        const double theta = atStart ? e.startAngle : e.startAngle + e.sweep;
        out = {e.centre.x + R * std::cos(theta), e.centre.y + R * std::sin(theta), at.z};
        return 1;
    }
    return 0;
}

int RebuildFromEnds(PathElement& e, const Point3& S, const Point3& T, double distTol, const GeomTolerance& tol) {
    e.start = S;
    e.end = T;
    const double L = PointDistance(S, T);
    int result = 1;
    if (e.kind == kKindArc) {
        // S alone sets the radius; T adds only its angle, so it must lie on the same circle for
        // the arc to end there.
        const double radius = PointDistance(e.centre, S);
        e.radius = radius;
        if (radius < kMinRadius) result = 0;
        const double a0 = VectorAngle(S.y - e.centre.y, S.x - e.centre.x, tol);
        const double a1 = VectorAngle(T.y - e.centre.y, T.x - e.centre.x, tol);
        e.startAngle = a0;
        // The old sweep, still in e, keeps a nearly closed arc from becoming a line when its chord
        // L is tiny.
        if (radius > 0.0 && (L > 0.002 || std::fabs(e.sweep) > 0.002 / radius)) {
            double g = a1 - a0;
            const double h = distTol / radius;
            if (e.sweep > 0.0) {
                // A g of -0.01 becomes 2 pi - 0.01, so the sweep stays positive.
                if (g < h) g += 2 * kPi;
            } else if (g > -h) {
                g -= 2 * kPi;
            }
            e.sweep = g;
        } else {
            e.kind = kKindLine;
            // Pushes the end 0.001 further out: a length of 0.0005 becomes 0.0015.
            if (L < 0.001) {
                Point3 p = e.end;
                if (PointAlongElement(-0.001, e, p, false)) e.end = {p.x, p.y, e.end.z};
            }
        }
    }
    UpdateElementLength(e);
    return result;
}

}  // namespace sparvik
