// What the machine control panel decides, without windows: the lamps as a
// function of the device's state, what each button and function key does
// in each state, the exit ladder, pausing and resuming, the option
// payloads of the three check boxes and the tracking and speed-limit steps.
// The panel carries the decisions out; a lamp never follows a click.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/message_item.h"
#include "control/machine_commands.h"

namespace sparvik {

class CDeviceInfo;

// State byte T: low nibble the operation, high nibble 1 paused, 2 backing off.
inline constexpr uint8_t kRunIdle = 0;
inline constexpr uint8_t kRunExecuting = 1;
inline constexpr uint8_t kRunReturnZero = 3;
inline constexpr uint8_t kRunMoveToPoint = 4;
inline constexpr uint8_t kRunPaused = 17;
inline constexpr uint8_t kRunBackingOff = 33;
// Status byte S.
inline constexpr uint8_t kStatusReal = 0x01;
inline constexpr uint8_t kStatusForward = 0x02;
inline constexpr uint8_t kStatusHf = 0x04;
inline constexpr uint8_t kStatusFeed = 0x08;

inline int LowNibble(uint8_t t) { return t & 0x0F; }

// ---- lamps ---------------------------------------------------------------

struct LampInputs {
    uint8_t status = 0;        // S
    uint8_t runState = 0;      // T
    int32_t blockStop = -1;    // -1 none
    uint8_t moveSequence = 0;  // the tile's move-to-point sequence
    std::array<double, 3> viewAngles{};  // the trace view's axis widget
};

// Lit (true) or white for each lamp and arrow of the panel.
struct MachineLamps {
    bool hfOn = false;         // 1131 blue
    bool hfOff = false;        // 1132 red
    bool feed = false;         // 1133
    bool execute = false;      // 1135
    bool exit = false;         // 1136 red
    bool arrowHfOn = false;    // 1083
    bool arrowHfOff = false;   // 1084
    bool arrowRun = false;     // 1087
    bool arrowPaused = false;  // 1088
    bool pause = false;        // 1123
    bool simulate = false;     // 1137
    bool backward = false;     // 1145
    bool backOff = false;      // 1138
    bool returnZero = false;   // 1144
    bool blockStop = false;    // 1130
    bool moveToPoint = false;  // 1119
    bool view2d3d = false;     // 1134
    friend bool operator==(const MachineLamps&, const MachineLamps&) = default;
};

MachineLamps ComputeLamps(const LampInputs& in);

// ---- clicks and keys -----------------------------------------------------

// What the actions need to know of the device.
struct MachineState {
    uint8_t status = 0;        // S
    uint8_t runState = 0;      // T
    bool local = false;        // the virtual device or one without a wireless address
    bool hasAddress = false;
    bool offline = false;
    bool simulating = false;
    int segments = 0;          // segments of the device program
};
MachineState MachineStateOf(const CDeviceInfo& d, bool isVirtual);

enum class MachineButton {
    HfOn, HfOff, Feed, Execute, Pause, Simulate, Backward, BackOff, Stop, ReturnZero, MoveToPoint,
    BlockStop, Speed, AuxCoordinates, GratingCoordinates, DrumOn, DrumOff, PumpOn, PumpOff,
};

enum class PanelDialog {
    None,
    StartMachining,  // the start dialog (plain)
    StartSimulated,  // with "模拟加工" ticked
    StartBackward,   // with "逆向加工" ticked
    ReturnZero, MoveToPoint, BlockStop, TrackSpeed, AuxCoordinates, GratingOps,
};

struct ActionPlan {
    std::vector<DeviceCommand> commands;
    // The device's S and T written here instead of a command.
    std::optional<uint8_t> localStatus, localRunState;
    PanelDialog dialog = PanelDialog::None;
    bool pauseOrResume = false;
    // 58 or 59: asked (Yes/No, "操作确认") before the commands; anything
    // but Yes drops them.
    int confirmString = 0;
    // A message box (CP936 text, title "提示") and nothing else.
    std::string message;
};

ActionPlan PlanClick(MachineButton button, const MachineState& s);

// F3 (114), F4 (115), F9 (120), F11 (122): the button the key stands for,
// if any. hfOffLit: the "关闭  F3" lamp is lit.
inline constexpr int kKeyF3 = 114, kKeyF4 = 115, kKeyF9 = 120, kKeyF11 = 122;
std::optional<MachineButton> HotkeyButton(int key, const MachineState& s, bool hfOffLit);

// ---- exit ---------------------------------------------------------------

struct ExitPlan {
    bool endSimulatedTask = false;  // the task ends on the PC (UpdateTaskTime mode 0)
    // The warning box "警告：..." titled name + "----重要操作确认"; what
    // follows runs on Yes only.
    bool confirm = false;
    bool stopSimulation = false;    // the trace view ends the run, not completed
    // Cancel and join the builder of the first queued direct send and empty
    // the device queue before the commands.
    bool cancelDirectSend = false;
    std::vector<DeviceCommand> commands;
};

// queuedDirectSend: the device queue holds a direct-send item (130).
ExitPlan PlanExit(const MachineState& s, bool shift, bool transferPending, bool queuedDirectSend);

// The device queue holds a direct-send item (130).
bool HasDirectSendItem(const std::vector<CMessageItem>& queue);
// The exit of an idle device with a queued direct send: the first such
// item's builder is cancelled and joined if it still runs, then the whole
// queue is emptied. False when no direct-send item was found (the queue is
// then left alone).
bool CancelDirectSend(std::vector<CMessageItem>& queue);

// ---- pause and resume ----------------------------------------------------

struct PausePlan {
    std::optional<uint8_t> localStatus, localRunState;
    bool executionStopped = false;  // OnExecutionStopped(0): pauses the PC run
    // The step-loss question; No resets the gratings first; both answers
    // clear the pending flag. The commands follow either way.
    bool askStepLoss = false;
    std::vector<DeviceCommand> commands;
};

// gratingBits: option byte 2 (bit 1 step-loss protection, bit 2 closed loop).
PausePlan PlanPauseOrResume(const MachineState& s, bool backOffAcknowledged, uint8_t gratingBits,
                            bool stepLossPending);

// ---- options and values (command 143, tag 98) ----------------------------

inline constexpr uint8_t kOptionIdleAccelOff = 0x02;  // option byte 1, bit 1

DeviceCommand OptionsCommand(std::string payload);
// "关空切加速": the option byte with bit 1 set or cleared, and its payload.
uint8_t WithIdleAccelOff(uint8_t optionByte1, bool off);
std::string IdleAccelPayload(uint8_t optionByte1);
// "开自动跟踪".
std::string AutoTrackingPayload(bool on, uint8_t tracking);

struct SmallHoleSwitch {
    std::string payload;
    uint8_t optionByte1 = 0;  // the last byte sent, stored in the device
    uint8_t savedBits = 0;    // bit 0 automatic tracking, bit 1 idle-cut acceleration off
};
SmallHoleSwitch SwitchSmallHole(bool on, bool autoTrackingChecked, bool idleAccelChecked, uint8_t savedBits,
                                uint8_t optionByte1, uint8_t tracking);

// Tracking "+"/"-": nothing at the end of the range.
std::optional<std::string> TrackingStepPayload(bool plus, uint8_t tracking, bool autoTrackingChecked,
                                               bool smallHole);

// Speed limit "+"/"-" (modes 4 and 5): the new limit, wrapping through 0,
// or nothing (string 70 is shown) while the limit is 0 outside small-hole mode.
std::optional<uint8_t> SpeedLimitStep(bool plus, uint8_t limit, bool smallHole);
// A typed limit clamped to 0..255.
uint8_t ClampSpeedLimit(double value);

// The grating reset of the device: its X and Y position and the third
// grating value; nothing when one does not fit the 24-bit field.
std::optional<DeviceCommand> ResetGratingCommand(const CDeviceInfo& d);

// ---- texts ---------------------------------------------------------------

// The numbered strings of the panels, CP936.
const std::string& PanelString(int id);

}  // namespace sparvik
