// Drawing shapes the benchmarks share.
#pragma once

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik::bench {

// Builds path elements from plain geometry, starting each one from ZeroElement and then filling in
// the fields its kind needs. LineOf and ArcOf make single elements, which RoundedPolygon joins
// into a closed contour. MixedTrack fills its elements itself and carries a running point from the
// end of one move to the start of the next, so the track stays joined across lines, arcs and
// jumps.
inline constexpr double kPi = 3.14159265358979323846;

inline PathElement LineOf(Point3 a, Point3 b) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = a;
    e.end = b;
    UpdateElementLength(e);
    return e;
}

inline PathElement ArcOf(Point3 c, double r, double a0, double sweep) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = c;
    e.radius = r;
    // Adding two turns before fmod brings a start angle down to -4 pi into 0 to 2 pi: -pi/2
    // becomes 3.5 pi and then 1.5 pi. The end points use a0 as given, since the cosine and sine
    // don't change by whole turns.
    e.startAngle = std::fmod(a0 + 4 * kPi, 2 * kPi);
    e.sweep = sweep;
    e.start = {c.x + r * std::cos(a0), c.y + r * std::sin(a0), 0};
    e.end = {c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep), 0};
    e.length = r * std::fabs(sweep);
    return e;
}

// A regular polygon of `sides` sides whose corners are rounded: a line and
// an arc per side, numbered as drawing elements.
inline std::vector<PathElement> RoundedPolygon(int sides, double R, double rc) {
    std::vector<PathElement> out;
    const double step = 2 * kPi / sides;
    // R is the corner radius of the sharp polygon, so the lines keep its sides: 4 sides, R = 10
    // and rc = 1 give 8.586, and 8.586 * cos(45 degrees) + 1 = 7.07, as for the sharp square.
    const double inset = R - rc / std::cos(step / 2);  // distance of the arc centres from the middle
    for (int i = 0; i < sides; ++i) {
        const double a = i * step, b = (i + 1) * step;
        const Point3 ca{inset * std::cos(a), inset * std::sin(a), 0}, cb{inset * std::cos(b), inset * std::sin(b), 0};
        const double normal = a + step / 2;
        const Point3 p{ca.x + rc * std::cos(normal), ca.y + rc * std::sin(normal), 0};
        const Point3 q{cb.x + rc * std::cos(normal), cb.y + rc * std::sin(normal), 0};
        out.push_back(LineOf(p, q));
        // Starts at q and turns by one step to the next side's normal, where the next line begins.
        out.push_back(ArcOf(cb, rc, normal, step));
    }
    for (size_t i = 0; i < out.size(); ++i) out[i].sourceId = static_cast<int32_t>(i);
    return out;
}

// A track as the programming view makes it: n elements of lines (62 %) and
// arcs of 0.5 to 500 mm, a jump every 2,000 elements, a parameter record
// every 10,000; zeroJumps adds that many jumps of zero length.
inline std::vector<PathElement> MixedTrack(int n, int zeroJumps = 0) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<PathElement> list;
    list.reserve(static_cast<size_t>(n + zeroJumps));
    Point3 p{0, 0, 0};
    // A whole quotient: n = 1,000 and zeroJumps = 10 put a jump after indexes 0, 100, 200 and so
    // on. 0 turns them off.
    const int zeroEvery = zeroJumps > 0 ? n / zeroJumps : 0;
    for (int i = 0; i < n; ++i) {
        PathElement e = ZeroElement();
        e.sourceId = -1;
        if (i % 10000 == 5000) {
            e.kind = kKindParameters;
            e.SetParamPulseWidth(12);
            e.SetParamGapRatio(5.0f);
            e.SetParamCustomCode(2);
            list.push_back(e);
            // Skips the random draws and leaves p alone, so the moves on both sides still meet.
            continue;
        }
        const double pick = unit(rng);
        if (i % 2000 == 1999) {
            e.kind = kKindLine;
            e.moveFlags = 1;
            e.segmentKind = kSegJump;
            e.start = p;
            e.end = {p.x + 50 * (unit(rng) - 0.5), p.y + 50 * (unit(rng) - 0.5), 0};
        } else if (pick < 0.62) {
            e.kind = kKindLine;
            e.start = p;
            e.end = {p.x + 20 * (unit(rng) - 0.5), p.y + 20 * (unit(rng) - 0.5), 0};
        } else {
            // The product of two draws favours small radii: two draws of 0.5 give 125.4, not 250.
            const double r = 0.5 + 499.5 * unit(rng) * unit(rng);
            const double a0 = 2 * std::numbers::pi * unit(rng);
            const double sweep = (unit(rng) < 0.5 ? -1 : 1) * (0.05 + 3.0 * unit(rng));
            e.kind = kKindArc;
            e.radius = r;
            e.startAngle = a0;
            e.sweep = sweep;
            // Set back from p along the start angle, so that the arc begins exactly at p.
            e.centre = {p.x - r * std::cos(a0), p.y - r * std::sin(a0), 0};
            e.start = p;
            e.end = {e.centre.x + r * std::cos(a0 + sweep), e.centre.y + r * std::sin(a0 + sweep), 0};
        }
        e.length = e.kind == kKindArc ? std::fabs(e.sweep) * e.radius
                                      : std::hypot(e.end.x - e.start.x, e.end.y - e.start.y);
        list.push_back(e);
        p = e.end;
        if (zeroEvery > 0 && i % zeroEvery == 0) {
            PathElement z = ZeroElement();
            z.kind = kKindLine;
            z.moveFlags = 1;
            z.segmentKind = kSegJump;
            z.start = p;
            z.end = p;
            list.push_back(z);
        }
    }
    return list;
}

}  // namespace sparvik::bench
