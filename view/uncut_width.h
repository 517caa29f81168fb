// The uncut width of automatic threading: each pause element of a contour
// that keeps the part attached is followed by a short uncut piece; moving
// the joint between them gives the piece a new length.
#pragma once

#include <vector>

#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik {

inline constexpr float kUncutWidthMin = 0.03f;
inline constexpr float kUncutWidthMax = 0.5f;

// Element i is a pause and element i + 1 an uncut piece (drawing bits 4).
bool IsUncutPair(const std::vector<PathElement>& track, size_t i);

// Moves the joint of pair (i, i + 1) so that the piece is w long, when the
// piece continues the pause element and the pause element is long enough;
// true when the joint moved.
bool SetPairWidth(std::vector<PathElement>& track, size_t i, double w, const GeomTolerance& tol);

// The pair indices of the track.
std::vector<size_t> UncutPairs(const std::vector<PathElement>& track);

}  // namespace sparvik
