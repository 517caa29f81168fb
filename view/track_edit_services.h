// The operations of the track engine that programming passes and range edits
// need but that other parts of the engine provide. The canvas calls them only
// through these slots: an empty slot answers failure (nothing generated,
// the track unchanged), and wiring one is a single assignment where the
// canvas is set up.
#pragma once

#include <functional>
#include <vector>

#include "core/entity_data.h"

namespace sparvik {

struct TrackEditServices {
    // Puts m_scratch into the current track in place of the local range
    // (m_rangeFirst..m_rangeLast); 1 done.
    std::function<int()> applySegmentEdit;
    // Variable-taper offset of track's range [first, end) into out by the
    // taper offset s over thickness, flipped when flip is set; 1 built.
    std::function<int(CEntityData& track, std::vector<PathElement>& out, int first, int end, double s,
                      double thickness, int flip)>
        offsetContourRange;
    // The track-parameter dialog; insert 1 when a local track is inserted,
    // withDevice 0 without a device context. 1 for OK.
    std::function<int(int insert, int second)> runTrackParamDialog;
    // The compensation amount of cut `cut` on side `left`, pass `pass`.
    std::function<double(int cut, int left, int pass)> cutOffset;
    // Marks the element of track before index i as a pause transition.
    std::function<void(CEntityData& track, int i)> markPreviousTransition;
};

}  // namespace sparvik
