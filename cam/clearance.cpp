#include "cam/clearance.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "core/angles.h"
#include "core/geometry.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

struct V2 {
    double x = 0.0, y = 0.0;
};
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator*(double k, V2 a) { return {k * a.x, k * a.y}; }
double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
double Cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
double Len(V2 a) { return std::hypot(a.x, a.y); }
V2 Of(const Point3& p) { return {p.x, p.y}; }
Point3 P3(V2 v) { return {v.x, v.y, 0.0}; }

// A line, arc or full circle in the plane; a point is a line of length 0.
struct Shape {
    bool arc = false;
    V2 a, b;              // line ends, or arc ends
    V2 c;                 // arc centre
    double r = 0.0;
    double a0 = 0.0;      // start angle
    double sweep = 0.0;   // signed; |sweep| >= 2 pi: whole circle
};

Shape ShapeOf(const PathElement& e) {
    Shape s;
    if ((e.kind == kKindArc || e.kind == kKindCircle) && e.radius > 0.0) {
        s.arc = true;
        s.c = Of(e.centre);
        s.r = e.radius;
        if (e.kind == kKindCircle) {
            s.a0 = 0.0;
            s.sweep = kTwoPi;
        } else {
            s.a0 = e.startAngle;
            s.sweep = e.sweep;
        }
        s.a = s.c + s.r * V2{std::cos(s.a0), std::sin(s.a0)};
        s.b = s.c + s.r * V2{std::cos(s.a0 + s.sweep), std::sin(s.a0 + s.sweep)};
        return s;
    }
    s.a = Of(e.start);
    s.b = e.kind == kKindLine ? Of(e.end) : s.a;
    return s;
}

bool Whole(const Shape& s) { return std::fabs(s.sweep) >= kTwoPi - 1e-12; }

// The direction at angle t lies within the arc's sweep.
bool HasAngle(const Shape& s, double t) {
    if (Whole(s)) return true;
    double u = s.sweep >= 0.0 ? t - s.a0 : s.a0 - t;
    u = std::fmod(u, kTwoPi);
    if (u < 0.0) u += kTwoPi;
    const double span = std::fabs(s.sweep);
    return u <= span + 1e-12 || u >= kTwoPi - 1e-12;
}

struct Near {
    double d = std::numeric_limits<double>::infinity();
    V2 pa, pb;
    void Take(double dist, V2 x, V2 y) {
        if (dist < d) d = dist, pa = x, pb = y;
    }
};

V2 NearestOnLine(V2 p, const Shape& s) {
    const V2 ab = s.b - s.a;
    const double l2 = Dot(ab, ab);
    if (l2 <= 0.0) return s.a;
    const double t = std::clamp(Dot(p - s.a, ab) / l2, 0.0, 1.0);
    return s.a + t * ab;
}

V2 NearestOnArc(V2 p, const Shape& s) {
    const V2 v = p - s.c;
    const double l = Len(v);
    if (l > 0.0) {
        const double t = std::atan2(v.y, v.x);
        if (HasAngle(s, t)) return s.c + (s.r / l) * v;
    }
    return Len(p - s.a) <= Len(p - s.b) ? s.a : s.b;
}

V2 NearestOn(V2 p, const Shape& s) { return s.arc ? NearestOnArc(p, s) : NearestOnLine(p, s); }

// Every candidate below is the distance of two real points of the shapes, so
// the smallest is never too small; the candidates include every local
// minimum of the distance (ends against the other shape, interior points
// where the joining line is normal to both, and crossings), so it is exact.
void EndsAgainst(const Shape& s, const Shape& o, Near& n, bool swapped) {
    const int ends = (s.arc && Whole(s)) ? 0 : 2;
    for (int i = 0; i < ends; ++i) {
        const V2 p = i == 0 ? s.a : s.b;
        const V2 q = NearestOn(p, o);
        if (swapped)
            n.Take(Len(p - q), q, p);
        else
            n.Take(Len(p - q), p, q);
    }
}

void LineLine(const Shape& s, const Shape& o, Near& n) {
    const V2 r = s.b - s.a, q = o.b - o.a;
    const double den = Cross(r, q);
    if (den != 0.0) {
        const double t = Cross(o.a - s.a, q) / den;
        const double u = Cross(o.a - s.a, r) / den;
        if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) {
            const V2 x = s.a + t * r;
            n.Take(0.0, x, x);
            return;
        }
    }
    EndsAgainst(s, o, n, false);
    EndsAgainst(o, s, n, true);
}

