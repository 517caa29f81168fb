/*
 * Appends the offset copies of a run of path elements to a caller's list, one corner at a time.
 * Run holds a current element, the next one and S, the point where the current output begins. The
 * current element is built by BuildFromSource, stamped by Finish and appended once the corner at
 * its end is settled. A corner that cannot be met either costs an element on one side of it or
 * gets an arc or straight link put in. Dropping the current element undoes earlier output, so
 * every appended element is remembered with its source index.
 */
#include "cam/offset_walk.h"

#include <algorithm>
#include <cmath>

namespace sparvik {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// Three quarters of a turn, 1.5 * pi. BuildFromSource takes a larger change of sweep for a wrap,
// and Run refuses rounding arcs that turn further.
constexpr double kThreeHalfTurns = 4.71238898038469;
constexpr double kMinLength = 0.001;

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Centre, radius and angles are tested for arcs only, so leftover values in those fields do not
// reject a line.
bool FiniteElement(const PathElement& e) {
    if (!Finite(e.start) || !Finite(e.end) || !std::isfinite(e.length)) return false;
    if (e.kind == kKindArc)
        return Finite(e.centre) && std::isfinite(e.radius) && std::isfinite(e.startAngle) && std::isfinite(e.sweep);
    return true;
}

Point3 Flat(const Point3& p) { return {p.x, p.y, 0.0}; }

}  // namespace

OffsetWalk::OffsetWalk(TrackEngine& engine, const OffsetWalkRules& rules, OffsetWalkHooks* hooks)
    : m_engine(engine), m_rules(rules), m_hooks(hooks ? hooks : &m_defaultHooks) {}

int OffsetWalk::SolveTravelCorner(TrackEngine& engine, const PathElement& before, const PathElement& after, double d,
                                  Point3& out) {
    // The reversal works on copies and leaves the caller's elements alone. The entries a and b
    // tell the solver which element was turned round: an arc with sweep -1.2 goes in as its
    // reversed copy with -1, anything else with 0.
    PathElement A = before, B = after;
    int a = 0, b = 0;
    // The solvers' candidate rules take arcs counter-clockwise: a clockwise
    // arc is handed over as its reversed copy, run backwards.
    if (A.kind == kKindArc && A.sweep < 0) {
        ReverseElement(before, A);
        a = -1;
    }
    if (B.kind == kKindArc && B.sweep < 0) {
        ReverseElement(after, B);
        b = -1;
    }
    if (A.kind == kKindLine && B.kind == kKindLine) return engine.OffsetCornerLineLine(A, B, a, b, out, d, 0);
    if (A.kind == kKindLine && B.kind == kKindArc) return engine.OffsetCornerLineArc(A, B, a, b, out, d, 0);
    if (A.kind == kKindArc && B.kind == kKindLine) return engine.OffsetCornerArcLine(A, B, a, b, out, d, 0);
    if (A.kind == kKindArc && B.kind == kKindArc) return engine.OffsetCornerArcArc(A, B, a, b, out, d, 0);
    return kCornerUnusable;
}

CornerExtensionRecord OffsetWalk::Extensions(const TrackEngine& engine, const PathElement& before,
                                             const PathElement& after, const Point3& corner, double d) {
    // The elements run forward, so their entries are not negative and no
    // reversal applies.
    CornerDistances r = engine.CornerExtensions(before, after, 0, 0, corner, d, 0);
    return {r.alongBefore, r.alongAfter};
}

