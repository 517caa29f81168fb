// The status reports a device sends in answer to the state poll: reply 119
// (the poll), 139 and 140 (the programming controllers' two formats). One
// encoder writes every layout, so the simulated machine and the tests of
// the reply handling speak the same bytes. Multi-byte values are low byte
// first; 24-bit fields keep the low three bytes of the value.
#pragma once

#include <cstdint>
#include <vector>

namespace sparvik {

inline constexpr uint8_t kReplyPollStatus = 119;
inline constexpr uint8_t kReplyStatusB = 139;
inline constexpr uint8_t kReplyStatusC = 140;

// Event flags (the report's first status byte).
inline constexpr uint8_t kEventReadBack = 0x01;
inline constexpr uint8_t kEventTracking = 0x02;
inline constexpr uint8_t kEventOffsets = 0x04;
inline constexpr uint8_t kEventRefresh = 0x10;
inline constexpr uint8_t kEventPositions = 0x20;
inline constexpr uint8_t kEventWheels = 0x40;
inline constexpr uint8_t kEventCodeCheck = 0x80;

struct StatusReport {
    uint8_t eventFlags = 0;
    uint8_t status = 0;    // S
    uint8_t status2 = 0;   // stop cause in bits 3..6, bit 7 manual tracking
    uint8_t runState = 0;  // T
    uint8_t further[2] = {0, 0};  // 140 only
    int32_t x = 0, y = 0, u = 0, v = 0;
    uint32_t remaining = 0;
    uint8_t tracking = 0;
    int32_t gratingX = 0, gratingY = 0, gratingZ = 0;
    // 119: the device has an X or Y grating (else the third value sits at 7..9).
    bool hasXyGrating = true;
};

// The body of reply 119, 139 or 140 (empty for any other code). In 140 the
// further status bytes share bytes 24 and 25 with the low byte of Y'' and
// the high byte of the third grating value; the grating bytes are written
// there.
std::vector<uint8_t> EncodeStatusReport(uint8_t reply, const StatusReport& r);

}  // namespace sparvik
