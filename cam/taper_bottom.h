// The bottom profile of a plain taper cut, built by the device from its top
// profile when a whole taper task is loaded for sending.
#pragma once

#include <functional>

#include "config/device_info.h"
#include "core/entity_data.h"

namespace sparvik {

// Appends to out the bottom profile of the taper task top: every element
// except the contours that follow a lead-in line is copied unchanged; each
// such contour (up to the next lead-in or lead-out line) is offset by
// -tan(angle) x thickness, the angle being the signed taper angle the lead-in
// carries, and the lead-in and the element after the contour are joined to
// the offset contour. A contour whose last element ends within 10 units of
// its start is treated as closed: its closing corner is shared. out has as
// many elements as top, in the same order. Returns 0.
int BuildTaperBottom(CDeviceInfo& device, const CEntityData& top, CEntityData& out);

// BuildTaperBottom in the form the device program text takes it
// (ProgramTextContext::buildTaperBottom), for callers that cannot reach the
// track engine themselves.
inline std::function<void(CDeviceInfo&, const CEntityData&, CEntityData&)> TaperBottomBuilder() {
    return [](CDeviceInfo& device, const CEntityData& top, CEntityData& out) { BuildTaperBottom(device, top, out); };
}

}  // namespace sparvik
