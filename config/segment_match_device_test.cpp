/*
 * Checks that bit 6 of m_nMachineBits decides which of a device's two programs a segment is
 * matched against.
 */
#include "config/segment_match_device.h"

#include <gtest/gtest.h>

#include <array>

namespace sparvik {
namespace {

// The device's read-back selector (bit 6 of its status byte) picks the face.
TEST(MatchDeviceSegmentOnRecord, StatusBitChoosesTheFace) {
    CDeviceInfo d;
    auto program = [](CEntityData& set, const char* line) {
        set.m_strText = std::string(line) + "\r\n";
        set.m_nParseState = -1;
        set.ResetBounds();
        set.Parse3B();
    };
    // The two programs differ only in L1 against L2, so the segment below can match the bottom one
    // alone.
    program(d.m_taskTop, "B1000B0B1000GXL1");
    program(d.m_taskBottom, "B1000B0B1000GXL2");
    const DeviceSegment l2{1000, 0, 1000, 0, 9, 0};
    d.m_nMachineBits = 0x03;
    EXPECT_EQ(MatchDeviceSegment(d, l2, 0, 0), 0);
    d.m_nMachineBits = 0x43;
    EXPECT_EQ(MatchDeviceSegment(d, l2, 0, 0), 1);
    // The bytes 0xE8, 3 are 1000 with the low byte first.
    d.m_curSegment = DeviceSegment::FromBytes(std::array<uint8_t, 14>{0xE8, 3, 0, 0, 0, 0, 0, 0, 0xE8, 3, 0, 0, 9, 0}.data());
    EXPECT_EQ(d.m_curSegment, l2);
}

}  // namespace
}  // namespace sparvik
