// Closed contours for the offset tests, and the geometric checks an offset
// contour must pass. Every contour runs counter-clockwise unless reversed,
// and each element's source id is its index.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cam/tests/shapes.h"
#include "core/path_element.h"

namespace sparvik::test {

using Contour = std::vector<PathElement>;

inline Contour Numbered(Contour c) {
    for (size_t i = 0; i < c.size(); ++i) c[i].sourceId = static_cast<int32_t>(i);
    return c;
}

inline Contour Polygon(const std::vector<std::pair<double, double>>& pts) {
    Contour c;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        c.push_back(Line(a.first, a.second, b.first, b.second));
    }
    return Numbered(c);
}

inline Contour RegularPolygon(int n, double R, double rotationDeg = 0) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < n; ++i) {
        double a = Rad(rotationDeg) + 2 * kPi * i / n;
        pts.push_back({R * std::cos(a), R * std::sin(a)});
    }
    return Polygon(pts);
}

inline Contour Star(int points, double outer, double inner) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 2 * points; ++i) {
        double r = i % 2 ? inner : outer;
        double a = kPi / 2 + kPi * i / points;
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(pts);
}

// A w x h rectangle with its corners rounded by rc (0 < rc < min/2).
inline Contour RoundedRect(double w, double h, double rc) {
    return Numbered({Line(rc, 0, w - rc, 0), Arc(w - rc, rc, rc, -90, 90), Line(w, rc, w, h - rc),
                     Arc(w - rc, h - rc, rc, 0, 90), Line(w - rc, h, rc, h), Arc(rc, h - rc, rc, 90, 90),
                     Line(0, h - rc, 0, rc), Arc(rc, rc, rc, 180, 90)});
}

// Two straight sides of length len joined by half circles of radius r.
inline Contour Slot(double len, double r) {
    return Numbered({Line(0, -r, len, -r), Arc(len, 0, r, -90, 180), Line(len, r, 0, r), Arc(0, 0, r, 90, 180)});
}

// A w x h rectangle with a half-circle notch of radius r in its top side.
inline Contour NotchedRect(double w, double h, double r) {
    const double m = w / 2;
    return Numbered({Line(0, 0, w, 0), Line(w, 0, w, h), Line(w, h, m + r, h), Arc(m, h, r, 0, -180),
                     Line(m - r, h, 0, h), Line(0, h, 0, 0)});
}

// The arc from p to q with the signed sweep (degrees), centre on the left
// of the chord for a positive sweep.
inline PathElement ArcThrough(std::pair<double, double> p, std::pair<double, double> q, double sweepDeg) {
    const double s = Rad(sweepDeg);
    const double cx = q.first - p.first, cy = q.second - p.second, c = std::hypot(cx, cy);
    const double r = c / (2 * std::sin(std::fabs(s) / 2));
    const double h = r * std::cos(s / 2) * (s > 0 ? 1 : -1);
    const double mx = (p.first + q.first) / 2 - h * cy / c, my = (p.second + q.second) / 2 + h * cx / c;
    double a = std::atan2(p.second - my, p.first - mx) * 180 / kPi;
    PathElement e = Arc(mx, my, r, a, sweepDeg);
    e.start = {p.first, p.second, 0};
    e.end = {q.first, q.second, 0};
    return e;
}

// Arcs between points on a circle, bulging out and in by turns, meeting at
// sharp corners.
inline Contour Flower(int n, double R, double outDeg, double inDeg) {
    Contour c;
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n, b = 2 * kPi * (i + 1) / n;
        c.push_back(ArcThrough({R * std::cos(a), R * std::sin(a)}, {R * std::cos(b), R * std::sin(b)},
                               i % 2 ? -inDeg : outDeg));
    }
    return Numbered(c);
}

// The same contour run the other way.
inline Contour ReverseContour(const Contour& c) {
    Contour r;
    for (auto it = c.rbegin(); it != c.rend(); ++it) r.push_back(Reversed(*it));
    return Numbered(r);
}

inline Point3 PointAt(const PathElement& e, double t) {
    if (e.kind == kKindArc) {
        double a = e.startAngle + t * e.sweep;
        return {e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a), 0};
    }
    return {e.start.x + t * (e.end.x - e.start.x), e.start.y + t * (e.end.y - e.start.y), 0};
}

// Distance of p from the line or circle the element lies on.
inline double DistanceToCarrier(const PathElement& e, const Point3& p) {
    if (e.kind == kKindArc) return std::fabs(std::hypot(p.x - e.centre.x, p.y - e.centre.y) - e.radius);
    double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y;
    return std::fabs((p.x - e.start.x) * dy - (p.y - e.start.y) * dx) / std::hypot(dx, dy);
}

