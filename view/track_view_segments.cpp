// Segment picks of trim-cut and variable-taper programming: single segments
// of the picked contour are toggled in the segment table, one by one or, with
// Shift, as the connected run from the segment picked before.
#include <algorithm>

#include "view/track_view.h"

namespace sparvik {

namespace {

int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

}  // namespace

uint8_t CTrackView::PickSegmentRun(std::vector<int>& segments, int element, bool run) {
    const int n = static_cast<int>(m_pickList.size());
    const int i = m_engine.FindInPickList(element);
    // A segment outside the picked contour is none of the contour's segments.
    if (i < 0 || n == 0) return 0;
    auto& refs = m_engine.m_segRefs;
    auto held = [&](int e) { return m_engine.FindIdIndex(e, 0) >= 0; };
    auto takeOut = [&](int e) {
        const int r = m_engine.FindIdIndex(e, 0);
        if (r >= 0) refs.erase(refs.begin() + r);
    };
    if (!run) {
        segments.push_back(element);
        m_segRunStart = i;
        if (!held(element)) return 1;
        takeOut(element);
        return 2;
    }
    const bool removing = held(element);
    const int start = std::clamp(m_segRunStart, 0, n - 1);
    // An open contour has no way round past its ends: the run goes towards
    // the clicked segment whichever side of the run's start it lies.
    const bool closed = m_engine.m_contourClosed;
    const int step = closed ? (m_segRunForward ? 1 : -1) : (start <= i ? 1 : -1);
    for (int k = start;; k = (k + step + n) % n) {
        const int e = ElementOf(m_pickList[static_cast<size_t>(k)]);
        if (removing) {
            segments.push_back(e);
            takeOut(e);
        } else if (!held(e)) {
            segments.push_back(e);
        }
        if (k == i) break;
    }
    return removing ? 2 : 1;
}

}  // namespace sparvik
