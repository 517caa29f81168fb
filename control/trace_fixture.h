// Small programs for the trace's tests, fuzz target and benchmarks: element
// records built by hand, with a 3B line for each element.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "config/device_info.h"
#include "core/path_element.h"

namespace sparvik::trace_fixture {

inline PathElement Line(Point3 a, Point3 b, uint8_t segmentKind = kSegContour) {
    PathElement e{};
    e.kind = kKindLine;
    e.start = a;
    e.end = b;
    e.length = std::hypot(b.x - a.x, b.y - a.y);
    e.segmentKind = segmentKind;
    e.sourceId = -1;
    e.moveFlags = segmentKind == kSegJump ? 1 : 0;
    return e;
}

// An arc about c of radius r from angle a0 (radians) sweeping s (positive counter-clockwise).
inline PathElement Arc(Point3 c, double r, double a0, double s) {
    PathElement e{};
    e.kind = kKindArc;
    e.centre = c;
    e.radius = r;
    e.startAngle = a0;
    e.sweep = s;
    e.start = {c.x + r * std::cos(a0), c.y + r * std::sin(a0), c.z};
    e.end = {c.x + r * std::cos(a0 + s), c.y + r * std::sin(a0 + s), c.z};
    e.length = std::abs(s) * r;
    e.sourceId = -1;
    return e;
}

inline PathElement Params() {
    PathElement e{};
    e.kind = kKindParameters;
    e.sourceId = -1;
    return e;
}

// The 3B line of an element, J in micrometres (millimetre programs).
inline std::string Line3B(const PathElement& e, int index) {
    const long j = std::lround(e.length * 1000.0);
    if (e.kind >= 3) return "N" + std::to_string(index) + " ;P";
    return "N" + std::to_string(index) + " B" + std::to_string(std::lround(std::abs(e.end.x - e.start.x) * 1000)) + "B" +
           std::to_string(std::lround(std::abs(e.end.y - e.start.y) * 1000)) + "B" + std::to_string(j) +
           (e.kind == kKindArc ? "GYSR1" : "GXL1");
}

// Puts the elements into the device's sets (bottom: the same elements
// moved by offset, none for a one-profile program) with their 3B text.
inline void Load(CDeviceInfo& d, const std::vector<PathElement>& top, const std::vector<PathElement>* bottom = nullptr) {
    for (CEntityData* s : {&d.m_taskTop, &d.m_taskBottom}) {
        s->m_arrElements.clear();
        s->m_arrLines.clear();
        s->m_strText.clear();
        s->m_bUnitMM = 1;
        s->m_nCodeKind = 0;
    }
    d.m_taskTop.m_arrElements = top;
    d.m_taskBottom.m_arrElements = bottom ? *bottom : top;
    for (CEntityData* s : {&d.m_taskTop, &d.m_taskBottom}) {
        std::string text;
        for (size_t i = 0; i < s->m_arrElements.size(); ++i) {
            s->m_arrLines.push_back(Line3B(s->m_arrElements[i], static_cast<int>(i)));
            text += s->m_arrLines.back() + "\r\n";
        }
        s->m_strText = text;
        s->ResetBounds();
        for (const PathElement& e : s->m_arrElements)
            if (e.kind < 4) s->ExtendBounds(e);
        s->m_nLineCount = static_cast<int32_t>(s->m_arrElements.size());
    }
    d.m_nRunStartSegment = 1;
    d.m_nRunEndSegment = static_cast<int32_t>(top.size());
    d.m_nCurrentElement = -1;
}

// A square of side a with a jump to a second square: 4 lines, a jump, 4 lines.
inline std::vector<PathElement> TwoSquares(double a = 10.0) {
    std::vector<PathElement> v;
    auto square = [&](double x0) {
        v.push_back(Line({x0, 0, 0}, {x0 + a, 0, 0}));
        v.push_back(Line({x0 + a, 0, 0}, {x0 + a, a, 0}));
        v.push_back(Line({x0 + a, a, 0}, {x0, a, 0}));
        v.push_back(Line({x0, a, 0}, {x0, 0, 0}));
    };
    square(0);
    v.push_back(Line({0, 0, 0}, {2 * a, 0, 0}, kSegJump));
    square(2 * a);
    return v;
}

// A long two-profile program: n elements, lines and arcs along a meander.
inline std::vector<PathElement> Meander(int n, double step = 1.0, double shift = 0.0) {
    std::vector<PathElement> v;
    v.reserve(static_cast<size_t>(n));
    Point3 p{shift, shift, 0};
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 2) {
            const double r = step / 2;
            PathElement a = Arc({p.x + r, p.y, 0}, r, 3.141592653589793, -3.141592653589793);
            v.push_back(a);
            p = a.end;
        } else {
            const Point3 q{p.x + step, p.y + ((i / 100) % 2 ? step * 0.1 : -step * 0.1), 0};
            v.push_back(Line(p, q));
            p = q;
        }
    }
    return v;
}

// A rectangle of w by h about (cx, cy) with rounded corners of radius r,
// counter-clockwise from the middle of its bottom side.
inline std::vector<PathElement> RoundedRect(double cx, double cy, double w, double h, double r) {
    const double pi = 3.141592653589793;
    const double x0 = cx - w / 2, x1 = cx + w / 2, y0 = cy - h / 2, y1 = cy + h / 2;
    std::vector<PathElement> v;
    v.push_back(Line({cx, y0, 0}, {x1 - r, y0, 0}));
    v.push_back(Arc({x1 - r, y0 + r, 0}, r, -pi / 2, pi / 2));
    v.push_back(Line({x1, y0 + r, 0}, {x1, y1 - r, 0}));
    v.push_back(Arc({x1 - r, y1 - r, 0}, r, 0, pi / 2));
    v.push_back(Line({x1 - r, y1, 0}, {x0 + r, y1, 0}));
    v.push_back(Arc({x0 + r, y1 - r, 0}, r, pi / 2, pi / 2));
    v.push_back(Line({x0, y1 - r, 0}, {x0, y0 + r, 0}));
    v.push_back(Arc({x0 + r, y0 + r, 0}, r, pi, pi / 2));
    v.push_back(Line({x0 + r, y0, 0}, {cx, y0, 0}));
    return v;
}

}  // namespace sparvik::trace_fixture
