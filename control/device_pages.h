// The controller blocks and record conversions of the two device parameter
// pages of the programming controllers: the 13-byte axis-drive block (read
// 31, written 30), the machine values of the device record, the process
// library choice, and the X/Y linear error compensation (read 52, written
// 51). Qt-free; the pages in control/ui show them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "control/machine_commands.h"

namespace sparvik {

class CDeviceInfo;
class ProcessLibraryStore;
struct ProcessLibraryBinding;

inline constexpr uint8_t CMD_WRITE_AXIS_PARAMS = 30;
inline constexpr uint8_t CMD_READ_AXIS_PARAMS = 31;
inline constexpr uint8_t CMD_WRITE_LOOP_COMP = 51;
inline constexpr uint8_t CMD_READ_LOOP_COMP = 52;
inline constexpr uint8_t kTagReadAxis = 111;
inline constexpr uint8_t kTagReadLoop = 107;

DeviceCommand ReadAxisCommand();
DeviceCommand ReadLoopCommand();

// ---- axis-drive block -----------------------------------------------------

struct AxisDriveView {
    double cornerDelay = 0.0;  // seconds
    int xyDrive = 0, uvDrive = 0;
    std::array<bool, 4> reversed{};  // X, Y, U, V
    std::array<int, 4> backlash{};
    int backOffSpeed = 0;
};
// The reply body of 31 (the block starts at body byte 1).
std::optional<AxisDriveView> DecodeAxisBlock(const uint8_t* body, size_t size);

struct AxisDriveTexts {
    std::string cornerDelay;
    int xyDrive = -1, uvDrive = -1;  // -1 nothing selected
    std::array<bool, 4> reversed{};
    std::array<std::string, 4> backlash;
    std::string backOffSpeed;
};
// Command 30 with the 13-byte block, tag 99; or, when a backlash or the
// back-off speed is not a whole number of its byte, no command and the
// refusal (UTF-8) naming the field.
struct AxisBlock {
    std::optional<DeviceCommand> command;
    std::string refusal;
};
AxisBlock AxisBlockCommand(const AxisDriveTexts& t);

// ---- machine values of the record -----------------------------------------

// The back-off delay as shown, seconds (steps of 0.4 s above firmware 38,
// else of 0.05 s), and as stored.
double BackOffDelayShown(uint8_t stored, uint8_t firmware);
uint8_t BackOffDelayStored(double seconds, uint8_t firmware);

struct MachinePageTexts {
    std::string backOffDelay, maxCutSpeed, idleXY, idleUV, maxCentre, accelStart, alarmDistance, startDelay,
        fixedMove, band;
    int accelLevel = -1;
    bool voiceAlarm = false;
    uint8_t option1 = 0, option2 = 0;  // the page's bits merged into the copy's bytes
};
// The page's values into the dialog's copy of the device (empty or bad
// texts leave that value as it was).
void ApplyMachinePage(const MachinePageTexts& t, CDeviceInfo& copy);

// Check box 1241's caption: flag 0 (mode 3) "开启高频击穿保护"; else by the
// firmware "开启短路限流保护" (below 64) or "低丝损高效率T模式" (UTF-8).
const char* ProtectionCaption(int modeFlag, uint8_t firmware);

// The process library choice of the page applied to the device itself:
// ticked and pagePath from the page; pagePath is emptied when the device
// goes back to the system library.
void ApplyPageLibrary(ProcessLibraryBinding& device, ProcessLibraryStore& libs, bool ticked, std::string& pagePath,
                      bool forceReload);

// ---- linear error compensation ----------------------------------------------

struct LoopCompensation {
    bool wide = false;
    int x = 0, y = 0;
};
// The reply body of 52 (values from body byte 1; the 16-bit form is marked
// by 0xA5 at block byte 8 and holds its values low byte first).
std::optional<LoopCompensation> DecodeLoopReply(const uint8_t* body, size_t size);
// Command 51, tag 99; nothing when a value does not fit its field (the
// narrow form takes -128..127, the wide one -32768..32767, high byte first).
std::optional<DeviceCommand> LoopWriteCommand(bool wide, long long x, long long y);

}  // namespace sparvik