void LineArc(const Shape& line, const Shape& arc, Near& n, bool swapped) {
    auto take = [&](double d, V2 onLine, V2 onArc) {
        if (swapped)
            n.Take(d, onArc, onLine);
        else
            n.Take(d, onLine, onArc);
    };
    const V2 ab = line.b - line.a;
    const double l2 = Dot(ab, ab);
    if (l2 > 0.0) {
        // Crossings of the line with the circle.
        const V2 f = line.a - arc.c;
        const double B = Dot(f, ab), C = Dot(f, f) - arc.r * arc.r;
        const double disc = B * B - l2 * C;
        if (disc >= 0.0) {
            const double sq = std::sqrt(disc);
            for (double t : {(-B - sq) / l2, (-B + sq) / l2}) {
                if (t < 0.0 || t > 1.0) continue;
                const V2 x = line.a + t * ab;
                const V2 v = x - arc.c;
                if (HasAngle(arc, std::atan2(v.y, v.x))) take(0.0, x, x);
            }
        }
        // The foot of the centre: the one interior point where the line is
        // normal to the circle.
        const double t = -B / l2;
        if (t > 0.0 && t < 1.0) {
            const V2 x = line.a + t * ab;
            const V2 v = x - arc.c;
            const double l = Len(v);
            if (l > 0.0 && HasAngle(arc, std::atan2(v.y, v.x))) {
                const V2 y = arc.c + (arc.r / l) * v;
                take(Len(x - y), x, y);
            }
        }
    }
    const int ends = l2 > 0.0 ? 2 : 1;
    for (int i = 0; i < ends; ++i) {
        const V2 p = i == 0 ? line.a : line.b;
        const V2 q = NearestOnArc(p, arc);
        take(Len(p - q), p, q);
    }
    if (!Whole(arc))
        for (V2 p : {arc.a, arc.b}) {
            const V2 q = NearestOnLine(p, line);
            take(Len(p - q), q, p);
        }
}

void ArcArc(const Shape& s, const Shape& o, Near& n) {
    const V2 cc = o.c - s.c;
    const double d = Len(cc);
    if (d > 0.0) {
        const V2 u = (1.0 / d) * cc;
        // Crossings of the circles.
        const double a = (d * d + s.r * s.r - o.r * o.r) / (2.0 * d);
        const double h2 = s.r * s.r - a * a;
        if (h2 >= 0.0) {
            const double h = std::sqrt(h2);
            const V2 m = s.c + a * u;
            const V2 perp{-u.y, u.x};
            for (double k : {-1.0, 1.0}) {
                const V2 x = m + (k * h) * perp;
                const V2 v1 = x - s.c, v2 = x - o.c;
                if (HasAngle(s, std::atan2(v1.y, v1.x)) && HasAngle(o, std::atan2(v2.y, v2.x))) n.Take(0.0, x, x);
            }
        }
        // Points on the line of the centres.
        const double tu = std::atan2(u.y, u.x), tv = std::atan2(-u.y, -u.x);
        for (double t1 : {tu, tv}) {
            if (!HasAngle(s, t1)) continue;
            const V2 p = s.c + s.r * V2{std::cos(t1), std::sin(t1)};
            for (double t2 : {tu, tv}) {
                if (!HasAngle(o, t2)) continue;
                const V2 q = o.c + o.r * V2{std::cos(t2), std::sin(t2)};
                n.Take(Len(p - q), p, q);
            }
        }
    } else if (HasAngle(s, o.a0) || HasAngle(o, s.a0)) {
        // Concentric arcs that share a direction.
        const double t = HasAngle(s, o.a0) ? o.a0 : s.a0;
        const V2 dir{std::cos(t), std::sin(t)};
        n.Take(std::fabs(s.r - o.r), s.c + s.r * dir, o.c + o.r * dir);
    }
    EndsAgainst(s, o, n, false);
    EndsAgainst(o, s, n, true);
}

Near Distance(const Shape& a, const Shape& b) {
    Near n;
    if (!a.arc && !b.arc)
        LineLine(a, b, n);
    else if (!a.arc)
        LineArc(a, b, n, false);
    else if (!b.arc)
        LineArc(b, a, n, true);
    else
        ArcArc(a, b, n);
    return n;
}

struct Box {
    double x0, y0, x1, y1;
};

