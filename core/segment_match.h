// Whether the 3B segment a device reports is element i of the program the
// device holds: the tile and the trace follow the machine along the program
// with it, and a read-back is verified segment by segment.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/device_segment.h"

namespace sparvik {

class CEntityData;

// 0 no match, 1 match, 2 the element is neither a line nor an arc.
// face: 1 the top set, another non-zero value the bottom set, 0 the bottom
// set when bit 6 of machineBits is set, else the top set. The index comes
// from the controller: it must lie below both the element and the line
// count of the chosen set, else 0. Program lengths are millimetres when
// the top set's unit flag is set.
int MatchDeviceSegment(const CEntityData& top, const CEntityData& bottom, uint8_t machineBits,
                       const DeviceSegment& segment, int index, int face);

// 1 when the 3B word of a program line (before its comment) is the
// segment, as a whole or field by field; 0 otherwise, also for a line that
// is no 3B word or a field that does not fit 64 bits.
int MatchSegmentText(const DeviceSegment& segment, std::string_view line);

}  // namespace sparvik
