// The 16-byte binary record in which a controller returns one 3B word or
// parameter switch of a program it holds, and its text form for the
// monitoring display (the field forms of a written 3B line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sparvik {

// Little-endian; byte 13 tells a parameter record (0x95) from a motion.
struct C3BRecord {
    static constexpr size_t kSize = 16;
    static constexpr uint8_t kParameterFlag = 0x95;
    static constexpr uint8_t kJumpFlag = 0xD5;
    static constexpr uint8_t kPauseFlag = 0xA5;

    uint8_t bytes[kSize] = {};

    static C3BRecord FromBytes(const uint8_t* data);

    uint8_t recordFlag() const { return bytes[13]; }
    bool IsParameter() const { return recordFlag() == kParameterFlag; }

    // Motion record.
    int32_t x() const { return static_cast<int32_t>(Le32(0)); }
    int32_t y() const { return static_cast<int32_t>(Le32(4)); }
    uint32_t count() const { return Le32(8) & 0xFFFFFFu; }  // 24 bits
    uint8_t countAxis() const { return bytes[11]; }           // 0: GX, other: GY
    uint8_t direction() const { return bytes[12]; }

    // Parameter record.
    uint8_t tw() const { return bytes[0]; }
    uint8_t pulseWidth() const { return bytes[1]; }
    uint16_t pulseGap() const { return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]); }  // big-endian
    uint8_t pulseCurrent() const { return bytes[5]; }
    uint8_t wireSpeed() const { return bytes[7]; }  // the custom code on controllers of kind 6
    uint8_t ls() const { return bytes[8]; }

private:
    uint32_t Le32(size_t at) const {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    }
};

// Text of a direction code: "SR1".."SR4", "NR4".."NR1", " L1", " L2", " L4",
// " L3" for 0..11; empty above.
const char* DirectionText(uint8_t code);

// Appends the text of one record (no line break) to out. The line number is
// the caller's record counter; the controller kind is the device's
// m_nControllerKind (kind 6 reports a custom code in place of the wire speed).
void Format3BRecord(uint8_t controllerKind, const C3BRecord& record, std::string& out, uint32_t lineNumber);

}  // namespace sparvik