// Boxes of a shape cut into pieces no longer than `step`, each widened by
// `grow`: a long arc then touches only the cells it passes through.
template <class F>
void PieceBoxes(const Shape& s, double step, double grow, F&& each) {
    if (!s.arc) {
        // A long slanted line in one box would cover a square of cells.
        const int pieces = static_cast<int>(std::clamp(std::ceil(Len(s.b - s.a) / step), 1.0, 1048576.0));
        V2 p = s.a;
        for (int i = 1; i <= pieces; ++i) {
            const V2 q = i == pieces ? s.b : s.a + (static_cast<double>(i) / pieces) * (s.b - s.a);
            each(Box{std::min(p.x, q.x) - grow, std::min(p.y, q.y) - grow, std::max(p.x, q.x) + grow,
                     std::max(p.y, q.y) + grow});
            p = q;
        }
        return;
    }
    const double length = std::fabs(s.sweep) * s.r;
    const int pieces = static_cast<int>(std::clamp(std::ceil(length / step), 1.0, 4096.0));
    const double dt = s.sweep / pieces;
    // The most an arc piece bulges past its chord.
    const double sag = s.r * (1.0 - std::cos(std::min(std::fabs(dt), kPi) / 2.0)) + grow;
    V2 p = s.a;
    for (int i = 1; i <= pieces; ++i) {
        const double t = s.a0 + dt * i;
        const V2 q = i == pieces ? s.b : s.c + s.r * V2{std::cos(t), std::sin(t)};
        each(Box{std::min(p.x, q.x) - sag, std::min(p.y, q.y) - sag, std::max(p.x, q.x) + sag,
                 std::max(p.y, q.y) + sag});
        p = q;
    }
}

}  // namespace

std::vector<PathElement> GapBridges(const std::vector<std::pair<Point3, Point3>>& travel, bool closed) {
    std::vector<PathElement> out;
    const size_t n = travel.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + 1 == n && !closed) break;
        const Point3& a = travel[i].second;
        const Point3& b = travel[(i + 1) % n].first;
        if (std::hypot(a.x - b.x, a.y - b.y) <= 1e-9) continue;
        PathElement e = ZeroElement();
        e.kind = kKindLine;
        e.start = a;
        e.end = b;
        e.length = std::hypot(b.x - a.x, b.y - a.y);
        out.push_back(e);
    }
    return out;
}

std::string ClearanceRefusalText(double smallest) {
    if (!std::isfinite(smallest)) return Cp936(kClearanceRefusal);
    char buf[64];
    const double shown = smallest < 0.0 ? -smallest : smallest;
    const auto r = std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed, 3);
    const std::string mm(buf, r.ptr);
    if (smallest < 0.0)
        return Cp936(u8"修改后的轨迹越过图形边界，进入工件 ") + mm +
               Cp936(u8" mm，会切伤工件（见标记处）。轨迹未修改。");
    return Cp936(u8"修改后的轨迹离图形最近处只有 ") + mm +
           Cp936(u8" mm，小于补偿量，会切伤工件（见标记处）。轨迹未修改。");
}

bool IsCheckedCutElement(const PathElement& e) {
    return (e.kind == kKindLine || e.kind == kKindArc || e.kind == kKindCircle) &&
           (e.segmentKind == kSegContour || e.segmentKind == kSegPause) && (e.sideBits & kSideReversalLocked) == 0;
}

double ElementDistance(const PathElement& a, const PathElement& b, Point3* onA, Point3* onB) {
    const Near n = Distance(ShapeOf(a), ShapeOf(b));
    if (onA) *onA = P3(n.pa);
    if (onB) *onB = P3(n.pb);
    return n.d;
}

