// State 1 of the pick: one click on a drawing element picks its whole
// contour; in automatic programming a lead line or a threading hole drawn
// with the contour tells where the cut enters, and a dragged box programs
// every free contour it touches. Also the canvas commands that arm them.
#include <algorithm>
#include <cmath>

#include "config/device_info.h"
#include "core/hit_testing.h"
#include "platform/codepage.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

constexpr double kFullTurn = 6.283185307179586;
constexpr double kPi = 3.14159265358979323846;
// Drawing distance within which a line's end counts as lying on another element in the lead
// search. The tests are strict: an end 0.0005 off the element touches it, one 0.001 off does not.
constexpr double kOnTol = 0.001;

// A chain entry carries an element and its direction. An entry i of zero or more is element i
// walked from start to end, and ~i is the same element walked from end to start. The complement is
// used because a minus sign could not reverse element 0: ~0 is -1, while -4 stands for element 3
// reversed.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

// The sign is tested before the cast, since a negative index turned into size_t would become a
// huge number.
bool ValidIndex(const std::vector<PathElement>& v, int i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

// An arc whose sweep is a whole turn in either direction, to within 1e-9, counts as a circle. Such
// an element is a closed contour by itself and needs no chaining.
bool IsFullCircle(const PathElement& e) {
    return e.kind == kKindCircle || (e.kind == kKindArc && std::fabs(std::fabs(e.sweep) - kFullTurn) < 1e-9);
}

// Replaces the high four bits, the pick mark, and keeps the low four. Marking 0x15 with 0x20 gives
// 0x25. In the picks below 0x10 goes on elements of an open chain, 0x20 on those of a closed one,
// and zero means not picked.
void Mark(PathElement& e, uint8_t high) { e.moveFlags = static_cast<uint8_t>((e.moveFlags & 0x0F) | high); }

// Distance in the plane; z takes no part.
double Dist(const Point3& a, const Point3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Extents of an element: its ends, and for arcs the quadrant points they pass.
void Extend(const PathElement& e, double box[4], const GeomTolerance& tol) {
    // The box is held as min x, min y, max x, max y and only ever grows, so the caller must hand
    // in an inverted one, with huge minima and hugely negative maxima, for the first point to set
    // all four sides.
    auto add = [&](const Point3& p) {
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    };
    add(e.start);
    add(e.end);
    if (e.kind != kKindArc && e.kind != kKindCircle) return;
    const Point3& c = e.centre;
    const double r = std::fabs(e.radius);
    const Point3 quad[4] = {{c.x + r, c.y, 0}, {c.x, c.y + r, 0}, {c.x - r, c.y, 0}, {c.x, c.y - r, 0}};
    // The ends alone would miss a bulge. An arc of radius 10 about the origin from 45 to 135
    // degrees has both ends at y 7.07, but it passes the quadrant point (0, 10), which lifts the
    // top to 10. Quadrant points off the arc are left out, or the box would be too large.
    for (const Point3& q : quad)
        if (IsFullCircle(e) || PointOnElement(e, q, tol)) add(q);
}

// The edges belong to the box, so a point exactly on a side is inside.
bool InBox(const Point3& p, const double box[4]) {
    return p.x >= box[0] && p.x <= box[2] && p.y >= box[1] && p.y <= box[3];
}

// The point of e nearest to p, and its distance.
double NearestOn(const PathElement& e, const Point3& p, Point3& out, const GeomTolerance& tol) {
    // This value is returned as it is when the element is neither a line, an arc nor a circle, and
    // out is then not written. A caller has to check for a result below 1e20 before using the
    // point.
    double best = 1e20;
    auto take = [&](const Point3& q) {
        const double d = Dist(q, p);
        if (d < best) {
            best = d;
            out = q;
        }
    };
    if (e.kind == kKindLine) {
        Point3 foot = p;
        double len = 0.0;
        const double d = DistancePointToSegment(e.start, e.end, foot, len);
        const double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, l2 = dx * dx + dy * dy;
        // Position of the foot of the perpendicular along the line, 0 at the start and 1 at the
        // end. For a line from (0,0) to (10,0), the point (3,4) gives 0.3 and the foot (3,0) at
        // distance 4; the point (12,0) gives 1.2, so the nearer end wins at distance 2. A line
        // without length gets -1 and falls back to its ends as well.
        const double t = l2 > 0.0 ? ((p.x - e.start.x) * dx + (p.y - e.start.y) * dy) / l2 : -1.0;
        if (d < 1e20 && t >= 0.0 && t <= 1.0) {
            take({e.start.x + t * dx, e.start.y + t * dy, 0.0});
        } else {
            take(e.start);
            take(e.end);
        }
        return best;
    }
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        PathElement ray = ZeroElement();
        ray.kind = kKindLine;
        ray.start = p;
        ray.end = e.centre;
        Point3 a{}, b{};
        // The line from p through the centre meets the circle at its nearest and its farthest
        // point, and those that miss the arc are dropped. With p on the centre the line would have
        // no direction; as the whole arc is then equally far away, the ends taken below are as
        // good as any other point.
        if (!PointsCoincide(p, e.centre) && IntersectLineCircle(ray, e, a, b, tol)) {
            if (PointOnElement(e, a, tol)) take(a);
            if (PointOnElement(e, b, tol)) take(b);
        }
        take(e.start);
        take(e.end);
    }
    return best;
}

}  // namespace

