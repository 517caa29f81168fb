// The path a simulated machine's wire takes through the program it holds:
// each 3B segment record turned into a line or an arc from where the
// previous segment ended, in micrometres from the program's start. A
// record that is no motion (a parameter switch, a lone terminator) is a
// piece of length 0 where it stands. Qt-free.
#pragma once

#include <cstdint>
#include <vector>

#include "core/record_3b.h"

namespace sparvik {

struct SimPoint {
    double x = 0.0, y = 0.0;
};

struct SimPiece {
    enum Kind : uint8_t { kNone, kLine, kArc };
    Kind kind = kNone;
    SimPoint start, end, centre;
    double radius = 0.0;
    double startAngle = 0.0;  // of the start point about the centre
    double sweep = 0.0;       // signed, counter-clockwise positive
    double length = 0.0;
    uint32_t count = 0;       // the record's J count

    // The point at distance d from the start (clamped to the piece).
    SimPoint At(double d) const;
};

// One piece per record, in order; the first starts at (0, 0).
std::vector<SimPiece> BuildSimPath(const std::vector<C3BRecord>& records);

}  // namespace sparvik