namespace {

// The search behind both forms: cutClear(i) is the most cut element i must
// keep from any source element, pairClear(i, k) what it must keep from
// source element k.
template <class CutClear, class PairClear>
std::vector<ClearanceBreach> FindBreaches(const std::vector<PathElement>& cut, size_t first, size_t end,
                                          const std::vector<const PathElement*>& source, double maxClearance,
                                          CutClear&& cutClear, PairClear&& pairClear, size_t maxReported) {
    std::vector<ClearanceBreach> out;
    end = std::min(end, cut.size());
    if (first >= end || source.empty() || !(maxClearance > 0.0) || maxReported == 0) return out;

    std::vector<Shape> src;
    src.reserve(source.size());
    Box all{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const PathElement* e : source) {
        src.push_back(ShapeOf(*e));
        PieceBoxes(src.back(), std::numeric_limits<double>::infinity(), 0.0, [&](const Box& b) {
            all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
        });
    }
    if (!std::isfinite(all.x0) || !std::isfinite(all.y0) || !std::isfinite(all.x1) || !std::isfinite(all.y1))
        return out;

    // Cells about as large as the clearance or the mean element, whichever
    // is larger, at most some four cells per source element.
    const double w = std::max(all.x1 - all.x0, 1e-9), h = std::max(all.y1 - all.y0, 1e-9);
    double totalLength = 0.0;
    for (const Shape& s : src) totalLength += s.arc ? std::fabs(s.sweep) * s.r : Len(s.b - s.a);
    const double mean = totalLength / static_cast<double>(src.size());
    const double maxCells = 4.0 * static_cast<double>(src.size()) + 16.0;
    const double cell = std::max({maxClearance, mean, std::sqrt(w * h / maxCells), std::max(w, h) / maxCells});
    const int64_t gx = static_cast<int64_t>(std::ceil(w / cell)) + 1, gy = static_cast<int64_t>(std::ceil(h / cell)) + 1;

    auto cellRange = [&](const Box& b, int64_t& i0, int64_t& j0, int64_t& i1, int64_t& j1) {
        auto clampI = [](double v, int64_t hi) {
            if (!(v > 0.0)) return int64_t{0};
            return std::min(static_cast<int64_t>(v), hi - 1);
        };
        i0 = clampI((b.x0 - all.x0) / cell, gx);
        j0 = clampI((b.y0 - all.y0) / cell, gy);
        i1 = clampI((b.x1 - all.x0) / cell, gx);
        j1 = clampI((b.y1 - all.y0) / cell, gy);
        return b.x1 >= all.x0 && b.y1 >= all.y0 && b.x0 <= all.x0 + gx * cell && b.y0 <= all.y0 + gy * cell;
    };

    // Cell lists in one array (counting sort).
    std::vector<uint32_t> start(static_cast<size_t>(gx * gy) + 1, 0);
    auto forCells = [&](const Shape& s, double grow, auto&& fn) {
        PieceBoxes(s, cell, grow, [&](const Box& b) {
            int64_t i0, j0, i1, j1;
            if (!cellRange(b, i0, j0, i1, j1)) return;
            for (int64_t j = j0; j <= j1; ++j)
                for (int64_t i = i0; i <= i1; ++i) fn(static_cast<size_t>(j * gx + i));
        });
    };
    for (const Shape& s : src) forCells(s, 0.0, [&](size_t k) { ++start[k + 1]; });
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<uint32_t> items(start.back());
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t id = 0; id < src.size(); ++id) forCells(src[id], 0.0, [&](size_t k) { items[fill[k]++] = id; });
    }

    // The box of each shape (an arc's ends and the axis points it passes):
    // pairs whose boxes lie as far apart as the clearance need no exact
    // distance.
    auto boxOf = [](const Shape& s) {
        Box b{std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)};
        if (s.arc)
            for (int k = 0; k < 4; ++k)
                if (HasAngle(s, k * kPi / 2)) {
                    const V2 p = s.c + s.r * V2{std::cos(k * kPi / 2), std::sin(k * kPi / 2)};
                    b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
                }
        return b;
    };
    auto apart = [](const Box& a, const Box& b) {
        return std::hypot(std::max({0.0, a.x0 - b.x1, b.x0 - a.x1}), std::max({0.0, a.y0 - b.y1, b.y0 - a.y1}));
    };
    std::vector<Box> srcBox;
    srcBox.reserve(src.size());
    for (const Shape& s : src) srcBox.push_back(boxOf(s));

    std::vector<uint32_t> seen(src.size(), 0);
    uint32_t stamp = 0;
    for (size_t i = first; i < end && out.size() < maxReported; ++i) {
        const PathElement& e = cut[i];
        if (!IsCheckedCutElement(e)) continue;
        const double clearance = std::min(static_cast<double>(cutClear(i)), maxClearance);
        if (!(clearance > 0.0)) continue;
        const Shape s = ShapeOf(e);
        const Box box = boxOf(s);
        ++stamp;
        // The pair that falls furthest short of what it must keep.
        Near best;
        double worst = 0.0;
        forCells(s, clearance, [&](size_t k) {
            for (uint32_t at = start[k]; at < start[k + 1]; ++at) {
                const uint32_t id = items[at];
                if (seen[id] == stamp) continue;
                seen[id] = stamp;
                const double keep = pairClear(i, id);
                if (!(keep > 0.0) || apart(box, srcBox[id]) >= keep) continue;
                const Near n = Distance(s, src[id]);
                if (n.d < keep && keep - n.d > worst) {
                    worst = keep - n.d;
                    best = n;
                }
            }
        });
        if (!(worst > 0.0)) continue;
        const Point3 at = P3(best.pa);
        if (!out.empty() && out.back().element + 1 == i && std::hypot(out.back().at.x - at.x, out.back().at.y - at.y) < clearance) {
            if (best.d < out.back().distance) out.back() = {at, best.d, i};
            continue;
        }
        out.push_back({at, best.d, i});
    }
    return out;
}

}  // namespace

