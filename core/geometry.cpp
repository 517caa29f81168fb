/*
 * Plane geometry on path elements: angles, distances, crossings, cutting, reversing and tangents
 * of lines, arcs and circles. VectorAngle and DistancePointToSegment form the base that the
 * crossing, splitting and point-on-element functions build on, and RemoveOverlap joins these to
 * cut a whole list. Angles are in radians, and the sign of a sweep gives the sense, positive for
 * counter-clockwise. Distances and coincidence ignore z. The functions keep no state; tolerances
 * come in through GeomTolerance or are fixed constants here.
 */
#include "core/geometry.h"

#include <cmath>
#include <numbers>

#include "core/angles.h"

namespace sparvik {

namespace {

// Returned for a segment of zero length. It is positive and huge, so tests for a small distance
// reject it, and IntersectLineCircle compares with it exactly.
constexpr double kNoDistance = 1e20;
// Points closer than this in both coordinates are the same point.
constexpr double kCoincide = 0.001;

// Tangent normalisation: one step into [0, 2 pi], with tiny values taken as 0.
double NormaliseTangent(double a) {
    // One step is enough for the sum of a start angle within a turn and a sweep of at most a turn.
    // The tiny-value test comes before the wrap, so -0.00005 becomes 0 and not just under 2 pi.
    if (a > kTwoPi) a -= kTwoPi;
    if (std::fabs(a) < 0.0001) a = 0.0;
    if (a < 0.0) a += kTwoPi;
    return a;
}

// One step of 2 pi into [-pi, pi].
double NormaliseSigned(double a) {
    if (a > kPi) return a - kTwoPi;
    if (a < -kPi) return a + kTwoPi;
    return a;
}

bool IsArcLike(const PathElement& e) { return e.kind == kKindArc || e.kind == kKindCircle; }
// Dropped records count as lines for distances, splitting and tangents. IntersectElements asks for
// kKindLine itself and so finds no crossing on them.
bool IsLineLike(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindDropped; }

double AngleOf(const Point3& p, const Point3& centre, const GeomTolerance& tol) {
    return VectorAngle(p.y - centre.y, p.x - centre.x, tol);
}

// Whether a point lies on an element closely enough to be cut there, and
// where: 0 at its start, 1 at its end, -1 inside.
bool PointLiesOn(const PathElement& e, const Point3& p, const GeomTolerance& tol, int& where) {
    if (IsLineLike(e)) {
        Point3 foot = p;
        double len = 0.0;
        const double d = DistancePointToSegment(e.start, e.end, foot, len);
        // A negative distance means that the foot lies outside the segment, and kNoDistance fails
        // the upper limit, so a zero-length line holds no point.
        if (d < 0.0 || d >= kCoincide) return false;
    } else if (IsArcLike(e)) {
        const double fromCentre = PointDistance(p, e.centre);
        if (std::fabs(fromCentre - e.radius) >= kCoincide) return false;
        // PointOnElement compares angles alone, so the radius test has to come first. A full
        // circle needs no angle test.
        if (e.kind == kKindArc && PointOnElement(e, p, tol) == 0) return false;
    } else {
        return false;
    }
    where = PointsCoincide(p, e.start) ? 0 : PointsCoincide(p, e.end) ? 1 : -1;
    return true;
}

}  // namespace

GeomTolerance GeomTolerance::ForMode(uint8_t mode) {
    switch (mode) {
        case 1:
            return {0.001, 1e-6};
        case 2:
            return {2.0, 2e-5};
        // Modes other than 1 and 2 are not refused; they get this finest pair.
        default:
            return {0.0001, 1e-8};
    }
}

// A square test, not a round one: each coordinate may differ by just under 0.001 on its own.
bool PointsCoincide(const Point3& p, const Point3& q) {
    return std::fabs(p.x - q.x) < kCoincide && std::fabs(p.y - q.y) < kCoincide;
}

// Takes dy before dx. atan covers half a turn, so the signs pick the quadrant: (dy 1, dx -1) gives
// -45 degrees and becomes 135, (-1, -1) gives 45 and becomes 225, and (-1, 1) gives -45 and
// becomes 315.
double VectorAngle(double dy, double dx, const GeomTolerance& tol) {
    // A vector without length has no direction; 0 keeps callers free of NaN.
    if (dx == 0.0 && dy == 0.0) return 0.0;
    const double a = dx != 0.0 ? std::atan(dy / dx) : (dy > 0.0 ? kPi / 2 : -kPi / 2);
    if (a >= 0.0) {
        if (dx < 0.0 || dy < 0.0) return a + kPi;
        return a;
    }
    if (dy > 0.0) return a + kPi;
    // A tiny negative angle is kept rather than wrapped to just below 2 pi.
    if (a >= -tol.zero) return a;
    return a + kTwoPi;
}

double PointDistance(const Point3& p, const Point3& q) {
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Replaces p with the foot of the perpendicular on the infinite line through a and b. If the foot
// lies within the segment, the result is the perpendicular distance; otherwise it is the negative
// distance to the nearer end, and p.z carries the perpendicular distance. For (0, 0) to (10, 0),
// the point (4, 3) gives 3, while (12, 3) gives -3.606 with p = (12, 0, 3). With a zero-length
// segment p and segLength stay untouched.
double DistancePointToSegment(const Point3& a, const Point3& b, Point3& p, double& segLength) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double f = dx * dx + dy * dy;
    if (f == 0.0) return kNoDistance;
    const Point3 given = p;
    const double footX = (dy * dy * a.x + dx * dx * p.x - dx * dy * (a.y - p.y)) / f;
    const double footY = (dy * dy * p.y + dx * dx * a.y - dx * dy * (a.x - p.x)) / f;
    p.x = footX;
    p.y = footY;
    segLength = std::sqrt(f);
    const double perpendicular = std::fabs((a.x - given.x) * dy - (a.y - given.y) * dx) / segLength;
    // Each product is negative between the two ends and positive beyond them. The allowance of
    // 0.001 also lets an axis-parallel line pass, where one product is 0 apart from rounding.
    if ((footX - a.x) * (footX - b.x) <= 0.001 && (footY - a.y) * (footY - b.y) <= 0.001) return perpendicular;
    p.z = perpendicular;
    const double toA = PointDistance(given, a);
    const double toB = PointDistance(given, b);
    return -(toA < toB ? toA : toB);
}

// Depends on the kind: anything but kKindLine is measured as sweep times radius, so the kind must
// be set before the call.
PathElement& UpdateElementLength(PathElement& e) {
    if (e.kind == kKindLine)
        e.length = PointDistance(e.start, e.end);
    else
        e.length = std::fabs(e.sweep) * e.radius;
    return e;
}

int IntersectLines(const PathElement& l1, const PathElement& l2, Point3& out, bool unbounded) {
    const double d1x = l1.end.x - l1.start.x, d1y = l1.end.y - l1.start.y;
    const double d2x = l2.end.x - l2.start.x, d2y = l2.end.y - l2.start.y;
    const double det = d1y * d2x - d2y * d1x;
    if (std::fabs(det) <= 0.0001) {
        // Parallel: only a joint of the two counts as a crossing.
        if (PointsCoincide(l1.end, l2.start)) {
            out = l1.end;
            return 1;
        }
        return 0;
    }
    // t1 and t2 are the positions along each line, 0 at its start and 1 at its end. For (0,
    // 0)-(10, 0) and (5, -5)-(5, 5) the determinant is -100 and both come out as 0.5, which gives
    // (5, 0).
    const double ex = l2.start.x - l1.start.x, ey = l2.start.y - l1.start.y;
    const double t1 = (d2x * ey - d2y * ex) / det;
    const double t2 = (d1x * ey - d1y * ex) / det;
    if (!unbounded && (t1 < 0.0 || t1 > 1.0 || t2 < 0.0 || t2 > 1.0)) return 0;
    out.x = l1.start.x + t1 * d1x;
    out.y = l1.start.y + t1 * d1y;
    out.z = 0.0;
    return 1;
}

// Returns 1 when there are crossings, though two points are filled in; for a touching line they
// fall together. out1 lies on the side of the line's end and out2 on the side of its start. Their
// z is not set.
int IntersectLineCircle(const PathElement& line, const PathElement& circle, Point3& out1, Point3& out2,
                        const GeomTolerance& tol) {
    Point3 foot = circle.centre;
    double segLength = 0.0;
    double h = DistancePointToSegment(line.start, line.end, foot, segLength);
    if (h == kNoDistance) return 0;  // a line of zero length has no direction
    if (h < 0.0) h = foot.z;         // the line counts as infinite
    double r = circle.radius;
    if (h > r + tol.linear) return 0;
    // Without the larger radius the root below would be taken of a negative number.
    if (h > r) r += tol.linear;  // near miss: still two (close) points
    // Half the chord as a fraction of the segment length. With radius 5, a line at height 3 from x
    // = -10 to 10 gives 4 / 20 = 0.2, hence the points x = 4 and x = -4.
    const double k = std::sqrt(r * r - h * h) / segLength;
    const double ux = line.end.x - line.start.x, uy = line.end.y - line.start.y;
    out1.x = foot.x + k * ux;
    out1.y = foot.y + k * uy;
    out2.x = foot.x - k * ux;
    out2.y = foot.y - k * uy;
    return 1;
}

int IntersectCircles(const PathElement& c1, const PathElement& c2, Point3& out1, Point3& out2,
                     const GeomTolerance& tol) {
    const double c = PointDistance(c1.centre, c2.centre);
    const double r1 = c1.radius, r2 = c2.radius, t = tol.linear;
    if (c > r1 + t + r2) return 0;
    // One circle lies inside the other without touching it.
    if (c <= std::fabs(r2 - r1) - 0.00001) return 0;
    if (c == 0.0) return 0;
    // Distance from the first centre to the chord, measured along the line of centres. Two circles
    // of radius 5 with centres 6 apart give 3, half a chord of 4 and the points (3, -4) and (3,
    // 4).
    const double f = (r1 * r1 + c * c - r2 * r2) / (2.0 * c);
    const double Dx = c2.centre.x - c1.centre.x, Dy = c2.centre.y - c1.centre.y;
    const double baseX = c1.centre.x + (f / c) * Dx;
    const double baseY = c1.centre.y + (f / c) * Dy;
    const double d = r1 * r1 - f * f;
    // Below the tolerance, negative values included, the circles count as touching and both
    // outputs become the same point.
    const double l = d >= t * t ? std::sqrt(d) / c : 0.0;
    // Centres a hair apart overflow the construction; that is no crossing.
    if (!std::isfinite(baseX) || !std::isfinite(baseY) || !std::isfinite(l)) return 0;
    out1.x = baseX + l * Dy;
    out1.y = baseY - l * Dx;
    out2.x = baseX - l * Dy;
    out2.y = baseY + l * Dx;
    return 1;
}

// Finds the crossing where e1 leads into e2. Both are taken as unbounded, a line as infinite and
// an arc as its full circle, so the point may lie outside the elements themselves. Of two
// crossings, the one nearer to the joint is returned, and p1 wins a tie.
int IntersectElements(const PathElement& e1, const PathElement& e2, Point3& out, const GeomTolerance& tol) {
    const bool line1 = e1.kind == kKindLine, line2 = e2.kind == kKindLine;
    const bool arc1 = IsArcLike(e1), arc2 = IsArcLike(e2);
    if (line1 && line2) return IntersectLines(e1, e2, out, true);
    Point3 p1{}, p2{};
    Point3 ref{};
    int found = 0;
    if (line1 && arc2) {
        found = IntersectLineCircle(e1, e2, p1, p2, tol);
        ref = e1.end;
    } else if (arc1 && line2) {
        found = IntersectLineCircle(e2, e1, p1, p2, tol);
        ref = e2.start;
    } else if (arc1 && arc2) {
        found = IntersectCircles(e1, e2, p1, p2, tol);
        ref = e1.end;
    } else {
        return 0;
    }
    if (!found) return 0;
    if (PointDistance(p2, ref) < PointDistance(p1, ref)) {
        out = {p2.x, p2.y, 0.0};
    } else {
        out = p1;
    }
    return 1;
}

void ReverseElement(const PathElement& source, PathElement& destination) {
    const PathElement s = source;  // source and destination may be one record
    destination = s;
    destination.start = s.end;
    destination.end = s.start;
    // Swaps the two low side bits, as left and right change places with the direction: 1 becomes 2
    // and 2 becomes 1. The lock bit keeps them as they are.
    if (!(s.sideBits & kSideReversalLocked)) destination.sideBits = s.sideBits ^ 3;
    if (IsArcLike(s)) {
        // The old end angle becomes the new start: 350 degrees with sweep 20 gives 370, wrapped to
        // 10, with sweep -20.
        double a = s.startAngle + s.sweep;
        if (a > kTwoPi)
            a -= kTwoPi;
        else if (a < 0.0)
            a += kTwoPi;
        destination.startAngle = a;
        destination.sweep = -s.sweep;
    }
}

// Trusts start, end and centre and derives the rest from them. From 350 to 10 degrees the raw
// difference is -340: counter-clockwise this becomes 20, clockwise it stays -340. Equal start and
// end angles give a sweep of 0, not a full turn.
void RecomputeArc(PathElement& arc, bool counterClockwise, const GeomTolerance& tol) {
    arc.startAngle = AngleOf(arc.start, arc.centre, tol);
    const double endAngle = AngleOf(arc.end, arc.centre, tol);
    double sweep = endAngle - arc.startAngle;
    if (counterClockwise && sweep < 0.0) sweep += kTwoPi;
    if (!counterClockwise && sweep > 0.0) sweep -= kTwoPi;
    arc.sweep = sweep;
    arc.radius = PointDistance(arc.centre, arc.start);
    arc.length = arc.radius * std::fabs(arc.sweep);
}

// A negative distance shortens the line. A line of zero length has no direction and is left
// unchanged.
bool ExtendLine(PathElement& line, double distance, bool atStart) {
    const double len = PointDistance(line.start, line.end);
    if (len == 0.0) return false;
    const double ux = (line.end.x - line.start.x) / len;
    const double uy = (line.end.y - line.start.y) / len;
    if (atStart) {
        line.start.x -= ux * distance;
        line.start.y -= uy * distance;
    } else {
        line.end.x += ux * distance;
        line.end.y += uy * distance;
    }
    UpdateElementLength(line);
    return true;
}

// The distance is not held to the element: a value beyond its length gives a point on its
// extension. For an arc it is turned into an angle, distance divided by radius, so 5 along a
// radius of 10 is 0.5 rad in the sense of the sweep. Returns false, with out untouched, where
// there is no direction or no radius.
bool PointAlongElement(double distance, const PathElement& e, Point3& out, bool fromStart) {
    if (IsLineLike(e)) {
        const double len = PointDistance(e.start, e.end);
        if (len == 0.0) return false;
        const double ux = (e.end.x - e.start.x) / len;
        const double uy = (e.end.y - e.start.y) / len;
        if (fromStart) {
            out.x = e.start.x + ux * distance;
            out.y = e.start.y + uy * distance;
        } else {
            out.x = e.end.x - ux * distance;
            out.y = e.end.y - uy * distance;
        }
        out.z = e.start.z;
        return true;
    }
    if (!IsArcLike(e) || !(e.radius > 0.0)) return false;
    const double travelled = fromStart ? distance / e.radius : std::fabs(e.sweep) - distance / e.radius;
    const double angle = e.sweep > 0.0 ? e.startAngle + travelled : e.startAngle - travelled;
    out.x = e.centre.x + e.radius * std::cos(angle);
    out.y = e.centre.y + e.radius * std::sin(angle);
    out.z = e.start.z;
    return true;
}

// With order 0, first receives the piece from the start to the point and second the rest; any
// other order swaps them. A proper split writes the geometry, kind, move flags and source id but
// leaves other fields as the caller had them, so a caller wanting the colour or roles kept copies
// the source into both outputs first. They must be two different records.
int SplitElementAtPoint(const PathElement& source, int order, const Point3& point, PathElement& first,
                        PathElement& second, bool projectOntoArc, bool mmUnits, const GeomTolerance& tol) {
    const PathElement src = source;  // an output may be the source itself
    const double snapNumerator = mmUnits ? 0.001 : 1.0;
    const double validity = mmUnits ? 0.05 : 50.0;

    if (IsLineLike(src)) {
        PathElement* toPoint = order == 0 ? &first : &second;
        PathElement* fromPoint = order == 0 ? &second : &first;
        for (PathElement* out : {toPoint, fromPoint}) {
            // Set before the lengths are computed, since UpdateElementLength measures the straight
            // distance for this kind alone.
            out->kind = kKindLine;
            out->moveFlags = 0;
            out->sourceId = src.sourceId;
            out->arcPlane = src.arcPlane;
        }
        toPoint->start = src.start;
        toPoint->end = point;
        fromPoint->start = point;
        fromPoint->end = src.end;
        UpdateElementLength(first);
        UpdateElementLength(second);
        // The pieces add up to the stored length if the point lies between the ends, so src.length
        // must be up to date. They are filled in even when the result is 0.
        return std::fabs(first.length + second.length - src.length) < validity ? 1 : 0;
    }

    // An arc without a radius cannot be cut; nor can records that do not move.
    if (!IsArcLike(src) || !(src.radius > 0.0)) {
        first = src;
        second = src;
        return 0;
    }

    double a = AngleOf(point, src.centre, tol);
    Point3 split = point;
    if (projectOntoArc) {
        split.x = src.centre.x + src.radius * std::cos(a);
        split.y = src.centre.y + src.radius * std::sin(a);
        // The projected point is outside the arc: the whole arc goes to one output, and the other
        // shrinks to nothing at the nearer end.
        if (PointOnElement(src, split, tol) == 0) {
            first = src;
            second = src;
            if (PointDistance(split, src.start) < PointDistance(split, src.end)) {
                first.end = src.start;
                first.sweep = 0.0;
                first.length = 0.0;
            } else {
                second.start = src.end;
                second.sweep = 0.0;
                second.length = 0.0;
            }
            return 0;
        }
    }

    PathElement* toPoint = order == 0 ? &first : &second;
    PathElement* fromPoint = order == 0 ? &second : &first;
    for (PathElement* out : {toPoint, fromPoint}) {
        out->kind = kKindArc;
        out->moveFlags = 0;
        out->sourceId = src.sourceId;
        out->arcPlane = 0;
        out->centre = src.centre;
        out->radius = src.radius;
    }
    toPoint->start = src.start;
    toPoint->end = split;
    toPoint->startAngle = src.startAngle;
    fromPoint->start = split;
    fromPoint->end = src.end;
    fromPoint->startAngle = a;

    // Bring the split angle onto the arc's own turn so that neither piece
    // gets a sweep of the wrong sense (an arc across 0 degrees, say).
    const double delta = a - src.startAngle;
    // A split within this arc length of the start counts as the start itself, so rounding cannot
    // turn it into a nearly full turn.
    if (std::fabs(delta) < snapNumerator / src.radius) {
        a = src.startAngle;
    } else if (src.sweep > 0.0) {
        // For a start of 350 and a sweep of 20, a point at 5 degrees gives delta -345. As 20 + 345
        // - 360 is above 0, the angle becomes 365, which makes the head 15 and the tail 5.
        if (a < src.startAngle && src.sweep - delta - kTwoPi > 0.0) a += kTwoPi;
    } else {
        if (a > src.startAngle && src.sweep - delta + kTwoPi < 0.0) a -= kTwoPi;
    }
    double tail = src.sweep - (a - src.startAngle);
    double head = src.sweep - tail;
    // Opposite signs mean that the point lies outside the sweep; the piece after the point then
    // keeps the whole sweep and the other gets none.
    if ((tail > 0.0 && head < 0.0) || (tail < 0.0 && head > 0.0)) {
        tail = src.sweep;
        head = 0.0;
    }
    fromPoint->sweep = tail;
    toPoint->sweep = head;
    first.length = std::fabs(first.sweep) * first.radius;
    second.length = std::fabs(second.sweep) * second.radius;
    // Tests that the point lies on the circle, not that it lies within the sweep.
    return std::fabs(PointDistance(split, src.centre) - src.radius) < validity ? 1 : 0;
}

int CutElementAtDistance(double distance, const PathElement& e, PathElement& first, PathElement& second,
                         bool fromStart, const GeomTolerance& tol) {
    Point3 p{};
    if (!PointAlongElement(distance, e, p, fromStart)) {
        const PathElement src = e;
        first = src;
        second = src;
        return 0;
    }
    // The order is chosen so that second is the piece of the given length at the chosen end and
    // first is the remainder. From the start, 3 along a line of 10 gives second = 3 and first = 7.
    return SplitElementAtPoint(e, fromStart ? 1 : 0, p, first, second, false, true, tol);
}

double TangentAngle(const PathElement& e, bool atEnd, const GeomTolerance& tol) {
    if (IsLineLike(e)) return VectorAngle(e.end.y - e.start.y, e.end.x - e.start.x, tol);
    if (!IsArcLike(e)) return 0.0;
    const double r = atEnd ? NormaliseTangent(e.startAngle + e.sweep) : e.startAngle;
    // The tangent stands at a right angle to the radius: a counter-clockwise arc at 0 degrees
    // heads for 90, a clockwise one for 270.
    return NormaliseTangent(e.sweep > 0.0 ? r + kPi / 2 : r - kPi / 2);
}

// Heading of the travel through the element, which runs from end to start when forward is false.
// entry picks the point where that travel begins, otherwise the one where it leaves; a line has
// the same heading at both.
double EndTangentAngle(const PathElement& e, bool forward, bool entry, const GeomTolerance& tol) {
    if (IsLineLike(e)) {
        if (forward) return VectorAngle(e.end.y - e.start.y, e.end.x - e.start.x, tol);
        return VectorAngle(e.start.y - e.end.y, e.start.x - e.end.x, tol);
    }
    if (!IsArcLike(e)) return 0.0;
    const double r = forward == entry ? e.startAngle : NormaliseTangent(e.startAngle + e.sweep);
    // Travelling backwards reverses the sense, so a counter-clockwise arc is then passed
    // clockwise.
    const bool clockwiseTravel = forward == (e.sweep < 0.0);
    return NormaliseTangent(clockwiseTravel ? r - kPi / 2 : r + kPi / 2);
}

double DistanceAlongLine(const PathElement& line, const Point3& point, bool fromStart, bool inward, bool fixedSign) {
    Point3 foot = point;
    double len = 0.0;
    // The returned distance is ignored, because the foot is set whether or not it falls inside the
    // segment.
    DistancePointToSegment(line.start, line.end, foot, len);
    const Point3& near = fromStart ? line.start : line.end;
    const Point3& far = fromStart ? line.end : line.start;
    const double d = PointDistance(foot, near);
    if (fixedSign) return inward ? d : -d;
    // Positive beyond the chosen end, negative on the line's side of it. For (0, 0) to (10, 0)
    // measured at the end, (12, 3) gives 2 and (7, 3) gives -3. With fixedSign, inward alone sets
    // the sign.
    const bool beyond = (near.x - far.x) * (foot.x - near.x) >= 0.0 && (near.y - far.y) * (foot.y - near.y) >= 0.0;
    return beyond ? d : -d;
}

double ArcDistanceTo(const PathElement& arc, const Point3& point, bool fromStart, bool inward, bool fixedSign,
                     const GeomTolerance& tol) {
    const double pa = AngleOf(point, arc.centre, tol);
    double endAngle = arc.startAngle + arc.sweep;
    if (endAngle >= kTwoPi) endAngle -= kTwoPi;
    const double ref = fromStart ? arc.startAngle : endAngle;
    // Takes the shorter way round: from 10 to 350 degrees is 20 degrees of arc, not 340.
    const double d = std::fabs(NormaliseSigned(pa - ref)) * arc.radius;
    if (fixedSign) return inward ? d : -d;
    if (fromStart) {
        if (inward) return NormaliseSigned(arc.startAngle - pa) > 0.0 ? d : -d;
        return NormaliseSigned(pa - arc.startAngle) > 0.0 ? -d : d;
    }
    if (inward) return NormaliseSigned(pa - endAngle) > 0.0 ? d : -d;
    return NormaliseSigned(endAngle - pa) > 0.0 ? -d : d;
}

// Returns 2 at the start, 3 at the end, 1 in between and 0 elsewhere. The ends are tested first,
// so a point at a joint never counts as inside.
int PointOnElement(const PathElement& e, const Point3& point, const GeomTolerance& tol) {
    if (PointsCoincide(point, e.start)) return 2;
    if (PointsCoincide(point, e.end)) return 3;
    if (IsLineLike(e)) {
        Point3 foot = point;
        double len = 0.0;
        const double d = DistancePointToSegment(e.start, e.end, foot, len);
        return d >= 0.0 && d < kCoincide ? 1 : 0;
    }
    if (!IsArcLike(e) || !(e.radius > 0.0)) return 0;
    // Only the angle is tested: the caller knows the point is on the circle.
    const double theta = AngleOf(point, e.centre, tol);
    const double a = e.startAngle;
    const double end = a + e.sweep;
    if (e.sweep > 0.0) {
        if (end < kTwoPi) return a < theta && theta < end ? 1 : 0;
        // The arc passes 0 degrees: from 350 with sweep 20 the end is 370, so 355 passes the first
        // test and 5 passes the second as 365.
        return theta > a || theta + kTwoPi < end ? 1 : 0;
    }
    const double margin = tol.linear / e.radius;
    double delta = theta - a;
    // Clockwise, the difference should be negative: from 10 with sweep -20, a point at 355 gives
    // 345, then -15, which lies inside. The margin keeps a point just before the start from being
    // wrapped a full turn away.
    if (delta > margin) delta -= kTwoPi;
    return std::fabs(delta) < std::fabs(e.sweep) + margin ? 1 : 0;
}

// Cuts the list where the infinite cuttingLine crosses the circle of element; no entry is taken
// out. Each crossing splits the first list entry that it lies inside, and the two pieces take its
// place in path order.
void RemoveOverlap(std::vector<PathElement>& list, const PathElement& element, const PathElement& cuttingLine,
                   const GeomTolerance& tol) {
    Point3 cross[2]{};
    if (IntersectLineCircle(cuttingLine, element, cross[0], cross[1], tol) == 0) return;
    for (const Point3& p : cross) {
        for (size_t i = 0; i < list.size(); ++i) {
            int where = -1;
            if (!PointLiesOn(list[i], p, tol, where)) continue;
            // A crossing at an existing joint needs no cut. This also stops a second split when
            // the line just touches and both crossings are the same point.
            if (where == -1) {
                // Pieces keep the colour and roles of the element they come from.
                PathElement head = list[i], tail = list[i];
                SplitElementAtPoint(list[i], 0, p, head, tail, false, true, tol);
                list[i] = head;
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            }
            // The insertion may move the list's storage and shifts later entries, so the search
            // ends here and starts afresh for the next crossing.
            break;
        }
    }
}

}  // namespace sparvik
