// What every drawing element that an import keeps must satisfy, whatever
// the file held: a line, arc or full circle with finite values and no line
// shorter than a cut can follow.
#pragma once

#include <cmath>
#include <cstdlib>

#include "core/entity_data.h"

namespace sparvik {

inline void CheckDrawingElements(const CEntityData& set) {
    for (const PathElement& e : set.m_arrElements) {
        if (e.kind < kKindLine || e.kind > kKindCircle) std::abort();
        const double values[] = {e.start.x, e.start.y, e.end.x, e.end.y, e.length};
        for (double v : values)
            if (!std::isfinite(v)) std::abort();
        if (e.kind == kKindLine && !(e.length >= 0.001)) std::abort();
        if (e.kind != kKindLine && !(std::isfinite(e.radius) && std::isfinite(e.sweep) && std::isfinite(e.centre.x) &&
                                     std::isfinite(e.centre.y)))
            std::abort();
    }
}

}  // namespace sparvik
