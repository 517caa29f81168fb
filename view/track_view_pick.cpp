// Hover highlight, object snaps and the clicks of the picking state machine.
// The hover runs on the mouse move itself: a grid over the drawing hands
// out the elements near the pointer, and only they are measured, so no
// thread ever reads an element array that an edit is changing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "config/device_info.h"
#include "core/hit_testing.h"
#include "platform/codepage.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

// The limits are in screen pixels. m_dScale is world units per pixel, so a world distance is
// divided by it before it is compared with them.
constexpr double kNearestPx = 5.0;   // an element this close is the nearest
constexpr double kEndPx = -10.0;     // off a line's end, but still a candidate
constexpr double kSnapPx = 15.0;     // a characteristic point this close snaps
constexpr double kFullTurn = 6.283185307179586;

// A pick list entry carries a flag in its sign: a plain index, or its complement. The complement
// is used because element 0 has no negative: ~0 is -1, and ElementOf(-4) gives 3.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

// -1 serves as "no element" in much of the canvas state, and a stored index can outlive an erase,
// so indexes kept between events go through this test before use.
bool ValidIndex(const std::vector<PathElement>& v, int i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

// A full circle comes in two forms: the circle kind, or an arc whose sweep is one turn in either
// direction to within 1e-9. Such an element has no distinct ends, so end snaps and chaining are
// skipped for it.
bool IsFullCircle(const PathElement& e) {
    return e.kind == kKindCircle || (e.kind == kKindArc && std::fabs(std::fabs(e.sweep) - kFullTurn) < 1e-9);
}

// Distance in the drawing plane; z is ignored.
double Dist(const Point3& a, const Point3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---- grid ------------------------------------------------------------------

void CTrackView::OnDrawingElementAppended(int index) { m_pickGrid.Append(m_drawing.m_arrElements, index); }

// For edits that move indexes or change existing geometry, such as an erase or a fillet. A plain
// append goes through OnDrawingElementAppended instead and keeps the grid.
void CTrackView::OnDrawingGeometryChanged() { m_pickGrid.Invalidate(); }

// Fills out with pairs of element index and distance in pixels. The list is cleared first, so an
// early return leaves it empty rather than stale.
void CTrackView::NearElements(IntPoint point, double radius, std::vector<std::pair<int, double>>& out) {
    out.clear();
    const auto& elements = m_drawing.m_arrElements;
    if (elements.empty() || DrawingLoading()) return;
    const double s = m_drawing.m_dScale;
    // Written as a negated comparison so that a NaN scale is refused as well as zero and negative
    // ones.
    if (!(s > 0.0) || !std::isfinite(s)) return;
    const Point3 P = ScreenToWorld(point);
    // The buffer is kept between calls because this runs on mouse moves and would otherwise
    // allocate each time.
    static thread_local std::vector<int> candidates;
    // The grid works in world units: 15 pixels at a scale of 0.2 units per pixel become a radius
    // of 3 units.
    m_pickGrid.Query(elements, P.x, P.y, radius * s, candidates);
    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    for (int i : candidates) {
        // The grid gives a coarse choice; the exact distance is measured here, and elements that
        // are not hit are dropped. The order of the candidates is kept.
        const double d = NearestElementDistance(elements[static_cast<size_t>(i)], P, s, tol);
        if (d != kNotHit) out.emplace_back(i, d);
    }
}

// ---- drawing hover ---------------------------------------------------------

void CTrackView::ClearHoverHighlight() {
    auto& elements = m_drawing.m_arrElements;
    const int h = m_drawing.m_nHighlightIndex;
    // With nothing highlighted there is nothing to repaint. Leaving here also preserves
    // m_lastCircle over the following moves, which the centre snap of state 1 depends on.
    if (h < 0 && m_hoverChain.empty()) return;
    // Must be read before the highlight index is reset below. Leaving anything but a full circle
    // forgets the circle remembered before.
    m_lastCircle = ValidIndex(elements, h) && IsFullCircle(elements[static_cast<size_t>(h)]) ? h : -1;
    // The marks are switched off while m_gapMarks still holds them.
    ToggleGapMarks(false);
    m_gapMarks.clear();
    m_hoverChain.clear();
    m_drawing.m_nHighlightIndex = -1;
    m_host.Invalidate(nullptr);
}

// Tries the snaps in a fixed order of priority and stops at the first that fits, so an end point
// wins over a midpoint even when the midpoint is closer. On false the outputs are untouched.
// Codes: 0 start, 1 end, -1 intersection, 2 line midpoint, 2 to 5 quadrants, 6 centre, 7 arc
// midpoint, 8 from the reference point, 9 nearest point.
bool CTrackView::FindSnap(int n, const Point3& P, double s, Point3& snap, int& code, int& marker) {
    const auto& elements = m_drawing.m_arrElements;
    const PathElement& e = elements[static_cast<size_t>(n)];
    auto px = [&](const Point3& q) { return Dist(q, P) / s; };
    auto near = [&](const Point3& q) { return px(q) < kSnapPx; };
    auto take = [&](const Point3& q, int c, int m) {
        snap = {q.x, q.y, 0.0};
        code = c;
        marker = m;
        return true;
    };
    // The closer end wins, and a tie goes to the end point. With the end at 12 px and the start at
    // 4 px the first test fails on the comparison and the start is taken.
    auto ends = [&](const PathElement& x) {
        if (near(x.end) && px(x.end) <= px(x.start)) return take(x.end, 1, 0);
        if (near(x.start)) return take(x.start, 0, 0);
        return false;
    };
    // 1. End points.
    if (!IsFullCircle(e) && ends(e)) return true;
    // 2. Intersections of the last two candidates.
    if (m_hoverList.size() > 1) {
        // Visits the last two entries from the back. With four entries k takes the values 3 and 2.
        // The size test above keeps the unsigned subtraction from wrapping.
        for (size_t k = m_hoverList.size(); k-- > m_hoverList.size() - 2;) {
            const PathElement& c = elements[static_cast<size_t>(m_hoverList[k])];
            if (c.kind == kKindLine && ends(c)) return true;
        }
        // A copy, because entries are popped off below while m_hoverList must stay whole for the
        // other users of the hover.
        std::vector<int> list = m_hoverList;
        // A continuation of the element before it (one line drawn in two
        // pieces) has no intersection with it.
        while (list.size() > 1) {
            const PathElement& a = elements[static_cast<size_t>(list[list.size() - 2])];
            const PathElement& b = elements[static_cast<size_t>(list.back())];
            if (m_engine.SameElement(a, b) || m_engine.CanJoin(a, b))
                list.pop_back();
            else
                break;
        }
        if (list.size() > 1) {
            const PathElement& a = elements[static_cast<size_t>(list[list.size() - 2])];
            const PathElement& b = elements[static_cast<size_t>(list.back())];
            const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
            // Room for two solutions; found says how many of them are to be looked at.
            Point3 q[2]{};
            int found = 0;
            if (a.kind == kKindLine && b.kind == kKindLine) {
                found = IntersectLines(a, b, q[0], false);
            } else if (a.kind == kKindLine || b.kind == kKindLine) {
                // The line goes in first whichever of the two it is, since the arguments are not
                // interchangeable.
                found = IntersectLineCircle(a.kind == kKindLine ? a : b, a.kind == kKindLine ? b : a, q[0], q[1], tol)
                            ? 2
                            : 0;
            } else if (a.IsMotion() && b.IsMotion()) {
                found = IntersectCircles(a, b, q[0], q[1], tol) ? 2 : 0;
            }
            // Of the solutions, the one closest to the pointer counts, and it has to be finite and
            // within 15 px. A solution far along the extended elements is ignored.
            int best = -1;
            for (int k = 0; k < found; ++k)
                if (std::isfinite(q[k].x) && std::isfinite(q[k].y) && near(q[k]) && (best < 0 || px(q[k]) < px(q[best])))
                    best = k;
            // Code -1 is also what m_snapKind holds without a snap, so the return value, not the
            // code, tells that a point was found.
            if (best >= 0) return take(q[best], -1, 1);
        }
    }
    // The reference point of the perpendicular and tangent snaps.
    const Point3* ref = nullptr;
    // In state 3 one of the two points is already fixed: m_pickPoint2 if the threading point was
    // picked first, otherwise m_pickPoint. In other states than 3 and 6 ref stays null and its
    // snaps are skipped.
    if (m_pickState == 3)
        ref = m_useAltStart ? &m_engine.m_pickPoint2 : &m_engine.m_pickPoint;
    else if (m_pickState == 6)
        ref = &m_engine.m_threadPoint;
    if (e.kind == kKindLine) {
        // 3. A line.
        const Point3 mid{(e.start.x + e.end.x) * 0.5, (e.start.y + e.end.y) * 0.5, 0.0};
        if (near(mid)) return take(mid, 2, 4);
        // Foot of the perpendicular on the infinite line; t is not limited to the segment. For a
        // line from (0,0) to (10,0) and the point (3,4), t is 30/100 and the foot is (3,0). A line
        // without length has no direction and gives false.
        auto foot = [&](const Point3& from, Point3& out) {
            const double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, l2 = dx * dx + dy * dy;
            if (!(l2 > 0.0)) return false;
            const double t = ((from.x - e.start.x) * dx + (from.y - e.start.y) * dy) / l2;
            out = {e.start.x + t * dx, e.start.y + t * dy, 0.0};
            return std::isfinite(out.x) && std::isfinite(out.y);
        };
        Point3 f{};
        if (ref && foot(*ref, f) && near(f)) return take(f, 8, 5);
        // No distance test is needed here: the hover passes in an element less than 5 px from the
        // pointer, and the foot is no farther away than that.
        if (m_nearestSnap && foot(P, f)) return take(f, 9, 6);
        return false;
    }
    if (e.kind != kKindArc && e.kind != kKindCircle) return false;
    // 4. An arc or a circle.
    const Point3& C = e.centre;
    const double r = e.radius;
    // The order matters, because the code is 2 plus the index: +x gives 2, +y 3, -x 4 and -y 5.
    const Point3 quad[4] = {{C.x + r, C.y, 0}, {C.x, C.y + r, 0}, {C.x - r, C.y, 0}, {C.x, C.y - r, 0}};
    int qbest = -1;
    for (int k = 0; k < 4; ++k)
        if (near(quad[k]) && (qbest < 0 || px(quad[k]) < px(quad[qbest]))) qbest = k;
    if (qbest >= 0) return take(quad[qbest], 2 + qbest, 3);
    if (e.kind == kKindArc && !IsFullCircle(e)) {
        // The sweep is signed, so half of it added to the start angle is the middle for both
        // directions: start 0 and sweep -90 degrees give -45.
        const double a = e.startAngle + e.sweep * 0.5;
        const Point3 mid{C.x + r * std::cos(a), C.y + r * std::sin(a), 0.0};
        if (near(mid)) return take(mid, 7, 4);
    }
    // The two points where the line through the centre and the given point cuts the circle, the
    // near side first. For centre (0,0), radius 5 and the point (6,8), l is 10 and the points are
    // (3,4) and (-3,-4). At the centre itself there is no direction and the result is false.
    auto onRay = [&](const Point3& towards, Point3 out[2]) {
        const double dx = towards.x - C.x, dy = towards.y - C.y, l = std::hypot(dx, dy);
        if (!(l > 0.0) || !std::isfinite(l)) return false;
        out[0] = {C.x + r * dx / l, C.y + r * dy / l, 0.0};
        out[1] = {C.x - r * dx / l, C.y - r * dy / l, 0.0};
        return true;
    };
    Point3 t[2]{};
    if (ref && onRay(*ref, t)) {
        // Both crossings are perpendicular to the circle, so the one closer to the pointer is
        // meant.
        const int k = px(t[0]) <= px(t[1]) ? 0 : 1;
        if (near(t[k])) return take(t[k], 8, 5);
    }
    // Used outside the circle only. A pointer just inside the rim falls through to the centre
    // below.
    if (m_nearestSnap && Dist(P, C) > std::fabs(r) && onRay(P, t)) return take(t[0], 9, 6);
    // Taken without a distance test: outside state 1, hovering the rim is enough to catch the
    // centre, however large the circle. In state 1 the centre is offered by the hover once the
    // pointer has left the rim.
    if (m_pickState != 1) return take(C, 6, 2);
    return false;
}

// Works on m_hoverPt, which has to be set before the call. It picks the nearest element, updates
// the highlight as the current state needs it, looks for a snap and then moves the marker. A click
// later reads the result from m_snapShown, m_snapPoint and m_nHighlightIndex instead of searching
// again.
void CTrackView::OnDrawingHover(unsigned flags) {
    if (m_pickState == 0 || DrawingLoading() || m_panning) return;
    auto& elements = m_drawing.m_arrElements;
    const double s = m_drawing.m_dScale;
    const Point3 P = ScreenToWorld(m_hoverPt);
    std::vector<std::pair<int, double>> near;
    // The radius is wider than kNearestPx so that elements the pointer has overrun by up to 10 px
    // are handed out too. The walk below drops what lies beside an element by 5 px or more.
    NearElements(m_hoverPt, kSnapPx, near);

    // 1. The nearest element and the candidates, walked from the last element.
    m_hoverList.clear();
    int nearest = -1;
    double best = kNearestPx;
    for (auto it = near.rbegin(); it != near.rend(); ++it) {
        const PathElement& e = elements[static_cast<size_t>(it->first)];
        // An element marked as deleted keeps its slot in the array and can still come out of the
        // grid, so it is filtered here.
        if (e.kind > 3 || e.segmentKind == kSegDeleted) continue;
        const double d = it->second;
        // The comparison is strict, so of two equally close elements the first one walked stays
        // the nearest. For distances of 3, 4 and 1 px, in the order walked, the third element ends
        // as the nearest and all three are in m_hoverList.
        if (d >= 0.0 && d < best) {
            nearest = it->first;
            best = d;
            m_hoverList.push_back(it->first);
        } else if ((d >= best && d < kNearestPx) || (d < 0.0 && d > kEndPx)) {
            m_hoverList.push_back(it->first);
        }
    }

    bool found = false;
    Point3 snap{};
    int code = -1, marker = 7;
    // Snaps to the centre of a given arc or circle when the pointer is within 15 px of it. It
    // fills snap, code and marker itself, and an index out of range simply gives false.
    auto centreSnap = [&](int elem) {
        if (!ValidIndex(elements, elem)) return false;
        const PathElement& e = elements[static_cast<size_t>(elem)];
        if (e.kind != kKindArc && e.kind != kKindCircle) return false;
        if (Dist(e.centre, P) / s >= kSnapPx) return false;
        snap = {e.centre.x, e.centre.y, 0.0};
        code = 6;
        marker = 2;
        return true;
    };

    if (nearest < 0) {
        // 3. Nothing near.
        if (m_pickState == 6 && Dist(m_engine.m_pickPoint2, P) / s < kSnapPx) {
            // In state 6 the point picked earlier in m_pickPoint2 can be caught again although no
            // element is near it.
            snap = m_engine.m_pickPoint2;
            snap.z = 0.0;
            code = -1;
            marker = 0;
            found = true;
        } else if ((m_pickState != 2 && m_pickState != 3) || m_hoverList.empty()) {
            const bool pointSteps = m_pickState == 2 || m_pickState == 3 || m_pickState == 6;
            if (pointSteps && m_programming) {
                // On the way from the rim to the centre no element is near any more. The cut-in
                // element and the element last searched for a snap are remembered so that their
                // centres can still be caught.
                found = centreSnap(m_cutInElement) || centreSnap(m_lastSnapElem);
            } else if (m_pickState == 1) {
                const int c = m_lastCircle;
                // A remembered index may have become stale through an edit, so range, shape and
                // source are checked anew.
                const bool free = ValidIndex(elements, c) && IsFullCircle(elements[static_cast<size_t>(c)]) &&
                                  elements[static_cast<size_t>(c)].sourceId == -2;
                if (free && centreSnap(c)) {
                    found = true;
                    // m_centreHover makes PaintHover draw the circle as highlighted while its
                    // centre is offered. The repaint is requested on a change, not on each move.
                    if (m_centreHover != c) m_host.Invalidate(nullptr);
                    m_centreHover = c;
                } else if (m_centreHover != -1) {
                    m_centreHover = -1;
                    m_host.Invalidate(nullptr);
                }
            }
        } else {
            // Without a nearest element the list can hold nothing but elements with a negative
            // distance, since the first one from 0 to below 5 px would have become the nearest.
            // What is left are lines overrun at an end, and the closer end of the last one is
            // offered.
            const PathElement& c = elements[static_cast<size_t>(m_hoverList.back())];
            const double de = Dist(c.end, P) / s, ds = Dist(c.start, P) / s;
            if (de < kSnapPx && de <= ds) {
                snap = c.end, code = 1, marker = 0, found = true;
            } else if (ds < kSnapPx) {
                snap = c.start, code = 0, marker = 0, found = true;
            }
            snap.z = 0.0;
        }
        // Runs after the snaps because it sets m_lastCircle: the centre of a circle just left can
        // be caught from the next move on.
        ClearHoverHighlight();
    } else {
        // 4. A nearest element.
        const PathElement& e = elements[static_cast<size_t>(nearest)];
        const int old = m_drawing.m_nHighlightIndex;
        bool search = false;
        // Fillet and deletion work on whole elements, so this state highlights but does not search
        // for snaps.
        if (m_pickState == 7) {
            if (old != nearest) {
                m_hoverChain.assign(1, nearest);
                m_drawing.m_nHighlightIndex = nearest;
                m_host.Invalidate(nullptr);
            }
        } else if (m_pickState == 1) {
            const bool pickProgrammed = m_trackEditMode && m_pickProgrammed;
            // The chain is rebuilt when the nearest element changes. Chaining on each move over
            // the same element would repeat the same work.
            if (old != nearest) {
                const bool programmed = e.sourceId != -2;
                // An element already used by a track needs the programmed pick mode or Ctrl; a
                // free one, with source -2, needs that mode to be off. An element with moveFlags
                // set is offered once the pick list has an entry. If it is not offered, the
                // previous highlight stays.
                const bool offered = (programmed ? (pickProgrammed || (flags & kFlagControl)) : !pickProgrammed) &&
                                     ((e.moveFlags == 0) || !m_pickList.empty());
                if (offered) {
                    ToggleGapMarks(false);
                    m_gapMarks.clear();
                    m_hoverChain.clear();
                    m_centreHover = -1;
                    m_drawing.m_nHighlightIndex = nearest;
                    if (IsFullCircle(e)) {
                        m_hoverChain.assign(1, nearest);
                        m_hoverChainResult = 0;
                    } else if (m_segmentPick) {
                        m_hoverChain.assign(1, nearest);
                    } else {
                        // Chaining gets a copy, so hovering cannot alter the contour picked so
                        // far.
                        std::vector<int> list = m_pickList;
                        m_hoverChainResult = ChainContour(nearest, list, true, false, true);
                        if (!m_gapMarks.empty()) ToggleGapMarks(true);
                    }
                    m_host.Invalidate(nullptr);
                }
            }
            search = !pickProgrammed;
        } else if (m_pickState == 2 || m_pickState == 3 || m_pickState == 6) {
            // State 2 needs the highlight because a click on a highlighted line may take that line
            // as the lead line. States 3 and 6 snap without changing it.
            if (m_pickState == 2 && old != nearest) {
                m_hoverChain.assign(1, nearest);
                m_drawing.m_nHighlightIndex = nearest;
                m_host.Invalidate(nullptr);
            }
            search = true;
        }
        if (search) {
            found = FindSnap(nearest, P, s, snap, code, marker);
            // Stored whether or not a snap was found, since the element's centre may be asked for
            // after the pointer has left it.
            m_lastSnapElem = nearest;
        }
    }

    // 6. The marker.
    if (found) {
        const IntPoint sp = WorldToScreen(snap);
        // The marker is redrawn when its pixel or its kind changes, which avoids flicker. The old
        // one is taken away before the new one is drawn.
        if (!m_snapShown || !(sp == m_snapMarkPt) || m_markKind != marker) {
            if (m_snapShown) DrawPointMarker(nullptr, false, true);
            m_newMarkKind = marker;
            DrawPointMarker(&sp, true, false);
        }
        // Stored even when the marker stayed where it was: two different world points can fall on
        // the same pixel, and the click uses the world point.
        m_snapPoint = snap;
        m_snapKind = code;
    } else {
        if (m_snapShown) DrawPointMarker(nullptr, false, true);
        m_snapKind = -1;
    }
}

// ---- track hover --------------------------------------------------------------

void CTrackView::OnTrackHover() {
    // m_pCurTrack must be set. Unlike the drawing hover this measures each element of the track,
    // without a grid.
    CEntityData& track = *m_engine.m_pCurTrack;
    const auto& elements = track.m_arrElements;
    m_hoverList.clear();
    const double s = m_drawing.m_dScale;
    const Point3 P = ScreenToWorld(m_hoverPt);
    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    std::vector<double> d(elements.size(), kNotHit);
    int nearest = -1;
    for (size_t i = 0; i < elements.size(); ++i) {
        d[i] = NearestElementDistance(elements[i], P, s, tol);
        // Up to 1 px past an end still counts. The comparison is strict, so of equally close
        // elements the one with the lowest index is the nearest.
        if (d[i] > -1.0 && d[i] < kNearestPx && (nearest < 0 || d[i] < d[static_cast<size_t>(nearest)]))
            nearest = static_cast<int>(i);
    }
    if (nearest >= 0) {
        // Collects the elements that lie practically on top of each other, the nearest included:
        // with the nearest at 2 px, one at 2.5 px joins and one at 3.5 px does not.
        for (size_t i = 0; i < elements.size(); ++i)
            if (std::fabs(d[i] - d[static_cast<size_t>(nearest)]) < 1.0) m_hoverList.push_back(static_cast<int>(i));
        if (nearest != m_trackHover) {
            m_hoverChain.clear();
            m_trackHover = nearest;
            const PathElement& e = elements[static_cast<size_t>(nearest)];
            const int src = e.sourceId;
            // sourceId leads back to the drawing element the track element came from. Negative
            // values mark elements without one, hence the range test.
            if (e.segmentKind == kSegContour && m_trackEditCmd != 5 && ValidIndex(m_drawing.m_arrElements, src)) {
                if (IsFullCircle(m_drawing.m_arrElements[static_cast<size_t>(src)])) {
                    m_hoverChain.assign(1, src);
                } else {
                    // Starts from an empty list: what is shown is the source contour, independent
                    // of a pick in progress.
                    std::vector<int> list;
                    ChainContour(src, list, true, false, true);
                }
            }
            m_host.Invalidate(nullptr);
        }
        // Called on each move over an element, not just on a change, because the rectangle of 16
        // by 16 px follows the pointer.
        UpdateTrackToolTip({m_hoverPt.x - 8, m_hoverPt.y - 8, m_hoverPt.x + 8, m_hoverPt.y + 8});
    } else if (m_trackHover >= 0 || !m_hoverChain.empty()) {
        m_trackHover = -1;
        m_hoverChain.clear();
        m_host.Invalidate(nullptr);
    }
}

// Draws from the state the two hovers left behind and changes none of it. The indexes are checked
// again because an edit can come between the hover and the paint.
void CTrackView::PaintHover(Painter& painter) {
    const auto& elements = m_drawing.m_arrElements;
    if (m_hoverChain.empty() && m_centreHover < 0 && m_trackHover < 0) return;
    painter.SetXor(false);
    EntityDrawer drawer(painter, m_drawing, m_colours, GeomTolerance::ForMode(m_toleranceMode));
    for (int e : m_hoverChain)
        if (ValidIndex(elements, e)) drawer.DrawElement(elements[static_cast<size_t>(e)], 3, false);
    if (ValidIndex(elements, m_centreHover)) drawer.DrawElement(elements[static_cast<size_t>(m_centreHover)], 3, false);
    const auto& track = m_engine.m_pCurTrack->m_arrElements;
    if (m_trackEditMode && ValidIndex(track, m_trackHover))
        drawer.DrawElement(track[static_cast<size_t>(m_trackHover)], 4, false);
}

// ---- drawing edits ----------------------------------------------------------

void CTrackView::AddDrawingLine(const Point3& from, const Point3& to) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {from.x, from.y, 0.0};
    e.end = {to.x, to.y, 0.0};
    // -2 marks an element no track uses; the hover and the click in state 7 test for it.
    e.sourceId = -2;
    UpdateElementLength(e);
    auto& elements = m_drawing.m_arrElements;
    const int index = static_cast<int>(elements.size());
    elements.push_back(e);
    m_engine.InsertEndpoint(e.start.x, e.start.y, 0.0, index, 0);
    m_engine.InsertEndpoint(e.end.x, e.end.y, 0.0, index, 1);
    PushUndoRecord({CEditUndoRecord::kAdded, index, 1, 0, e});
    m_drawing.ExtendBounds(e);
    OnDrawingElementAppended(index);
    DrawingChanged();
    m_host.Invalidate(nullptr);
}

// Needs both points in m_filletPoints. The undo records are pushed whatever the outcome, so
// anything the engine reports as changed can be taken back.
void CTrackView::FilletPickedPair() {
    DrawingEditResult result;
    const int done = m_engine.FilletPicked(m_filletRadius, m_filletPoints[0], m_filletPoints[1], result);
    for (const CEditUndoRecord& r : result.undo) PushUndoRecord(r);
    if (done) {
        for (int i : result.changed)
            if (ValidIndex(m_drawing.m_arrElements, i)) m_drawing.ExtendBounds(m_drawing.m_arrElements[static_cast<size_t>(i)]);
        // A fillet alters existing elements, so adding to the grid is not enough.
        OnDrawingGeometryChanged();
    }
    DrawingChanged();
    m_host.Invalidate(nullptr);
    // The command stays for the next pair.
    m_prompt = FilletPrompt();
    ShowPrompt();
}

void CTrackView::AddDrawingCircle(const Point3& c, double r) {
    PathElement e = ZeroElement();
    e.kind = kKindCircle;
    e.centre = {c.x, c.y, 0.0};
    e.radius = r;
    // Start and end coincide at angle 0: centre (10,5) and radius 3 give (13,5).
    e.start = e.end = {c.x + r, c.y, 0.0};
    e.startAngle = 0.0;
    e.sweep = kFullTurn;
    e.sourceId = -2;
    UpdateElementLength(e);
    auto& elements = m_drawing.m_arrElements;
    const int index = static_cast<int>(elements.size());
    elements.push_back(e);
    // One endpoint entry is enough because both ends are the same point.
    m_engine.InsertEndpoint(e.start.x, e.start.y, 0.0, index, 0);
    PushUndoRecord({CEditUndoRecord::kAdded, index, 1, 0, e});
    m_drawing.ExtendBounds(e);
    OnDrawingElementAppended(index);
    DrawingChanged();
    m_host.Invalidate(nullptr);
}

// Removes an element in one of two ways. If no track holds the elements it is erased and the
// indexes behind it move down; otherwise it is marked and keeps its slot, so that indexes stored
// in a track stay valid.
void CTrackView::DeleteDrawingElement(int index) {
    auto& elements = m_drawing.m_arrElements;
    if (!ValidIndex(elements, index)) return;
    PathElement& e = elements[static_cast<size_t>(index)];
    // Also makes a second deletion of a marked element do nothing.
    if (e.segmentKind != kSegContour) return;
    if (e.kind != kKindCircle) {
        // The references are removed while the index still means this element, before the erase
        // shifts the others.
        m_engine.RemoveSegmentRef(e.start, index);
        m_engine.RemoveSegmentRef(e.end, index);
    }
    CEditUndoRecord r{CEditUndoRecord::kDeleted, index, 1, 0, e};
    // The high four bits hold the pick marks set during a command, and they must not come back
    // with an undo: 0x15 is stored as 0x05.
    r.image.moveFlags &= 0x0F;
    // A copy is needed because after the erase e refers to the following element, or to nothing.
    const PathElement image = e;
    if (!TrackHoldsElements()) {
        // Nothing refers to the drawing by index yet: the element goes.
        elements.erase(elements.begin() + index);
        // After the erase the stored endpoint indexes above this one are off by one.
        m_engine.RenumberEndpoints(index, true);
        r.marked = 0;
        OnDrawingGeometryChanged();
    } else {
        // The grid can stay as it is, since the hover skips elements of this kind.
        e.segmentKind = kSegDeleted;
        r.marked = 1;
    }
    PushUndoRecord(r);
    m_drawing.m_nHighlightIndex = -1;
    m_hoverChain.clear();
    InvalidateEndDots(image);
    DrawingChanged();
    m_host.Invalidate(nullptr);
}

// ---- clicks ------------------------------------------------------------------

bool CTrackView::NegativeReturnLine() const {
    // A negative return line length means that the exit point has to be picked, so the callers go
    // to that step instead of finishing.
    return m_pDevice && m_pDevice->m_nCutKind == 0 && m_pDevice->m_bReturnLine && m_pDevice->m_fReturnLine < 0.0f;
}

void CTrackView::SplitCutInElement() {
    // The split itself belongs to the cut-in records of the engine; the
    // canvas keeps the piece the direction step shows.
    auto& elements = m_drawing.m_arrElements;
    const int e = ElementOf(m_engine.m_pickList.empty() ? -1 : m_stepCutInElement);
    // Codes 0 and 1 mean that the cut-in point is an end of the element, where there is nothing to
    // split.
    if (m_cutInPosCode == 0 || m_cutInPosCode == 1 || !ValidIndex(elements, e)) return;
    PathElement a = ZeroElement(), b = ZeroElement();
    // The sign of the entry goes in as the direction. If the split fails, m_cutInPieceA keeps its
    // earlier value; the second piece is not used.
    if (SplitElementAtPoint(elements[static_cast<size_t>(e)], m_stepCutInElement >= 0 ? 0 : 1, m_engine.m_pickPoint, a,
                            b, true, true, GeomTolerance::ForMode(m_toleranceMode)))
        m_cutInPieceA = a;
}

// A temporary track goes first: its lead line is completed and nothing is generated. Without one,
// a negative return line asks for the exit point, and otherwise the track is generated.
void CTrackView::FinishPick(int hoverIndex) {
    if (m_tempTrackValid) {
        if (m_services.finishLeadLinePick) m_services.finishLeadLinePick();
        return;
    }
    if (NegativeReturnLine()) {
        m_wantExitPoint = 1;
        Refresh({-1, 6, 0, 0, 1});
        return;
    }
    GenerateAndRefresh(hoverIndex);
}

void CTrackView::GenerateAndRefresh(int hoverIndex) {
    // A service that is not set counts as a failed generation.
    const int ok = m_services.generateTrack ? m_services.generateTrack() : 0;
    if (ok)
        Refresh({hoverIndex, 1, 1, 0, 1});
    else
        Refresh({hoverIndex, 0, 1, 1, 1});
}

void CTrackView::AutomaticDirection() {
    // The device's cutting sense decides the direction; the side follows
    // from where the threading point lies.
    m_pickState = 4;
    // State 4 is already set at this point, so the service runs with the same state as in the
    // manual direction step.
    if (m_services.computeCutInDirection) m_services.computeCutInDirection();
    const int ccwCut = m_pDevice && m_pDevice->m_bReverse ? 1 : 0;
    // The travel is reversed when the sense of the contour differs from the sense the device cuts
    // in. A counter-clockwise selection with m_bReverse off gives 1.
    m_engine.m_travelReversed = m_engine.SelectionIsCounterClockwise(m_pickList) != ccwCut ? 1 : 0;
    if (m_pDevice && m_pDevice->m_nCutKind == 1)
        m_signedTaper = ccwCut ? m_pDevice->m_fTaperAngle : -m_pDevice->m_fTaperAngle;
    // Travelling the other way, the cut starts on the element on the other side of the joint,
    // which SetCutIn left in m_startElement.
    if (m_engine.m_travelReversed && m_startElement != -1) {
        m_stepCutInElement = m_startElement;
    } else {
        m_stepCutInElement = m_cutInElement;
        m_cutInChainPos = m_cutInPos;
    }
    // The exclusive or gives the sense actually cut. A counter-clockwise contour travelled in
    // reverse is 1 ^ 1 = 0, clockwise, which here equals ccwCut again.
    m_reverseOption = m_engine.SelectionIsCounterClockwise(m_pickList) ^ m_engine.m_travelReversed;
    // Has to follow the choice of m_stepCutInElement, which it reads.
    SplitCutInElement();
    m_sideFromThreadPoint = 1;
}

// One click can mean three things here, tried in this order: an existing line as lead line, which
// fixes both points at once; the cut-in point; or the threading point. Whichever point is picked,
// state 3 asks for the other.
void CTrackView::ProgrammingState2(unsigned flags, const Point3& p, bool snapped, IntPoint screen) {
    auto& elements = m_drawing.m_arrElements;
    const int hovered = m_drawing.m_nHighlightIndex;
    const bool closed = m_engine.m_contourClosed;
    const bool noOffset = m_pDevice && m_pDevice->m_bNoOffset;
    int where = -1, pos = -1;
    if (!snapped && ValidIndex(elements, hovered) && elements[static_cast<size_t>(hovered)].kind == kKindLine) {
        // 1. A line touching the contour with one end: the lead line.
        const PathElement& line = elements[static_cast<size_t>(hovered)];
        int wS = -1, wE = -1, pS = -1, pE = -1;
        const bool s = m_engine.HitTestList(m_pickList, line.start, pS, wS, false, false);
        const bool e = m_engine.HitTestList(m_pickList, line.end, pE, wE, false, false);
        // Exactly one end must lie on the contour. A line with both ends on it is a chord or part
        // of the contour, and one with none does not lead to it.
        if (s != e) {
            const Point3 touch = s ? line.start : line.end, other = s ? line.end : line.start;
            // A closed contour can be entered anywhere, an open one at its ends.
            if (closed || m_engine.MatchPickListEnd(m_pickList, touch, false)) {
                m_engine.m_pickPoint = touch;
                m_engine.m_pickPoint2 = other;
                SetCutIn(s ? pS : pE, s ? wS : wE);
                m_leadElemIndex = hovered;
                m_rubberElem = line;
                // The lead line runs from the threading point to the contour, whichever way the
                // line was drawn.
                m_rubberElem.start = other;
                m_rubberElem.end = touch;
                m_rubberElem.moveFlags = 5;
                m_rubberElem.sourceId = hovered;
                m_lineStartScreen = WorldToScreen(touch);
                // Without an offset an open contour has no side to choose, so the pick is finished
                // unless an exit point is wanted or Shift asks for one.
                if (!closed && noOffset) {
                    if (!m_wantExitPoint && !(flags & kFlagShift)) {
                        FinishPick(hovered);
                    } else {
                        m_wantExitPoint = 1;
                        Refresh({hovered, 6, 1, 0, 1});
                    }
                } else if (!closed) {
                    SetPickStep(5, 0);
                    ShowSideArrows(m_lineStartScreen);
                } else if (m_pDevice && m_pDevice->m_nAutoProgramMode > 0) {
                    AutomaticDirection();
                    FinishPick(hovered);
                } else {
                    SetPickStep(4, 0);
                    m_cutInScreen = m_lineStartScreen;
                    if (m_services.computeCutInDirection) m_services.computeCutInDirection();
                    // Replaces the mark in the high four bits and keeps the low ones: 0x15 becomes
                    // 0x25.
                    elements[static_cast<size_t>(ElementOf(m_cutInElement))].moveFlags =
                        static_cast<uint8_t>((elements[static_cast<size_t>(ElementOf(m_cutInElement))].moveFlags & 0x0F) | 0x20);
                    DrawingChanged();
                    UpdateDirectionArrows(m_cursorPt, true);
                }
                return;
            }
        }
    }
    const bool onContour = m_engine.HitTestList(m_pickList, p, pos, where, false, false);
    if (snapped && onContour && (closed || m_engine.MatchPickListEnd(m_pickList, p, false))) {
        // 2. A snap on the contour: the cut-in point.
        m_engine.m_pickPoint = p;
        // An open contour cut without offset takes the first entry of the list, whatever position
        // the hit test found.
        SetCutIn((!closed && noOffset) ? 0 : pos, where);
        m_lineStartScreen = screen;
        m_drawing.m_nHighlightIndex = -1;
        m_hoverChain.clear();
        SetPickStep(3, 0);
        return;
    }
    if (onContour) {
        // 3. On the contour but not a usable cut-in point.
        ShowPrompt(Cp936(u8"拾取点无效请继续"));
        // A minimum of 0 leaves the distance out of the text.
        ShowThreadingPointAdvice(0.0, false);
        return;
    }
    // A click that only seems to lie on the contour (no snap marker) is
    // neither a cut-in point nor a threading point.
    if (RefuseThreadingPoint(p, !snapped, Cp936(u8"拾取点无效请继续"))) return;
    m_engine.m_pickPoint2 = p;
    m_altStartScreen = screen;
    // Tells state 3 that the threading point is known, so its click is read as the cut-in point.
    m_useAltStart = 1;
    SetPickStep(3, 0);
}


// Result in world units. An empty list, or one without a usable element, gives infinity, which
// passes a minimum distance test.
double CTrackView::DistanceToPickedContour(const Point3& p) const {
    const auto& elements = m_drawing.m_arrElements;
    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    double best = std::numeric_limits<double>::infinity();
    for (int entry : m_pickList) {
        const int i = ElementOf(entry);
        if (!ValidIndex(elements, i)) continue;
        const PathElement& e = elements[static_cast<size_t>(i)];
        // The ends are the fallback: they count for a line without length and for a point outside
        // the sweep of an arc.
        double d = std::min(Dist(p, e.start), Dist(p, e.end));
        if (e.kind == kKindLine) {
            const double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, l2 = dx * dx + dy * dy;
            if (l2 > 0.0) {
                // Limited to the segment: for a line from (0,0) to (10,0) and the point (13,4), t
                // is 1.3, becomes 1, and the distance is 5.
                const double t = std::clamp(((p.x - e.start.x) * dx + (p.y - e.start.y) * dy) / l2, 0.0, 1.0);
                d = std::hypot(p.x - (e.start.x + t * dx), p.y - (e.start.y + t * dy));
            }
        } else if (e.kind == kKindArc || e.kind == kKindCircle) {
            const double r = std::hypot(p.x - e.centre.x, p.y - e.centre.y);
            // From the centre each point of the arc is one radius away, and there is no direction
            // to project in.
            if (!(r > 0.0)) {
                d = std::min(d, std::fabs(e.radius));
            } else {
                // The point is projected onto the circle along the radius. For centre (0,0),
                // radius 5 and the point (6,8), q is (3,4) and the distance 5. For an arc it
                // counts if q lies within its sweep.
                const Point3 q{e.centre.x + (p.x - e.centre.x) * e.radius / r,
                               e.centre.y + (p.y - e.centre.y) * e.radius / r, 0.0};
                if (e.kind == kKindCircle || IsFullCircle(e) || PointOnElement(e, q, tol) != 0)
                    d = std::min(d, std::fabs(r - std::fabs(e.radius)));
            }
        }
        // Keeps a broken element with a NaN distance from spoiling the minimum.
        if (std::isfinite(d)) best = std::min(best, d);
    }
    return best;
}

void CTrackView::ShowThreadingPointAdvice(double minimum, bool cutInKnown) {
    // u8 literals consist of char8_t and do not convert to std::string by themselves. The text is
    // joined as UTF-8 and converted to the code page once, at the end.
    const auto u = [](const char8_t* t) { return std::string(reinterpret_cast<const char*>(t)); };
    char distance[64];
    std::snprintf(distance, sizeof distance, "%.3f", minimum);
    std::string text;
    if (!cutInKnown)
        text += m_engine.m_contourClosed ? u(u8"切入点: 把鼠标移到轮廓的角点或线段的中点, 出现捕捉标记时点击。\n")
                                         : u(u8"切入点: 把鼠标移到开放轮廓的一个端点上, 出现捕捉标记时点击。\n");
    text += u(u8"穿丝点: 不能在轮廓上");
    if (minimum > 0.0) text += u(u8", 离轮廓至少 ") + distance + " mm";
    text += u(u8"; 切外形(凸模)时点在轮廓外, 切孔(凹模)时点在轮廓内。");
    if (cutInKnown) text += u(u8"\n按右键则穿丝点与切入点相同, 再拾取补偿方向。");
    m_host.MessageBox(Utf8ToCp936(text), Cp936(u8"提示"), TrackViewHost::Icon::Information);
}

// True means refused, with the user already told why. clicked says that the point is a free click
// without a snap marker; it then has to stay 5 px clear of the contour as well.
bool CTrackView::RefuseThreadingPoint(const Point3& p, bool clicked, const std::string& suffix) {
    if (m_pickList.empty()) return false;
    const bool closed = m_engine.m_contourClosed;
    const bool noOffset = m_pDevice && m_pDevice->m_bNoOffset;
    // Where the engine takes the side from the threading point, a point
    // nearer the contour than the wire's offset lies on the wrong side of
    // the offset contour, or its side is a matter of rounding.
    const int offsetMode = m_pDevice ? m_pDevice->m_nOffsetMode : 0;
    const bool sideFromPoint = closed && !noOffset && !m_tempTrackValid &&
                               (offsetMode == 0 || (offsetMode == 3 && m_pDevice && m_pDevice->m_nAutoProgramMode > 0));
    double minimum = 0.0;
    if (sideFromPoint) {
        // The parameters are loaded before CutOffset is asked, so that the offsets belong to the
        // current settings. The larger of the two decides.
        LoadEngineParams();
        minimum = std::max(m_engine.CutOffset(0, 0, false), m_engine.CutOffset(0, 1, false));
    }
    // With an offset of 0.12 and a scale of 0.1 units per pixel, the 5 px are 0.5 units and become
    // the minimum.
    if (clicked && m_drawing.m_dScale > 0.0) minimum = std::max(minimum, kNearestPx * m_drawing.m_dScale);
    int pos = -1, where = -1;
    const bool on = m_engine.HitTestList(m_pickList, p, pos, where, false, false);
    // With a minimum of 0 the hit test alone decides. A point at exactly the minimum distance is
    // accepted.
    if (!on && !(DistanceToPickedContour(p) < minimum)) return false;
    ShowPrompt(suffix);
    ShowThreadingPointAdvice(minimum, m_pickState == 3 && !m_useAltStart);
    return true;
}

// Records the cut-in element and the second candidate for the opposite direction. Code 1 takes the
// next entry, code 0 the one before; any other code means a point inside the element, and both
// candidates are the same.
void CTrackView::SetCutIn(int pos, int where) {
    const int n = static_cast<int>(m_pickList.size());
    if (n == 0) return;
    m_cutInPos = std::clamp(pos, 0, n - 1);
    m_cutInPosCode = where;
    m_cutInElement = m_pickList[static_cast<size_t>(m_cutInPos)];
    // On a joint the element on its other side is the second candidate.
    int other = m_cutInPos;
    if (where == 1) other = m_cutInPos + 1;
    if (where == 0) other = m_cutInPos - 1;
    // The remainder of a negative number is negative in C++, hence the added n. With n = 4,
    // position 0 and code 0, -1 becomes 3; on an open contour the clamp below makes it 0.
    if (m_engine.m_contourClosed) other = (other % n + n) % n;
    other = std::clamp(other, 0, n - 1);
    m_startElement = m_pickList[static_cast<size_t>(other)];
    m_stepCutInElement = m_cutInElement;
    m_cutInChainPos = m_cutInPos;
}

// Completes the pair of points. m_useAltStart tells which one is missing; from the lead line on,
// both orders share the same path.
void CTrackView::ProgrammingState3(unsigned flags, const Point3& p, bool snapped, IntPoint screen) {
    auto& elements = m_drawing.m_arrElements;
    const bool closed = m_engine.m_contourClosed;
    const bool noOffset = m_pDevice && m_pDevice->m_bNoOffset;
    if (m_useAltStart) {
        // 1. The threading point came first: the click is the cut-in point.
        int pos = -1, where = -1;
        bool ok = false;
        if (snapped && m_engine.HitTestList(m_pickList, p, pos, where, false, false) &&
            (closed || m_engine.MatchPickListEnd(m_pickList, p, false))) {
            m_engine.m_pickPoint = p;
            SetCutIn((!closed && noOffset) ? 0 : pos, where);
            ok = true;
        } else if (snapped && !m_pickList.empty()) {
            const int first = ElementOf(m_pickList.front());
            const PathElement& c = elements[static_cast<size_t>(first)];
            if (IsFullCircle(c) && PointsCoincide(c.centre, m_engine.m_pickPoint2)) {
                // A hole drilled at the centre: the cut-in point is on the
                // circle towards the point picked.
                const double a = VectorAngle(p.y - c.centre.y, p.x - c.centre.x, GeomTolerance::ForMode(m_toleranceMode));
                m_engine.m_pickPoint = {c.centre.x + c.radius * std::cos(a), c.centre.y + c.radius * std::sin(a), 0.0};
                m_engine.m_pickPoint2 = p;
                // -1 is no joint, so both directions start on the circle itself.
                SetCutIn(0, -1);
                ok = true;
            }
        }
        if (!ok) {
            ShowPrompt(Cp936(u8"拾取点无效请继续"));
            return;
        }
        // Computed from the world point, since the cut-in point may lie on the rim and not where
        // the click was.
        m_lineStartScreen = WorldToScreen(m_engine.m_pickPoint);
    } else {
        // 2. The threading point; the cut-in point itself means no lead line.
        if (!(closed && PointsCoincide(p, m_engine.m_pickPoint)) &&
            RefuseThreadingPoint(p, !snapped, Cp936(u8"起始点无效请继续")))
            return;
        m_engine.m_pickPoint2 = p;
        m_altStartScreen = screen;
    }
    // 3. The lead line.
    if (closed && PointsCoincide(m_engine.m_pickPoint2, m_engine.m_pickPoint)) m_noLeadLine = 1;
    if (!m_noLeadLine) m_rubberElem.sourceId = m_engine.CommonLineOfPoints();
    m_leadElemIndex = -1;
    m_retryElem = m_rubberElem.sourceId;
    if (!closed) {
        // 4. Open contour: the cut-in element is the direction element.
        m_stepCutInElement = m_cutInElement;
        m_cutInChainPos = m_cutInPos;
        if (noOffset) {
            if (m_wantExitPoint || (flags & kFlagShift)) {
                m_wantExitPoint = 1;
                Refresh({-1, 6, 1, 0, 1});
            } else {
                FinishPick(-1);
            }
        } else {
            if (!m_noLeadLine) ShowRubberLine(5);
            SetPickStep(5, 0);
            ShowSideArrows(WorldToScreen(m_engine.m_pickPoint));
        }
        return;
    }
    if (m_pDevice && m_pDevice->m_nAutoProgramMode > 0) {
        // 5. Automatic programming.
        m_rubberElem.kind = kKindLine;
        m_rubberElem.start = m_engine.m_pickPoint2;
        m_rubberElem.end = m_engine.m_pickPoint;
        m_rubberElem.moveFlags = 5;
        m_rubberElem.sourceId = -1;
        UpdateElementLength(m_rubberElem);
        AutomaticDirection();
        FinishPick(m_drawing.m_nHighlightIndex);
        return;
    }
    // 6. Normal programming: the direction step.
    if (!m_noLeadLine) ShowRubberLine(4);
    SetPickStep(4, 0);
    m_cutInScreen = WorldToScreen(m_engine.m_pickPoint);
    if (m_services.computeCutInDirection) m_services.computeCutInDirection();
    UpdateDirectionArrows(m_cursorPt, true);
}

// Fixes the direction from the arrow chosen, then either asks for the compensation side or
// finishes.
void CTrackView::DirectionPicked(unsigned flags) {
    const bool closed = m_engine.m_contourClosed;
    const bool noOffset = m_pDevice && m_pDevice->m_bNoOffset;
    const bool shift = (flags & kFlagShift) != 0;
    // 1. The direction element.
    if (!closed) {
        m_stepCutInElement = m_cutInElement;
        m_cutInChainPos = m_cutInPos;
    } else if (m_arrowChoice == 1) {
        m_engine.m_travelReversed = 1;
        // The arrow against the list order starts on the element on the other side of the joint.
        m_stepCutInElement = m_startElement;
    } else {
        m_stepCutInElement = m_cutInElement;
        m_cutInChainPos = m_cutInPos;
    }
    // The sense actually cut: a counter-clockwise contour travelled in list order is 1 ^ 0 = 1. It
    // also selects the sign of the taper below.
    m_reverseOption = m_engine.SelectionIsCounterClockwise(m_pickList) ^ m_engine.m_travelReversed;
    if (m_pDevice && m_pDevice->m_nCutKind == 1)
        m_signedTaper = m_reverseOption ? m_pDevice->m_fTaperAngle : -m_pDevice->m_fTaperAngle;
    // 2, 3. Split, arrows away.
    SplitCutInElement();
    m_host.Invalidate(nullptr);
    // 4. The compensation side.
    const bool manualSide = m_pDevice && m_pDevice->m_nOffsetMode > 2;
    // The side is asked for when there is an offset and it cannot, or should not, be taken from
    // the threading point: on an open contour, with a temporary track, without a lead line, with
    // Shift, or with an offset mode above 2.
    if (!noOffset && (!closed || m_tempTrackValid || m_noLeadLine || shift || manualSide)) {
        SetPickStep(5, 0);
        if (m_services.computeCutInDirection) m_services.computeCutInDirection();
        UpdateDirectionArrows(m_cursorPt, true);
        // Keeps OnPickClick from drawing the crosshair again when this click ends.
        m_crosshairPending = 1;
        return;
    }
    if (m_tempTrackValid) {
        if (m_services.finishLeadLinePick) m_services.finishLeadLinePick();
        return;
    }
    m_sideFromThreadPoint = 1;
    if (NegativeReturnLine() || (noOffset && (m_wantExitPoint || shift))) {
        m_wantExitPoint = 1;
        Refresh({-1, 6, 0, 0, 1});
        return;
    }
    FinishPick(m_drawing.m_nHighlightIndex);
}

// Turns the click into a point and hands it to the current step. The crosshair is taken away first
// and drawn again at the end, so the steps between can repaint without it.
void CTrackView::OnPickClick(unsigned flags, IntPoint point) {
    if (m_pickState == 0 || m_pickState > 7) return;
    if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
    Point3 p = ScreenToWorld(point);
    IntPoint screen = point;
    const bool snapped = m_snapShown != 0;
    if (snapped) {
        // The exact world point of the snap is used, not the one converted back from the marker's
        // pixel, which would be rounded.
        p = m_snapPoint;
        screen = m_snapMarkPt;
        DrawPointMarker(nullptr, false, true);
        m_snapShown = 0;
    }
    p.z = 0.0;
    // The steps a click leads to read Ctrl from here (the segment pick's
    // angle dialog), as the mouse message carried it.
    m_ctrlDown = (flags & kFlagControl) ? 1 : 0;
    const bool shift = (flags & kFlagShift) != 0;
    auto& elements = m_drawing.m_arrElements;
    switch (m_pickState) {
        case 1:
            ContourPickClick(flags, point, snapped, screen);
            break;
        case 2:
            if (m_programming) {
                ProgrammingState2(flags, p, snapped, screen);
            } else if (m_engine.m_editCmd == 5) {
                m_engine.m_pickPoint = p;
                m_lineStartScreen = screen;
                m_useAltStart = 0;
                m_prompt = CirclePrompt();
                m_pickState = 3;
                ShowPrompt();
            } else if (m_engine.m_editCmd == 2) {
                m_engine.m_pickPoint = p;
                m_lineStartScreen = screen;
                m_useAltStart = 0;
                m_prompt = Cp936(u8"继续拾取或输入线条终点: ");
                m_pickState = 3;
                ShowPrompt();
            } else if (m_engine.m_editCmd == 3) {
                RotateAtPickedBase(p);
            } else if (m_engine.m_editCmd == 4) {
                ArrayAtPickedCentre(p);
            }
            break;
        case 3:
            if (m_programming) {
                ProgrammingState3(flags, p, snapped, screen);
            } else {
                m_engine.m_pickPoint2 = p;
                m_altStartScreen = screen;
                // A line or circle of no size is refused; the state stays at 3 and waits for
                // another point.
                if (PointsCoincide(p, m_engine.m_pickPoint)) break;
                if (m_engine.m_editCmd == 5) {
                    AddDrawingCircle(m_engine.m_pickPoint, Dist(m_engine.m_pickPoint, p));
                    // A circle goes back to asking for a centre. A line below stays in state 3 and
                    // starts the next one at its own end, so a polyline can be clicked.
                    m_pickState = 2;
                    m_prompt = Cp936(u8"继续拾取圆的中心点: ");
                    ShowPrompt();
                } else {
                    AddDrawingLine(m_engine.m_pickPoint, p);
                    m_engine.m_pickPoint = p;
                    m_lineStartScreen = screen;
                }
            }
            break;
        case 4:
            DirectionPicked(flags);
            break;
        case 5:
            // A temporary track finishes its lead line here, except when m_breakCut is set and an
            // exit point is wanted, by the flag or by Shift.
            if (m_tempTrackValid && (!m_breakCut || !(m_wantExitPoint || shift))) {
                if (m_services.finishLeadLinePick) m_services.finishLeadLinePick();
            } else if (!NegativeReturnLine() && !m_wantExitPoint && !shift) {
                FinishPick(m_drawing.m_nHighlightIndex);
            } else {
                m_wantExitPoint = 1;
                Refresh({-1, 6, 0, 0, 1});
            }
            break;
        case 6:
            m_startPoint = p;
            if (m_pointMode == 1) {
                // A rapid move of no length is not added when the point is the threading point
                // itself.
                if (!PointsCoincide(p, m_engine.m_threadPoint)) PrependRapidMove();
                SetPickStep(0, 0);
            } else if (m_pointMode == 2) {
                if (!PointsCoincide(p, m_engine.m_threadPoint)) AppendRapidMove();
                SetPickStep(0, 0);
            } else {
                // Leaving a closed contour at the threading point needs no exit line of its own.
                if (m_engine.m_contourClosed && PointsCoincide(p, m_engine.m_threadPoint)) m_noExitLine = 1;
                if (m_tempTrackValid) {
                    if (m_services.finishLeadLinePick) m_services.finishLeadLinePick();
                } else {
                    GenerateAndRefresh(-1);
                }
            }
            break;
        case 7: {
            const int h = m_drawing.m_nHighlightIndex;
            // An element used by a track cannot be filleted or deleted here.
            if (!ValidIndex(elements, h) || elements[static_cast<size_t>(h)].sourceId != -2) break;
            if (m_engine.m_editCmd == 0) {
                if (m_pickList.empty()) {
                    elements[static_cast<size_t>(h)].moveFlags =
                        static_cast<uint8_t>((elements[static_cast<size_t>(h)].moveFlags & 0x0F) | 0x10);
                    m_filletPoints[0] = p;
                    m_pickList.push_back(h);
                    m_prompt = Cp936(u8"拾取需要倒圆角的第二边: ");
                    ShowPrompt();
                    if (shift && m_services.valueDialog) {
                        // The dialog works on a float, so the radius passes through a local copy
                        // and is stored when the dialog is accepted.
                        float r = static_cast<float>(m_filletRadius);
                        if (m_services.valueDialog(r, 4, Cp936(u8"输入圆角半径"))) m_filletRadius = r;
                    }
                    DrawingChanged();
                } else if (m_pickList.size() == 1 && ElementOf(m_pickList.front()) != h) {
                    // A second click on the first element does not get here, so the pair consists
                    // of two different elements.
                    m_filletPoints[1] = p;
                    m_pickList.push_back(h);
                }
                // The highlight is dropped before the fillet because the indexes it holds may no
                // longer fit afterwards.
                m_drawing.m_nHighlightIndex = -1;
                m_hoverChain.clear();
                if (m_pickList.size() == 2) FilletPickedPair();
            } else if (m_engine.m_editCmd == 1) {
                DeleteDrawingElement(h);
            }
            m_host.Invalidate(nullptr);
            break;
        }
        default:
            break;
    }
    if (m_crosshairPending == 0 && !m_crosshairShown) DrawCrosshair(&point, true, false);
}

}  // namespace sparvik