// Handles one click in stages that each may end it: choice of the element, segment picks, removal
// from the chain, chaining, cut-in detection, then action by result. The result is 0 for a closed
// contour, 1 for an open chain, 2 when there is nothing to act on, 3 when ChainContour asks for
// m_retryElem to be taken up, and 4 when this method itself has found the cut-in and the thread
// point.
void CTrackView::ContourPickClick(unsigned flags, IntPoint point, bool snapped, IntPoint screen) {
    auto& el = m_drawing.m_arrElements;
    const bool shift = (flags & kFlagShift) != 0, ctrl = (flags & kFlagControl) != 0;
    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    // Without a device the mode is 0, which switches off the lead search, the cut-in detection and
    // the dragged box.
    const int autoMode = m_pDevice ? m_pDevice->m_nAutoProgramMode : 0;
    const bool taperMode = m_pDevice && m_pDevice->m_nCutKind == 1;
    const bool varTaper = m_pDevice && m_pDevice->m_bVariableTaper;
    const bool noOffset = m_pDevice && m_pDevice->m_bNoOffset;

    if (m_trackEditMode && m_engine.m_editCmd == 1) {
        if (m_trackEditCmd >= 5) {
            TrackElementClick(flags);
            return;
        }
        // The contour under the hovered track element; a negative entry,
        // taken unsigned, names no element.
        if (m_hoverChain.empty() || m_hoverChain.front() < 0) return;
        // From here on the hovered contour is treated as if it had been highlighted, so the choice
        // below needs no case of its own for track editing.
        m_drawing.m_nHighlightIndex = m_hoverChain.front();
    }

    // Choice of the element.
    int e = m_drawing.m_nHighlightIndex;
    // The highlighted element has priority; the element whose centre is hovered is used only when
    // there is none.
    if (!ValidIndex(el, e)) e = ValidIndex(el, m_centreHover) ? m_centreHover : -1;
    if (e < 0) {
        if (!m_trackEditMode && autoMode == 2) {
            m_panLast = point;
            // A click on empty space in mode 2 starts the box as a rectangle of no size at the
            // click. m_selDragging is what OnLButtonUp checks before it programs the box.
            const IntRect r{point.x, point.y, point.x, point.y};
            DrawSelectionRect(&r);
            m_selDragging = 1;
        }
        return;
    }
    if (!m_ctrlRepeat && m_pDevice && m_pDevice->m_fTaperAngle != 0.0f && el[static_cast<size_t>(e)].sourceId == -2 &&
        ctrl && IsTaperProgramming())
        m_ctrlRepeat = 1;

    // Segment picks of trim-cut and variable-taper programming.
    if ((m_trimSegMode || (varTaper && taperMode)) && m_segmentPick) {
        if (varTaper && ctrl && m_services.valueDialog) {
            float a = static_cast<float>(m_engine.m_segTaperAngle);
            // The dialog works on a copy, which is stored only if it returns true, so the former
            // angle survives a cancelled entry.
            if (m_services.valueDialog(a, 2, Cp936(u8"输入变锥角度"))) m_engine.m_segTaperAngle = a;
        }
        // The picked contour stays whole: the segments go in and out of the
        // segment table.
        std::vector<int> run;
        // 0 means that nothing was toggled, 2 that the run was taken out, and other values that it
        // was put in.
        const uint8_t toggled = PickSegmentRun(run, e, shift);
        if (toggled == 0) return;
        for (int s : run) {
            if (!ValidIndex(el, s)) continue;
            PathElement& x = el[static_cast<size_t>(s)];
            if (toggled == 2) {
                x.moveFlags &= 0x0F;
            } else {
                m_engine.FindIdIndex(s, 1);
                Mark(x, m_engine.m_contourClosed ? 0x20 : 0x10);
            }
        }
        DrawingChanged();
        m_host.Invalidate(nullptr);
        return;
    }

    // Shift on a chain end takes it off the chain.
    if (shift && !m_pickList.empty() && noOffset && !m_pickProgrammed &&
        (ElementOf(m_pickList.front()) == e || ElementOf(m_pickList.back()) == e)) {
        // Only the two ends can be removed, because taking an element from the middle would leave
        // a chain of unconnected parts. With a single entry both ends are the same and the front
        // is erased.
        const bool front = ElementOf(m_pickList.front()) == e;
        if (front)
            m_pickList.erase(m_pickList.begin());
        else
            m_pickList.pop_back();
        el[static_cast<size_t>(e)].moveFlags &= 0x0F;
        UpdateContourMarkers(m_pickList.empty());
        if (m_pickList.size() > 1) {
            // A reversed entry starts at its element's end point, so the ends must be swapped
            // before the chain's two extremes are compared.
            auto startOf = [&](int v) { return v >= 0 ? el[static_cast<size_t>(v)].start : el[static_cast<size_t>(~v)].end; };
            auto endOf = [&](int v) { return v >= 0 ? el[static_cast<size_t>(v)].end : el[static_cast<size_t>(~v)].start; };
            // Removing a tail can leave a closed contour. For four sides of a square plus one line
            // leading away, taking the line off makes the start of the first entry meet the end of
            // the last, so the marks go from open to closed and the pick moves on to step 2.
            if (PointsCoincide(startOf(m_pickList.front()), endOf(m_pickList.back()))) {
                m_engine.m_contourClosed = true;
                for (int v : m_pickList) Mark(el[static_cast<size_t>(ElementOf(v))], 0x20);
                SetPickStep(2, 0);
            }
        }
        DrawingChanged();
        m_host.Invalidate(nullptr);
        return;
    }

    // Chaining.
    const PathElement& picked = el[static_cast<size_t>(e)];
    if ((picked.moveFlags & 0xF0) == 0x10 && IsFullCircle(picked)) return;
    // A circle that already carries a mark is a complete contour, so a second click on it has
    // nothing to add.
    if ((picked.moveFlags & 0xF0) != 0 && IsFullCircle(picked)) return;
    int result = 2;
    // The result 1 case below reads a length of zero as the first click of a contour, the only
    // time it lets the snap point set the cut-in.
    if (m_pickList.empty()) m_pickListLen = 0;  // a new contour begins
    if (m_pickList.empty()) {
        if (IsFullCircle(picked)) {
            Mark(el[static_cast<size_t>(e)], 0x20);
            m_pickList.assign(1, e);
            m_engine.m_contourClosed = true;
            result = 0;
            DrawingChanged();
        } else if (shift && !m_pickProgrammed) {
            // With Shift the contour is built by hand: this element alone starts the chain and its
            // neighbours are not followed.
            Mark(el[static_cast<size_t>(e)], 0x10);
            m_pickList.push_back(e);
            result = 1;
            DrawingChanged();
        } else {
            result = ChainContour(e, m_pickList, false, false, true);
            // The single-line lead search: the line may be a lead line drawn
            // to a contour.
            if (autoMode > 0 && !m_trimSegMode && !varTaper && m_pickList.size() == 1 &&
                el[static_cast<size_t>(ElementOf(m_pickList.front()))].kind == kKindLine) {
                const int li = ElementOf(m_pickList.front());
                const PathElement line = el[static_cast<size_t>(li)];
                const double s = m_drawing.m_dScale;
                std::vector<std::pair<int, double>> near;
                // The click may be anywhere along the line, so an end can be as far away as the
                // whole length. Dividing by the scale turns that length into the units of the
                // click point: a length of 20 at a scale of 0.5 gives 40, and one more is added as
                // a margin.
                if (s > 0.0 && std::isfinite(line.length / s)) NearElements(point, line.length / s + 1.0, near);
                // The pairs sort by element index first, so the search goes through the elements
                // in drawing order and not by distance.
                std::sort(near.begin(), near.end());
                for (const auto& [j, d] : near) {
                    if (j == li || !(d < line.length / s + 1.0)) continue;
                    const PathElement& x = el[static_cast<size_t>(j)];
                    if (x.segmentKind == kSegDeleted) continue;
                    int code = 0;
                    auto touches = [&](const Point3& p) {
                        if (x.kind == kKindLine) {
                            Point3 foot = p;
                            double len = 0.0;
                            return std::fabs(DistancePointToSegment(x.start, x.end, foot, len)) < kOnTol;
                        }
                        // Being at the right distance from the centre is not enough for an arc;
                        // the point must also lie within its sweep.
                        if (x.kind == kKindArc)
                            return std::fabs(Dist(p, x.centre) - x.radius) < kOnTol && PointOnElement(x, p, tol);
                        if (x.kind == kKindCircle) return std::fabs(Dist(p, x.centre) - x.radius) < kOnTol;
                        return false;
                    };
                    // The start is tried first, so a line that touches the element with both ends
                    // is taken to enter at its start.
                    if (touches(line.start))
                        code = 1;
                    else if (touches(line.end))
                        code = 2;
                    if (!code) continue;
                    std::vector<int> test;
                    // A trial run into a separate list, so that m_pickList stays as it was unless
                    // the contour proves closed. A lead line to an open chain is not accepted.
                    if (ChainContour(j, test, true, false, false) == 0) {
                        m_leadElemIndex = li;
                        // m_pickPoint is the end on the contour, where the cut enters, and
                        // m_pickPoint2 the far end, where the wire is threaded. A line that
                        // touches by its end is therefore read backwards.
                        m_engine.m_pickPoint = code == 1 ? line.start : line.end;
                        m_engine.m_pickPoint2 = code == 1 ? line.end : line.start;
                        // The line was picked as if it were a contour itself. Its mark and its
                        // entry have to go before the real contour is chained into the same list,
                        // or the lead line would be part of what is cut.
                        el[static_cast<size_t>(li)].moveFlags &= 0x0F;
                        m_pickList.clear();
                        ChainContour(j, m_pickList, false, false, true);
                        int pos = -1, where = -1;
                        // Turns the cut-in point into a place in the chain, the two numbers that
                        // SetCutIn needs.
                        m_engine.HitTestList(m_pickList, m_engine.m_pickPoint, pos, where, false, false);
                        SetCutIn(pos, where);
                        m_noLeadLine = 0;
                        m_rubberElem = ZeroElement();
                        m_rubberElem.kind = kKindLine;
                        m_rubberElem.start = m_engine.m_pickPoint2;
                        m_rubberElem.end = m_engine.m_pickPoint;
                        m_rubberElem.moveFlags = 5;
                        m_rubberElem.sourceId = m_retryElem;
                        UpdateElementLength(m_rubberElem);
                        result = 4;
                    }
                    // The first touching element decides, whether its contour was closed or not;
                    // later ones are not tried.
                    break;
                }
            }
        }
    } else {
        result = ChainContour(e, m_pickList, false, shift, true);
        // The clicked element gave no result, so the chain already picked is continued from its
        // front, and then from its back if it has more than one entry.
        if (result == 2 && !m_pickList.empty()) {
            result = ChainContour(ElementOf(m_pickList.front()), m_pickList, false, shift, true);
            if (result == 2 && m_pickList.size() > 1)
                result = ChainContour(ElementOf(m_pickList.back()), m_pickList, false, shift, true);
        }
    }

    // Editing a track takes over here, ahead of the cut-in detection and the handling by result,
    // neither of which applies to it.
    if (m_trackEditMode && m_pickProgrammed) {
        TrackEditContourPicked(flags);
        return;
    }

    // Automatic cut-in detection.
    if (result == 0 && autoMode > 0 && !m_trimSegMode && !(varTaper && taperMode) && !m_pickList.empty()) {
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        for (int v : m_pickList) Extend(el[static_cast<size_t>(ElementOf(v))], box, tol);
        // The margin keeps an end that lies exactly on the contour's extreme edge inside the box
        // despite rounding.
        box[0] -= 0.01, box[1] -= 0.01, box[2] += 0.01, box[3] += 0.01;
        const double width = box[2] - box[0], height = box[3] - box[1];
        // Half the diameter, because it is compared with radii. For a hole diameter of 3, a circle
        // of radius 1.5 can mark the threading point and one of 1.6 cannot.
        const double holeR = m_pDevice ? m_pDevice->m_dThreadHoleDiameter / 2.0 : 0.0;
        int lead = -1;
        Point3 cutIn{}, thread{};
        std::vector<int> candidates;
        int pos = -1, where = -1;
        for (size_t i = 0; i < el.size(); ++i) {
            const PathElement& x = el[i];
            // Elements with a pick mark are skipped, which keeps the contour's own lines from
            // being taken for its lead line.
            if ((x.moveFlags & 0xF0) != 0 || x.segmentKind == kSegDeleted) continue;
            if (x.kind == kKindLine) {
                const bool sIn = InBox(x.start, box), eIn = InBox(x.end, box);
                // The box test is a cheap filter ahead of the hit test on the chain. The loop
                // stops at the first hit, and has to: pos and where are used after the loop, and
                // another hit test could overwrite them.
                if (sIn && m_engine.HitTestList(m_pickList, x.start, pos, where, false, false)) {
                    lead = static_cast<int>(i), cutIn = x.start, thread = x.end;
                    break;
                }
                if (eIn && m_engine.HitTestList(m_pickList, x.end, pos, where, false, false)) {
                    lead = static_cast<int>(i), cutIn = x.end, thread = x.start;
                    break;
                }
                // A line wholly within the box that does not reach the contour may be one stroke
                // of a cross marking the threading hole.
                if (sIn && eIn) candidates.push_back(static_cast<int>(i));
            } else if (IsFullCircle(x) && x.radius <= holeR && InBox(x.centre, box) && x.radius < width &&
                       x.radius < height) {
                candidates.push_back(static_cast<int>(i));
            }
        }
        bool found = lead >= 0;
        if (found) {
            SetCutIn(pos, where);
        } else {
            bool haveThread = false;
            // Only two patterns are unambiguous: exactly one small circle, threaded at its centre,
            // or exactly two lines, threaded where they cross. With two circles, three lines or a
            // mixture, no thread point is chosen and the result stays 0.
            if (candidates.size() == 1 && el[static_cast<size_t>(candidates[0])].kind != kKindLine) {
                thread = el[static_cast<size_t>(candidates[0])].centre;
                haveThread = true;
            } else if (candidates.size() == 2 && el[static_cast<size_t>(candidates[0])].kind == kKindLine &&
                       el[static_cast<size_t>(candidates[1])].kind == kKindLine) {
                haveThread = IntersectLines(el[static_cast<size_t>(candidates[0])],
                                            el[static_cast<size_t>(candidates[1])], thread, false) != 0;
            }
            thread.z = 0.0;
            if (haveThread) {
                const PathElement& first = el[static_cast<size_t>(ElementOf(m_pickList.front()))];
                if (m_pickList.size() == 1 && IsFullCircle(first) && PointsCoincide(first.centre, thread)) {
                    // From its own centre the whole circle is equally near, so the leftmost point
                    // is chosen: centre (10,10) with radius 5 gives (5,10).
                    cutIn = {first.centre.x - first.radius, first.centre.y, 0.0};
                    SetCutIn(0, -1);
                    found = true;
                } else {
                    double best = 1e20;
                    for (int v : m_pickList) {
                        Point3 q{};
                        // Otherwise the cut enters at the point of the contour nearest to the
                        // thread point. The comparison is strict, so of two equally near elements
                        // the earlier in the chain wins.
                        const double d = NearestOn(el[static_cast<size_t>(ElementOf(v))], thread, q, tol);
                        if (d < best) {
                            best = d;
                            cutIn = q;
                        }
                    }
                    // The nearest point is only a coordinate; the hit test finds the place in the
                    // chain that goes with it. If it fails, nothing is set and the contour stays
                    // without a cut-in.
                    if (best < 1e20 && m_engine.HitTestList(m_pickList, cutIn, pos, where, false, false)) {
                        SetCutIn(pos, where);
                        found = true;
                    }
                }
            }
        }
        if (found) {
            m_engine.m_pickPoint = cutIn;
            m_engine.m_pickPoint2 = thread;
            m_noLeadLine = 0;
            m_rubberElem = ZeroElement();
            m_rubberElem.kind = kKindLine;
            m_rubberElem.start = thread;
            m_rubberElem.end = cutIn;
            m_rubberElem.moveFlags = 5;
            // This is -1 when the thread point came from a circle or a cross, as no drawn line
            // then serves as the lead line.
            m_rubberElem.sourceId = lead;
            m_leadElemIndex = lead;
            // The length depends on the two ends, so it is computed after both are set.
            UpdateElementLength(m_rubberElem);
            result = 4;
        }
    }

    const PathElement& clicked = el[static_cast<size_t>(e)];
    // Mode 2 asks no questions, so it continues only with what can be programmed at once: a
    // contour with a detected cut-in, or a full circle. A closed rectangle with neither lead line
    // nor hole ends here with a refresh.
    if (autoMode == 2 && !(result == 4 || (result == 0 && IsFullCircle(clicked)))) {
        Refresh({e, 1, 1, 0, 1});
        return;
    }
    // Read before the step changes below, so that a change in whether the markers are shown can be
    // noticed afterwards.
    const bool markersBefore = m_markersShown != 0;
    switch (result) {
        case 0: {
            m_engine.m_contourClosed = true;
            const bool atCentre = snapped && m_snapKind == 6;
            // One click is enough for a circle when it snapped to the centre, Shift was held or
            // automatic programming is on. A temporary track rules this out unless it belongs to a
            // break cut.
            if (IsFullCircle(clicked) && (atCentre || shift || autoMode > 0) && (m_breakCut || !m_tempTrackValid)) {
                // A circular hole: threaded at its centre, entered at the
                // device's hole angle.
                const double a = (m_pDevice ? m_pDevice->m_fHoleLeadAngle : 180.0f) * kPi / 180.0;
                m_engine.m_pickPoint2 = {clicked.centre.x, clicked.centre.y, 0.0};
                m_engine.m_pickPoint = {clicked.centre.x + clicked.radius * std::cos(a),
                                        clicked.centre.y + clicked.radius * std::sin(a), 0.0};
                SetCutIn(0, 0);
                m_rubberElem = ZeroElement();
                m_rubberElem.kind = kKindLine;
                m_rubberElem.start = m_engine.m_pickPoint2;
                m_rubberElem.end = m_engine.m_pickPoint;
                m_rubberElem.moveFlags = 5;
                m_rubberElem.sourceId = -1;
                UpdateElementLength(m_rubberElem);
                const int ccwCut = m_pDevice && m_pDevice->m_bReverse ? 1 : 0;
                m_reverseOption = ccwCut;
                // The opposite of m_reverseOption. The sign of the taper follows the same choice,
                // so these values must change together. taperMode already implies a device, which
                // is why the angle is read without another check.
                m_engine.m_travelReversed = ccwCut ? 0 : 1;
                if (taperMode) m_signedTaper = ccwCut ? m_pDevice->m_fTaperAngle : -m_pDevice->m_fTaperAngle;
                m_stepCutInElement = e;
                m_sideFromThreadPoint = 1;
                // Within this branch a valid temporary track means a break cut, so the pick is
                // handed to the service and no new track is generated here.
                if (m_tempTrackValid) {
                    if (m_services.finishLeadLinePick) m_services.finishLeadLinePick();
                } else if (NegativeReturnLine()) {
                    // With a negative return line the track cannot be generated yet: the exit
                    // point is asked for first.
                    m_wantExitPoint = 1;
                    Refresh({-1, 6, 0, 0, 1});
                } else {
                    GenerateAndRefresh(e);
                    m_centreHover = -1;
                    m_lastCircle = -1;
                }
                return;
            }
            int pos = -1, where = -1;
            // When the click snapped to a point on the contour, it settles the contour and the
            // cut-in together and the pick goes straight to step 3. Otherwise step 2 follows, with
            // the cut-in still open.
            if (snapped && m_engine.HitTestList(m_pickList, m_snapPoint, pos, where, false, false)) {
                m_engine.m_pickPoint = m_snapPoint;
                SetCutIn(pos, where);
                m_lineStartScreen = screen;
                m_cutInWithContour = 1;
                SetPickStep(3, 0);
            } else {
                SetPickStep(2, 0);
            }
            if (markersBefore != (m_markersShown != 0)) m_crosshairPending = 1;
            break;
        }
        case 1:
            // Only the first click of an open chain may set the cut-in; clicks that extend the
            // chain leave it alone. If the snap point is not found on the chain, the first entry
            // is used, with its place chosen by the snap kind.
            if (m_pickListLen == 0 && snapped) {
                int pos = -1, where = -1;
                m_engine.m_pickPoint = m_snapPoint;
                m_cutInWithContour = 1;
                if (m_engine.HitTestList(m_pickList, m_snapPoint, pos, where, false, false))
                    SetCutIn(pos, where);
                else
                    SetCutIn(0, m_snapKind == 1 ? 1 : 0);
            }
            UpdateContourMarkers(false);
            break;
        case 3: {
            m_engine.m_contourClosed = true;
            if (ValidIndex(el, m_retryElem)) {
                const PathElement& r = el[static_cast<size_t>(m_retryElem)];
                int ps = -1, ws = -1, pe = -1, we = -1;
                const bool s = m_engine.HitTestList(m_pickList, r.start, ps, ws, false, false);
                const bool t = m_engine.HitTestList(m_pickList, r.end, pe, we, false, false);
                // Exactly one end on the contour tells which end enters and which is the thread
                // point. With both ends or neither on it the line says nothing, and the pick
                // points stay as they were.
                if (s != t) {
                    m_engine.m_pickPoint = s ? r.start : r.end;
                    m_engine.m_pickPoint2 = s ? r.end : r.start;
                    SetCutIn(s ? ps : pe, s ? ws : we);
                    m_leadElemIndex = m_retryElem;
                }
            }
            if (m_trimSegMode || (varTaper && taperMode))
                SetPickStep(4, 0);
            else
                EnterDirectionStep(true, 4);
            return;
        }
        case 4: {
            m_engine.m_contourClosed = true;
            if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
            // Contour, cut-in and thread point are all known, so the direction is chosen without
            // another click, and the track follows unless an exit point is needed first.
            AutomaticDirection();
            if (NegativeReturnLine()) {
                m_wantExitPoint = 1;
                Refresh({-1, 6, 0, 0, 1});
            } else {
                GenerateAndRefresh(m_drawing.m_nHighlightIndex);
            }
            return;
        }
        default:
            break;
    }
    // Reached only by the cases that leave the pick unfinished; the branches that return skip it.
    // The next click uses it to tell a first click from a continued chain.
    m_pickListLen = static_cast<int>(m_pickList.size());
}

