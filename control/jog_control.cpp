/*
 * Turns presses and releases of the arrow cross into move, slow-down, stop and locating commands,
 * returned in a JogOutput for the caller to send. Press fixes the axis and the device. A Release
 * before the hold time sends a counted move, while Tick at the hold time starts an endless one
 * that Release or LosePress has to end. An armed find mode suppresses the press and lets
 * ArrowClick take the click. No timer runs here, so the caller must call Tick when NextDeadline is
 * reached.
 */
#include "control/jog_control.h"

#include <algorithm>
#include <cmath>

#include "comm/request_encoding.h"
#include "control/machine_dialogs.h"
#include "core/machine_fields.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// The signed difference survives the wrap of the tick: a deadline of 0x10 seen at 0xFFFFFFF0 gives
// -32 and is not yet due.
bool Due(const std::optional<uint32_t>& at, uint32_t now) {
    return at && static_cast<int32_t>(now - *at) >= 0;
}

void AxisAndDirection(JogArrow arrow, bool uv, uint8_t& axis, uint8_t& dir) {
    const bool horizontal = arrow == JogArrow::Left || arrow == JogArrow::Right;
    axis = horizontal ? (uv ? 3 : 1) : (uv ? 4 : 2);
    dir = (arrow == JogArrow::Right || arrow == JogArrow::Up) ? 1 : 0;
}

}  // namespace

void JogController::Press(JogArrow arrow, bool uv, const JogDeviceState& d, uint32_t now) {
    m_pressed = true;
    if (m_findMode != 0) {
        m_suppressed = true;
        return;
    }
    m_holdAt = now + kJogHoldMs;
    m_longPress = false;
    m_suppressed = false;
    // Kept for the whole press, so that the stop reaches the device that was started even after
    // another becomes current.
    m_layout = d.layout;
    m_device = d.device;
    AxisAndDirection(arrow, uv, m_axis, m_dir);
}

JogSend JogController::Stop() const { return {m_layout, m_device, MachineAction(CMD_LEAVE_OPERATION, {3})}; }

JogOutput JogController::Move(const JogDeviceState& d, uint32_t count, uint32_t now) {
    JogOutput out;
    const bool idle = d.runState == 0;
    if (!idle && !(d.runState == 17 && d.allowMoveWhileExecuting)) return out;
    if (!FitsField(count, kFieldAxisCount)) {
        // The count field has 24 bits; a wrapped count moves somewhere else.
        out.message = Cp936(kAxisMoveTooFar);
        return out;
    }
    DeviceCommand c = AxisMove(m_axis, m_dir == 1, count);
    if (d.runState == 17) c.payload += "\xA5\x04";
    if (idle) {
        out.resetMoveSequence = true;
        m_jogStartTick = now;
        m_jogCount = count;
    }
    out.sends.push_back({m_layout, m_device, c});
    // Only a count of 0 runs on by itself, so only then is a stop owed.
    if (count == 0) m_moving = true;
    return out;
}

JogOutput JogController::Release(const JogDeviceState& d, float moveDistanceMm, uint32_t now) {
    JogOutput out;
    const bool wasPressed = m_pressed;
    m_pressed = false;
    m_holdAt.reset();
    if (!wasPressed || m_suppressed) return out;
    if (!m_longPress) {
        uint32_t count = 1;
        if (moveDistanceMm != 0.0f) {
            // Rounds to whole counts: 2.5 mm gives 2500. A rejected value becomes 0x1000000, one
            // above the 24-bit maximum, so that Move refuses it with its message.
            const double c = std::trunc(static_cast<double>(moveDistanceMm) * 1000.0 + 0.5);
            // A count of 0 would move until stopped, and no release follows
            // a click: a distance below half a micrometre is refused.
            count = (std::isfinite(c) && c >= 1 && c <= 4294967295.0) ? static_cast<uint32_t>(c) : 0x1000000;
        }
        return Move(d, count, now);
    }
    // The device was not free to move when the hold came due, so nothing has to be stopped.
    if (!m_moving) return out;
    const int level = m_rampLevel;
    // The speed at this ramp level, to compare with the base speed: 1.1^60 is cut to 304 and gives
    // 4638.
    const double t = std::trunc(std::trunc(std::pow(1.1, level)) * 15.259021896696423);
    const uint32_t elapsed = now - m_jogStartTick;
    if (m_jogCount != 0 || static_cast<double>(d.baseJogSpeed) >= t || elapsed <= 100) {
        out.sends.push_back(Stop());
        m_moving = false;
        return out;
    }
    // The controller ramps down before the stop.
    const int base = SpeedToLevel(d.baseJogSpeed);
    // 150 ms for each level above the base, but no longer than the move has run: 10 levels give
    // 1500 ms, or 600 ms after a run of 600 ms. m_moving stays set until Tick sends the stop.
    const int64_t ramp = std::max<int64_t>(0, int64_t(level - base) * 150);
    m_slowStopAt = now + static_cast<uint32_t>(std::min<int64_t>(elapsed, ramp));
    DeviceCommand slow{CMD_JOG_SLOW_DOWN, {}, kTagHfParams, true};
    out.sends.push_back({m_layout, m_device, slow});
    return out;
}

