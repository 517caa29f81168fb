// The engine's queries over the endpoint index and its element comparisons.
#include <cmath>

#include "cam/track_engine.h"
#include "core/angles.h"

namespace sparvik {

namespace {
constexpr double kWindow = 0.001;  // ends this close count as one point once an exact match exists
}  // namespace

int TrackEngine::RebuildEndpointIndex() {
    std::vector<PathElement>& elements = m_drawing.m_arrElements;
    MarkDuplicateCircles(elements);
    BuildEndpointRecords(elements, m_endpointIndex);
    return static_cast<int>(elements.size());
}

int TrackEngine::InsertEndpoint(double x, double y, double z, int element, int endFlag) {
    return sparvik::InsertEndpoint(m_endpointIndex, x, y, z, element, endFlag);
}

int TrackEngine::FindElementsAtPoint(const Point3& point, std::vector<int>& out) {
    out.clear();
    std::vector<PathElement>& elements = m_drawing.m_arrElements;
    const int n = static_cast<int>(m_endpointIndex.size());
    SearchResult hit = SearchSorted(
        n, [&](int i) { return ComparePointKey(point.x, point.y, m_endpointIndex[static_cast<size_t>(i)]); });
    if (!hit.found) return -1;

    // A record left behind by an element that no longer exists counts as
    // not live, like a deleted one.
    auto live = [&](int pos) {
        int e = m_endpointIndex[static_cast<size_t>(pos)].element;
        return e >= 0 && static_cast<size_t>(e) < elements.size() &&
               elements[static_cast<size_t>(e)].segmentKind == kSegContour;
    };
    auto gather = [&](int pos) {
        // Returns false when the walk must stop.
        if (!live(pos)) return true;
        const EndpointRecord& r = m_endpointIndex[static_cast<size_t>(pos)];
        if (!(std::fabs(r.x - point.x) < kWindow)) return false;
        if (std::fabs(r.y - point.y) < kWindow) out.push_back(pos);
        return true;
    };

    // Ends of one x lie in y order: once a walk passes the window in y,
    // the rest of that x's run is outside it too and is stepped over (a
    // vertical line of many elements would otherwise be read whole from
    // each of its ends).
    const std::vector<EndpointRecord>& index = m_endpointIndex;
    auto at = [&](int i) -> const EndpointRecord& { return index[static_cast<size_t>(i)]; };
    // Rounded subtraction is monotonic, so a record of this x beyond the
    // window leaves every further one of the run beyond it as well.
    auto pastBelow = [&](int i) { return at(i).x == point.x && at(i).y < point.y && !(point.y - at(i).y < kWindow); };
    auto pastAbove = [&](int i) { return at(i).x == point.x && at(i).y > point.y && !(at(i).y - point.y < kWindow); };
    if (live(hit.position)) out.push_back(hit.position);
    for (int i = hit.position - 1; i >= 0; --i) {
        if (!gather(i)) break;
        if (pastBelow(i)) {
            // First record of this x: every record before i has x <= point.x.
            int lo = 0, hi = i;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (at(mid).x < point.x)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            i = lo;
        }
    }
    for (int i = hit.position + 1; i < n; ++i) {
        if (!gather(i)) break;
        if (pastAbove(i)) {
            // Last record of this x.
            int lo = i, hi = n - 1;
            while (lo < hi) {
                const int mid = lo + (hi - lo + 1) / 2;
                if (at(mid).x <= point.x)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            i = lo;
        }
    }

    if (out.size() > 2) {
        auto farEnd = [&](const EndpointRecord& r) -> const Point3& {
            const PathElement& e = elements[static_cast<size_t>(r.element)];
            return r.endFlag ? e.start : e.end;
        };
        for (size_t k = 0; k < out.size(); ++k) {
            const EndpointRecord& rk = m_endpointIndex[static_cast<size_t>(out[k])];
            const PathElement& ek = elements[static_cast<size_t>(rk.element)];
            for (size_t l = k + 1; l < out.size();) {
                const EndpointRecord& rl = m_endpointIndex[static_cast<size_t>(out[l])];
                PathElement& el = elements[static_cast<size_t>(rl.element)];
                bool duplicate = rl.element != rk.element && PointsCoincide(farEnd(rk), farEnd(rl)) &&
                                 ek.kind == el.kind &&
                                 (ek.kind == kKindLine ||
                                  (NearlyEqual(ek.radius, el.radius) && PointsCoincide(ek.start, el.start) &&
                                   NearlyEqual(ek.sweep, el.sweep)));
                if (duplicate) {
                    el.segmentKind = kSegDeleted;
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(l));
                } else {
                    ++l;
                }
            }
        }
    }
    return out.empty() ? -1 : out.front();
}

int TrackEngine::FindIdIndex(int element, int insert) {
    return FindSegmentRef(m_segRefs, element, insert != 0, m_segTaperAngle);
}

int TrackEngine::SameElement(const PathElement& a, const PathElement& b) const {
    if (a.kind != b.kind) return 0;
    switch (a.kind) {
    case kKindLine:
        if (PointsCoincide(a.start, b.start)) return PointsCoincide(a.end, b.end) ? 1 : 0;
        return PointsCoincide(a.start, b.end) && PointsCoincide(a.end, b.start) ? 1 : 0;
    case kKindArc:
        if (!NearlyEqual(a.radius, b.radius)) return 0;
        if (PointsCoincide(a.start, b.start))
            return PointsCoincide(a.end, b.end) && NearlyEqual(a.sweep, b.sweep) ? 1 : 0;
        return PointsCoincide(a.start, b.end) && PointsCoincide(a.end, b.start) && NearlyEqual(a.sweep, -b.sweep)
                   ? 1
                   : 0;
    case kKindCircle:
        return PointsCoincide(a.centre, b.centre) && NearlyEqual(a.radius, b.radius) ? 1 : 0;
    default:
        return 0;
    }
}

int TrackEngine::CanJoin(const PathElement& a, const PathElement& b) const {
    if (a.kind != b.kind) return 0;
    if (a.kind == kKindArc)
        return NearlyEqual(a.radius, b.radius) && PointsCoincide(a.centre, b.centre) ? 1 : 0;
    if (a.kind != kKindLine) return 0;
    double da = VectorAngle(a.end.y - a.start.y, a.end.x - a.start.x, m_geomTol);
    double db = VectorAngle(b.end.y - b.start.y, b.end.x - b.start.x, m_geomTol);
    if (!NearlyEqual(da, db) && !NearlyEqual(std::fabs(da - db), kPi)) return 0;
    Point3 foot = b.end;
    double segLength = 0.0;
    double dist = DistancePointToSegment(a.start, a.end, foot, segLength);
    // Off the segment the perpendicular distance is left in the foot's z.
    if (dist < 0) dist = foot.z;
    return NearlyEqual(dist, 0.0);
}

}  // namespace sparvik