// ---- box programming ----------------------------------------------------------

int CTrackView::ElementTouchesBox(const PathElement& e) const {
    // The sides must have been filled in by OnLButtonUp, running from the top left corner down,
    // right, up and back. Side 0 starts top left, side 1 bottom left and side 2 bottom right, so
    // three starts give all four limits. World y grows upwards, hence bottom is the smaller value.
    const double left = m_selLines[0].start.x, top = m_selLines[0].start.y;
    const double right = m_selLines[2].start.x, bottom = m_selLines[1].start.y;
    auto inside = [&](const Point3& p) { return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top; };
    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    if (e.kind == kKindLine) {
        for (const PathElement& side : m_selLines) {
            Point3 q{};
            if (IntersectLines(e, side, q, false)) return 1;
        }
        // No side was crossed, so the line is either wholly inside or wholly outside, and testing
        // one end is enough.
        return inside(e.start) ? 1 : 0;
    }
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        for (const PathElement& side : m_selLines) {
            Point3 q[2]{};
            // The side is intersected as a line, so a hit can lie beyond its ends; the endpoint
            // box test below drops those, and for an arc the hit must also lie within its sweep.
            if (!IntersectLineCircle(side, e, q[0], q[1], tol)) continue;
            for (const Point3& p : q)
                if (std::isfinite(p.x) && (e.kind == kKindCircle || PointOnElement(e, p, tol)) &&
                    PointInEndpointBox(side, p))
                    return 1;
        }
        // Without a crossing the curve is wholly in or out, and its middle point decides. Start
        // angle 0 with a sweep of 90 degrees tests the point at 45. A circle that surrounds the
        // box has this point outside and does not count as touching.
        const double a = e.startAngle + e.sweep / 2.0;
        const Point3 mid{e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a), 0.0};
        return inside(mid) ? 1 : 0;
    }
    return 0;
}

