// The two directions offered at a cut-in point, and on a joint the
// neighbour the cut may start along.
#pragma once

#include <cstdint>
#include <vector>

#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik {

struct CutInPick {
    uint8_t pickState = 4;
    std::vector<int> const* pickList = nullptr;  // signed drawing indices
    int cutInPos = 0;         // list position of the element under the cut-in point
    int chainPos = 0;         // list position the cut starts at (pick state 5)
    int stepCutInEntry = -1;  // the entry pick state 5 shows instead of the cut-in element
    bool travelReversed = false;
    bool closed = true;
    Point3 point{};           // the cut-in point
};

struct CutInArrows {
    double arrow1 = 0.0;      // radians
    double arrow2 = 0.0;
    // Pick state 4: the cut-in and start elements (list entries) and their
    // positions, roles already swapped when the neighbour is the next one.
    int cutInPos = 0;
    int startPos = 0;
    int cutInEntry = -1;
    int startEntry = -1;
    bool onJoint = false;
    bool swapped = false;
};

// Directions away from the cut-in point along the element under it (and,
// on a joint in pick state 4, along its neighbour); in pick state 5 the two
// sides of the element.
CutInArrows ComputeCutInDirection(const std::vector<PathElement>& drawing, const CutInPick& pick,
                                  const GeomTolerance& tol);

}  // namespace sparvik
