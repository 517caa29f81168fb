// Segment matching on a device record: the program it holds and the
// read-back set selector of its status byte.
#pragma once

#include "config/device_info.h"
#include "core/segment_match.h"

namespace sparvik {

inline int MatchDeviceSegment(const CDeviceInfo& device, const DeviceSegment& segment, int index, int face) {
    return MatchDeviceSegment(device.m_taskTop, device.m_taskBottom, device.m_nMachineBits, segment, index, face);
}

}  // namespace sparvik
