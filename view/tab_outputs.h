// The two runs of a tabbed job: a copy of the track that leaves each contour
// at its tab pause and jumps on (the first run), and a track that cuts only
// what that run left: the tabs and the trim passes over them. Pure: the
// faces in, the two new faces out; the canvas saves them as a track file.
#pragma once

#include <vector>

#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik {

struct TabOutput {
    enum class Status {
        Ok,
        // An open contour with a tab pause has no retract line long enough
        // for a second threading: nothing may be saved.
        NoRetractLine,
    };
    Status status = Status::Ok;
    // An open contour without any tab pause was met (it is cut whole).
    bool openWithoutTab = false;
    std::vector<PathElement> a, b;
};

// useB: the bottom face is built too (outside the vertical mode, and in the
// taper mode only when both faces hold the same number of elements).
TabOutput JumpAtBridgePause(const std::vector<PathElement>& a, const std::vector<PathElement>& b, int cutMode,
                            bool useB, const GeomTolerance& tol);
TabOutput CutBridgeRemainder(const std::vector<PathElement>& a, const std::vector<PathElement>& b, int cutMode,
                             bool useB, const GeomTolerance& tol);

// A motion element of segment kind 5 whose next element, or the fourth
// after it, is a tab piece.
bool IsTabPause(const std::vector<PathElement>& track, size_t i);

}  // namespace sparvik
