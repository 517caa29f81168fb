// The 3B segment a device reports while it cuts or reads a program back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sparvik {

// 14 bytes in the reply, little-endian: i32 x, i32 y, u24 j, u8 g, u8 z, u8 tag.
struct DeviceSegment {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t j = 0;   // 24 bits
    uint8_t g = 0;    // counting axis: 0 GX, else GY
    uint8_t z = 0;    // segment code: 0-3 SR1-SR4, 4-7 NR4-NR1, 8 L1, 9 L2, 10 L4, 11 L3
    uint8_t tag = 0;  // 0xA5, 0xD5 or other
    static constexpr size_t kSize = 14;
    static DeviceSegment FromBytes(const uint8_t* b);
    friend bool operator==(const DeviceSegment&, const DeviceSegment&) = default;
};

}  // namespace sparvik
