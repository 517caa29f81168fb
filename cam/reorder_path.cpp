/*
 * Builds the tour by scanning all unvisited points from the current one, so time grows with the
 * square of the point count, and compares squared distances to avoid roots.
 */
#include "cam/reorder_path.h"

#include <cmath>

namespace sparvik {

namespace {

// Whole millimetres, saturated so that the sum of two squares fits 64 bits.
uint64_t Square(double d) {
    constexpr double kLimit = 3.0e9;
    double t = std::trunc(d);
    // The negated test also catches NaN, which fails every comparison and must not reach the
    // integer cast.
    if (!(std::fabs(t) <= kLimit)) t = kLimit;
    const auto v = static_cast<uint64_t>(std::fabs(t));
    return v * v;
}

}  // namespace

uint64_t TruncatedSquaredDistance(const Point3& a, const Point3& b) { return Square(a.x - b.x) + Square(a.y - b.y); }

std::vector<int> GreedyJumpTour(const std::vector<Point3>& points) {
    const size_t n = points.size();
    std::vector<int> tour;
    if (n == 0) return tour;
    tour.reserve(n);
    std::vector<uint8_t> visited(n, 0);
    size_t current = 0;
    for (size_t step = 0; step < n; ++step) {
        tour.push_back(static_cast<int>(current));
        visited[current] = 1;
        size_t chosen = current;
        bool any = false;
        uint64_t best = 0;
        for (size_t k = 0; k < n; ++k) {
            if (visited[k]) continue;
            const uint64_t d = TruncatedSquaredDistance(points[current], points[k]);
            // The flag admits the first candidate at whatever distance; the strict comparison then
            // keeps the lower index on ties.
            if (!any || d < best) {
                best = d;
                chosen = k;
                any = true;
            }
        }
        if (!any) break;
        current = chosen;
    }
    return tour;
}

}  // namespace sparvik
