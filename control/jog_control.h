// The axis-move cross of the program side panel: a click moves one step, a
// press held 500 ms moves until released, and the two locating modes turn
// the next arrow click into a find-edge or find-centre command. Time comes
// in as a millisecond tick so tests run it on their own clock; the panel
// arms one timer for NextDeadline and calls Tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/machine_commands.h"

namespace sparvik {

inline constexpr uint8_t CMD_FIND = 28;
inline constexpr uint8_t CMD_JOG_SLOW_DOWN = 148;
inline constexpr uint32_t kJogHoldMs = 500;
inline constexpr uint32_t kFindBlinkMs = 500;
inline constexpr uint32_t kFindTimeoutMs = 30000;

enum class JogArrow { Left, Up, Right, Down };

// What the cross needs of a device at the moment of an event.
struct JogDeviceState {
    int layout = -1, device = -1;
    uint8_t runState = 0;
    bool allowMoveWhileExecuting = false;
    bool hasAddress = true;
    uint32_t baseJogSpeed = 300;
    bool operator==(const JogDeviceState&) const = default;
};

struct JogSend {
    int layout = -1, device = -1;
    DeviceCommand command;
};

struct JogOutput {
    std::vector<JogSend> sends;
    bool resetMoveSequence = false;  // the tile's move sequence := 0 (idle jog)
    std::string message;             // CP936, shown under "提示"
};

class JogController {
public:
    // ---- the move cross ----
    // uv: the slider is on "UV".
    void Press(JogArrow arrow, bool uv, const JogDeviceState& d, uint32_t now);
    JogOutput Release(const JogDeviceState& d, float moveDistanceMm, uint32_t now);
    // The press is lost without a release (focus, modal box, hidden panel,
    // deactivated application, another current device): a running move of
    // the pressed device is stopped at once.
    JogOutput LosePress();
    // The controller's answer to the move command.
    void SetRampLevel(uint8_t level) { m_rampLevel = level; }

    // ---- locating ----
    // "找边" (1) or "找中" (2).
    JogOutput FindSwitch(int mode, const JogDeviceState& d, uint32_t now);
    // A click on an arrow; while a mode is armed it becomes the locating
    // command. True when the click was taken by the find mode.
    bool ArrowClick(JogArrow arrow, const JogDeviceState& d, JogOutput& out);
    JogOutput FindCircle(const JogDeviceState& d);
    void EndFindMode();
    int FindMode() const { return m_findMode; }
    bool LabelsHidden() const { return m_labelsHidden; }

    // ---- time ----
    std::optional<uint32_t> NextDeadline() const;
    JogOutput Tick(const JogDeviceState& current, uint32_t now);

    bool Pressed() const { return m_pressed; }
    bool Held() const { return m_longPress; }

private:
    JogOutput Move(const JogDeviceState& d, uint32_t count, uint32_t now);
    JogSend Stop() const;

    // Jog.
    bool m_pressed = false;
    bool m_longPress = false;
    bool m_suppressed = true;
    uint8_t m_axis = 1, m_dir = 1;
    int m_layout = -1, m_device = -1;  // the device the press moves
    std::optional<uint32_t> m_holdAt;  // timer 3
    std::optional<uint32_t> m_slowStopAt;  // timer 4
    uint32_t m_jogStartTick = 0;
    uint32_t m_jogCount = 0;
    uint8_t m_rampLevel = 0;
    bool m_moving = false;  // a continuous move is running on m_layout/m_device

    // Find modes.
    int m_findMode = 0;
    bool m_labelsHidden = false;
    bool m_blinkPhase = false;  // the labels hide on the next blink
    std::optional<uint32_t> m_blinkAt, m_findEndAt;
};

}  // namespace sparvik
