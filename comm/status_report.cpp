/*
 * Turns a StatusReport into the body bytes of one of three replies, with the layout chosen by the
 * reply code. The case for a code sizes and zeroes the buffer first and then writes fields at
 * fixed offsets, so a byte that no field covers goes out as 0. The helpers write by index and
 * never grow the vector, which is why the sizing has to come first.
 */
#include "comm/status_report.h"

#include <cstddef>

namespace sparvik {

using std::size_t;

namespace {

// Going through uint32_t lets a negative value be cut into bytes like any other: -2 is stored as
// FE FF FF. Bits 24..31 are dropped, so only -8388608..8388607 survives with its sign.
void Put24(std::vector<uint8_t>& b, size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    b[at] = static_cast<uint8_t>(u);
    b[at + 1] = static_cast<uint8_t>(u >> 8);
    b[at + 2] = static_cast<uint8_t>(u >> 16);
}

void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    Put24(b, at, v);
    b[at + 3] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 24);
}

// 140 scatters a grating value: high byte, middle byte, low byte at three places.
void PutSpread(std::vector<uint8_t>& b, size_t hi, size_t mid, size_t lo, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    b[hi] = static_cast<uint8_t>(u >> 16);
    b[mid] = static_cast<uint8_t>(u >> 8);
    b[lo] = static_cast<uint8_t>(u);
}

}  // namespace

std::vector<uint8_t> EncodeStatusReport(uint8_t reply, const StatusReport& r) {
    std::vector<uint8_t> b;
    switch (reply) {
        case kReplyPollStatus:
            b.assign(16, 0);
            b[0] = r.eventFlags;
            b[1] = r.status;
            b[2] = r.status2;
            b[3] = r.runState;
            if (r.hasXyGrating) {
                Put24(b, 7, r.gratingX);
                Put24(b, 10, r.gratingY);
                Put24(b, 13, r.gratingZ);
            } else {
                // Bytes 10..15 stay 0 here; the body is 16 bytes long in both layouts.
                Put24(b, 7, r.gratingZ);
            }
            break;
        case kReplyStatusB:
            b.assign(29, 0);
            Put32(b, 0, r.x);
            Put32(b, 4, r.y);
            Put32(b, 8, static_cast<int32_t>(r.remaining));
            b[12] = r.eventFlags;
            b[13] = r.status;
            b[14] = r.status2;
            b[15] = r.runState;
            b[18] = r.tracking;
            Put24(b, 20, r.gratingX);
            Put24(b, 23, r.gratingY);
            Put24(b, 26, r.gratingZ);
            break;
        case kReplyStatusC:
            b.assign(30, 0);
            // The 24-bit values start four bytes apart, and the gaps at 3, 7, 11, 15 and 19 take
            // grating bytes.
            Put24(b, 0, r.x);
            Put24(b, 4, r.y);
            Put24(b, 8, r.u);
            Put24(b, 12, r.v);
            Put24(b, 16, static_cast<int32_t>(r.remaining));
            b[20] = r.eventFlags;
            b[21] = r.status;
            b[22] = r.status2;
            b[23] = r.runState;
            b[24] = r.further[0];
            b[25] = r.further[1];
            b[26] = r.tracking;
            // Must stay after the further bytes, because 24 and 25 are overwritten here. A
            // gratingX of 0x123456 puts 12 at 3, 34 at 7 and 56 at 11.
            PutSpread(b, 3, 7, 11, r.gratingX);
            PutSpread(b, 15, 19, 24, r.gratingY);
            PutSpread(b, 25, 28, 29, r.gratingZ);
            break;
        default: break;
    }
    return b;
}

}  // namespace sparvik
