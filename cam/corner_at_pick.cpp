// The offset corner where a lead line meets the picked contour.
#include <cmath>

#include "cam/track_attribute.h"
#include "cam/track_engine.h"

namespace sparvik {

int TrackEngine::SolvePair(const PathElement& A, const PathElement& B, int a, int b, Point3& out, double d,
                           uint8_t c) {
    if (A.kind == kKindLine && B.kind == kKindLine) return OffsetCornerLineLine(A, B, a, b, out, d, c);
    if (A.kind == kKindLine && B.kind == kKindArc) return OffsetCornerLineArc(A, B, a, b, out, d, c);
    if (A.kind == kKindArc && B.kind == kKindLine) return OffsetCornerArcLine(A, B, a, b, out, d, c);
    if (A.kind == kKindArc && B.kind == kKindArc) return OffsetCornerArcArc(A, B, a, b, out, d, c);
    // A full circle as neighbour has no corner with anything.
    return kCornerApart;
}

int TrackEngine::OffsetCornerAtPick(const PickCornerContext& ctx, const PathElement& A, const PathElement& B,
                                    int index, Point3& out, int useListNeighbour) {
    const std::vector<PathElement>& drawing = m_drawing.m_arrElements;
    const int n = static_cast<int>(ctx.list.size());
    if (index < 0 || index >= n) return kCornerUnusable;
    const int entry = ctx.list[static_cast<size_t>(index)];
    const int element = entry < 0 ? ~entry : entry;
    const uint8_t c = ctx.reversed ? 1 : 0;

    // After a tab piece of the first pass the contour is cut with the
    // second offset.
    double offset = ctx.offset;
    if (ctx.tabTest) {
        const std::vector<PathElement>& temp = m_tempTrack.m_arrElements;
        int last = -1;
        for (int k = static_cast<int>(temp.size()) - 1; k >= 0; --k)
            if (temp[static_cast<size_t>(k)].sourceId == element) {
                last = k;
                break;
            }
        for (int k = last - 1; k >= 0; --k) {
            const PathElement& e = temp[static_cast<size_t>(k)];
            if (e.segmentKind != kSegLeaveEdge) continue;
            auto rec = FindTrackAttribute(e);
            if (rec && rec->cutIndex == 0) {
                offset = ctx.secondOffset;
                break;
            }
        }
    }

    if (useListNeighbour) return SolvePair(A, B, entry, entry, out, offset, c);

    if (element >= static_cast<int>(drawing.size())) return kCornerUnusable;
    const PathElement& E = drawing[static_cast<size_t>(element)];

    // A point on E's circle in the direction of the threading point. A
    // threading point on the centre gives no direction and no point.
    auto onCircle = [&](double R) {
        double dx = m_pickPoint2.x - E.centre.x, dy = m_pickPoint2.y - E.centre.y;
        double len = std::hypot(dx, dy);
        if (!(len > 0) || !std::isfinite(R)) return static_cast<int>(kCornerUnusable);
        out.x = E.centre.x + R * dx / len;
        out.y = E.centre.y + R * dy / len;
        return 1;
    };

    if (E.kind == kKindCircle) {
        double R = ((E.sweep > 0) == ctx.reversed) ? E.radius + offset : E.radius - offset;
        return onCircle(R);
    }
    if (!ctx.openEnd && (ctx.freeEnd == 1 || ctx.freeEnd == 2)) {
        if (E.kind == kKindArc) {
            double R = (((entry < 0) != (E.sweep > 0)) == ctx.reversed) ? E.radius + offset : E.radius - offset;
            return onCircle(R);
        }
        if (E.kind == kKindLine) {
            // An auxiliary line of E's direction and length through the
            // threading point stands for the missing neighbour.
            PathElement L = E;
            const double dx = E.end.x - E.start.x, dy = E.end.y - E.start.y;
            if (PointsCoincide(m_pickPoint2, E.start)) {
                L.end = m_pickPoint2;
                L.start = {m_pickPoint2.x - dx, m_pickPoint2.y - dy, m_pickPoint2.z};
            } else {
                L.start = m_pickPoint2;
                L.end = {m_pickPoint2.x + dx, m_pickPoint2.y + dy, m_pickPoint2.z};
            }
            if ((ctx.freeEnd == 1) == ctx.reversed) return SolvePair(E, L, entry, entry, out, offset, c);
            return SolvePair(L, E, entry, entry, out, offset, c);
        }
    }

    int next = ctx.reversed ? index - 1 : index + 1;
    if (next < 0) next = n - 1;
    if (next >= n) next = 0;
    const int nextEntry = ctx.list[static_cast<size_t>(next)];
    const int nextElement = nextEntry < 0 ? ~nextEntry : nextEntry;
    if (nextElement >= static_cast<int>(drawing.size())) return kCornerUnusable;
    return SolvePair(E, drawing[static_cast<size_t>(nextElement)], entry, nextEntry, out, offset, c);
}

}  // namespace sparvik
