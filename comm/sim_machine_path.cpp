#include "comm/sim_machine_path.h"

#include <algorithm>
#include <cmath>

namespace sparvik {
namespace {

constexpr double kQuarter = 1.5707963267948966;

// Signs of a point in quadrant q (1..4): (+,+), (-,+), (-,-), (+,-).
SimPoint InQuadrant(int q, double x, double y) {
    const double sx = (q == 2 || q == 3) ? -1.0 : 1.0;
    const double sy = (q == 3 || q == 4) ? -1.0 : 1.0;
    return {sx * x, sy * y};
}

// The arc's sweep from its start angle, walked until the travel projected
// on the counting axis reaches the count, quarter by quarter (the
// projection is monotonic within a quarter).
double ArcSweep(double radius, double a0, bool ccw, bool countOnX, double count) {
    auto proj = [&](double a) { return radius * (countOnX ? std::cos(a) : std::sin(a)); };
    double a = a0, left = count;
    for (int quarter = 0; quarter < 9 && left > 1e-9; ++quarter) {
        // The next quarter boundary in the walking direction.
        const double k = a / kQuarter;
        double b = (ccw ? std::floor(k + 1e-12) + 1.0 : std::ceil(k - 1e-12) - 1.0) * kQuarter;
        const double span = std::fabs(proj(b) - proj(a));
        if (left >= span) {
            left -= span;
            a = b;
            continue;
        }
        // Inside this quarter: bisection for the angle whose projected travel is `left`.
        double lo = a, hi = b;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (std::fabs(proj(mid) - proj(a)) < left ? lo : hi) = mid;
        }
        a = (lo + hi) / 2;
        left = 0;
    }
    return a - a0;
}

}  // namespace

SimPoint SimPiece::At(double d) const {
    if (kind == kNone || length <= 0.0) return start;
    const double t = std::clamp(d, 0.0, length);
    if (kind == kLine) return {start.x + (end.x - start.x) * t / length, start.y + (end.y - start.y) * t / length};
    const double a = startAngle + (sweep < 0 ? -t : t) / radius;
    return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

std::vector<SimPiece> BuildSimPath(const std::vector<C3BRecord>& records) {
    std::vector<SimPiece> path;
    path.reserve(records.size());
    SimPoint at;
    for (const C3BRecord& r : records) {
        SimPiece p;
        p.start = p.end = at;
        const uint8_t z = r.direction();
        const double x = std::fabs(static_cast<double>(r.x())), y = std::fabs(static_cast<double>(r.y()));
        p.count = r.count();
        if (!r.IsParameter() && z >= 8 && z <= 11) {
            // L1, L2, L4, L3: the end relative to the start.
            static constexpr int kLineQuadrant[4] = {1, 2, 4, 3};
            const SimPoint v = InQuadrant(kLineQuadrant[z - 8], x, y);
            p.kind = SimPiece::kLine;
            p.end = {at.x + v.x, at.y + v.y};
            p.length = std::hypot(v.x, v.y);
        } else if (!r.IsParameter() && z <= 7 && (x > 0 || y > 0)) {
            // SR1..SR4 clockwise, NR4..NR1 counter-clockwise: the start
            // relative to the centre, in the quadrant the code names.
            const bool ccw = z >= 4;
            const int q = ccw ? 8 - z : z + 1;
            const SimPoint s = InQuadrant(q, x, y);
            p.kind = SimPiece::kArc;
            p.centre = {at.x - s.x, at.y - s.y};
            p.radius = std::hypot(s.x, s.y);
            p.startAngle = std::atan2(s.y, s.x);
            const double swept = ArcSweep(p.radius, p.startAngle, ccw, r.countAxis() == 0, p.count);
            p.sweep = swept;
            p.length = std::fabs(swept) * p.radius;
            const double a = p.startAngle + swept;
            // The controller ends on whole micrometres.
            p.end = {std::round(p.centre.x + p.radius * std::cos(a)), std::round(p.centre.y + p.radius * std::sin(a))};
        }
        at = p.end;
        path.push_back(p);
    }
    return path;
}

}  // namespace sparvik
