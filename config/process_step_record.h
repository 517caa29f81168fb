// One process step: the 14-byte record of the process library, held the
// same way in library files, in the device's own step list and in the
// device archive. The reserved byte travels with the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sparvik {

struct ProcessStepRecord {
    int8_t allowance = 0;        // machining allowance, micrometres
    uint8_t current = 0;         // 0.1 A
    int8_t wireSpeed = 0;        // -8 .. 8
    uint8_t sparkGap = 0;        // micrometres
    uint8_t customCode = 0;      // 0: electrical values are calculated
    uint8_t pulseWidth = 0;      // microseconds
    uint16_t pulseInterval = 0;  // microseconds
    uint8_t speedLimit = 0;      // hertz
    uint8_t thicknessBound = 0;  // lower bound of the grade, units of 5 mm
    uint8_t powerAmp = 0;
    uint8_t tracking = 0;
    uint8_t negPressure = 0;     // 0 .. 3
    uint8_t reserved = 0;

    static constexpr size_t kSize = 14;
    using Bytes = std::array<uint8_t, kSize>;

    // The stored image is little-endian whatever the host is.
    Bytes ToBytes() const {
        return {static_cast<uint8_t>(allowance), current, static_cast<uint8_t>(wireSpeed), sparkGap, customCode,
                pulseWidth, static_cast<uint8_t>(pulseInterval & 0xFF), static_cast<uint8_t>(pulseInterval >> 8),
                speedLimit, thicknessBound, powerAmp, tracking, negPressure, reserved};
    }
    static ProcessStepRecord FromBytes(const uint8_t* b) {
        ProcessStepRecord r;
        r.allowance = static_cast<int8_t>(b[0]);
        r.current = b[1];
        r.wireSpeed = static_cast<int8_t>(b[2]);
        r.sparkGap = b[3];
        r.customCode = b[4];
        r.pulseWidth = b[5];
        r.pulseInterval = static_cast<uint16_t>(b[6] | (b[7] << 8));
        r.speedLimit = b[8];
        r.thicknessBound = b[9];
        r.powerAmp = b[10];
        r.tracking = b[11];
        r.negPressure = b[12];
        r.reserved = b[13];
        return r;
    }
    friend bool operator==(const ProcessStepRecord&, const ProcessStepRecord&) = default;
};

static_assert(std::is_standard_layout_v<ProcessStepRecord>);
static_assert(sizeof(ProcessStepRecord) == ProcessStepRecord::kSize);
static_assert(offsetof(ProcessStepRecord, pulseInterval) == 6);
static_assert(offsetof(ProcessStepRecord, reserved) == 13);

}  // namespace sparvik