std::vector<ClearanceBreach> FindClearanceBreaches(const std::vector<PathElement>& cut, size_t first, size_t end,
                                                   const std::vector<const PathElement*>& source, double clearance,
                                                   size_t maxReported) {
    return FindBreaches(
        cut, first, end, source, clearance, [&](size_t) { return clearance; },
        [&](size_t, uint32_t) { return clearance; }, maxReported);
}

std::vector<ClearanceBreach> FindMovedContourBreaches(const std::vector<PathElement>& moved,
                                                      const std::vector<const PathElement*>& was,
                                                      const std::vector<double>& amount, size_t maxReported) {
    const size_t n = std::min({moved.size(), was.size(), amount.size()});
    std::vector<double> keep(n, 0.0);
    double most = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (std::isfinite(amount[i])) keep[i] = std::fabs(amount[i]) - kClearanceSlack;
        most = std::max(most, keep[i]);
    }
    auto touch = [](const PathElement& a, const PathElement& b) {
        for (const Point3& p : {a.start, a.end})
            for (const Point3& q : {b.start, b.end})
                if (std::fabs(p.x - q.x) < 0.001 && std::fabs(p.y - q.y) < 0.001) return true;
        return false;
    };
    std::vector<const PathElement*> source(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(n));
    return FindBreaches(
        moved, 0, n, source, most, [&](size_t i) { return keep[i]; },
        [&](size_t i, uint32_t k) {
            if (i == k) return 0.0;  // an element lies |amount| from its own source by construction
            return touch(*was[i], *was[k]) ? std::min(keep[i], keep[k]) : keep[i];
        },
        maxReported);
}

namespace {

bool IsDrawn(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc || e.kind == kKindCircle; }

// Signed distance of p from the line or circle d lies on: to the left of a
// line's stored direction, outside a circle, positive. NaN for a line of no
// length.
double SignedDistance(const PathElement& d, const Point3& p) {
    if (d.kind == kKindLine) {
        const V2 a = Of(d.start), ab = Of(d.end) - a;
        const double l = Len(ab);
        if (!(l > 0.0)) return std::numeric_limits<double>::quiet_NaN();
        return Cross(ab, Of(p) - a) / l;
    }
    return Len(Of(p) - Of(d.centre)) - d.radius;
}

Point3 MidPoint(const PathElement& e) {
    if (e.kind == kKindArc) {
        const double a = e.startAngle + e.sweep / 2;
        return {e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a), 0.0};
    }
    if (e.kind == kKindCircle) return e.start;
    return {(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0.0};
}

// The element of the track lies parallel to the drawing element: a line
// beside a line, an arc or circle about the same centre, both ends at the
// same distance.
bool Parallel(const PathElement& d, const PathElement& w) {
    const double tol = kTouchTolerance / 2;
    if (d.kind == kKindLine) {
        if (w.kind != kKindLine) return false;
    } else {
        if (w.kind != kKindArc && w.kind != kKindCircle) return false;
        if (!(Len(Of(w.centre) - Of(d.centre)) <= tol)) return false;
    }
    const double s0 = SignedDistance(d, w.start), s1 = SignedDistance(d, w.end), sm = SignedDistance(d, MidPoint(w));
    return std::fabs(s0 - s1) <= tol && std::fabs(s0 - sm) <= tol;
}

// The drawing element runs the way the track does.
bool SameWay(const PathElement& d, const PathElement& w) {
    if (d.kind == kKindLine) return Dot(Of(d.end) - Of(d.start), Of(w.end) - Of(w.start)) >= 0.0;
    return (d.sweep > 0.0) == (w.sweep > 0.0);
}

// Ends of the drawing's lines and arcs by cell of the join gap, gathered on
// first use: the walk over the drawing elements that left no element in a
// track, from one traced element's end to the next one's start.
class DrawingWalk {
public:
    DrawingWalk(const std::vector<PathElement>& drawing, double gap) : m_drawing(drawing), m_gap(gap) {}

