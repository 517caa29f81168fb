// Fillet and corner trim of two drawing elements. Every change keeps the
// endpoint index in step and is recorded for undo; a pick that cannot be
// joined soundly changes nothing at all.
#include <charconv>
#include <cmath>

#include "cam/track_engine.h"
#include "core/angles.h"
#include "core/geometry.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {


// Only x and y are tested; z is ignored, and crossings or centres checked with this have their z
// set to 0 separately.
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The foot of the perpendicular from p on a-b, and whether it lies on the segment.
bool FootOnSegment(const Point3& a, const Point3& b, const Point3& p, Point3& foot) {
    // DistancePointToSegment takes the point in through this argument and hands the foot back in
    // it, so p must be copied in first.
    foot = p;
    double len = 0;
    const double d = DistancePointToSegment(a, b, foot, len);
    // Off the segment, z comes back holding the perpendicular distance, which must not travel on
    // as a coordinate.
    foot.z = 0;
    // A negative distance means the foot falls outside a-b. A NaN fails the first comparison, so
    // it also counts as off the segment.
    return d >= 0 && d < 1e19;
}

bool Inside(const Point3& a, const Point3& b, const Point3& p) {
    Point3 foot;
    return FootOnSegment(a, b, p, foot);
}

PathElement Line(const Point3& a, const Point3& b) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = a;
    e.end = b;
    UpdateElementLength(e);
    return e;
}

// The image must show the element as it was before the edit, so callers pass a copy taken earlier.
// Only the low four bits of moveFlags are kept in it. Here count is 2 when both picked elements
// change and 1 when only one does.
CEditUndoRecord Modified(const PathElement& e, int index, int count) {
    CEditUndoRecord r;
    r.op = CEditUndoRecord::kModified;
    r.index = index;
    r.count = count;
    r.image = e;
    r.image.moveFlags &= 0x0F;
    return r;
}

}  // namespace

// For each coordinate the signed distances to the two ends are multiplied; the product is negative
// between them. With ends at x = 0 and 10, x = 4 gives -6 * 4 = -24 and passes, while x = 12 gives
// 2 * 12 = 24 and fails. This tests the bounding box alone, so p must already be known to lie on
// the side's line.
int PointInEndpointBox(const PathElement& side, const Point3& p) {
    // A little slack: a crossing computed on a horizontal or vertical side
    // is off its one coordinate by rounding alone.
    constexpr double kSlack = 1e-12;
    return (p.x - side.end.x) * (p.x - side.start.x) <= kSlack && (p.y - side.end.y) * (p.y - side.start.y) <= kSlack;
}

std::string TrackEngine::FilletPrompt(double r) {
    char buf[64];
    // Six significant digits, so 12.3456789 is shown as 12.3457. to_chars writes no terminating
    // zero, which is why the string is later built from buf up to res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::general, 6);
    return Cp936(u8"拾取倒圆角的第一边,按shift点击后可以输入圆半径") + Cp936(u8"(当前圆角半径:") +
           std::string(buf, res.ptr) + "):";
}

// Moves one end of line i to x. With mode 1, p is the end that stays; otherwise p is the click,
// its side of x is kept, and p is overwritten with its foot.
void TrackEngine::TrimLineTo(int i, const Point3& x, Point3& p, int mode, DrawingEditResult& result) {
    PathElement& a = m_drawing.m_arrElements[static_cast<size_t>(i)];
    bool moveEnd;
    if (mode == 1) {
        moveEnd = !PointsCoincide(p, a.end);
    } else {
        double len = 0;
        // The start stays if the click projects between it and x. On a line from 0 to 10 with x at
        // 6, a click at 3 moves the end to 6 and a click at 8 moves the start. With x at 15, a
        // click at 8 moves the end, lengthening the line.
        moveEnd = DistancePointToSegment(a.start, x, p, len) >= 0;
        p.z = 0;
    }
    Point3& moving = moveEnd ? a.end : a.start;
    // The removal and the repaint entry both need the old position, so they come before the
    // overwrite; the new record goes in after it.
    RemoveSegmentRef(moving, i);
    result.repaint.push_back(moving);
    moving = x;
    InsertEndpoint(x.x, x.y, x.z, i, moveEnd ? 1 : 0);
    a.moveFlags &= 0x0F;
    UpdateElementLength(a);
    result.changed.push_back(i);
}

