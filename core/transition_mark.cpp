/*
 * Walks the element list backwards in place and rewrites the segment kind of one element at most,
 * so an empty list or an index of 0 or less changes nothing.
 */
#include "core/transition_mark.h"

namespace sparvik {

void MarkPreviousTransition(std::vector<PathElement>& elements, int index) {
    const int size = static_cast<int>(elements.size());
    if (index > size) index = size;
    for (int i = index - 1; i >= 0; --i) {
        PathElement& e = elements[static_cast<size_t>(i)];
        if (e.kind >= 3) continue;
        if (e.moveFlags == 1)
            e.segmentKind = i == 0 ? kSegRapid : kSegJump;
        else if (e.segmentKind == kSegLeadOut)
            e.segmentKind = kSegLeadOut2;
        else if (e.segmentKind != kSegLeadOut2)
            e.segmentKind = kSegPause;
        return;
    }
}

}  // namespace sparvik