    // The drawing elements that lead from P to Q (none of `taken`), in
    // order, each with whether it runs forwards (its start at the walk's
    // side); false when Q is not reached within 64 elements.
    bool Between(const Point3& P, const Point3& Q, std::vector<int> taken, std::vector<std::pair<int, bool>>& steps) {
        Build();
        steps.clear();
        Point3 at = P;
        for (int step = 0; step < 64; ++step) {
            Point3 far{};
            bool forward = true;
            const int next = Next(at, taken, far, forward);
            if (next < 0) return false;
            taken.push_back(next);
            steps.push_back({next, forward});
            at = far;
            if (Len(Of(at) - Of(Q)) <= m_gap) return true;
        }
        return false;
    }

private:
    int64_t Key(int64_t cx, int64_t cy) const { return (cx * 73856093) ^ cy; }
    int64_t Cell(double v) const { return static_cast<int64_t>(std::floor(v / m_gap)); }
    void Build() {
        if (m_built) return;
        m_built = true;
        for (size_t k = 0; k < m_drawing.size(); ++k) {
            const PathElement& e = m_drawing[k];
            if (e.kind != kKindLine && e.kind != kKindArc) continue;
            for (const Point3& p : {e.start, e.end}) m_ends.emplace(Key(Cell(p.x), Cell(p.y)), static_cast<int>(k));
        }
    }
    // The drawing element not yet taken with the end nearest p within the
    // gap; its other end in `far`.
    int Next(const Point3& p, const std::vector<int>& taken, Point3& far, bool& forward) const {
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        int best = -1;
        double bestDist = std::numeric_limits<double>::infinity();
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto range = m_ends.equal_range(Key(cx + dx, cy + dy));
                for (auto it = range.first; it != range.second; ++it) {
                    const int k = it->second;
                    if (std::find(taken.begin(), taken.end(), k) != taken.end()) continue;
                    const PathElement& e = m_drawing[static_cast<size_t>(k)];
                    for (int s = 0; s < 2; ++s) {
                        const double l = Len(Of(s == 0 ? e.start : e.end) - Of(p));
                        if (l <= m_gap && l < bestDist) {
                            bestDist = l;
                            best = k;
                            far = s == 0 ? e.end : e.start;
                            forward = s == 0;
                        }
                    }
                }
            }
        return best;
    }

    const std::vector<PathElement>& m_drawing;
    double m_gap;
    bool m_built = false;
    std::unordered_multimap<int64_t, int> m_ends;
};

}  // namespace