bool OffsetWalk::BuildFromSource(const TrackEngine& engine, const PathElement& source, const Point3& from,
                                 const Point3& to, PathElement& out) {
    out = source;
    out.start = Flat(from);
    out.end = Flat(to);
    if (source.kind != kKindArc) {
        UpdateElementLength(out);
        return true;
    }
    out.centre = Flat(source.centre);
    RecomputeArc(out, source.sweep > 0, engine.m_geomTol);
    // Corner points that crossed over each other on the offset circle make
    // the arc run almost a whole turn; it then counts as turned over.
    if (std::fabs(std::fabs(out.sweep) - std::fabs(source.sweep)) > kThreeHalfTurns) {
        // If a source sweep of 0.1 comes back as 6.233, the difference of 6.133 exceeds 4.712, so
        // one turn is taken off and -0.05 remains. The sign test below then refuses the arc;
        // without this step it would go out as nearly a full circle.
        out.sweep += out.sweep > 0 ? -kTwoPi : kTwoPi;
        out.length = out.radius * std::fabs(out.sweep);
    }
    return out.sweep != 0.0 && ((out.sweep > 0) == (source.sweep > 0));
}

PathElement OffsetWalk::Finish(PathElement e, int sourceId) const {
    e.start.z = 0.0;
    e.end.z = 0.0;
    e.moveFlags = m_rules.moveFlags;
    e.segmentKind = kSegContour;
    e.sideBits = m_rules.sideBits;
    e.sourceId = sourceId;
    return e;
}

