// Queries over pick lists, the endpoint index and program tracks that the
// programming canvas and the track builders share.
#include <algorithm>
#include <cmath>

#include "cam/track_engine.h"

namespace sparvik {

namespace {

constexpr double kOnElement = 0.001;  // a point this close to an element lies on it
constexpr double kSameKey = 0.001;    // index records this close to a point belong to it

// Pick list entries carry a direction: a negative entry is the bitwise complement of the index and
// means the element is run from its end to its start. Entry 4 is element 4 forwards and -5 is
// element 4 backwards; the complement lets element 0 be reversed too, as -1.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

bool ValidIndex(const std::vector<PathElement>& v, int i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

// Where the point lies on the element: 0 start, 1 end, -1 inside; false when off it.
bool PointOnPath(const PathElement& e, const Point3& point, const GeomTolerance& tol, int& where) {
    // Kinds other than line, arc and circle count as off. For an arc the distance from the centre
    // only shows that the point is on its full circle, so PointOnElement has to confirm it as
    // well. A point that coincides with both ends is reported as the start.
    bool on = false;
    if (e.kind == kKindLine) {
        Point3 foot = point;
        double len = 0.0;
        const double d = DistancePointToSegment(e.start, e.end, foot, len);
        on = std::fabs(d) < kOnElement;
    } else if (e.kind == kKindArc || e.kind == kKindCircle) {
        const double r = std::hypot(point.x - e.centre.x, point.y - e.centre.y);
        on = std::fabs(r - e.radius) < kOnElement && (e.kind == kKindCircle || PointOnElement(e, point, tol) != 0);
    }
    if (!on) return false;
    where = PointsCoincide(point, e.start) ? 0 : PointsCoincide(point, e.end) ? 1 : -1;
    return true;
}

// Looks at the low four bits only, so 0x11 passes and 0x03 does not. SelectLocalRange uses such
// elements as the borders of a range.
bool IsLeadLine(const PathElement& e) { return (e.moveFlags & 0x0F) == 1; }

}  // namespace

// Gives the position in the list, or the drawing index if returnElement is set. Entries with an
// invalid index count as misses, and on a miss both outputs keep their old values.
bool TrackEngine::HitTestList(const std::vector<int>& list, const Point3& point, int& element, int& where,
                              bool backwards, bool returnElement) const {
    const auto& elements = m_drawing.m_arrElements;
    const int n = static_cast<int>(list.size());
    if (n == 0) return false;
    auto test = [&](int pos, int& w) {
        const int e = ElementOf(list[static_cast<size_t>(pos)]);
        return ValidIndex(elements, e) && PointOnPath(elements[static_cast<size_t>(e)], point, m_geomTol, w);
    };
    auto report = [&](int pos, int w) {
        element = returnElement ? ElementOf(list[static_cast<size_t>(pos)]) : pos;
        where = w;
        return true;
    };
    const int step = backwards ? -1 : 1;
    int pos = backwards ? n - 1 : 0;
    int first = -1, firstWhere = -1;
    for (int k = 0; k < n; ++k, pos += step) {
        int w = -1;
        if (!test(pos, w)) continue;
        // On an open contour the first hit in walking direction is the answer. On a closed one a
        // point at a joint touches two elements and the second is wanted: with hits at 1 and 2, a
        // forward walk reports 2 and a backward walk reports 1.
        if (!m_contourClosed) return report(pos, w);
        first = pos;
        firstWhere = w;
        break;
    }
    if (first < 0) return false;
    // On a closed contour the walk goes on past the ends of the list. It
    // stops at the second hit, or back at the first after one full cycle.
    for (int k = 1; k < n; ++k) {
        // The added n is needed because % keeps the sign in C++: with first 0, step -1, k 1 and n
        // 4, -1 becomes 3.
        const int p = ((first + step * k) % n + n) % n;
        int w = -1;
        if (test(p, w)) return report(p, w);
    }
    return report(first, firstWhere);
}

bool TrackEngine::HitTestElements(const std::vector<PathElement>& elements, const Point3& point, int& index,
                                  int& where) const {
    for (size_t i = 0; i < elements.size(); ++i) {
        const PathElement& e = elements[i];
        const uint8_t low = e.moveFlags & 0x0F;
        // Elements that are no motion, or whose low flag bits are 1 or 2, cannot be hit. Among the
        // rest the lowest index wins.
        if (!e.IsMotion() || low == 1 || low == 2) continue;
        int w = -1;
        if (PointOnPath(e, point, m_geomTol, w)) {
            index = static_cast<int>(i);
            where = w;
            return true;
        }
    }
    return false;
}

// Returns 1 when the point is at the free start of the list, 2 at its free end and 0 otherwise. If
// both ends lie at the point, the start wins. Members are written only when take is set and an end
// matched.
int TrackEngine::MatchPickListEnd(const std::vector<int>& list, const Point3& point, bool take) {
    const auto& elements = m_drawing.m_arrElements;
    if (list.empty()) return 0;
    const int f = list.front(), b = list.back();
    if (!ValidIndex(elements, ElementOf(f)) || !ValidIndex(elements, ElementOf(b))) return 0;
    const PathElement& ef = elements[static_cast<size_t>(ElementOf(f))];
    const PathElement& eb = elements[static_cast<size_t>(ElementOf(b))];
    // A reversed entry swaps the ends of its element, so the free start of the list may be the
    // stored end of the first element.
    const Point3 freeStart = f >= 0 ? ef.start : ef.end;
    const Point3 freeEnd = b >= 0 ? eb.end : eb.start;
    int match = 0;
    if (PointsCoincide(point, freeStart))
        match = 1;
    else if (PointsCoincide(point, freeEnd))
        match = 2;
    if (match != 0 && take) {
        // With an odd number of cuts the wire finishes at the other end.
        const bool other = (m_params.cutCount % 2) == 1;
        // For match 1, one cut gives freeEnd as the thread point and two cuts give freeStart. The
        // travel direction depends on the match alone.
        const bool atStart = (match == 1) != other;
        m_threadPoint = atStart ? freeStart : freeEnd;
        m_travelReversed = match == 1 ? 0 : 1;
    }
    return match;
}

// Returns a position in the list, not an element. The last entry is tried first, so an element
// listed twice is found there if it is also the last one, otherwise at its lowest position. The
// argument must be a plain index: a complemented entry matches nothing.
int TrackEngine::FindInPickList(int element) const {
    const int n = static_cast<int>(m_pickList.size());
    if (n == 0) return -1;
    auto is = [&](int pos) { return ElementOf(m_pickList[static_cast<size_t>(pos)]) == element; };
    if (is(n - 1)) return n - 1;
    for (int i = 0; i < n - 1; ++i)
        if (is(i)) return i;
    return -1;
}

// Finds a line that joins the two picked points. Records at m_pickPoint2 name the candidates, and
// the opposite end of each must coincide with m_pickPoint. The first match wins.
int TrackEngine::CommonLineOfPoints() {
    std::vector<int> at;
    if (FindElementsAtPoint(m_pickPoint2, at) < 0) return -1;
    const auto& elements = m_drawing.m_arrElements;
    for (int pos : at) {
        const EndpointRecord& r = m_endpointIndex[static_cast<size_t>(pos)];
        if (!ValidIndex(elements, r.element)) continue;
        const PathElement& e = elements[static_cast<size_t>(r.element)];
        if (e.kind != kKindLine) continue;
        const Point3& other = r.endFlag ? e.start : e.end;
        if (PointsCoincide(other, m_pickPoint)) return r.element;
    }
    return -1;
}

// Keeps the element numbers in the index right after a change in the element list. Removing 5
// turns 6 into 5 but leaves records of 5 alone, so those must be deleted first or they would name
// the successor. Inserting at 5 turns 5 into 6, so the new element's own records must be added
// afterwards. Coordinates stay untouched, and with them the order by point.
void TrackEngine::RenumberEndpoints(int index, bool removed) {
    for (EndpointRecord& r : m_endpointIndex) {
        if (removed) {
            if (r.element > index) --r.element;
        } else if (r.element >= index) {
            ++r.element;
        }
    }
}

// Erases one record and returns the position it had, or -1. An element with both ends at the point
// needs a second call.
int TrackEngine::RemoveSegmentRef(const Point3& point, int element) {
    const int n = static_cast<int>(m_endpointIndex.size());
    SearchResult hit = SearchSorted(
        n, [&](int i) { return ComparePointKey(point.x, point.y, m_endpointIndex[static_cast<size_t>(i)]); });
    if (n == 0) return -1;
    // The records of one point lie together; look on both sides of where
    // the point sorts for the element's own record.
    const int from = std::min(hit.position, n - 1);
    auto matches = [&](int i) {
        const EndpointRecord& r = m_endpointIndex[static_cast<size_t>(i)];
        return r.element == element && std::fabs(r.x - point.x) < kSameKey && std::fabs(r.y - point.y) < kSameKey;
    };
    // Only x limits the scans. Records with the same x but another y are passed over, and matches
    // decides on both coordinates.
    auto near = [&](int i) { return std::fabs(m_endpointIndex[static_cast<size_t>(i)].x - point.x) < kSameKey; };
    for (int i = from; i >= 0 && near(i); --i) {
        if (matches(i)) {
            m_endpointIndex.erase(m_endpointIndex.begin() + i);
            return i;
        }
    }
    for (int i = from + 1; i < n && near(i); ++i) {
        if (matches(i)) {
            m_endpointIndex.erase(m_endpointIndex.begin() + i);
            return i;
        }
    }
    return -1;
}

void TrackEngine::FreeSourceElement(int sourceId) {
    auto& elements = m_drawing.m_arrElements;
    // A drawing an importer is filling belongs to it; its ids are new anyway.
    if (m_drawing.WorkerRunning()) return;
    // Ids outside the drawing, such as the -1 of inserted elements, are ignored.
    if (ValidIndex(elements, sourceId)) elements[static_cast<size_t>(sourceId)].sourceId = -2;
}

// Works in two stages: with find set it first locates the range and stores it in the m_range
// members, otherwise it uses the range stored before. The second stage then marks, joins or
// removes that range, and the highlights are reset in every case, even when no range was found.
void TrackEngine::SelectLocalRange(int sourceElement, bool keep, bool find) {
    if (find) {
        m_rangeFirst = -1;
        auto firstOf = [&](const CEntityData& track, bool offsetOnly) {
            const auto& v = track.m_arrElements;
            for (size_t i = 0; i < v.size(); ++i) {
                const PathElement& e = v[i];
                if ((e.kind != kKindLine && e.kind != kKindArc) || e.sourceId != sourceElement) continue;
                if (!offsetOnly || (e.sideBits & 4) == 0 || e.segmentKind == kSegLeadIn) return static_cast<int>(i);
            }
            return -1;
        };
        // Track A is searched first and under the stricter test; track B is used only when A has
        // no match, and there any line or arc with this source id will do.
        int found = firstOf(m_trackA, true);
        m_rangeInA = found >= 0 ? 1 : 0;
        if (found < 0) found = firstOf(m_trackB, false);
        if (found >= 0) {
            const auto& v = (m_rangeInA ? m_trackA : m_trackB).m_arrElements;
            // Grows from the found element in both directions up to, but not including, the
            // nearest lead line. With lead lines at 0 and 7 and a find at 3, the range is 1 to 6.
            int first = found, last = found;
            while (first > 0 && !IsLeadLine(v[static_cast<size_t>(first - 1)])) --first;
            while (static_cast<size_t>(last + 1) < v.size() && !IsLeadLine(v[static_cast<size_t>(last + 1)])) ++last;
            m_rangeFirst = first;
            m_rangeLast = last;
        }
    }
    m_rangeKeep = keep ? 1 : 0;

    m_rangeBuffer.clear();
    CEntityData& track = m_rangeInA ? m_trackA : m_trackB;
    auto& v = track.m_arrElements;
    // A stored range may no longer fit its track, so it is checked again before any element is
    // touched.
    const bool valid = m_rangeFirst >= 0 && m_rangeFirst <= m_rangeLast && ValidIndex(v, m_rangeLast);
    if (valid) {
        const auto first = static_cast<size_t>(m_rangeFirst), last = static_cast<size_t>(m_rangeLast);
        if (m_editCmd == 2) {
            // The rotation of the range itself comes with the track
            // transforms; its neighbours are joined to it as it stands.
            if (first > 0) {
                PathElement& before = v[first - 1];
                before.end = v[first].start;
                UpdateElementLength(before);
            }
            if (last + 1 < v.size()) {
                PathElement& after = v[last + 1];
                after.start = v[last].end;
                UpdateElementLength(after);
            }
        } else if (!keep) {
            // The copy has to come before the erase, as it supplies the source ids to be freed and
            // is what remains of the range afterwards.
            m_rangeBuffer.assign(v.begin() + static_cast<std::ptrdiff_t>(first),
                                 v.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            for (const PathElement& e : m_rangeBuffer)
                if (e.segmentKind == kSegContour) FreeSourceElement(e.sourceId);
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(first), v.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            if (track.m_arrLines.size() > first)
                track.m_arrLines.erase(track.m_arrLines.begin() + static_cast<std::ptrdiff_t>(first),
                                       track.m_arrLines.begin() +
                                           static_cast<std::ptrdiff_t>(std::min(last + 1, track.m_arrLines.size())));
        }
    }
    m_drawing.m_nHighlightIndex = -1;
    auto& drawing = m_drawing.m_arrElements;
    for (int entry : m_pickList) {
        const int e = ElementOf(entry);
        // Clears the upper four flag bits and keeps the lower four, so 0x25 becomes 0x05. The pick
        // list itself keeps its entries.
        if (ValidIndex(drawing, e)) drawing[static_cast<size_t>(e)].moveFlags &= 0x0F;
    }
    // m_pCurTrack must point to a track whenever m_editCmd is 1.
    if (m_editCmd == 1) m_pCurTrack->m_nHighlightIndex = -1;
    // The highlights changed even when the range is only marked.
    if (m_host) m_host->InvalidateView();
}

}  // namespace sparvik