// Finishes the drag that ContourPickClick began on empty space: it turns the rectangle into world
// lines, runs the ordinary contour pick on each free contour they touch, and then looks at how
// many were programmed.
void CTrackView::OnLButtonUp(IntPoint, unsigned) {
    if (!m_selDragging) return;
    // 1. The rectangle off, normalised.
    IntRect r = m_selRect;
    DrawSelectionRect(nullptr);
    // A drag to the left or upwards gives swapped edges, which would mix up the corners below.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    // 2. Its sides in world coordinates.
    const Point3 lt = ScreenToWorld({r.left, r.top}), rb = ScreenToWorld({r.right, r.bottom});
    // The first corner is repeated so that side k can run from corner k to k + 1 for all four
    // sides. ElementTouchesBox depends on this order.
    const Point3 corners[5] = {{lt.x, lt.y, 0}, {lt.x, rb.y, 0}, {rb.x, rb.y, 0}, {rb.x, lt.y, 0}, {lt.x, lt.y, 0}};
    for (int k = 0; k < 4; ++k) {
        m_selLines[k] = ZeroElement();
        m_selLines[k].kind = kKindLine;
        m_selLines[k].start = corners[k];
        m_selLines[k].end = corners[k + 1];
        UpdateElementLength(m_selLines[k]);
    }
    // 3.
    auto& history = *m_engine.m_pHistory;
    if (!m_trackEditMode) {
        // The sizes before the batch show at the end how many contours it added. When track
        // editing was on, that mode ends and the start values already stored are kept.
        m_batchTrackStart = static_cast<int>(m_engine.m_pCurTrack->m_arrElements.size());
        m_batchHistoryStart = static_cast<int>(history.size());
    } else {
        m_trackEditMode = 0;
    }
    // 4. Every free element touching the box programs its contour.
    const double holeR = m_pDevice ? m_pDevice->m_dThreadHoleDiameter / 2.0 : 0.0;
    // Elements of a contour already found, which chain to the same contour
    // again, until something is programmed: an open one found exactly
    // (m_chainExact), and a closed one found alike from each of its
    // elements (m_chainClosedUnique) whose pick programmed nothing. Each
    // element is then chained once per box rather than once per element
    // of its contour.
    std::vector<uint8_t> known;
    std::vector<int> knownList;
    auto remember = [&](const std::vector<int>& chain) {
        // A pick can add elements to the drawing, so the table is brought to the current size each
        // time, with new entries unknown.
        known.resize(m_drawing.m_arrElements.size(), 0);
        for (int v : chain) {
            const size_t k = static_cast<size_t>(ElementOf(v));
            if (k < known.size() && !known[k]) {
                known[k] = 1;
                knownList.push_back(static_cast<int>(k));
            }
        }
    };
    auto forget = [&] {
        // Clears only the entries that were set, which avoids a pass over the whole drawing after
        // each programmed contour.
        for (int k : knownList) known[static_cast<size_t>(k)] = 0;
        knownList.clear();
    };
    for (size_t i = 0; i < m_drawing.m_arrElements.size(); ++i) {
        // A copy, and the size is read again in each pass, because the pick below may enlarge the
        // array and a reference into it would then dangle.
        const PathElement e = m_drawing.m_arrElements[i];
        if (e.sourceId != -2 || e.segmentKind == kSegDeleted || !ElementTouchesBox(e)) continue;
        if (i < known.size() && known[i]) continue;
        std::vector<int> closedChain;
        if (IsFullCircle(e)) {
            // A circle no larger than the threading hole is taken as the mark of a hole, not as a
            // contour to cut.
            if (e.radius <= holeR) continue;
        } else {
            m_hoverChain.clear();
            std::vector<int> chain;
            const uint8_t closed = ChainContour(static_cast<int>(i), chain, true, false, false);
            m_hoverChain.clear();
            if (closed != 0) {
                if (closed == 1 && m_chainExact) remember(chain);
                continue;
            }
            // Left empty when the chain depends on the element it starts from, so that the other
            // elements of the contour still get their own try.
            if (m_chainClosedUnique) closedChain = std::move(chain);
        }
        const auto* historyWas = m_engine.m_pHistory;
        const CEntityData* trackWas = m_engine.m_pCurTrack;
        const size_t historyBefore = historyWas->size();
        const size_t trackBefore = trackWas->m_arrElements.size();
        const size_t drawingBefore = m_drawing.m_arrElements.size();
        m_hoverChain.clear();
        // A click is imitated: the highlight names the element, the state is set to the contour
        // pick, and no key flags are passed. OnPickClick then runs as it would for the user.
        m_drawing.m_nHighlightIndex = static_cast<int>(i);
        m_pickState = 1;
        OnPickClick(0, {0, 0});
        // A pick that left the history, the track and the drawing as they
        // were and the canvas back at the contour pick changed nothing that
        // another of the contour's elements would find differently.
        const bool nothing = m_engine.m_pHistory == historyWas && historyWas->size() == historyBefore &&
                             m_engine.m_pCurTrack == trackWas && trackWas->m_arrElements.size() == trackBefore &&
                             m_drawing.m_arrElements.size() == drawingBefore && m_pickState == 1;
        if (nothing) {
            if (!closedChain.empty()) remember(closedChain);
        } else {
            // Something was programmed, so chains found earlier may come out differently now and
            // have to be tried again.
            forget();
        }
    }
    // 5.
    const int h = static_cast<int>(m_engine.m_pHistory->size()), k = m_batchHistoryStart;
    // More than one contour was added, so their order has to be settled: starting from 3 entries,
    // 5 means two new ones. The history is read again through the engine because the picks may
    // have replaced it.
    if (h > k + 1) {
        m_reorderMode = 2;
        BeginReorder();
    } else if (h == k + 1 && h >= 2) {
        // The lead line of the one contour programmed is drawn again.
        TracksChanged();
        m_host.Invalidate(nullptr);
    }
    m_selDragging = 0;
}