void TrackEngine::TrimArcTo(int i, const Point3& x, const Point3& p, DrawingEditResult& result) {
    PathElement& a = m_drawing.m_arrElements[static_cast<size_t>(i)];
    bool moveEnd;
    // When x lies on the arc, the arc is cut there and the clicked piece stays. The click is first
    // projected radially onto the circle, because it need not lie exactly on the arc. If it falls
    // on the first piece, the arc's end moves; otherwise its start does.
    if (PointOnElement(a, x, m_geomTol) != 0) {
        PathElement first = a, second = a;
        SplitElementAtPoint(a, 0, x, first, second, true, true, m_geomTol);
        const double t = VectorAngle(p.y - a.centre.y, p.x - a.centre.x, m_geomTol);
        const Point3 q{a.centre.x + a.radius * std::cos(t), a.centre.y + a.radius * std::sin(t), 0};
        moveEnd = PointOnElement(first, q, m_geomTol) != 0;
    } else {
        // With x off the arc, the nearer end is brought to it; at equal distances the start moves.
        moveEnd = PointDistance(x, a.start) > PointDistance(x, a.end);
    }
    Point3& moving = moveEnd ? a.end : a.start;
    RemoveSegmentRef(moving, i);
    result.repaint.push_back(moving);
    moving = x;
    // The arc's derived values depend on its ends, so this follows the move, and the length is
    // refreshed after it.
    RecomputeArc(a, true, m_geomTol);
    InsertEndpoint(x.x, x.y, x.z, i, moveEnd ? 1 : 0);
    a.moveFlags &= 0x0F;
    UpdateElementLength(a);
    result.changed.push_back(i);
}

