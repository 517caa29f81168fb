// The bottom face of a taper program, built from its top face contour by
// contour: each contour offset sideways by the taper over the thickness.
#pragma once

#include "cam/track_engine.h"

namespace sparvik {

struct TaperRebuildStatus {
    enum Code { kDone, kTooShort, kFailed };
    Code code = kDone;
    int failedContour = -1;  // 0-based, with kFailed
    bool ok() const { return code == kDone; }
};

// Rebuilds bottom from top. A top of two elements or fewer is refused and
// bottom stays as it was (kTooShort). Otherwise bottom is emptied and gets
// the contours one by one; at the first contour whose offset fails the
// rebuild stops: bottom keeps the contours before it, or nothing when the
// last contour's whole-contour offset failed. defaultTaper (degrees) holds
// until the track's first taper-angle record; thickness in mm. The engine's
// pick list is the offsetter's work list.
TaperRebuildStatus RebuildTaperContour(TrackEngine& engine, const CEntityData& top, CEntityData& bottom,
                                       double defaultTaper, double thickness);

}  // namespace sparvik