DrawingClearance MeasureAgainstDrawing(const std::vector<PathElement>& drawing, const std::vector<PathElement>& was,
                                       const std::vector<PathElement>& moved, double joinGap, size_t maxReported) {
    DrawingClearance result;
    const size_t n = std::min(was.size(), moved.size());
    if (n == 0) return result;
    const double inf = std::numeric_limits<double>::infinity();

    // Each element's drawing element, and its new offset.
    std::vector<int> traced(n, -1);
    std::vector<double> keep(n, inf);
    std::vector<ClearanceBreach> crossed;
    double leastKeep = inf;
    for (size_t i = 0; i < n; ++i) {
        const PathElement& w = was[i];
        const int id = w.sourceId;
        if (id < 0 || static_cast<size_t>(id) >= drawing.size() || !IsDrawn(drawing[static_cast<size_t>(id)]) ||
            !IsDrawn(w) || !IsDrawn(moved[i]))
            continue;
        const PathElement& d = drawing[static_cast<size_t>(id)];
        if (!Parallel(d, w)) continue;
        const double before = SignedDistance(d, MidPoint(w));
        const Point3 mid = MidPoint(moved[i]);
        const double after = SignedDistance(d, mid);
        if (!std::isfinite(before) || !std::isfinite(after)) continue;
        traced[i] = id;
        const double side = before > 0.0 ? 1.0 : before < 0.0 ? -1.0 : (after >= 0.0 ? 1.0 : -1.0);
        if (after * side < -kClearanceSlack) {
            // The wire crossed the edge it was cut beside.
            if (crossed.size() < maxReported) crossed.push_back({mid, after * side, i});
            keep[i] = 0.0;
        } else {
            keep[i] = std::fabs(after) - kClearanceSlack;
        }
        leastKeep = std::min(leastKeep, keep[i]);
    }
    if (!std::isfinite(leastKeep)) return result;
    result.measured = true;
    for (size_t i = 0; i < n; ++i)
        if (traced[i] < 0) keep[i] = leastKeep;

    // The drawing's contour: the traced elements, each with the least offset
    // that an element cut beside it keeps; the vanished ones between them.
    std::vector<const PathElement*> source;
    std::vector<double> sourceKeep;
    std::unordered_map<int, size_t> slotOf;
    auto add = [&](int id, double k) {
        auto [it, fresh] = slotOf.try_emplace(id, source.size());
        if (fresh) {
            source.push_back(&drawing[static_cast<size_t>(id)]);
            sourceKeep.push_back(k);
        } else {
            sourceKeep[it->second] = std::min(sourceKeep[it->second], k);
        }
    };
    for (size_t i = 0; i < n; ++i)
        if (traced[i] >= 0) add(traced[i], keep[i]);

    const double gap = std::max(joinGap, kTouchTolerance);
    DrawingWalk walker(drawing, gap);
    auto near = [&](const Point3& p, const Point3& q) { return Len(Of(p) - Of(q)) <= gap; };
    std::vector<PathElement> bridges;
    bridges.reserve(2 * n + 2);
    std::vector<std::pair<int, double>> walked;
    const bool closed = PointsCoincide(was[n - 1].end, was[0].start);
    for (size_t i = 0; i + 1 < n || (closed && i < n); ++i) {
        const size_t k = (i + 1) % n;
        if (traced[i] < 0 || traced[k] < 0 || traced[i] == traced[k]) continue;
        if (!PointsCoincide(was[i].end, was[k].start)) continue;
        const PathElement& a = drawing[static_cast<size_t>(traced[i])];
        const PathElement& b = drawing[static_cast<size_t>(traced[k])];
        if (a.kind == kKindCircle || b.kind == kKindCircle) continue;
        const Point3 P = SameWay(a, was[i]) ? a.end : a.start;
        const Point3 Q = SameWay(b, was[k]) ? b.start : b.end;
        const double corner = std::min(keep[i], keep[k]);
        if (near(P, Q)) {
            if (Len(Of(P) - Of(Q)) > 0.0) {
                PathElement l = ZeroElement();
                l.kind = kKindLine;
                l.start = P;
                l.end = Q;
                UpdateElementLength(l);
                bridges.push_back(l);
                walked.push_back({-1 - static_cast<int>(bridges.size() - 1), corner});
            }
            continue;
        }
        std::vector<std::pair<int, bool>> steps;
        if (!walker.Between(P, Q, {traced[i], traced[k]}, steps)) continue;
        for (const auto& step : steps) walked.push_back({step.first, corner});
    }
    for (const auto& [id, k] : walked) {
        if (id >= 0) {
            add(id, k);
        } else {
            source.push_back(&bridges[static_cast<size_t>(-1 - id)]);
            sourceKeep.push_back(k);
        }
    }

    std::vector<PathElement> cut(moved.begin(), moved.begin() + static_cast<std::ptrdiff_t>(n));
    for (PathElement& e : cut) e.segmentKind = kSegContour, e.sideBits &= static_cast<uint8_t>(~kSideReversalLocked);
    double most = 0.0;
    for (double k : keep) most = std::max(most, k);
    std::vector<ClearanceBreach> near2;
    if (most > 0.0)
        near2 = FindBreaches(
            cut, 0, n, source, most, [&](size_t i) { return keep[i]; },
            [&](size_t i, uint32_t s) { return std::min(keep[i], sourceKeep[s]); }, maxReported);
    result.breaches = std::move(crossed);
    for (const ClearanceBreach& b : near2)
        if (result.breaches.size() < maxReported) result.breaches.push_back(b);
    result.smallest = inf;
    for (const ClearanceBreach& b : result.breaches) result.smallest = std::min(result.smallest, b.distance);
    if (result.breaches.empty()) result.smallest = 0.0;
    return result;
}