// Returns 1 if the drawing was changed and 0 if the pick was refused. Clicks k and j belong to the
// first and second picked element. In each branch the refusals come before the first undo record
// and trim, so a refused pick leaves the geometry, the index and the undo list alone.
int TrackEngine::FilletPicked(double r, const Point3& k, const Point3& j, DrawingEditResult& result) {
    result = DrawingEditResult{};
    std::vector<PathElement>& els = m_drawing.m_arrElements;
    // Every return goes through here, so the pick list and segment references are cleared on
    // success and refusal alike. A refusal also drops the upper moveFlags bits of the two picked
    // elements. The indices are checked again because this also runs when they were found out of
    // range.
    const auto done = [&](int code) {
        if (code == 0 && m_pickList.size() == 2)
            for (int idx : m_pickList)
                if (idx >= 0 && static_cast<size_t>(idx) < els.size()) els[static_cast<size_t>(idx)].moveFlags &= 0x0F;
        m_pickList.clear();
        m_segRefs.clear();
        return code;
    };
    if (m_pickList.size() != 2) return done(0);
    int i1 = m_pickList[0], i2 = m_pickList[1];
    const int n = static_cast<int>(els.size());
    if (i1 < 0 || i2 < 0 || i1 >= n || i2 >= n || i1 == i2) return done(0);
    // Typed input may hold anything; a NaN radius would be written into the drawing.
    if (!std::isfinite(r) || r < 0 || !Finite(k) || !Finite(j)) return done(0);
    // These are copies, not references: the trims overwrite the stored elements and adding the arc
    // can reallocate the vector, while the undo images and later geometry need the state before
    // the edit.
    const PathElement e1 = els[static_cast<size_t>(i1)];
    const PathElement e2 = els[static_cast<size_t>(i2)];
    const bool line1 = e1.kind == kKindLine, line2 = e2.kind == kKindLine;

    // The fillet arc from C through the tangent points, the short way round.
    const auto addFilletArc = [&](const Point3& c, const Point3& t1, const Point3& t2) {
        PathElement arc = ZeroElement();
        arc.kind = kKindArc;
        arc.centre = c;
        arc.start = t1;
        arc.end = t2;
        arc.sourceId = -2;
        RecomputeArc(arc, true, m_geomTol);
        // A sweep above half a turn means the ends are in the wrong order. From 10 to 280 degrees
        // it is 270; swapped, it runs from 280 to 10 and is 90.
        if (arc.sweep > kPi) {
            std::swap(arc.start, arc.end);
            RecomputeArc(arc, true, m_geomTol);
        }
        // Set after the recomputation so that the stored radius is exactly the requested one.
        arc.radius = r;
        UpdateElementLength(arc);
        els.push_back(arc);
        const int ai = static_cast<int>(els.size()) - 1;
        InsertEndpoint(arc.start.x, arc.start.y, 0, ai, 0);
        InsertEndpoint(arc.end.x, arc.end.y, 0, ai, 1);
        CEditUndoRecord add;
        add.op = CEditUndoRecord::kAdded;
        add.index = ai;
        add.count = 1;
        add.image = arc;
        result.undo.push_back(add);
        result.changed.push_back(ai);
    };

    // A line with a full circle does not enter here; it is refused by the two-line check in the
    // next branch.
    if (r != 0 && (line1 != line2) && (e1.kind == kKindArc || e2.kind == kKindArc)) {
        // Line and arc: the line is taken first whichever was picked first.
        const int il = line1 ? i1 : i2, ia = line1 ? i2 : i1;
        const Point3 kl = line1 ? k : j, ja = line1 ? j : k;
        const PathElement& ln = line1 ? e1 : e2;
        const PathElement& ac = line1 ? e2 : e1;
        Point3 p1, p2;
        // Two distinct crossings are required, so a line that only touches the circle is refused.
        if (!IntersectLineCircle(ln, ac, p1, p2, m_geomTol) || PointsCoincide(p1, p2)) return done(0);
        if (!Finite(p1) || !Finite(p2)) return done(0);
        p1.z = p2.z = 0;
        const double dS = PointDistance(kl, ln.start), dE = PointDistance(kl, ln.end);
        // p2 is tested only if p1 is outside the line's extent, so when both crossings lie on the
        // line p1 is taken as the inner one.
        const bool in1 = PointInEndpointBox(ln, p1), in2 = !in1 && PointInEndpointBox(ln, p2);
        Point3 v, a1;
        // The line reaches neither crossing, so it is extended past the end nearer the click. On a
        // line from 0 to 10 with crossings at -3 and -7, a click at 2 gives the corner v = -3 and
        // the kept end a1 = 10.
        if (!in1 && !in2) {
            if (dE > dS) {
                v = PointDistance(p1, ln.start) < PointDistance(p2, ln.start) ? p1 : p2;
                a1 = ln.end;
            } else {
                v = PointDistance(p1, ln.end) < PointDistance(p2, ln.end) ? p1 : p2;
                a1 = ln.start;
            }
        } else {
            const Point3 pin = in1 ? p1 : p2, pout = in1 ? p2 : p1;
            const double f = PointDistance(kl, pin);
            // The click is nearer the start than the inner crossing. With a line from 0 to 10, pin
            // at 6 and a click at 1, pout at -4 gives v = -4 and keeps the end, while pout at 14
            // gives v = 6 and keeps the start. The next case mirrors this for the end.
            if (f > dS && dS < dE) {
                const bool outStart = PointDistance(pout, ln.start) < PointDistance(pout, ln.end);
                v = outStart ? pout : pin;
                a1 = outStart ? ln.end : ln.start;
            } else if (f > dE && dS > dE) {
                const bool outEnd = PointDistance(pout, ln.end) < PointDistance(pout, ln.start);
                v = outEnd ? pout : pin;
                a1 = outEnd ? ln.start : ln.end;
            } else {
                v = pin;
                Point3 foot = kl;
                double len = 0;
                // The clicked side of the inner crossing is kept: with pin at 4 on a line from 0
                // to 10, a click at 5 keeps the end and a click at 3 keeps the start.
                const bool keepEnd = (!PointsCoincide(ln.start, pin) && !Inside(ln.start, pin, kl)) ||
                                     (!PointsCoincide(ln.end, pin) && DistancePointToSegment(ln.end, pin, foot, len) > 0);
                a1 = keepEnd ? ln.end : ln.start;
            }
        }
        if (PointsCoincide(a1, v)) return done(0);
        // The arc's click moved radially onto its circle.
        const double jr = PointDistance(ja, ac.centre);
        // A click on the arc's centre gives no direction to project along and would divide by
        // zero; NaN is refused too.
        if (!(jr > 0)) return done(0);
        const Point3 jc{ac.centre.x + (ja.x - ac.centre.x) * ac.radius / jr,
                        ac.centre.y + (ja.y - ac.centre.y) * ac.radius / jr, 0};
        PathElement kept = ac;
        int c;
        // The arc is trimmed on a trial copy. c records which end gives way, 1 for the start and
        // -1 for the end, and the same sign later picks the end that is moved in the drawing.
        // Moving the start is tried first; if that piece misses the projected click, or v is
        // already the arc's end, the end moves instead.
        if (PointOnElement(ac, v, m_geomTol) != 0) {
            kept.start = v;
            RecomputeArc(kept, true, m_geomTol);
            c = 1;
            if (PointsCoincide(v, ac.end) || PointOnElement(kept, jc, m_geomTol) == 0) {
                kept = ac;
                kept.end = v;
                RecomputeArc(kept, true, m_geomTol);
                c = -1;
            }
        } else if (PointDistance(jc, ac.start) < PointDistance(jc, ac.end)) {
            kept.start = v;
            RecomputeArc(kept, true, m_geomTol);
            c = 1;
        } else {
            kept.end = v;
            RecomputeArc(kept, true, m_geomTol);
            c = -1;
        }
        const double m = VectorAngle(a1.y - v.y, a1.x - v.x, m_geomTol);
        // Two probe points, equally far from v on either side of the kept line, show on which side
        // the arc was clicked. For v = (0, 0) and a1 = (10, 0), a click projected to (6, 8) is
        // nearer the left probe (0, 10), so d is -r.
        const Point3 left{v.x + 10 * std::cos(m + kPi / 2), v.y + 10 * std::sin(m + kPi / 2), 0};
        const Point3 right{v.x + 10 * std::cos(m - kPi / 2), v.y + 10 * std::sin(m - kPi / 2), 0};
        const double d = PointDistance(jc, left) < PointDistance(jc, right) ? -r : r;
        PathElement toCorner = Line(a1, v);
        Point3 centre;
        if (OffsetCornerLineArc(toCorner, kept, 1, c, centre, d, 0) < kCornerMeetZero) return done(0);
        centre.z = 0;
        if (!Finite(centre)) return done(0);
        Point3 t1;
        if (!FootOnSegment(a1, v, centre, t1) || PointsCoincide(t1, a1)) return done(0);
        // Where the fillet circle touches the arc's circle, inside or outside.
        const double cr = PointDistance(centre, ac.centre);
        if (!(cr > 0)) return done(0);
        const Point3 u{(centre.x - ac.centre.x) / cr, (centre.y - ac.centre.y) / cr, 0};
        // The touching point is at one end of the diameter through the fillet centre. With arc
        // radius 10 and centres 7 apart, r = 3 matches near; with centres 2 apart, r = 12 matches
        // far, as the fillet circle then encloses the arc's.
        const Point3 near{ac.centre.x + ac.radius * u.x, ac.centre.y + ac.radius * u.y, 0};
        const Point3 far{ac.centre.x - ac.radius * u.x, ac.centre.y - ac.radius * u.y, 0};
        const Point3 t2 = std::fabs(PointDistance(near, centre) - r) <= std::fabs(PointDistance(far, centre) - r) ? near : far;
        if (std::fabs(PointDistance(t2, centre) - r) > 1e-6 || std::fabs(PointDistance(t1, centre) - r) > 1e-6)
            return done(0);
        // A tangent point off the part of the arc that stays would turn the
        // arc the long way round while reporting success.
        if (PointOnElement(kept, t2, m_geomTol) == 0) return done(0);

        result.undo.push_back(Modified(ln, il, 2));
        TrimLineTo(il, t1, a1, 1, result);
        result.undo.push_back(Modified(ac, ia, 2));
        // This reference is valid only until addFilletArc appends to the vector, so the arc must
        // be finished first.
        PathElement& arcRef = els[static_cast<size_t>(ia)];
        Point3& moving = c < 0 ? arcRef.end : arcRef.start;
        RemoveSegmentRef(moving, ia);
        result.repaint.push_back(moving);
        moving = t2;
        RecomputeArc(arcRef, true, m_geomTol);
        InsertEndpoint(t2.x, t2.y, 0, ia, c < 0 ? 1 : 0);
        arcRef.moveFlags &= 0x0F;
        result.changed.push_back(ia);
        addFilletArc(centre, t1, t2);
        return done(1);
    }

    if (r != 0) {
        if (!(line1 && line2)) return done(0);
        Point3 v;
        if (!IntersectLines(e1, e2, v, true) || !Finite(v)) return done(0);
        v.z = 0;
        Point3 a1 = e1.start;
        // Picks the end of the first line that stays: the start if the click projects between it
        // and the corner, otherwise the end. An end already at the corner is never the one kept,
        // unless both are, which is refused below.
        if (PointsCoincide(e1.start, v) || (!PointsCoincide(e1.end, v) && !Inside(e1.start, v, k))) a1 = e1.end;
        Point3 a2 = e2.end;
        if (!PointsCoincide(e2.start, v) && (PointsCoincide(e2.end, v) || Inside(e2.start, v, j))) a2 = e2.start;
        if (PointsCoincide(a1, v) || PointsCoincide(a2, v)) return done(0);
        const double an1 = VectorAngle(a1.y - v.y, a1.x - v.x, m_geomTol);
        const double an2 = VectorAngle(a2.y - v.y, a2.x - v.x, m_geomTol);
        double h = an1 - an2;
        if (h < 0) h += kTwoPi;
        // The smaller angle between the kept parts: directions of 350 and 20 degrees give h = 330
        // and theta = 30.
        const double theta = h <= kPi ? h : kTwoPi - h;
        // Parallel or collinear kept parts have no fillet of finite radius.
        if (theta < 1e-9 || kPi - theta < 1e-9) return done(0);
        // Distance from corner to fillet centre along the bisector; for a right angle and r = 5 it
        // is about 7.07.
        const double dist = r / std::sin(theta / 2);
        double beta = (an1 + an2) / 2;
        // When the directions straddle zero, their mean points away from the corner's opening. For
        // 350 and 20 degrees the mean is 185; half a turn more, less a full turn, gives the true
        // bisector, 5.
        if (std::fabs(an1 - an2) >= kPi) {
            beta += kPi;
            if (beta > kTwoPi) beta -= kTwoPi;
        }
        const Point3 c{v.x + dist * std::cos(beta), v.y + dist * std::sin(beta), 0};
        Point3 t1, t2;
        // A tangent point outside the kept part would reverse or overextend
        // the line while reporting success.
        if (!FootOnSegment(a1, v, c, t1) || !FootOnSegment(a2, v, c, t2)) return done(0);
        if (PointsCoincide(t1, a1) || PointsCoincide(t2, a2) || !Finite(c)) return done(0);

        result.undo.push_back(Modified(e1, i1, 2));
        TrimLineTo(i1, t1, a1, 1, result);
        result.undo.push_back(Modified(e2, i2, 2));
        TrimLineTo(i2, t2, a2, 1, result);

        addFilletArc(c, t1, t2);
        return done(1);
    }

    // r = 0: both elements reach their common corner.
    if (e1.kind == kKindCircle || e2.kind == kKindCircle) return done(0);  // no part on which it was clicked
    if (!(line1 || e1.kind == kKindArc) || !(line2 || e2.kind == kKindArc)) return done(0);
    Point3 v;
    if (line1 && line2) {
        if (!IntersectLines(e1, e2, v, true)) return done(0);
    } else {
        Point3 p1, p2;
        int hits;
        if (line1 || line2)
            hits = IntersectLineCircle(line1 ? e1 : e2, line1 ? e2 : e1, p1, p2, m_geomTol);
        else
            hits = IntersectCircles(e1, e2, p1, p2, m_geomTol);
        if (!hits) return done(0);
        const Point3 mid{(k.x + j.x) / 2, (k.y + j.y) / 2, 0};
        // Of two crossings, the one nearer the midpoint between the clicks becomes the corner; a
        // tie goes to p1.
        v = PointDistance(p2, mid) < PointDistance(p1, mid) ? p2 : p1;
    }
    v.z = 0;
    if (!Finite(v)) return done(0);
    const auto open = [&](const PathElement& e) { return !PointsCoincide(e.start, v) && !PointsCoincide(e.end, v); };
    const bool open1 = open(e1), open2 = open(e2);
    // An element with an end already at the corner needs no trim. If that holds for both, nothing
    // would change and the pick is refused.
    if (!open1 && !open2) return done(0);
    if (open1) {
        result.undo.push_back(Modified(e1, i1, open2 ? 2 : 1));
        // TrimLineTo overwrites its click argument in mode 0, so it gets a copy.
        Point3 kk = k;
        if (line1)
            TrimLineTo(i1, v, kk, 0, result);
        else
            TrimArcTo(i1, v, k, result);
    }
    if (open2) {
        result.undo.push_back(Modified(e2, i2, open1 ? 2 : 1));
        Point3 jj = j;
        if (line2)
            TrimLineTo(i2, v, jj, 0, result);
        else
            TrimArcTo(i2, v, j, result);
    }
    return done(1);
}

}  // namespace sparvik
