// Corner points of offset element pairs: where the element before a corner
// and the element after it meet once both are moved sideways by the offset.
#include <algorithm>
#include <cmath>

#include "cam/track_engine.h"
#include "core/angles.h"

namespace sparvik {

namespace {

constexpr double kHuge = 1e20;         // what the distance operation reports for a line without length
constexpr double kCollapse = 0.005;    // an offset arc needs a larger radius than this
constexpr double kOneDegree = 0.017453292519943295;
// Limits how far a trial arc is lengthened at its far end to 45 degrees. Without it an offset of
// 0.1 on a radius of 0.05 would ask for 2 radians.
constexpr double kMaxMargin = 0.7853981633974483;

// Catches the infinity or NaN left by a division by almost nothing before a point is handed out. z
// plays no part in these plane solutions.
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Corrects by one turn at most, so a must lie within three half turns of zero, as the difference
// of two angles below a full turn does. 350 degrees becomes -10.
double WrapPi(double a) {
    if (a > kPi) return a - 2 * kPi;
    if (a <= -kPi) return a + 2 * kPi;
    return a;
}

// Perpendicular distance of p from the infinite line a-b and its foot;
// kHuge when the line has no length.
double DistanceToInfiniteLine(const Point3& a, const Point3& b, const Point3& p, Point3& foot) {
    // The point goes in through foot and the foot comes back in it. A negative result means that
    // the distance stands in foot.z instead, so callers may use only x and y of the foot.
    foot = p;
    double segLength = 0.0;
    double d = DistancePointToSegment(a, b, foot, segLength);
    if (d >= kHuge) return kHuge;
    return d < 0 ? foot.z : d;
}

// The travel ends of an element: where it meets the corner and the other end.
struct Ends {
    Point3 corner;
    Point3 far;
};

Ends EndsOf(const PathElement& e, bool reversed, bool beforeCorner) {
    // Before the corner the element is left at its travel end, after it is
    // entered at its travel start.
    bool cornerIsEnd = beforeCorner != reversed;
    // Reversing the travel swaps the two ends, and so does moving from before the corner to after
    // it, which is why a single inequality covers the four cases.
    return cornerIsEnd ? Ends{e.end, e.start} : Ends{e.start, e.end};
}

// Offset radius: the arc shrinks when it turns counter-clockwise in travel
// direction (its centre lies on the left), unless c inverts the travel.
double OffsetRadius(const PathElement& arc, int dir, uint8_t c, double d) {
    // With radius 5, d = 0.1 and c = 0, a counter-clockwise run gives 4.9 and a clockwise one 5.1.
    // The result can reach zero or below, so the solvers compare it with kCollapse.
    bool ccw = dir >= 0 ? arc.sweep > 0 : arc.sweep < 0;
    return (ccw != (c != 0)) ? arc.radius - d : arc.radius + d;
}

Point3 OnCircle(const Point3& centre, double r, double angle) {
    return {centre.x + r * std::cos(angle), centre.y + r * std::sin(angle), 0.0};
}

// A trial of the offset arc: radius R, its corner end at q, its far end at
// the source far-end angle moved outwards (further from the corner) by the
// margin, taken counter-clockwise from start to end.
PathElement TrialArc(const PathElement& arc, bool cornerIsEnd, const Point3& q, double R, double margin,
                     const GeomTolerance& tol) {
    PathElement t = arc;
    t.radius = R;
    const Point3& farSource = cornerIsEnd ? arc.start : arc.end;
    double farAngle = VectorAngle(farSource.y - arc.centre.y, farSource.x - arc.centre.x, tol);
    bool farIsEnd = !cornerIsEnd;
    // Outwards lengthens the arc at the far end: a counter-clockwise arc whose far end is its end
    // point gets a larger end angle, one whose far end is its start point a smaller start angle.
    double outwards = (farIsEnd == (arc.sweep > 0)) ? margin : -margin;
    Point3 farPoint = OnCircle(arc.centre, R, farAngle + outwards);
    if (cornerIsEnd) {
        t.end = q;
        t.start = farPoint;
    } else {
        t.start = q;
        t.end = farPoint;
    }
    // Sweep, length and angles still belong to the source arc until they are rebuilt from the new
    // points.
    RecomputeArc(t, true, tol);
    return t;
}

}  // namespace

// Finds the centre where the perpendicular bisectors of p1-p2 and p2-p3 cross. (1, 0), (0, 1) and
// (-1, 0) give the centre (0, 0) and radius 1. For points on one line it returns false but still
// fills out, with a centre at kHuge, so the result must be checked. Sweep and length are left for
// the caller to recompute.
bool CircleThroughPoints(const Point3& p1, const Point3& p2, const Point3& p3, PathElement& out,
                         const GeomTolerance& tol) {
    auto bisector = [&](const Point3& p, const Point3& q) {
        PathElement l = ZeroElement();
        l.kind = kKindLine;
        double a = VectorAngle(p.y - q.y, p.x - q.x, tol) + kPi / 2;
        l.start = {(p.x + q.x) / 2, (p.y + q.y) / 2, 0.0};
        l.end = {l.start.x + 1000.0 * std::cos(a), l.start.y + 1000.0 * std::sin(a), 0.0};
        return l;
    };
    PathElement b1 = bisector(p1, p2), b2 = bisector(p2, p3);
    Point3 centre;
    const bool found = IntersectLines(b1, b2, centre, true) && Finite(centre);
    if (found)
        out.centre = {centre.x, centre.y, 0.0};
    else
        out.centre = {kHuge, kHuge, 0.0};
    out.radius = PointDistance(out.centre, p1);
    // p3 must not refer to out.start, which is overwritten here before p3 is read.
    out.start = p1;
    out.end = p3;
    out.kind = kKindArc;
    return found;
}

// Solves the corner of two lines. Only the signs of a and b count, a negative one meaning travel
// against the stored direction, and c inverts both. When no corner is found out keeps its value,
// so callers must look at the code first.
int TrackEngine::OffsetCornerLineLine(const PathElement& A, const PathElement& B, int a, int b, Point3& out,
                                      double d, uint8_t c) {
    const double tol = m_distTol;
    const bool zero = std::fabs(d) < tol;
    Ends ea = EndsOf(A, (a < 0) != (c != 0), true);
    Ends eb = EndsOf(B, (b < 0) != (c != 0), false);

    Point3 J;
    double LA, LB;
    const bool meet = PointsCoincide(ea.corner, eb.corner);
    if (meet) {
        // The stored lengths are used as they are, so they must agree with the end points. In the
        // other branches J moves the ends and the lengths are measured anew.
        LA = A.length;
        LB = B.length;
        J = eb.corner;
    } else {
        // The source ends do not meet: their gap is marked, except when
        // the lines cross behind an element, which is no corner at all.
        Point3 I;
        // Example: A from (-10, 0) to (-1, 0) and B from (0, 1) to (0, 10) cross at (0, 0), ahead
        // of both far ends, so the gap is closed there and both lengths become 10.
        if (IntersectLines(A, B, I, true)) {
            // The crossing must lie ahead of both far ends, per coordinate.
            bool ahead = (ea.corner.x - ea.far.x) * (I.x - ea.far.x) >= 0 &&
                         (ea.corner.y - ea.far.y) * (I.y - ea.far.y) >= 0 &&
                         (eb.corner.x - eb.far.x) * (I.x - eb.far.x) >= 0 &&
                         (eb.corner.y - eb.far.y) * (I.y - eb.far.y) >= 0;
            if (!ahead) return kCornerUnusable;
            if (!m_resolvingCorner) RecordBreak(eb.corner);
            J = I;
            LA = PointDistance(ea.far, I);
            LB = PointDistance(I, eb.far);
        } else {
            if (!m_resolvingCorner) RecordBreak(eb.corner);
            Point3 foot;
            double gapDistance = DistanceToInfiniteLine(A.start, A.end, eb.corner, foot);
            // Parallel lines have no crossing, so a small sideways gap is bridged at the midpoint.
            // An A without length reports kHuge and is refused here too.
            if (!(gapDistance < m_settings.maxJoinGap)) return kCornerParallelFar;
            J = {(ea.corner.x + eb.corner.x) / 2, (ea.corner.y + eb.corner.y) / 2, 0.0};
            LA = PointDistance(ea.far, J);
            LB = PointDistance(J, eb.far);
        }
    }

    // Where the lines meet, A keeps its own direction.
    const Point3& endA = meet ? ea.corner : J;
    const Point3 vA = {endA.x - ea.far.x, endA.y - ea.far.y, 0.0};
    const Point3 vB = {eb.far.x - J.x, eb.far.y - J.y, 0.0};
    // Equals LA * LB * (1 + cos(turn)): largest when the lines run on straight, zero when B turns
    // back or when a line has no length.
    const double S = vA.x * vB.x + vA.y * vB.y + LA * LB;

    double thA = VectorAngle(vA.y, vA.x, m_geomTol);
    double thB = VectorAngle(vB.y, vB.x, m_geomTol);
    // Moving thB by half a turn towards thA makes parallel directions compare equal whichever way
    // they point: 0 and pi both end at 0. An exact reversal has S at zero and leaves below before
    // aligned is used.
    if (thB > thA + tol)
        thB -= kPi;
    else if (thB < thA - tol)
        thB += kPi;
    const bool aligned = std::fabs(thA - thB) < tol;

    // B runs straight back along A. Rounding leaves S a few units in the
    // last place away from zero on slanted lines, which would throw the
    // corner arbitrarily far, so a reversal is recognised relative to the
    // lengths and not only at exactly zero.
    if (S == 0.0 || std::fabs(S) <= 1e-12 * LA * LB) {
        if (zero) {
            out = eb.corner;
            return kCornerSmoothZero;
        }
        RecordBreak(eb.corner);
        return kCornerUnusable;
    }

    // Adds the two unit normals, scaled by d / (1 + cos(turn)), to J. For 10 long sides along +x
    // and then +y with d = 0.1, S is 100 and the corner moves from (0, 0) to (-0.1, 0.1), 0.1 to
    // the left of both. z is passed through unchanged.
    Point3 p{J.x - (vB.y * LA + vA.y * LB) * d / S, J.y + (vA.x * LB + vB.x * LA) * d / S, out.z};
    if (!Finite(p)) return kCornerUnusable;
    out.x = p.x;
    out.y = p.y;
    if (aligned) return zero ? kCornerSmoothZero : kCornerSmooth;
    return zero ? kCornerMeetZero : kCornerMeet;
}

int TrackEngine::OffsetCornerLineArc(const PathElement& A, const PathElement& B, int a, int b, Point3& out,
                                     double d, uint8_t c) {
    return OffsetCornerLineWithArc(A, B, a, b, true, out, d, c);
}

int TrackEngine::OffsetCornerArcLine(const PathElement& A, const PathElement& B, int a, int b, Point3& out,
                                     double d, uint8_t c) {
    // Line and arc swap places together with their directions, and false records that the arc is
    // travelled first. The travel itself is unchanged, so d keeps its sign.
    return OffsetCornerLineWithArc(B, A, b, a, false, out, d, c);
}

// Intersects the offset line with the offset circle and picks the crossing that changes the source
// elements least. Example: a line from (-10, 0) to (0, 0), then a counter-clockwise arc of radius
// 5 about (3, 4), with d = 1. R is 4, h is 3, s is 2.646, and the candidates are (0.354, 1) and
// (5.646, 1), of which the first wins.
int TrackEngine::OffsetCornerLineWithArc(const PathElement& line, const PathElement& sourceArc, int lineDir,
                                         int arcDir, bool lineFirst, Point3& out, double d, uint8_t c) {
    const double tol = m_distTol;
    const bool zero = std::fabs(d) < tol;
    const bool inverted = c != 0;

    PathElement arc = sourceArc;
    // From here on the arc runs counter-clockwise. The direction flips along with it so that the
    // travel stays the same; only its sign is read, so 1 and -1 will do.
    if (arc.sweep < 0) {
        ReverseElement(sourceArc, arc);
        arcDir = arcDir < 0 ? 1 : -1;
    }
    const double R = OffsetRadius(arc, arcDir, c, d);

    const bool lineReversed = (lineDir < 0) != inverted;
    const bool arcReversed = (arcDir < 0) != inverted;
    const Ends el = EndsOf(line, lineReversed, lineFirst);
    const Ends ea = EndsOf(arc, arcReversed, !lineFirst);
    const bool arcCornerIsEnd = !lineFirst != arcReversed;

    Point3 F;
    const double D = DistanceToInfiniteLine(line.start, line.end, arc.centre, F);
    if (D >= kHuge) {
        // A line without length has no side: the elements are taken as apart.
        RecordBreak(el.corner);
        return kCornerUnusable;
    }

    // Travel direction of the line and its normal on the offset side.
    Point3 t = lineFirst ? Point3{el.corner.x - el.far.x, el.corner.y - el.far.y, 0.0}
                         : Point3{el.far.x - el.corner.x, el.far.y - el.corner.y, 0.0};
    const double tl = std::hypot(t.x, t.y);
    t.x /= tl;
    t.y /= tl;
    // For positive d this is the left-hand normal of the travel, the same side that shrinks a
    // counter-clockwise arc in OffsetRadius. The two must agree, or line and arc would move apart.
    const Point3 n = d > 0 ? Point3{-t.y, t.x, 0.0} : Point3{t.y, -t.x, 0.0};
    const double ad = std::fabs(d);
    // P1 is the foot of the arc centre on the offset line, so h is the centre's distance from that
    // line and the crossings lie symmetrically about P1.
    const Point3 P1{F.x + ad * n.x, F.y + ad * n.y, 0.0};
    double h = PointDistance(arc.centre, P1);
    const Point3 P2{el.far.x + 10.0 * (el.far.x - el.corner.x) + ad * n.x,
                    el.far.y + 10.0 * (el.far.y - el.corner.y) + ad * n.y, 0.0};
    const Point3 E{el.far.x + ad * n.x, el.far.y + ad * n.y, 0.0};

    // The source line already misses the source circle and the offset pair misses as well, so
    // there is no corner to repair.
    if (D - tol > arc.radius && R < h) {
        RecordBreak(el.corner);
        return kCornerUnusable;
    }
    if (R < kCollapse) {
        RecordBreak(el.corner);
        return kCornerCollapse;
    }
    if (R < h) {
        const PathElement& before = lineFirst ? line : arc;
        const PathElement& after = lineFirst ? arc : line;
        bool beforeForward = !(lineFirst ? lineReversed : arcReversed);
        bool afterForward = !(lineFirst ? arcReversed : lineReversed);
        double tb = EndTangentAngle(before, beforeForward, false, m_geomTol);
        double ta = EndTangentAngle(after, afterForward, true, m_geomTol);
        double turn = WrapPi(ta - tb);
        // At a tangent join rounding can leave the offset circle just short of the line. A turn
        // under one degree with a gap below the tolerance is taken as touching, and h = R then
        // makes both candidates the same point.
        if (!(std::fabs(turn) < kOneDegree && h - R < tol)) {
            RecordBreak(el.corner);
            return kCornerApart;
        }
        h = R;
    }

    // Half the chord the offset line cuts from the circle. The clamp keeps a slightly negative
    // difference from becoming NaN.
    const double s = std::sqrt(std::max(0.0, R * R - h * h));
    Point3 u{P2.x - P1.x, P2.y - P1.y, 0.0};
    double ul = std::hypot(u.x, u.y);
    // u points from P1 towards the far end of the line. If P2 falls on P1 the travel direction
    // supplies it instead.
    if (ul > 0) {
        u.x /= ul;
        u.y /= ul;
    } else {
        u = lineFirst ? Point3{-t.x, -t.y, 0.0} : t;
    }
    const Point3 Q1{P1.x + s * u.x, P1.y + s * u.y, 0.0};
    const Point3 Q2{P1.x - s * u.x, P1.y - s * u.y, 0.0};

    // The margin lets a crossing lie a little past the arc's far end. Without it the
    // counter-clockwise trial arc would run almost a full turn round to reach that end.
    // trialLength takes the added length off again; with an offset of 0.1 and R = 5 that is 0.02
    // radians, or 0.1.
    const double margin = std::min(ad / R, kMaxMargin);
    auto trialLength = [&](const Point3& q) {
        return TrialArc(arc, arcCornerIsEnd, q, R, margin, m_geomTol).length - margin * R;
    };
    auto cost = [&](const Point3& q, double arcLen) {
        double toE = PointDistance(q, E);
        // If the crossing lies beyond the offset far end E, the line would have to run backwards.
        // Its length then counts as negative, so the change is the sum of the two lengths and not
        // their difference.
        bool cornerSide = (el.far.x - el.corner.x) * (E.x - q.x) >= 0 && (el.far.y - el.corner.y) * (E.y - q.y) >= 0;
        double lineTerm = std::fabs(cornerSide ? toE - line.length : toE + line.length);
        return lineTerm + std::fabs(arcLen - arc.length) + PointDistance(ea.corner, q);
    };
    const double len1 = trialLength(Q1), len2 = trialLength(Q2);
    const double cost1 = cost(Q1, len1), cost2 = cost(Q2, len2);

    if (lineFirst) {
        // When both trial arcs are over ten times as long as the source arc plus the gap, they go
        // the long way round the circle, which means the short arc has vanished under the offset.
        double limit = 10.0 * (PointDistance(el.corner, ea.corner) + arc.length);
        if (len1 > limit && len2 > limit) {
            RecordBreak(el.corner);
            return kCornerCollapse;
        }
    }

    // On equal costs Q2 wins, which makes no difference at a tangent, where both points are the
    // same.
    const Point3 winner = cost1 < cost2 ? Q1 : Q2;
    if (!Finite(winner)) {
        RecordBreak(el.corner);
        return kCornerUnusable;
    }
    // Unlike the line-line solver this one overwrites z, with 0.
    out = winner;
    if (!PointsCoincide(ea.corner, el.corner) && !m_resolvingCorner) RecordBreak(el.corner);
    // A centre as far from the source line as the radius means a tangent join, so the corner is
    // reported as smooth.
    if (NearlyEqual(D, arc.radius)) return zero ? kCornerSmoothZero : kCornerSmooth;
    return zero ? kCornerMeetZero : kCornerMeet;
}

// Intersects the two offset circles and chooses between their crossings. If they miss although the
// source ends nearly meet, B is refitted once and the loop runs again; adjusted keeps it to that
// one retry.
int TrackEngine::OffsetCornerArcArc(const PathElement& A, const PathElement& B, int a, int b, Point3& out,
                                    double d, uint8_t c) {
    const double tol = m_distTol;
    const bool zero = std::fabs(d) < tol;
    const bool inverted = c != 0;
    const bool revA = (a < 0) != inverted;
    const bool revB = (b < 0) != inverted;
    const Ends ea = EndsOf(A, revA, true);
    const Ends eb = EndsOf(B, revB, false);
    const bool aCornerIsEnd = !revA;
    const bool bCornerIsEnd = revB;

    double R1 = OffsetRadius(A, a, c, d);
    double R2 = OffsetRadius(B, b, c, d);
    if (R1 <= kCollapse || R2 <= kCollapse) {
        RecordBreak(ea.corner);
        return kCornerCollapse;
    }
    if (PointDistance(A.centre, B.centre) - tol > R1 + R2) {
        RecordBreak(ea.corner);
        return kCornerApart;
    }

    PathElement A1 = A, B1 = B;
    A1.radius = R1;
    B1.radius = R2;
    bool adjusted = false;
    for (;;) {
        // Both offset arcs lie on one circle, which has no distinct crossings. The corner is then
        // A's travel end moved out or in to the offset radius.
        if (NearlyEqual(A1.centre.x, B1.centre.x) && NearlyEqual(A1.centre.y, B1.centre.y) && NearlyEqual(R1, R2)) {
            if (!m_resolvingCorner && !PointsCoincide(ea.corner, eb.corner)) RecordBreak(eb.corner);
            double phi = revA ? A.startAngle : A.startAngle + A.sweep;
            out = OnCircle(A.centre, R1, phi);
            return zero ? kCornerSmoothZero : kCornerSmooth;
        }
        Point3 pt1, pt2;
        if (!IntersectCircles(A1, B1, pt1, pt2, m_geomTol)) {
            RecordBreak(ea.corner);
            if (adjusted) return kCornerApart;
            if (!(PointDistance(ea.corner, eb.corner) < m_settings.maxJoinGap)) return kCornerApart;
            // The source ends nearly meet: refit B once so that it starts
            // where A ends, through its own midpoint and far end.
            adjusted = true;
            Point3 mid = OnCircle(B.centre, B.radius, B.startAngle + B.sweep / 2);
            Point3 newStart = revB ? B.start : ea.corner;
            Point3 newEnd = revB ? ea.corner : B.end;
            B1 = B;
            // The points passed in are copies, since B1 is overwritten while it is being fitted.
            // The direction of B has to be given again below, because three points fix the circle
            // but not the sweep.
            if (!CircleThroughPoints(newStart, mid, newEnd, B1, m_geomTol)) return kCornerApart;
            RecomputeArc(B1, B.sweep > 0, m_geomTol);
            R2 = OffsetRadius(B1, b, c, d);
            B1.radius = R2;
            continue;
        }
        if (!m_resolvingCorner && !PointsCoincide(ea.corner, eb.corner)) RecordBreak(eb.corner);
        if (!Finite(pt1) || !Finite(pt2)) return kCornerApart;
        if (PointsCoincide(pt1, pt2)) {
            out = pt1;
            return zero ? kCornerSmoothZero : kCornerSmooth;
        }
        // The source circles touch from outside. The crossing that shortens A is taken, with pt2
        // as the fallback.
        if (std::fabs(PointDistance(A.centre, B.centre) - (A.radius + B.radius)) < tol) {
            PathElement ta1 = TrialArc(A, aCornerIsEnd, pt1, R1, 0.0, m_geomTol);
            out = ta1.sweep < A.sweep ? pt1 : pt2;
            return zero ? kCornerMeetZero : kCornerMeet;
        }
        const double m1 = std::min(std::fabs(d) / R1, kMaxMargin);
        const double m2 = std::min(std::fabs(d) / R2, kMaxMargin);
        auto on = [&](const PathElement& arc, bool cornerIsEnd, double R, double m, const Point3& through,
                      const Point3& other) {
            // Asks whether an offset arc that has its corner end at one crossing also passes over
            // the other. If both arcs do, they already cross there, so the other point is the real
            // corner.
            return PointOnElement(TrialArc(arc, cornerIsEnd, through, R, m, m_geomTol), other, m_geomTol) != 0;
        };
        const bool onA1 = on(A, aCornerIsEnd, R1, m1, pt1, pt2);
        const bool onB1 = on(B1, bCornerIsEnd, R2, m2, pt1, pt2);
        const bool onA2 = on(A, aCornerIsEnd, R1, m1, pt2, pt1);
        const bool onB2 = on(B1, bCornerIsEnd, R2, m2, pt2, pt1);
        // Two arcs that also share their far ends form a closed lens, where both crossings are
        // corners. Only the distance to this corner can then tell them apart.
        const bool farSame = PointsCoincide(ea.far, eb.far);
        const double d1 = PointDistance(pt1, eb.corner) + PointDistance(pt1, ea.corner);
        const double d2 = PointDistance(pt2, eb.corner) + PointDistance(pt2, ea.corner);
        if (((onA1 && onB1) || (onA2 && onB2)) && !farSame) {
            // Clear nearness beats the arc test: with sums of 0.3 and 1.0, 0.45 is below 1.0 and
            // pt1 is taken. With 0.8 and 1.0 neither is 1.5 times nearer, so the arc test decides.
            if (1.5 * d1 < d2)
                out = pt1;
            else if (1.5 * d2 < d1)
                out = pt2;
            else
                out = (onA1 && onB1) ? pt2 : pt1;
        } else {
            out = d1 < d2 ? pt1 : pt2;
        }
        return zero ? kCornerMeetZero : kCornerMeet;
    }
}

// Picks the solver by the kinds of the two elements, where ~index means travelled backwards.
// Returns 1 only if out holds a corner, and 0 also for an index past the end or a kind that is
// neither line nor arc.
int TrackEngine::CornerBetween(const std::vector<PathElement>& set, Point3& out, double d, int i, int k) {
    const int ii = i < 0 ? ~i : i, kk = k < 0 ? ~k : k;
    if (ii >= static_cast<int>(set.size()) || kk >= static_cast<int>(set.size())) return 0;
    // Copies, because normalise may reverse them and the set must stay as it is.
    PathElement A = set[static_cast<size_t>(ii)], B = set[static_cast<size_t>(kk)];
    // Clockwise arcs are solved as their counter-clockwise reversal run the
    // other way.
    auto normalise = [](PathElement& e, int& dir) {
        if (e.kind == kKindArc && e.sweep < 0) {
            PathElement r;
            ReverseElement(e, r);
            e = r;
            // Index 3 becomes -4. The solvers read only the sign, and ii and kk were taken before,
            // so the changed number does no harm.
            dir = ~dir;
        }
    };
    normalise(A, i);
    normalise(B, k);
    int code;
    if (A.kind == kKindLine && B.kind == kKindLine)
        code = OffsetCornerLineLine(A, B, i, k, out, d, 0);
    else if (A.kind == kKindLine && B.kind == kKindArc)
        code = OffsetCornerLineArc(A, B, i, k, out, d, 0);
    else if (A.kind == kKindArc && B.kind == kKindLine)
        code = OffsetCornerArcLine(A, B, i, k, out, d, 0);
    else if (A.kind == kKindArc && B.kind == kKindArc)
        code = OffsetCornerArcArc(A, B, i, k, out, d, 0);
    else
        return 0;
    return CornerHasPoint(code) ? 1 : 0;
}

// Tells whether the segment p-q touches a picked element, returning 1 at the first hit. The
// direction stored in an entry is dropped, as it does not matter for a crossing.
int TrackEngine::SegmentCrossesPickList(const Point3& p, const Point3& q) const {
    const std::vector<PathElement>& elements = m_drawing.m_arrElements;
    const double tol = m_distTol;
    auto inBox = [&](const Point3& x) {
        return std::min(p.x, q.x) <= x.x && x.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= x.y &&
               x.y <= std::max(p.y, q.y);
    };
    for (int entry : m_pickList) {
        int idx = entry < 0 ? ~entry : entry;
        if (idx >= static_cast<int>(elements.size())) continue;
        const PathElement& e = elements[static_cast<size_t>(idx)];
        if (e.kind == kKindLine) {
            const Point3 &s = e.start, &t = e.end;
            double w = (t.y - s.y) * (q.x - p.x) - (t.x - s.x) * (q.y - p.y);
            // w is the cross product of the two directions and the divisor below. It also grows
            // with both lengths, so the limit passes over very short lines as well as parallel
            // ones.
            if (std::fabs(w) <= 0.0001) continue;
            double u = ((t.x - s.x) * (p.y - s.y) - (t.y - s.y) * (p.x - s.x)) / w;
            double v = ((q.x - p.x) * (p.y - s.y) - (q.y - p.y) * (p.x - s.x)) / w;
            // u is the position on p-q and v that on the element, both from 0 to 1, so touching an
            // end counts. For (0, 0)-(10, 0) and (5, -5)-(5, 5), w is 100 and both are 0.5.
            if (u >= 0 && u <= 1 && v >= 0 && v <= 1) return 1;
        } else if (e.kind == kKindArc) {
            Point3 foot;
            double delta = DistanceToInfiniteLine(p, q, e.centre, foot);
            // A segment without length reports kHuge and leaves here as well.
            if (delta > e.radius) continue;
            double rr = e.radius * e.radius - delta * delta;
            // With the centre at distance 3 and radius 5 the crossings lie 4 to each side of the
            // foot. Below the tolerance the line counts as touching at the foot itself.
            double half = rr >= tol * tol ? std::sqrt(rr) : 0.0;
            double len = PointDistance(p, q);
            if (!(len > 0)) continue;
            Point3 dir{(q.x - p.x) / len, (q.y - p.y) / len, 0.0};
            for (double sgn : {1.0, -1.0}) {
                Point3 x{foot.x + sgn * half * dir.x, foot.y + sgn * half * dir.y, 0.0};
                // The crossings belong to the endless line and the full circle, so each must also
                // lie within the segment's box and on the arc's own sweep.
                if (inBox(x) && PointOnElement(e, x, m_geomTol) != 0) return 1;
            }
        }
    }
    return 0;
}

}  // namespace sparvik
