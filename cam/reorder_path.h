// The order in which the contours of a program are visited when the jumps
// between them are reordered by shortest path: greedy nearest neighbour
// over whole-millimetre distances.
#pragma once

#include <cstdint>
#include <vector>

#include "core/path_element.h"

namespace sparvik {

// Squared distance of two points with each coordinate difference truncated
// toward zero to whole millimetres: points less than 1 mm apart in both
// coordinates are at distance 0. Non-finite or huge differences saturate.
uint64_t TruncatedSquaredDistance(const Point3& a, const Point3& b);

// The visiting order of the points, starting at point 0: from each point
// the nearest point not yet visited, the lower index on ties. O(n) memory.
std::vector<int> GreedyJumpTour(const std::vector<Point3>& points);

}  // namespace sparvik
