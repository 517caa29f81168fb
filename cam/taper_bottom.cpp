#include "cam/taper_bottom.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/task_offset.h"
#include "cam/track_engine.h"

namespace sparvik {

namespace {

constexpr double kClosingReach = 10.0;

bool IsLeadLine(const PathElement& e, bool leadOutToo) {
    return e.kind == kKindLine &&
           (e.segmentKind == kSegLeadIn || (leadOutToo && e.segmentKind == kSegLeadOut));
}

bool MovesAlongContour(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc; }

}  // namespace

int BuildTaperBottom(CDeviceInfo& /*device*/, const CEntityData& top, CEntityData& out) {
    out.m_nHeaderValue6 = top.m_nHeaderValue6;
    // Top and bottom programs are matched with the loose tolerances of
    // tolerance mode 2.
    TrackEngine engine;
    engine.SetToleranceMode(2);
    const GeomTolerance tol = engine.m_geomTol;
    // An offset arc keeps its turning sense; only a truly reversed end angle
    // makes it a whole turn, so the wrap test uses the fine tolerance and
    // not the loose matching one (2 units would turn every short arc into a
    // full loop).
    const double wrapTol = GeomTolerance::ForMode(0).linear;

    const std::vector<PathElement>& src = top.m_arrElements;
    const size_t n = src.size();
    size_t i = 0;
    while (i < n) {
        const PathElement& lead = src[i];
        out.m_arrElements.push_back(lead);
        if (!IsLeadLine(lead, false)) {
            ++i;
            continue;
        }
        const size_t leadIndex = out.m_arrElements.size() - 1;

        // The contour runs up to the next lead-in or the lead-out line.
        size_t m = i + 1;
        long closing = -1;
        for (; m < n; ++m) {
            if (IsLeadLine(src[m], true)) break;
            if (i + 1 < n && MovesAlongContour(src[m]) &&
                std::fabs(src[m].end.x - src[i + 1].start.x) < kClosingReach &&
                std::fabs(src[m].end.y - src[i + 1].start.y) < kClosingReach)
                closing = static_cast<long>(m);
        }
        if (m >= n) {
            ++i;
            continue;
        }

        const double angle = static_cast<double>(lead.TaperIso());
        const double w = -std::tan(angle * std::numbers::pi / 180.0) * static_cast<double>(top.m_fThickness);

        // The contour's motion elements; markers inside it are copied as
        // they are and take no part in the corners.
        std::vector<size_t> motion;
        for (size_t k = i + 1; k < m; ++k)
            if (MovesAlongContour(src[k])) motion.push_back(k);

        auto corner = [&](size_t a, size_t b, Point3 fallback) {
            Point3 p = fallback;
            if (!engine.CornerBetween(src, p, w, static_cast<int>(a), static_cast<int>(b))) p = fallback;
            return p;
        };
        auto ownEnd = [&](size_t k, bool atStart) {
            Point3 p = atStart ? src[k].start : src[k].end;
            OffsetEndpointSided(src[k], p, w, atStart, tol);
            return p;
        };

        bool haveOffsetPoints = !motion.empty();
        Point3 firstPoint{}, lastPoint{};
        if (haveOffsetPoints) {
            const size_t firstK = motion.front();
            Point3 closingCorner{};
            const bool closed = closing >= 0;
            if (closed) closingCorner = corner(static_cast<size_t>(closing), firstK, ownEnd(firstK, true));
            Point3 S = closed ? closingCorner : ownEnd(firstK, true);
            firstPoint = S;
            size_t mi = 0;
            for (size_t k = i + 1; k < m; ++k) {
                PathElement copy = src[k];
                if (!MovesAlongContour(copy)) {
                    out.m_arrElements.push_back(copy);
                    continue;
                }
                const bool last = mi + 1 == motion.size();
                Point3 E;
                if (closed && static_cast<long>(k) == closing)
                    E = closingCorner;
                else if (last)
                    E = ownEnd(k, false);
                else
                    E = corner(k, motion[mi + 1], ownEnd(k, false));
                S.z = copy.start.z;
                E.z = copy.end.z;
                RebuildFromEnds(copy, S, E, wrapTol, tol);
                out.m_arrElements.push_back(copy);
                S = E;
                lastPoint = E;
                ++mi;
            }
        } else {
            for (size_t k = i + 1; k < m; ++k) out.m_arrElements.push_back(src[k]);
        }

        PathElement joined = src[m];
        if (haveOffsetPoints) {
            PathElement& leadCopy = out.m_arrElements[leadIndex];
            leadCopy.end = {firstPoint.x, firstPoint.y, leadCopy.end.z};
            UpdateElementLength(leadCopy);
            joined.start = {lastPoint.x, lastPoint.y, joined.start.z};
            UpdateElementLength(joined);
        }
        out.m_arrElements.push_back(joined);
        i = m + 1;
    }
    return 0;
}

}  // namespace sparvik