// ---- canvas commands ---------------------------------------------------------------

void CTrackView::OnBreakCut() {
    // The pending temporary track is committed before the break cut sets up its own. m_breakCut
    // and m_tempTrackValid are set together, the combination that lets ContourPickClick take a
    // circle in one click and finish through the lead line service.
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    CopyTrackSettings();
    m_breakStart = m_writer.m_ptCodePos;
    m_breakCut = 1;
    m_tempTrackValid = 1;
    SetPickStep(1, 0);
    m_skipRButtonUp = 1;
}

void CTrackView::OnToggleAutoProgramming() {
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    CopyTrackSettings();
    // Switches between off and mode 2, the mode in which a click on empty space starts the box.
    // Any other mode, such as 1, goes to 0 first.
    if (m_pDevice) m_pDevice->m_nAutoProgramMode = m_pDevice->m_nAutoProgramMode == 0 ? 2 : 0;
    SetPickStep(1, 0);
    m_skipRButtonUp = 1;
}

void CTrackView::RegisterContourCommands() {
    constexpr int kDeleteLocal = 32889, kInsertLocal = 32890, kReplaceLocal = 32891, kReorderShortest = 32904;
    constexpr int kPause = 32896, kParam = 32903, kIdle = 32907, kCornerClear = 32909;
    // The handlers hold a plain pointer to this view, so they may be called only while it exists.
    RegisterCommand(kDeleteLocal, [this] { ArmTrackEdit(0); });
    RegisterCommand(kReplaceLocal, [this] { ArmTrackEdit(1); });
    RegisterCommand(kInsertLocal, [this] { ArmTrackEdit(2); });
    RegisterCommand(kPause, [this] { ArmTrackEdit(5); });
    RegisterCommand(kParam, [this] { ArmTrackEdit(6); });
    RegisterCommand(kIdle, [this] { ArmTrackEdit(7); });
    RegisterCommand(kCornerClear, [this] { ArmTrackEdit(8); });
    RegisterCommand(kCmdReorderJumps, [this] { OnReorderCommand(0); });
    RegisterCommand(kReorderShortest, [this] { OnReorderCommand(1); });
    RegisterCommand(kCmdBreakCut, [this] { OnBreakCut(); });
    RegisterCommand(kCmdAutoProgramming, [this] { OnToggleAutoProgramming(); });
    RegisterCommand(kCmdNearestSnap, [this] { m_nearestSnap = !m_nearestSnap; });
    RegisterCommand(kCmdDrawCircle, [this] { EnterEditMode(5); });
}

}  // namespace sparvik