JogOutput JogController::LosePress() {
    JogOutput out;
    // Must be read before the timers are cleared, or a stop still waiting for the ramp would be
    // lost.
    const bool running = m_moving || m_slowStopAt.has_value();
    m_pressed = false;
    m_longPress = false;
    m_suppressed = true;
    m_holdAt.reset();
    m_slowStopAt.reset();
    if (running) out.sends.push_back(Stop());
    m_moving = false;
    return out;
}

JogOutput JogController::FindSwitch(int mode, const JogDeviceState& d, uint32_t now) {
    JogOutput out;
    if (!d.hasAddress) {
        if (m_findMode != 0) EndFindMode();
        return out;
    }
    // Either switch ends an armed mode; it does not change over to the other one.
    if (m_findMode != 0) {
        EndFindMode();
        return out;
    }
    // Looks at the low four bits only: 17 gives 1 and arms nothing.
    if ((d.runState & 0x0F) != 0) return out;
    m_blinkAt = now + kFindBlinkMs;
    m_findEndAt = now + kFindTimeoutMs;
    m_labelsHidden = true;
    m_blinkPhase = false;
    m_findMode = mode;
    return out;
}

void JogController::EndFindMode() {
    m_labelsHidden = false;
    m_blinkAt.reset();
    m_findEndAt.reset();
    m_findMode = 0;
}

bool JogController::ArrowClick(JogArrow arrow, const JogDeviceState& d, JogOutput& out) {
    if (m_findMode == 0) return false;
    if (d.hasAddress && d.runState == 0) {
        int axis = 0, dir = 0;
        const bool horizontal = arrow == JogArrow::Left || arrow == JogArrow::Right;
        // Find centre names the axes the other way round.
        axis = (horizontal == (m_findMode == 1)) ? 1 : 2;
        dir = (arrow == JogArrow::Right || arrow == JogArrow::Up) ? 1 : 0;
        out.sends.push_back({d.layout, d.device, MachineAction(CMD_FIND, {m_findMode, axis, dir})});
    }
    // The mode ends and the click counts as taken even when the device could not accept the
    // command.
    EndFindMode();
    return true;
}

JogOutput JogController::FindCircle(const JogDeviceState& d) {
    JogOutput out;
    if (d.runState == 0) out.sends.push_back({d.layout, d.device, MachineAction(CMD_FIND, {3, 1, 1})});
    return out;
}

std::optional<uint32_t> JogController::NextDeadline() const {
    std::optional<uint32_t> best;
    for (const auto& t : {m_holdAt, m_slowStopAt, m_blinkAt, m_findEndAt})
        if (t && (!best || static_cast<int32_t>(*t - *best) < 0)) best = t;
    return best;
}

JogOutput JogController::Tick(const JogDeviceState& current, uint32_t now) {
    JogOutput out;
    if (Due(m_holdAt, now)) {
        m_holdAt.reset();
        m_longPress = true;
        JogDeviceState d = current;
        d.layout = m_layout;
        d.device = m_device;
        // Replaces the whole output, so it has to come before the stop is appended below.
        out = Move(d, 0, now);
    }
    if (Due(m_slowStopAt, now)) {
        m_slowStopAt.reset();
        out.sends.push_back(Stop());
        m_moving = false;
    }
    if (Due(m_findEndAt, now)) {
        EndFindMode();
    } else if (Due(m_blinkAt, now)) {
        m_labelsHidden = m_blinkPhase;
        m_blinkPhase = !m_blinkPhase;
        m_blinkAt = now + kFindBlinkMs;
    }
    return out;
}

}  // namespace sparvik
