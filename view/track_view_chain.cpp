// Chaining a clicked drawing element with the elements that continue it,
// end to end, into a pick list.
#include <algorithm>
#include <cmath>

#include "config/device_info.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

constexpr double kGapMark = 0.0001;  // meeting points further apart than this were bridged
constexpr int kGiveUp = 5;           // records beyond the tolerance before a direction gives up

int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

}  // namespace

uint8_t CTrackView::ChainContour(int s, std::vector<int>& list, bool hover, bool closeByFirst, bool draw) {
    auto& elements = m_drawing.m_arrElements;
    const int n = static_cast<int>(elements.size());
    if (DrawingLoading() || s < 0 || s >= n || !elements[static_cast<size_t>(s)].IsMotion()) return 2;
    auto el = [&](int i) -> PathElement& { return elements[static_cast<size_t>(i)]; };
    auto startOf = [&](int entry) -> const Point3& {
        const PathElement& e = el(ElementOf(entry));
        return entry >= 0 ? e.start : e.end;
    };
    auto endOf = [&](int entry) -> const Point3& {
        const PathElement& e = el(ElementOf(entry));
        return entry >= 0 ? e.end : e.start;
    };
    const int mode = ChainingMode();
    const double gap = m_engine.m_settings.maxJoinGap;
    auto joins = [&](const Point3& a, const Point3& b) {
        if (mode > 1) return PointsCoincide(a, b);
        return std::hypot(a.x - b.x, a.y - b.y) <= gap;
    };
    m_chainExact = false;
    m_chainClosedUnique = false;
    const bool fresh = list.empty();
    // Membership by flag: a walk along a contour of many elements asks once
    // a step. The flags set here are cleared on the way out.
    std::vector<uint8_t>& member = m_chainMember;
    if (member.size() != static_cast<size_t>(n)) member.assign(static_cast<size_t>(n), 0);
    // Elements the backward walk adds, nearest the old front last: they go
    // before the list in one move at the end rather than one at a time.
    std::vector<int> head;
    struct ClearFlags {
        std::vector<uint8_t>& member;
        const std::vector<int>& list;
        const std::vector<int>& head;
        ~ClearFlags() {
            for (const std::vector<int>* v : {&list, &head})
                for (int entry : *v)
                    if (ElementOf(entry) >= 0 && static_cast<size_t>(ElementOf(entry)) < member.size())
                        member[static_cast<size_t>(ElementOf(entry))] = 0;
        }
    } clearFlags{member, list, head};
    for (int entry : list)
        if (ElementOf(entry) >= 0 && ElementOf(entry) < n) member[static_cast<size_t>(ElementOf(entry))] = 1;
    auto inList = [&](int element) { return element >= 0 && element < n && member[static_cast<size_t>(element)] != 0; };
    const bool noOffset = m_pDevice && m_pDevice->m_bNoOffset;

    bool restarted = false;
    bool closed = false;
    bool grew = false;
    bool skipWalks = false;

    auto startFresh = [&]() {
        if (mode == 2) {
            std::vector<int> at;
            m_engine.FindElementsAtPoint(el(s).start, at);
            m_engine.FindElementsAtPoint(el(s).end, at);
            if (el(s).segmentKind == kSegDeleted) return false;
        }
        list.push_back(s);
        member[static_cast<size_t>(s)] = 1;
        grew = true;
        return true;
    };

    if (list.empty()) {
        if (!startFresh()) return 2;
        if (el(s).kind == kKindCircle) {
            closed = true;
            skipWalks = true;
        }
    } else {
        const int firstElem = ElementOf(list.front()), lastElem = ElementOf(list.back());
        if (s == firstElem || s == lastElem) {
            if (!hover && noOffset && s == firstElem) closeByFirst = true;
            skipWalks = true;
        } else if (inList(s)) {
            return 2;
        } else {
            const PathElement& e = el(s);
            const Point3 freeEnd = endOf(list.back()), freeStart = startOf(list.front());
            bool joined = true;
            if (e.kind != kKindCircle && joins(e.start, freeEnd)) {
                list.push_back(s);
            } else if (e.kind != kKindCircle && joins(e.end, freeEnd)) {
                list.push_back(~s);
            } else if (e.kind != kKindCircle && joins(e.end, freeStart)) {
                list.insert(list.begin(), s);
            } else if (e.kind != kKindCircle && joins(e.start, freeStart)) {
                list.insert(list.begin(), ~s);
            } else {
                joined = false;
            }
            if (joined) {
                member[static_cast<size_t>(s)] = 1;
                grew = true;
            } else if (list.size() == 1 && el(firstElem).kind == kKindLine) {
                // A single line that s does not touch was a mis-click: the
                // chain starts again from s.
                m_retryElem = firstElem;
                list.clear();
                if (firstElem >= 0 && firstElem < n) member[static_cast<size_t>(firstElem)] = 0;
                restarted = true;
                if (!startFresh()) return 2;
                if (el(s).kind == kKindCircle) {
                    closed = true;
                    skipWalks = true;
                }
            } else {
                return 2;
            }
        }
    }

    std::vector<int> added;
    if (grew) added.push_back(s);

    // Whether every join so far was exact and every walk ended at a free
    // end or a junction (see m_chainExact).
    bool exact = true;
    // Whether every joint so far had exactly two ends, whichever of them the
    // lookup starts from (see m_chainClosedUnique).
    bool unique = true;
    auto front = [&]() { return head.empty() ? list.front() : head.back(); };
    // One walk from the free end (forward) or the free start (backward).
    auto walk = [&](bool forward) {
        for (int step = 0; step < n && !closed; ++step) {
            const int tipEntry = forward ? list.back() : front();
            const int cur = ElementOf(tipEntry);
            const Point3 p = forward ? endOf(tipEntry) : startOf(tipEntry);
            std::vector<int> at;
            m_engine.FindElementsAtPoint(p, at);
            ++m_chainSteps;
            std::vector<int> others;
            for (int pos : at)
                if (m_engine.m_endpointIndex[static_cast<size_t>(pos)].element != cur) others.push_back(pos);
            int next = -1;
            bool shared = false;  // next is the one other end, at exactly p
            if (at.size() == 2 && others.size() == 1) {
                next = others.front();
                const auto& index = m_engine.m_endpointIndex;
                const EndpointRecord& mine = index[static_cast<size_t>(at[0] == next ? at[1] : at[0])];
                const EndpointRecord& theirs = index[static_cast<size_t>(next)];
                shared = theirs.x == p.x && theirs.y == p.y && mine.x == p.x && mine.y == p.y;
                if (!shared && unique) {
                    // Ends a little apart: the lookup from the other end
                    // must see the same two.
                    std::vector<int> back;
                    m_engine.FindElementsAtPoint({theirs.x, theirs.y, 0.0}, back);
                    unique = back.size() == 2 && std::find(back.begin(), back.end(), at[0]) != back.end() &&
                             std::find(back.begin(), back.end(), at[1]) != back.end();
                }
            } else if (at.size() == 1 && others.size() == 1) {
                next = others.front();
            } else if (at.size() == 1) {
                // Only the element's own end is here: the nearest end within
                // the join tolerance continues the contour.
                const auto& index = m_engine.m_endpointIndex;
                const int home = at.front();
                double best = gap;
                for (int dir : {-1, 1}) {
                    int misses = 0;
                    for (int i = home + dir; i >= 0 && i < static_cast<int>(index.size()); i += dir) {
                        const EndpointRecord& r = index[static_cast<size_t>(i)];
                        if (r.element == cur || r.element < 0 || r.element >= n ||
                            el(r.element).segmentKind == kSegDeleted)
                            continue;
                        const double d = std::hypot(r.x - p.x, r.y - p.y);
                        const bool within = mode > 1 ? PointsCoincide({r.x, r.y, 0}, p) : d <= gap;
                        if (!within) {
                            if (++misses >= kGiveUp) break;
                            continue;
                        }
                        misses = 0;
                        if (next < 0 || d < best) {
                            best = d;
                            next = i;
                        }
                    }
                }
            }
            if (next < 0) return;  // a free end or a junction: a contour never branches
            // Any other way out of this walk depends on where it started.
            exact = exact && shared;
            unique = unique && at.size() == 2 && others.size() == 1;
            const EndpointRecord rec = m_engine.m_endpointIndex[static_cast<size_t>(next)];
            const int nx = rec.element;
            if (nx < 0 || nx >= n) {
                exact = false;
                return;
            }
            const int otherTip = forward ? front() : list.back();
            if (nx == ElementOf(otherTip)) {
                exact = false;
                const Point3& meet = forward ? startOf(otherTip) : endOf(otherTip);
                const bool meets = mode >= 2 ? PointsCoincide(p, meet) : joins(p, meet);
                if (meets) closed = !(closeByFirst && !hover);
                return;
            }
            const PathElement& ne = el(nx);
            if (inList(nx) || ne.moveFlags >= 16 || (mode > 0 && ne.sourceId == -1)) {
                exact = false;
                return;
            }
            // Entered at its start it runs forwards, at its end backwards.
            const int entry = forward ? (rec.endFlag == 0 ? nx : ~nx) : (rec.endFlag == 1 ? nx : ~nx);
            if (forward)
                list.push_back(entry);
            else
                head.push_back(entry);
            member[static_cast<size_t>(nx)] = 1;
            added.push_back(nx);
        }
    };

    if (!skipWalks) {
        walk(true);
        if (!closed && list.size() == 1) {
            // A single element is walked from its other end as well.
            list.front() = ~list.front();
            walk(true);
        }
        if (!closed) walk(false);
        list.insert(list.begin(), head.rbegin(), head.rend());
        head.clear();
        m_chainExact = fresh && exact && !closed;
        m_chainClosedUnique = fresh && unique && closed;
    }
    if (!closed && list.size() > 1 && !closeByFirst) closed = joins(startOf(list.front()), endOf(list.back()));
    m_engine.m_contourClosed = closed;

    if (restarted && m_retryElem >= 0 && m_retryElem < n) {
        PathElement& dropped = el(m_retryElem);
        if (!closed) {
            int where = -1, found = -1;
            const bool touches = m_engine.HitTestList(list, dropped.start, found, where, false, true) ||
                                 m_engine.HitTestList(list, dropped.end, found, where, false, true);
            if (!touches) m_snapShown = 0;
        }
        dropped.moveFlags &= 0x0F;
        DrawingChanged();
    }

    if (draw) {
        if (hover) {
            m_hoverChain.clear();
            for (int e : added)
                if (el(e).moveFlags < 16) m_hoverChain.push_back(e);
        } else {
            const uint8_t mark = closed ? 0x20 : 0x10;
            for (int e : added) el(e).moveFlags = static_cast<uint8_t>((el(e).moveFlags & 0x0F) | mark);
            if (closed)
                for (int entry : list) el(ElementOf(entry)).moveFlags = static_cast<uint8_t>((el(ElementOf(entry)).moveFlags & 0x0F) | 0x20);
            DrawingChanged();
        }
        m_host.Invalidate(nullptr);
        if (list.size() > 1) {
            ToggleGapMarks(false);
            m_gapMarks.clear();
            for (size_t i = 0; i + 1 < list.size(); ++i) {
                const Point3& a = endOf(list[i]);
                const Point3& b = startOf(list[i + 1]);
                if (std::hypot(a.x - b.x, a.y - b.y) > kGapMark) m_gapMarks.push_back(WorldToScreen(b));
            }
        }
    }

    if (!grew && added.empty()) return 2;
    if (restarted && closed) return 3;
    return closed ? 0 : 1;
}

void CTrackView::ShowRubberLine(uint8_t step) {
    m_rubberElem.kind = kKindLine;
    m_rubberElem.start = m_engine.m_pickPoint2;
    m_rubberElem.end = m_engine.m_pickPoint;
    m_rubberElem.moveFlags = 5;
    UpdateElementLength(m_rubberElem);
    // Moving to the step itself belongs to the pick steps.
    m_pickState = step;
    const bool shown = m_crosshairShown != 0;
    if (shown) DrawCrosshair(nullptr, false, true);
    m_host.Invalidate(nullptr);
    if (shown) DrawCrosshair(&m_cursorPt, true, false);
}

}  // namespace sparvik
