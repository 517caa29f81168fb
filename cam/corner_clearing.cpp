// Sharp inside corners come out rounded by the wire radius. Corner clearing
// cuts a short straight spur from the track's corner towards the ideal
// corner point and back, so that the corner comes out sharper.
#include <cmath>

#include "cam/track_attribute.h"
#include "cam/track_engine.h"
#include "core/angles.h"

namespace sparvik {

namespace {

constexpr uint8_t kRunFlagLastCut = 90;
constexpr double kOneDegree = 0.017453292519943295;

double WrapPi(double a) {
    if (a > kPi) return a - 2 * kPi;
    if (a < -kPi) return a + 2 * kPi;
    return a;
}

PathElement SpurLine(const Point3& from, const Point3& to) {
    PathElement s = ZeroElement();
    s.kind = kKindLine;
    s.start = from;
    s.end = to;
    s.segmentKind = 13;
    s.sideBits = kSideReversalLocked;
    s.sourceId = -1;
    s.moveFlags = 5;
    UpdateElementLength(s);
    return s;
}

}  // namespace

double TrackEngine::CornerClearInset() const {
    return static_cast<double>(m_params.wireDia) / 2 + 0.01 - m_params.cornerClearMode * 0.001;
}

int TrackEngine::IsSharpCorner(const PathElement& before, const PathElement& after, int entryBefore,
                               int entryAfter, uint8_t dirFlag, int sideFlag) const {
    const bool flag = dirFlag != 0;
    double tb = EndTangentAngle(before, (entryBefore >= 0) != flag, false, m_geomTol);
    double ta = EndTangentAngle(after, (entryAfter >= 0) != flag, true, m_geomTol);
    double g = WrapPi(tb - ta);
    bool sharp = std::fabs(g) > m_settings.sharpCornerAngle;
    bool offsetApplies = m_params.noOffset == 0 || m_contourClosed;
    return sharp && offsetApplies && ((g < 0) != (sideFlag != 0)) ? 1 : 0;
}

CornerDistances TrackEngine::CornerExtensions(const PathElement& before, const PathElement& after, int entryBefore,
                                              int entryAfter, const Point3& corner, double offset,
                                              uint8_t dirFlag) const {
    const bool flag = dirFlag != 0;
    const bool beforeForward = (entryBefore >= 0) != flag;
    const bool afterForward = (entryAfter >= 0) != flag;
    // An offset on the side the track turns to shortens both elements at a
    // clear corner, one on the other side lengthens them.
    const double tb = EndTangentAngle(before, beforeForward, false, m_geomTol);
    const double ta = EndTangentAngle(after, afterForward, true, m_geomTol);
    const double turn = WrapPi(ta - tb);
    const bool clearTurn = std::fabs(turn) > kOneDegree;
    const bool shortened = (offset > 0) == (turn > 0);
    // Both distances are measured from the element's corner end, positive
    // where the offset corner lies beyond it and negative where it lies on
    // the element, so that start extension + length + end extension is the
    // length of the offset element.
    auto fromCornerEnd = [&](const PathElement& e, bool cornerIsStart) {
        if (e.kind != kKindArc) return DistanceAlongLine(e, corner, cornerIsStart, true, false);
        // Arcs are measured counter-clockwise, a clockwise one on its
        // reversed copy.
        PathElement r = e;
        if (e.sweep < 0) {
            ReverseElement(e, r);
            cornerIsStart = !cornerIsStart;
        }
        const double theta = VectorAngle(corner.y - r.centre.y, corner.x - r.centre.x, m_geomTol);
        const double cornerAngle = cornerIsStart ? r.startAngle : r.startAngle + r.sweep;
        // The angle from the corner end into the arc, and the angle back
        // out beyond it; a point on the circle outside the arc is both.
        double into = cornerIsStart ? theta - cornerAngle : cornerAngle - theta;
        into = std::fmod(into, 2 * kPi);
        if (into < 0) into += 2 * kPi;
        const double beyond = into > 0 ? 2 * kPi - into : 0.0;
        if (into <= r.sweep) return -into * r.radius;
        // Outside the arc the turn tells which: an arc shortened past its
        // far end has vanished under the offset.
        if (clearTurn) return shortened ? -into * r.radius : beyond * r.radius;
        return into < beyond ? -into * r.radius : beyond * r.radius;
    };
    CornerDistances r;
    r.alongAfter = fromCornerEnd(after, afterForward);
    r.alongBefore = fromCornerEnd(before, !beforeForward);
    return r;
}

int TrackEngine::InsertCornerClearing(std::vector<PathElement>& set, int a, int b, double /*offset*/, int sideFlag,
                                      uint8_t cutIndex, uint8_t runFlag) {
    const int size = static_cast<int>(set.size());
    const int bi = b < 0 ? ~b : b;
    if (size < 2 || a < 0 || a >= size || bi >= size) return 0;
    const PathElement& A = set[static_cast<size_t>(a)];
    PathElement B = set[static_cast<size_t>(bi)];
    if (b < 0) {
        PathElement reversed;
        ReverseElement(B, reversed);
        B = reversed;
    }
    if (!PointsCoincide(A.start, B.end)) return 0;
    if ((A.sideBits & kSideReversalLocked) || (B.sideBits & kSideReversalLocked)) return 0;

    double g = WrapPi(TangentAngle(A, false, m_geomTol) - TangentAngle(B, true, m_geomTol));
    if (!(std::fabs(g) > m_settings.sharpCornerAngle)) return 0;
    if (!(m_params.noOffset == 0 || m_contourClosed)) return 0;
    if ((g < 0) == (sideFlag != 0)) return 0;

    // The cut whose allowance and gap decide the depth. The index comes from
    // the track's own bytes (possibly a file), so one that names no cut
    // clears nothing.
    auto stepMm = [&](int cut) {
        const CutStepValues& v = m_params.cutSteps[static_cast<size_t>(cut)];
        return (static_cast<int>(v.allowance) + static_cast<int>(v.sparkGap)) * 0.001;
    };
    double L = CornerClearInset();
    double t = static_cast<double>(m_params.wireDia) / 2;
    if (runFlag != kRunFlagLastCut && m_params.clearOneCutOnly != 0 && m_params.cutCount > 1) {
        int cut = m_params.clearCutIndex;
        if (cut < 0 || cut >= kMaxCuts) return 0;
        t += stepMm(cut);
        if (cut == 1) t += 0.015;
    } else if (cutIndex == 0) {
        t += 0.015;
    } else {
        if (cutIndex >= kMaxCuts) return 0;
        t += stepMm(cutIndex);
    }
    if ((A.sideBits & 3) != 1) t = -t;

    Point3 C;
    if (!CornerBetween(set, C, t, b, a)) return 0;

    const Point3 V = B.end;
    PathElement S = SpurLine(C, V);
    if (cutIndex == 2) L -= 0.005;
    if (!(S.length > L + 0.005)) return 0;

    Point3 X;
    if (!PointAlongElement(L, S, X, true)) return 0;
    X.z = V.z;
    PathElement in = SpurLine(V, X), back = SpurLine(X, V);
    set.insert(set.begin() + a, {in, back});
    return 2;
}

int TrackEngine::ScanRangeAttributes(std::vector<PathElement>& set, int first, int end) {
    if (first < 0) first = 0;
    if (end > static_cast<int>(set.size())) end = static_cast<int>(set.size());
    if (first >= end) return first;

    // The range is copied once into a new array, each spur pair going in
    // just before the element it precedes (an insert at the array's end),
    // so that the pass stays linear in the outline: inserting in the middle
    // moves the whole tail for every corner.
    std::vector<PathElement> out;
    out.reserve(set.size() + set.size() / 2 + 2);
    out.insert(out.end(), set.begin(), set.begin() + first);

    int e = 0;
    double o = 0.0;
    uint8_t z = 0;
    bool closed = false;
    double closedOffset = 0.0;
    bool newRun = true;
    bool lookUp = false;
    bool found = false;
    int previous = -1;
    int firstOfRange = -1;
    // Break-cut and spliced contours come here already cleared by the
    // builder: a corner with a spur pair standing at its vertex keeps that
    // one and gets no second.
    bool spurPending = false;
    Point3 spurVertex{};
    bool firstHasSpur = false;
    auto clearedAt = [&](const Point3& vertex) { return spurPending && PointsCoincide(spurVertex, vertex); };

    for (int j = first; j < end; ++j) {
        const PathElement& el = set[static_cast<size_t>(j)];
        out.push_back(el);
        if (auto rec = FindTrackAttribute(el)) {
            e = rec->cutIndex;
            o = rec->offset;
            z = rec->runFlag;
            if (!closed && rec->closed != 0) {
                closed = true;
                closedOffset = o;
            }
            newRun = true;
            lookUp = true;
            continue;
        }
        if (el.kind == kKindLine && el.segmentKind == kSegOutAndBack && (el.sideBits & kSideReversalLocked)) {
            if (!spurPending) spurVertex = el.start;
            spurPending = true;
            continue;
        }
        if (!(el.kind == kKindLine || el.kind == kKindArc) || (el.sideBits & kSideReversalLocked)) continue;
        const int at = static_cast<int>(out.size()) - 1;
        const bool alreadyCleared = clearedAt(el.start);
        spurPending = false;
        if (lookUp) {
            found = FindIdIndex(el.sourceId, 0) >= 0;
            lookUp = false;
        }
        if (found && m_params.clearOneCutOnly != 0 && e != m_params.clearCutIndex) {
            newRun = true;
            continue;
        }
        if (newRun) {
            previous = at;
            if (closed && firstOfRange < 0) {
                firstOfRange = at;
                firstHasSpur = alreadyCleared;
            }
            newRun = false;
            continue;
        }
        if (alreadyCleared) {
            previous = at;
            continue;
        }
        m_lastPass = z == kRunFlagLastCut;
        m_firstPass = true;
        double offset = std::fabs(o);
        bool side = m_offsetSideLeft;
        if (found && e != 0 && e != 2) {
            offset = -offset;
            side = !side;
        }
        // Element a is the last one copied, so the pair goes in before it
        // by moving that one element only.
        previous = at + InsertCornerClearing(out, at, previous, offset, side ? 1 : 0, static_cast<uint8_t>(e), z);
    }
    const bool lastHasSpur = previous >= 0 && clearedAt(out[static_cast<size_t>(previous)].end);
    out.insert(out.end(), set.begin() + end, set.end());

    int result = closed ? 1 : 0;
    if (closed && firstOfRange >= 0 && previous >= 0 && firstOfRange != previous && !firstHasSpur && !lastHasSpur &&
        PointsCoincide(out[static_cast<size_t>(firstOfRange)].start, out[static_cast<size_t>(previous)].end)) {
        m_lastPass = z == kRunFlagLastCut;
        m_firstPass = true;
        double offset = std::fabs(closedOffset);
        bool side = m_offsetSideLeft;
        if (found && e != 0) {
            offset = -offset;
            side = !side;
        }
        // The one insert in the middle of the array, done once.
        result = InsertCornerClearing(out, firstOfRange, previous, offset, side ? 1 : 0, static_cast<uint8_t>(e), 0);
    }
    set = std::move(out);
    return result;
}

}  // namespace sparvik
