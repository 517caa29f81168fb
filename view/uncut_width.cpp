/*
 * Finds neighbouring elements that form a pause and an uncut piece, and changes the piece's length
 * by sliding the point they share. UncutPairs yields the indices that SetPairWidth takes, which
 * tests the pair again, so an index that names no pair gives false. The refusals come before the
 * first write, so a refused call leaves both elements as they were.
 */
#include "view/uncut_width.h"

#include <cmath>

namespace sparvik {

namespace {
// Directions near 0 and near 2 pi are the same direction.
bool NearlyEqualAngle(double a, double b, double tol) {
    const double d = std::fabs(a - b);
    return d <= tol || std::fabs(d - 2 * 3.14159265358979323846) <= tol;
}
}  // namespace

bool IsUncutPair(const std::vector<PathElement>& track, size_t i) {
    if (i + 1 >= track.size()) return false;
    const PathElement& p = track[i];
    const PathElement& q = track[i + 1];
    return p.IsMotion() && p.segmentKind == kSegPause && q.IsMotion() && (q.moveFlags & 0x0F) == 4;
}

std::vector<size_t> UncutPairs(const std::vector<PathElement>& track) {
    std::vector<size_t> out;
    for (size_t i = 0; i + 1 < track.size(); ++i)
        if (IsUncutPair(track, i)) out.push_back(i);
    return out;
}

bool SetPairWidth(std::vector<PathElement>& track, size_t i, double w, const GeomTolerance& tol) {
    if (!IsUncutPair(track, i)) return false;
    PathElement& a = track[i];
    PathElement& b = track[i + 1];
    const bool line = a.kind == kKindLine;
    if (line) {
        if (b.kind != kKindLine) return false;
        const double da = VectorAngle(a.end.y - a.start.y, a.end.x - a.start.x, tol);
        const double db = VectorAngle(b.end.y - b.start.y, b.end.x - b.start.x, tol);
        if (!NearlyEqualAngle(da, db, tol.zero)) return false;
    } else {
        if (b.kind == kKindLine) return false;
        if (std::fabs(a.radius - b.radius) > tol.linear || !(a.sweep * b.sweep > 0) ||
            !PointsCoincide(a.centre, b.centre))
            return false;
    }
    // d is the gain in length. With a pause element of 10, a piece of 0.2 and w = 0.3, d is 0.1
    // and the joint moves back by 0.1. The strict bounds below keep both lengths above zero; a w
    // equal to the present length returns false.
    const double d = w - b.length;
    if (!((d > 0 && d < a.length) || (d < 0 && -d < b.length))) return false;
    Point3 p{};
    // A negative d lies beyond the pause element's end, on the piece that continues it.
    if (!PointAlongElement(d, a, p, false)) return false;
    a.end = p;
    b.start = p;
    if (line) {
        UpdateElementLength(a);
        UpdateElementLength(b);
    } else {
        RecomputeArc(a, a.sweep > 0, tol);
        RecomputeArc(b, b.sweep > 0, tol);
    }
    return true;
}

}  // namespace sparvik
