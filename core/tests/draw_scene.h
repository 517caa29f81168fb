// Long programs drawn whole and zoomed, written out call by call: lines and
// arcs far below a pixel, arcs on pixel borders, helices in the three arc
// planes, circles, moves that leave the plane, and views that put the
// drawing across the painter's border and guard. draw_scene.txt in
// tests/data holds what the drawing code of an earlier version sent.
#pragma once

#include <cmath>
#include <numbers>
#include <string>

#include "core/draw_elements.h"
#include "core/recording_painter.h"
#include "core/view_transform.h"

namespace sparvik::test {

inline PathElement SceneArc(Point3 c, double r, double a0, double sweep, uint8_t plane, double rise) {
    PathElement e = ZeroElement();
    e.kind = std::fabs(sweep) >= 2 * std::numbers::pi ? kKindCircle : kKindArc;
    e.centre = c;
    e.radius = r;
    e.startAngle = a0;
    e.sweep = sweep;
    e.arcPlane = plane;
    e.start = ArcPointAt(e, a0);
    e.end = ArcPointAt(e, a0 + sweep);
    if (plane == 0) e.end.z += rise;
    else if (plane == 1) e.end.y += rise;
    else e.end.x += rise;
    e.length = r * std::fabs(sweep) + std::fabs(rise);
    return e;
}

inline void FillScene(CEntityData& set) {
    Point3 at{};
    auto line = [&](Point3 to, uint8_t flags) {
        PathElement e = ZeroElement();
        e.kind = kKindLine;
        e.start = at;
        e.end = to;
        e.moveFlags = flags;
        e.length = std::hypot(to.x - at.x, to.y - at.y);
        set.m_arrElements.push_back(e);
        at = to;
    };
    for (int i = 0; i < 600; ++i) {
        if (i % 4 == 3) {
            PathElement a = SceneArc({at.x + 0.5, at.y, 0}, 0.5, std::numbers::pi, -std::numbers::pi, 0, 0);
            a.start = at;
            set.m_arrElements.push_back(a);
            at = a.end;
        } else {
            line({at.x + 1.0, at.y + ((i / 80) % 2 ? 0.2 : -0.2), (i % 97 == 0) ? 0.5 : 0.0}, i % 50 == 0 ? 1 : 0);
        }
    }
    // Arcs of every size about pixel borders, in the three planes, some rising.
    for (int k = 0; k < 150; ++k) {
        const double r = 0.01 * (1 + k % 37) * (k % 5 == 0 ? 100 : 1);
        const Point3 c{std::round(at.x / 10) * 10 + (k % 7) * 0.5, (k % 11) * 0.75 - 3, (k % 3) * 0.25};
        PathElement a = SceneArc(c, r, 0.1 * k, (k % 2 ? 1 : -1) * (0.3 + 0.05 * (k % 60)), static_cast<uint8_t>(k % 3),
                                 k % 4 == 0 ? 0.3 : 0.0);
        set.m_arrElements.push_back(a);
        at = a.end;
    }
    set.m_dMinX = set.m_dMinY = set.m_dMinZ = kBoundsHuge;
    set.m_dMaxX = set.m_dMaxY = set.m_dMaxZ = -kBoundsHuge;
    for (const PathElement& e : set.m_arrElements)
        for (const Point3& p : {e.start, e.end}) {
            set.m_dMinX = std::min(set.m_dMinX, p.x);
            set.m_dMaxX = std::max(set.m_dMaxX, p.x);
            set.m_dMinY = std::min(set.m_dMinY, p.y);
            set.m_dMaxY = std::max(set.m_dMaxY, p.y);
            set.m_dMinZ = std::min(set.m_dMinZ, p.z);
            set.m_dMaxZ = std::max(set.m_dMaxZ, p.z);
        }
    set.SetLoaded(true);
}

// The calls of DrawThumbnail in several views, one per line.
inline std::string DrawSceneCalls() {
    CEntityData set;
    FillScene(set);
    const IntRect rect{0, 0, 300, 200};
    ViewPresets presets;
    presets.a = {0.3, -0.2, 0.1};
    std::string out;
    for (int view = 0; view < 6; ++view) {
        CEntityData v;
        v.CopyDisplaySettings(set);
        v.m_dMinX = set.m_dMinX;
        v.m_dMaxX = set.m_dMaxX;
        v.m_dMinY = set.m_dMinY;
        v.m_dMaxY = set.m_dMaxY;
        v.m_dMinZ = set.m_dMinZ;
        v.m_dMaxZ = set.m_dMaxZ;
        v.m_nViewPlane = set.m_nViewPlane;
        v.m_bMarkStart = 1;
        FitToRect(v, rect, view % 2 ? 1 : 0, true, presets);
        if (view >= 2) {
            // Zoomed about points that put the drawing across the border,
            // drawn unclipped (2, 3) and clipped to the window (4, 5).
            const double f = view >= 4 ? 1.0 / 300 : 1.0 / 3;
            ZoomAtPoint(v, view % 2 ? 17.5 : 290.0, view % 2 ? 3.0 : 150.0, rect, f, view % 2 ? 1 : 0, presets);
            if (view < 4) v.m_bClipToWindow = 0;
        }
        RecordingPainter p(rect);
        EntityDrawer d(p, v);
        d.DrawThumbnail(rect, &set, false, true);
        out += "view " + std::to_string(view) + "\n";
        for (const RecordingPainter::Call& c : p.calls) {
            out += std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.rect.left) + " " +
                   std::to_string(c.rect.top) + " " + std::to_string(c.rect.right) + " " +
                   std::to_string(c.rect.bottom) + " " + std::to_string(c.colour) + " " + std::to_string(c.width) +
                   " " + std::to_string(static_cast<int>(c.style)) + (c.xorMode ? " x" : "") + "\n";
        }
    }
    return out;
}

}  // namespace sparvik::test
