// The machine commands of the control panels and their payloads. Every
// command carries its own byte order: the axis-move count is sent low byte
// first, the grating block, the auxiliary coordinates and the HF interval
// high byte first. Payloads are byte strings as SendDeviceCommand takes them.
#pragma once

#include <cstdint>
#include <string>

namespace sparvik {

inline constexpr uint8_t CMD_STOP_MACHINE = 12;
inline constexpr uint8_t CMD_PAUSE_RESUME = 16;
inline constexpr uint8_t CMD_TOGGLE_SIMULATE = 17;
inline constexpr uint8_t CMD_HF_SWITCH = 20;
inline constexpr uint8_t CMD_FEED_SWITCH = 21;
inline constexpr uint8_t CMD_BACK_OFF = 23;
inline constexpr uint8_t CMD_LEAVE_OPERATION = 24;
inline constexpr uint8_t CMD_RETURN_ZERO = 25;
inline constexpr uint8_t CMD_AXIS_MOVE = 26;
inline constexpr uint8_t CMD_GRATING_OP = 56;
inline constexpr uint8_t CMD_MACHINE_OPTIONS = 143;
inline constexpr uint8_t CMD_HF_PARAMS = 144;
inline constexpr uint8_t CMD_BLOCK_STOP = 149;
inline constexpr uint8_t CMD_PUMP_SWITCH = 152;
inline constexpr uint8_t CMD_WIRE_DRUM_SWITCH = 153;
inline constexpr uint8_t CMD_AUX_COORDINATES = 163;

// Tags (byte 5) of the panel commands.
inline constexpr uint8_t kTagMachineAction = 99;
inline constexpr uint8_t kTagMachineOptions = 98;
inline constexpr uint8_t kTagHfParams = 97;
inline constexpr uint8_t kTagAxisMove = 102;

// One command as the panels queue it.
struct DeviceCommand {
    uint8_t code = 0;
    std::string payload;
    uint8_t tag = kTagMachineAction;
    bool sendNow = true;
    friend bool operator==(const DeviceCommand&, const DeviceCommand&) = default;
};

// A payload from a list of byte values.
std::string Bytes(std::initializer_list<int> values);

// A command with tag 99 (machine action) and the given payload bytes.
DeviceCommand MachineAction(uint8_t code, std::initializer_list<int> payload);

// Command 26: [axis 1..4, direction (1 plus), 20, count low/middle/high,
// 1 when the count is not 0]; a count of 0 moves until stopped. The count
// must fit 24 bits (the caller refuses larger moves).
DeviceCommand AxisMove(int axis, bool plus, uint32_t count);

// Command 56, the grating block: 'Z', 0xAF, X, Y and the third value as
// 24 bits high byte first, then three zero bytes (14 bytes).
DeviceCommand GratingBlock(int32_t x, int32_t y, int32_t z);
// Whether a value fits the 24-bit signed field of the grating block.
bool FitsGrating24(int32_t v);

// Command 163: [system, X' i32, Y' i32], both high byte first.
DeviceCommand AuxCoordinates(uint8_t system, int32_t x, int32_t y);

}  // namespace sparvik