// Distance of p from the element itself (segment or arc piece).
inline double DistanceToElement(const PathElement& e, const Point3& p) {
    auto toPoint = [&](const Point3& q) { return std::hypot(p.x - q.x, p.y - q.y); };
    if (e.kind == kKindArc) {
        double a = std::atan2(p.y - e.centre.y, p.x - e.centre.x);
        // Angle of p measured along the arc from its start, in its sense.
        double rel = e.sweep > 0 ? a - e.startAngle : e.startAngle - a;
        rel = std::fmod(rel, 2 * kPi);
        if (rel < 0) rel += 2 * kPi;
        if (rel <= std::fabs(e.sweep)) return std::fabs(std::hypot(p.x - e.centre.x, p.y - e.centre.y) - e.radius);
        return std::min(toPoint(e.start), toPoint(e.end));
    }
    double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - e.start.x) * dx + (p.y - e.start.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return toPoint({e.start.x + t * dx, e.start.y + t * dy, 0});
}

// Proper crossing of two segments (touching does not count).
inline bool SegmentsCross(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
    auto orient = [](const Point3& p, const Point3& q, const Point3& r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    const double eps = 1e-9;
    return ((o1 > eps && o2 < -eps) || (o1 < -eps && o2 > eps)) && ((o3 > eps && o4 < -eps) || (o3 < -eps && o4 > eps));
}

inline std::vector<Point3> Polyline(const PathElement& e, int samples) {
    std::vector<Point3> pts;
    for (int i = 0; i <= samples; ++i) pts.push_back(PointAt(e, static_cast<double>(i) / samples));
    pts.front() = e.start;
    pts.back() = e.end;
    return pts;
}

// Every fault an offset contour of `source` at distance d can show, as
// text; empty when it is sound.
inline std::string OffsetFaults(const Contour& source, const Contour& out, double d) {
    std::string faults;
    auto add = [&](const std::string& s) {
        if (faults.size() < 2000) faults += s + "\n";
    };
    const double ad = std::fabs(d);
    if (out.empty()) return "empty";
    for (size_t i = 0; i < out.size(); ++i) {
        const PathElement& e = out[i];
        const PathElement& n = out[(i + 1) % out.size()];
        if (std::hypot(e.end.x - n.start.x, e.end.y - n.start.y) > 1e-6)
            add("gap after element " + std::to_string(i));
        if (e.kind == kKindArc && std::fabs(e.length - e.radius * std::fabs(e.sweep)) > 1e-6)
            add("arc length " + std::to_string(i));
        for (int s = 0; s <= 16; ++s) {
            Point3 p = PointAt(e, s / 16.0);
            double own;
            if (e.sourceId >= 0 && e.sourceId < static_cast<int>(source.size()))
                own = DistanceToCarrier(source[static_cast<size_t>(e.sourceId)], p);
            else if (e.kind == kKindArc)
                own = std::hypot(p.x - e.centre.x, p.y - e.centre.y);  // a rounding arc about its corner
            else
                own = ad;  // a connecting line between two offset ends
            if (std::fabs(own - ad) > 1e-6) add("element " + std::to_string(i) + " off its source by " + std::to_string(own - ad));
            for (size_t k = 0; k < source.size(); ++k) {
                double dk = DistanceToElement(source[k], p);
                if (dk < ad - 1e-6)
                    add("element " + std::to_string(i) + " gouges source " + std::to_string(k) + " (" + std::to_string(dk) + ")");
            }
        }
    }
    const size_t m = out.size();
    std::vector<std::vector<Point3>> lines;
    for (const PathElement& e : out) lines.push_back(Polyline(e, e.kind == kKindArc ? 24 : 1));
    for (size_t i = 0; i < m; ++i)
        for (size_t j = i + 2; j < m; ++j) {
            if (i == 0 && j == m - 1) continue;
            for (size_t a = 0; a + 1 < lines[i].size(); ++a)
                for (size_t b = 0; b + 1 < lines[j].size(); ++b)
                    if (SegmentsCross(lines[i][a], lines[i][a + 1], lines[j][b], lines[j][b + 1])) {
                        add("elements " + std::to_string(i) + " and " + std::to_string(j) + " cross");
                        a = lines[i].size();
                        break;
                    }
        }
    return faults;
}

}  // namespace sparvik::test
