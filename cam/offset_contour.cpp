// The parallel contour of a closed contour, and the small offset helpers
// of single elements that the track builders share.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cam/clearance.h"
#include "cam/offset_walk.h"
#include "cam/task_offset.h"
#include "cam/track_engine.h"

namespace sparvik {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kMinLength = 0.001;

bool FinitePoint(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool Usable(const PathElement& e) {
    if (e.kind != kKindLine && e.kind != kKindArc) return false;
    if (!FinitePoint(e.start) || !FinitePoint(e.end) || !std::isfinite(e.length)) return false;
    if (e.kind == kKindArc)
        return FinitePoint(e.centre) && std::isfinite(e.radius) && std::isfinite(e.startAngle) &&
               std::isfinite(e.sweep);
    return true;
}

}  // namespace

int TrackEngine::OffsetEndpoint(const PathElement& e, Point3& out, double d, bool atStart) const {
    const Point3& at = atStart ? e.start : e.end;
    if (e.kind == kKindArc) {
        const double R = e.sweep > 0 ? e.radius - d : e.radius + d;
        if (!(R >= 0.001)) return 0;
        const double theta = atStart ? e.startAngle : e.startAngle + e.sweep;
        out = {e.centre.x + R * std::cos(theta), e.centre.y + R * std::sin(theta), at.z};
        return 1;
    }
    const double phi = VectorAngle(e.end.y - e.start.y, e.end.x - e.start.x, m_geomTol) + (d > 0 ? kPi / 2 : -kPi / 2);
    const double m = std::fabs(d);
    out = {at.x + m * std::cos(phi), at.y + m * std::sin(phi), at.z};
    return 1;
}

int TrackEngine::OffsetElement(const PathElement& e, PathElement& out, double d) const {
    if (e.kind == kKindCircle) {
        // A full circle keeps its centre and start angle and takes the
        // sided offset radius.
        const bool reversedSide = (e.sideBits & 3) == 1;
        const double R = (reversedSide != (e.sweep > 0.0)) ? e.radius - d : e.radius + d;
        if (!(R >= 0.001) || !std::isfinite(R)) return 0;
        out = e;
        out.radius = R;
        out.start = {e.centre.x + R * std::cos(e.startAngle), e.centre.y + R * std::sin(e.startAngle), e.start.z};
        out.end = {out.start.x, out.start.y, e.end.z};
        out.length = R * std::fabs(e.sweep);
        return 1;
    }
    Point3 S, T;
    if (!OffsetEndpointSided(e, T, d, false, m_geomTol) || !OffsetEndpointSided(e, S, d, true, m_geomTol)) return 0;
    out = e;
    return RebuildFromEnds(out, S, T, m_distTol, m_geomTol);
}

int TrackEngine::FindNextAtPoint(const std::vector<PathElement>& set, const Point3& P, int after, int wantStart,
                                 int* endFlag) const {
    const int n = static_cast<int>(set.size());
    int startMatch = -1;
    int k = after < -1 ? 0 : after + 1;
    for (; k < n; ++k) {
        const PathElement& e = set[static_cast<size_t>(k)];
        if (!e.IsMotionKind() || (e.sideBits & kSideReversalLocked)) continue;
        if (wantStart) {
            if (PointsCoincide(e.start, P)) return k;
            continue;
        }
        if (PointsCoincide(e.end, P)) {
            if (endFlag) *endFlag = 0;
            return k;
        }
        if (startMatch < 0 && PointsCoincide(e.start, P)) startMatch = k;
    }
    if (startMatch >= 0) {
        if (endFlag) *endFlag = 1;
        return startMatch;
    }
    return k > 0 ? -k : -1;
}

void TrackEngine::TranslateElement(const PathElement& in, PathElement& out, double dx, double dy) {
    out = in;
    if (in.kind != kKindLine && in.kind != kKindArc) return;
    out.start.x += dx;
    out.start.y += dy;
    out.end.x += dx;
    out.end.y += dy;
    if (in.kind == kKindArc) {
        out.centre.x += dx;
        out.centre.y += dy;
    }
}

int TrackEngine::OffsetContour(CEntityData& dest, const std::vector<PathElement>& src, int first, int last, double d,
                               int dirFlag) {
    const int size = static_cast<int>(src.size());
    m_offsetBreaches.clear();
    m_offsetSmallest = std::numeric_limits<double>::infinity();
    if (first < 0 || last >= size || first > last || !std::isfinite(d)) return 0;
    for (int k = first; k <= last; ++k)
        if (!Usable(src[static_cast<size_t>(k)])) return 0;
    const size_t before = dest.m_arrElements.size();
    const int sourceFirst = first, sourceLast = last;

    m_resolvingCorner = false;
    // An arc that vanishes under the offset has no place in the closing
    // corner either: it is left out there as the walk leaves it out at every
    // other corner, so that a contour starting or ending on such an arc
    // (a rounded rectangle offset past its corner radius) still closes.
    auto collapses = [&](const PathElement& e) {
        if (e.kind != kKindArc) return false;
        const double R = e.sweep > 0 ? e.radius - d : e.radius + d;
        return !(R > 0.005);
    };
    Point3 closing{};
    int code = kCornerUnusable;
    while (last - first >= 2) {
        code = OffsetWalk::SolveTravelCorner(*this, src[static_cast<size_t>(last)], src[static_cast<size_t>(first)], d,
                                            closing);
        if (code != kCornerCollapse) break;
        if (collapses(src[static_cast<size_t>(first)]))
            ++first;
        else if (collapses(src[static_cast<size_t>(last)]))
            --last;
        else
            break;
    }
    if (last - first < 2)
        code = OffsetWalk::SolveTravelCorner(*this, src[static_cast<size_t>(last)], src[static_cast<size_t>(first)], d,
                                             closing);
    if (!CornerHasPoint(code) || !FinitePoint(closing)) return 0;
    const PathElement& closingSource = src[static_cast<size_t>(last)];
    closing.z = 0.0;
    m_closingPoint = closing;
    const CornerExtensionRecord closingExt =
        OffsetWalk::Extensions(*this, closingSource, src[static_cast<size_t>(first)], closing, d);
    if (last - first < 2) return 0;

    const std::vector<PathElement> travel(src.begin() + first, src.begin() + last + 1);
    const int n = static_cast<int>(travel.size());
    OffsetWalkRules rules;
    rules.offset = d;
    rules.sideBits = dirFlag ? 2 : 1;
    rules.moveFlags = 5;
    // Drops step back and solve again; a sound contour needs far fewer
    // solves than this, a cycle of drops never ends without it.
    rules.maxSolves = 8 * n + 64;
    // Parallel lines that only face each other because the elements
    // between them collapsed are no gap in the drawing: the contour has
    // collapsed there, and bridging it would cut through the part.
    rules.connectDuringDrop = false;
    OffsetWalk walk(*this, rules);
    const OffsetWalkResult walked = walk.Run(dest.m_arrElements, travel, closing, &closingExt);
    if (!walked.ok) return 0;

    // The closing element, from the last corner back to the start.
    const Point3 S = walked.lastStart;
    PathElement e = closingSource;
    e.start = S;
    e.end = closing;
    if (e.kind == kKindArc) {
        e.centre.z = 0.0;
        const double a0 = VectorAngle(S.y - e.centre.y, S.x - e.centre.x, m_geomTol);
        const double a1 = VectorAngle(closing.y - e.centre.y, closing.x - e.centre.x, m_geomTol);
        double sweep = a1 - a0;
        if (closingSource.sweep > 0 && sweep < 0) sweep += kTwoPi;
        if (closingSource.sweep < 0 && sweep > 0) sweep -= kTwoPi;
        e.startAngle = a0;
        e.sweep = sweep;
        e.radius = PointDistance(e.centre, S);
        e.length = e.radius * std::fabs(sweep);
    } else {
        UpdateElementLength(e);
    }
    e.moveFlags = rules.moveFlags;
    e.segmentKind = kSegContour;
    e.sideBits = rules.sideBits;
    if (!FinitePoint(e.start) || !FinitePoint(e.end) || !std::isfinite(e.length)) return 0;
    dest.m_arrElements.push_back(e);

    // The closing element's own length estimate, as the walk judges every
    // other element.
    const double estimate =
        (walked.haveLastExt ? walked.lastExt.startOfAfter : 0.0) + closingSource.length + closingExt.endOfBefore;
    const int result = estimate < kMinLength && m_cutInElement != m_startElement ? 2 : 1;

    // The walk solves corner by corner and cannot see two offset runs that
    // cross without meeting at a corner (a neck, a narrow notch): the whole
    // contour is measured against its source, and refused where it comes
    // closer than the offset.
    std::vector<const PathElement*> source;
    std::vector<std::pair<Point3, Point3>> travelEnds;
    for (int k = sourceFirst; k <= sourceLast; ++k) {
        source.push_back(&src[static_cast<size_t>(k)]);
        travelEnds.emplace_back(src[static_cast<size_t>(k)].start, src[static_cast<size_t>(k)].end);
    }
    const std::vector<PathElement> bridges = GapBridges(travelEnds, true);
    for (const PathElement& b : bridges) source.push_back(&b);
    const auto breaches =
        FindClearanceBreaches(dest.m_arrElements, before, dest.m_arrElements.size(), source, std::fabs(d) - kClearanceSlack);
    if (!breaches.empty()) {
        for (const auto& b : breaches) {
            m_offsetBreaches.push_back(b.at);
            m_offsetSmallest = std::min(m_offsetSmallest, b.distance);
        }
        dest.m_arrElements.resize(before);
        return 0;
    }
    return result;
}

}  // namespace sparvik