namespace {

// A copy of the drawing element that runs the way the track does.
PathElement Oriented(const PathElement& d, bool forward) {
    if (forward) return d;
    PathElement r = d;
    ReverseElement(d, r);
    return r;
}

// The point of a line or arc nearest p (an arc's circle, not its span: the
// point lies beside the arc).
Point3 Foot(const PathElement& e, const Point3& p) {
    if (e.kind == kKindArc) {
        const V2 v = Of(p) - Of(e.centre);
        const double l = Len(v);
        if (!(l > 0.0)) return e.start;
        return P3(Of(e.centre) + (e.radius / l) * v);
    }
    const V2 a = Of(e.start), ab = Of(e.end) - a;
    const double l2 = Dot(ab, ab);
    if (!(l2 > 0.0)) return e.start;
    return P3(a + (Dot(Of(p) - a, ab) / l2) * ab);
}

// The forward-running element e cut down to run from `from` to `to`, both
// on it; an arc keeps its centre, radius and turning sense.
PathElement Trimmed(const PathElement& e, const Point3& from, const Point3& to) {
    PathElement t = e;
    t.start = {from.x, from.y, 0.0};
    t.end = {to.x, to.y, 0.0};
    if (e.kind == kKindArc) {
        const double a0 = std::atan2(from.y - e.centre.y, from.x - e.centre.x);
        const double a1 = std::atan2(to.y - e.centre.y, to.x - e.centre.x);
        double sweep = a1 - a0;
        if (e.sweep > 0.0 && sweep <= 0.0) sweep += kTwoPi;
        if (e.sweep < 0.0 && sweep >= 0.0) sweep -= kTwoPi;
        t.startAngle = a0;
        t.sweep = sweep;
    }
    UpdateElementLength(t);
    return t;
}

// Distance of p to the left of the forward-running element o.
double LeftOf(const PathElement& o, const Point3& p) {
    if (o.kind == kKindArc) {
        const double out = Len(Of(p) - Of(o.centre)) - o.radius;
        return o.sweep > 0.0 ? -out : out;
    }
    const V2 a = Of(o.start), ab = Of(o.end) - a;
    const double l = Len(ab);
    return l > 0.0 ? Cross(ab, Of(p) - a) / l : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool TraceClosedPiece(const std::vector<PathElement>& drawing, const std::vector<PathElement>& piece, double joinGap,
                      TracedPiece& traced) {
    traced = {};
    const size_t m = piece.size();
    if (m < 2 || !PointsCoincide(piece.back().end, piece.front().start)) return false;
    // Each element's drawing element, the way the track runs.
    std::vector<int> ids;
    std::vector<bool> forward;
    for (size_t i = 0; i < m; ++i) {
        const PathElement& w = piece[i];
        const int id = w.sourceId;
        if (w.kind != kKindLine && w.kind != kKindArc) return false;
        // An element that follows no drawing element (a corner rounded or
        // connected at the offset) stands between two that do: the walk
        // over the drawing finds what lies between them.
        const bool traceable = id >= 0 && static_cast<size_t>(id) < drawing.size() &&
                               (drawing[static_cast<size_t>(id)].kind == kKindLine ||
                                drawing[static_cast<size_t>(id)].kind == kKindArc) &&
                               Parallel(drawing[static_cast<size_t>(id)], w);
        if (!traceable) {
            if (i == 0 || i + 1 == m) return false;
            continue;
        }
        const PathElement& d = drawing[static_cast<size_t>(id)];
        const bool f = SameWay(d, w);
        const double left = LeftOf(Oriented(d, f), MidPoint(w));
        if (!std::isfinite(left)) return false;
        if (ids.empty())
            traced.leftOffset = left;
        else if (std::fabs(left - traced.leftOffset) > kTouchTolerance / 2)
            return false;
        if (!ids.empty() && ids.back() == id) {
            if (forward.back() != f) return false;
            continue;
        }
        ids.push_back(id);
        forward.push_back(f);
    }
    // A closed piece cut in inside an element starts and ends on it.
    const bool split = ids.size() > 1 && ids.front() == ids.back();
    if (split) {
        if (forward.front() != forward.back()) return false;
        ids.pop_back();
        forward.pop_back();
    }
    if (ids.size() < 2) return false;

    const double gap = std::max(joinGap, kTouchTolerance);
    DrawingWalk walker(drawing, gap);
    const size_t k = ids.size();
    std::vector<std::pair<int, bool>> chain;
    for (size_t g = 0; g < k; ++g) {
        chain.push_back({ids[g], forward[g]});
        const size_t h = (g + 1) % k;
        const PathElement a = Oriented(drawing[static_cast<size_t>(ids[g])], forward[g]);
        const PathElement b = Oriented(drawing[static_cast<size_t>(ids[h])], forward[h]);
        if (Len(Of(a.end) - Of(b.start)) <= gap) continue;
        std::vector<std::pair<int, bool>> steps;
        if (!walker.Between(a.end, b.start, {ids[g], ids[h]}, steps)) return false;
        chain.insert(chain.end(), steps.begin(), steps.end());
    }
    // The chain starts beside the piece's start: on the first element, or
    // (cut in at a corner) at its start.
    const PathElement first = Oriented(drawing[static_cast<size_t>(chain.front().first)], chain.front().second);
    const Point3 S = split ? Foot(first, piece.front().start) : first.start;
    for (size_t g = 0; g < chain.size(); ++g) {
        PathElement e = Oriented(drawing[static_cast<size_t>(chain[g].first)], chain[g].second);
        e.sourceId = chain[g].first;
        if (g == 0 && split) e = Trimmed(e, S, e.end);
        traced.travel.push_back(e);
    }
    if (split) {
        PathElement e = Oriented(drawing[static_cast<size_t>(ids.front())], forward.front());
        e.sourceId = ids.front();
        traced.travel.push_back(Trimmed(e, e.start, S));
    }
    for (const PathElement& e : traced.travel)
        if (!(e.length > 0.0) || !std::isfinite(e.length)) return false;
    return true;
}

}  // namespace sparvik