// Elements already in dest are kept and new ones go behind them. On failure the elements appended
// so far stay there, so a caller that wants all or nothing has to note the size beforehand.
OffsetWalkResult OffsetWalk::Run(std::vector<PathElement>& dest, const std::vector<PathElement>& travel,
                                 const Point3& start, const CornerExtensionRecord* startExt) {
    OffsetWalkResult result;
    const int n = static_cast<int>(travel.size());
    const double d = m_rules.offset;
    const size_t base = dest.size();

    Point3 S = Flat(start);
    // While this is not empty, its last record belongs to the corner where the current element
    // starts. A solved corner pushes a record and dropping the current element pops one. An
    // inserted arc or link clears the list, because the next element then starts at its own offset
    // point with no extension.
    std::vector<CornerExtensionRecord> ext;
    if (startExt) ext.push_back(*startExt);
    // Elements dropped or skipped since the last inserted element.
    std::vector<int> drops;
    // Set by dropCurrent and held until a corner is settled. afterSkip is set by skipNext and ends
    // when the walk advances or steps back. The parallel case reads both.
    bool dropRun = false;
    bool afterSkip = false;
    // The element each output of this walk came from (-1: inserted).
    std::vector<int> outIndex;

    // A walk leaves no corner marked as being solved again: later solver
    // calls must record their break marks.
    auto finishOk = [&]() {
        m_engine.m_resolvingCorner = false;
        result.ok = true;
        result.lastStart = S;
        result.haveLastExt = !ext.empty();
        if (!ext.empty()) result.lastExt = ext.back();
        return result;
    };
    if (n < 2) return finishOk();

    auto fail = [&]() {
        m_engine.m_resolvingCorner = false;
        m_hooks->Failing();
        result.ok = false;
        return result;
    };
    // outIndex grows in step with dest so that dropCurrent can pop both together. A hook that
    // added or removed elements would break this pairing.
    auto append = [&](const PathElement& e, int index) {
        if (!FiniteElement(e)) return false;
        dest.push_back(e);
        outIndex.push_back(index);
        m_hooks->Appended(dest, dest.size() - 1, index);
        return true;
    };

    int cur = 0, next = 1;
    m_engine.m_resolvingCorner = false;

    // Takes the current element out: the walk steps back to the nearest
    // element before it that still has an output, takes that output back
    // and builds it again against the same element after the corner.
    auto dropCurrent = [&]() {
        if (!ext.empty()) ext.pop_back();
        dropRun = true;
        drops.push_back(cur);
        // Looks for w among the latest 16 entries of drops and lowers it each time it is found.
        // The position then moves towards the newer entries again, because a lower index may have
        // been recorded later. With drops 4, 3, 5 and element 5 just dropped, w starts at 4, is
        // found, becomes 3, is found in a later entry, and ends at 2.
        int w = cur - 1;
        const int newest = static_cast<int>(drops.size()) - 1;
        const int oldest = std::max(0, newest - 15);
        int pos = newest;
        while (pos >= oldest && w >= 0) {
            if (drops[static_cast<size_t>(pos)] == w) {
                --w;
                pos = std::min(pos + 10, newest);
            } else {
                --pos;
            }
        }
        // The first element has nothing before it to build again, so dropping it fails the walk.
        if (w < 0) return false;
        // The outputs after w's (an inserted rounding or connecting element)
        // go with it: w is built anew up to the next corner.
        while (dest.size() > base) {
            const PathElement last = dest.back();
            const int idx = outIndex.back();
            dest.pop_back();
            outIndex.pop_back();
            if (idx == w) {
                S = last.start;
                // next keeps its value, so w is now solved against the element that followed the
                // dropped one.
                cur = w;
                m_engine.m_resolvingCorner = true;
                afterSkip = false;
                return true;
            }
        }
        return false;
    };
    // The element after the corner has been reached: it becomes current.
    auto advance = [&]() {
        // S must already hold the start of the next element when this is called, since finishOk
        // reports it as lastStart.
        if (next == n - 1) return true;
        cur = next;
        next = cur + 1;
        m_engine.m_resolvingCorner = false;
        afterSkip = false;
        return false;
    };
    auto skipNext = [&]() {
        // The last element cannot be skipped: the caller still has to build its output.
        if (next == n - 1) return false;
        drops.push_back(next);
        if (!m_hooks->Skipped(next, dest)) return false;
        ++next;
        m_engine.m_resolvingCorner = true;
        afterSkip = true;
        return true;
    };

    for (;;) {
        // Drops and skips go back to solving without moving on, so this count is what bounds the
        // loop. Forced corners count too, and with maxSolves left at 0 a run of two or more
        // elements fails on its first pass.
        if (++result.solves > m_rules.maxSolves) return fail();
        const PathElement& A = travel[static_cast<size_t>(cur)];
        const PathElement& B = travel[static_cast<size_t>(next)];
        Point3 P{};
        const bool forced = m_hooks->ForceRounding(next);
        int code = forced ? static_cast<int>(kCornerApart) : SolveTravelCorner(m_engine, A, B, d, P);
        result.lastCode = code;
        P.z = 0.0;

        if (CornerHasPoint(code)) {
            if (!Finite(P)) return fail();
            if (afterSkip) m_hooks->SolvedAfterSkip(P, dest);
            const CornerExtensionRecord rec = Extensions(m_engine, A, B, P, d);
            // With a start extension of -2, a length of 5 and an end extension of -4 the estimate
            // is -1: the element has vanished, although S and P lie apart. For a line this is the
            // only test, as BuildFromSource accepts every line. The negated comparison below also
            // catches NaN.
            const double estimate = (ext.empty() ? 0.0 : ext.back().startOfAfter) + A.length + rec.endOfBefore;
            PathElement out;
            if (!(estimate >= kMinLength) || !BuildFromSource(m_engine, A, S, P, out)) {
                if (!dropCurrent()) return fail();
                continue;
            }
            // Pushed only after the element is accepted. dropCurrent pops the record of the corner
            // before the element, and a record pushed earlier would be popped in its place.
            ext.push_back(rec);
            dropRun = false;
            if (!append(Finish(out, A.sourceId), cur)) return fail();
            S = P;
            if (advance()) return finishOk();
            continue;
        }

        switch (code) {
        case kCornerApart: {
            const bool round = forced || PointsCoincide(A.end, B.start) || A.kind == B.kind;
            if (!round) {
                // A line meets an arc it no longer reaches: the arc goes.
                if (A.kind == kKindLine) {
                    if (!skipNext()) return fail();
                } else if (!dropCurrent()) {
                    return fail();
                }
                continue;
            }
            Point3 E, F;
            if (!m_engine.OffsetEndpoint(A, E, d, false) || !m_engine.OffsetEndpoint(B, F, d, true)) return fail();
            E = Flat(E);
            F = Flat(F);
            // The element is judged as at a solved corner; its end
            // extension at its own offset end is 0.
            const double estimate = (ext.empty() ? 0.0 : ext.back().startOfAfter) + A.length;
            PathElement out;
            if (!(estimate >= kMinLength) || !BuildFromSource(m_engine, A, S, E, out)) {
                if (!dropCurrent()) return fail();
                continue;
            }
            PathElement arc = ZeroElement();
            arc.kind = kKindArc;
            arc.arcPlane = A.arcPlane;
            arc.centre = Flat(B.start);
            arc.start = E;
            arc.end = F;
            bool ccw;
            if (A.kind == kKindLine) {
                // The shorter way round the corner.
                const double a0 = VectorAngle(E.y - arc.centre.y, E.x - arc.centre.x, m_engine.m_geomTol);
                const double a1 = VectorAngle(F.y - arc.centre.y, F.x - arc.centre.x, m_engine.m_geomTol);
                // Brought to a clockwise turn of zero or less, then compared with half a turn.
                // From angle 0 to pi/2 it becomes -3*pi/2, which is longer than pi, so the arc
                // runs counter-clockwise. Exactly half a turn stays clockwise.
                double cw = a1 - a0;
                if (cw > 0) cw -= kTwoPi;
                ccw = -cw > kPi;
            } else {
                // The sense chosen here is opposite to one of the two neighbours: to A when B is a
                // line or when A's sweep and d have the same sign (d = 0 counts as positive),
                // otherwise to B.
                const bool currentCcw = A.sweep > 0;
                if (B.kind == kKindLine)
                    ccw = !currentCcw;
                else if ((d < 0 && !currentCcw) || (d >= 0 && currentCcw))
                    ccw = !currentCcw;
                else
                    ccw = B.sweep < 0;
                if (m_rules.flipRounding) ccw = !ccw;
            }
            RecomputeArc(arc, ccw, m_engine.m_geomTol);
            // Tested before drops, ext or dest change. E and F closer than 0.001 leave no usable
            // arc.
            if (PointDistance(E, F) < kMinLength || std::fabs(arc.sweep) > kThreeHalfTurns) return fail();
            drops.clear();
            ext.clear();
            dropRun = false;
            // The element goes first, then the arc that continues from its end E. The arc's index
            // of -1 equals no w, so stepping back removes it on the way to the element before it.
            if (!append(Finish(out, A.sourceId), cur)) return fail();
            if (!append(Finish(arc, m_hooks->Rounded(next)), -1)) return fail();
            S = F;
            if (advance()) return finishOk();
            continue;
        }
        case kCornerCollapse:
            // The current element keeps its start S and is tried against the element after the
            // skipped one.
            if (!skipNext()) return fail();
            continue;
        case kCornerParallelFar: {
            if (dropRun && !m_rules.connectDuringDrop) {
                if (!dropCurrent()) return fail();
                continue;
            }
            if (afterSkip && !m_rules.connectAfterSkip) return fail();
            dropRun = false;
            Point3 E, F;
            if (!m_engine.OffsetEndpoint(A, E, d, false) || !m_engine.OffsetEndpoint(B, F, d, true)) return fail();
            PathElement out;
            // There is no length estimate and no drop here: an element that cannot be built up to
            // its own offset end fails the walk.
            if (!BuildFromSource(m_engine, A, S, Flat(E), out)) return fail();
            PathElement link = ZeroElement();
            link.kind = kKindLine;
            link.arcPlane = A.arcPlane;
            link.start = Flat(E);
            link.end = Flat(F);
            UpdateElementLength(link);
            drops.clear();
            ext.clear();
            if (!append(Finish(out, A.sourceId), cur)) return fail();
            if (!append(Finish(link, -1), -1)) return fail();
            S = Flat(F);
            if (advance()) return finishOk();
            continue;
        }
        default:
            return fail();
        }
    }
}

}  // namespace sparvik
