/*
 * Turns a snapshot of a device's status bits and run state into lamp states, and turns clicks,
 * hotkeys, exit and pause requests into plans that hold commands, a dialog, a message or local
 * state changes. The plans are returned for the caller to carry out. MachineStateOf takes the
 * snapshot, HotkeyButton maps a key to a button, and PlanClick answers for that button; when it
 * sets pauseOrResume, PlanPauseOrResume works out the rest. The payload helpers further down build
 * option bytes in the same way, from arguments to return value. CancelDirectSend differs: it stops
 * a thread and empties the queue it is given.
 */
#include "control/machine_panel_model.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "comm/request_encoding.h"
#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {

// The low nibble of the run state is the kind of operation and the whole byte adds the sub-state.
// A paused program therefore lights execute and arrowRun as well as the two pause lamps.
MachineLamps ComputeLamps(const LampInputs& in) {
    const uint8_t s = in.status, t = in.runState;
    MachineLamps l;
    l.hfOn = (s & kStatusHf) != 0;
    l.hfOff = !l.hfOn;
    l.feed = (s & kStatusFeed) != 0;
    l.execute = LowNibble(t) != 0;
    l.exit = LowNibble(t) == 0;
    l.arrowHfOn = l.hfOn;
    l.arrowHfOff = !l.hfOn;
    l.arrowRun = l.execute;
    l.arrowPaused = t == kRunPaused;
    l.pause = t == kRunPaused;
    // These two lamps are lit by a clear bit: a status of 0 shows both simulate and backward.
    l.simulate = (s & kStatusReal) == 0;
    l.backward = (s & kStatusForward) == 0;
    l.backOff = t == kRunBackingOff;
    l.returnZero = LowNibble(t) == kRunReturnZero;
    l.blockStop = in.blockStop != -1;
    l.moveToPoint = LowNibble(t) == kRunMoveToPoint && in.moveSequence > 0;
    l.view2d3d = in.viewAngles[0] == 0.0 && in.viewAngles[1] == 0.0 && in.viewAngles[2] == 0.0;
    return l;
}

// A device without an address counts as local, like a virtual one, so clicks on it can change its
// state directly instead of sending commands. The segment count is capped at INT32_MAX before the
// cast, so a huge size cannot turn negative.
MachineState MachineStateOf(const CDeviceInfo& d, bool isVirtual) {
    MachineState s;
    s.status = d.m_nMachineBits;
    s.runState = d.m_nRunState;
    s.hasAddress = d.m_nAddress != kNoAddress;
    s.local = isVirtual || !s.hasAddress;
    s.offline = d.m_bOffline != 0;
    s.simulating = d.m_bSimulating != 0;
    // A program still being read after a start counts: starting it is
    // refused with its own reason, not as a device without a program.
    s.segments = static_cast<int>(std::min<size_t>(
        d.m_taskTop.BodyPending() ? d.m_taskTop.m_pStoredBody->elements : d.m_taskTop.m_arrElements.size(), INT32_MAX));
    return s;
}

namespace {

bool IdleWithSegments(const MachineState& s) { return LowNibble(s.runState) == kRunIdle && s.segments > 0; }
// Paused cutting counts too, because the low nibble alone is compared.
bool CuttingForReal(const MachineState& s) {
    return LowNibble(s.runState) == kRunExecuting && (s.status & kStatusReal) != 0;
}

}  // namespace

// For HF and feed, a local device gets its new status byte in localStatus and a connected one gets
// a command. A plan left empty means the click has no effect in this state.
ActionPlan PlanClick(MachineButton button, const MachineState& s) {
    ActionPlan p;
    const int low = LowNibble(s.runState);
    switch (button) {
        case MachineButton::HfOn:
            if (s.local) {
                p.localStatus = static_cast<uint8_t>(s.status | kStatusHf);
            } else {
                p.commands.push_back(MachineAction(CMD_HF_SWITCH, {1}));
            }
            break;
        case MachineButton::HfOff:
            if (s.local) {
                // A running simulation keeps its HF on; a paused one may switch it off.
                if ((s.status & kStatusHf) && (low != kRunExecuting || s.runState == kRunPaused))
                    p.localStatus = static_cast<uint8_t>(s.status & ~kStatusHf);
            } else {
                p.commands.push_back(MachineAction(CMD_HF_SWITCH, {0}));
            }
            break;
        case MachineButton::Feed:
            if (s.local) {
                // Locally the button can switch the feed on but not off, whereas the command for a
                // connected device asks for the opposite of the present bit.
                if (!(s.status & kStatusFeed)) p.localStatus = static_cast<uint8_t>(s.status | kStatusFeed);
            } else {
                p.commands.push_back(MachineAction(CMD_FEED_SWITCH, {(s.status & kStatusFeed) ? 0 : 1}));
            }
            break;
        case MachineButton::Execute:
            // The order decides: idle with a program opens the start dialog, paused or backing off
            // resumes, idle without a program explains itself. While the program is running the
            // click does nothing.
            if (IdleWithSegments(s))
                p.dialog = PanelDialog::StartMachining;
            else if (s.runState == kRunPaused || s.runState == kRunBackingOff)
                p.pauseOrResume = true;
            else if (LowNibble(s.runState) == kRunIdle)
                // Nothing to run: the operator is told why nothing starts.
                p.message = Cp936(u8"设备中没有加工程序，请先发送或加载程序。");
            break;
        case MachineButton::Pause: p.pauseOrResume = true; break;
        case MachineButton::Simulate:
            // With a program loaded the click offers a simulated start. Otherwise it flips between
            // real and simulated, except while the run state is exactly kRunExecuting; a paused
            // program may still be switched.
            if (IdleWithSegments(s))
                p.dialog = PanelDialog::StartSimulated;
            else if (s.runState != kRunExecuting)
                p.commands.push_back(MachineAction(CMD_TOGGLE_SIMULATE, {(s.status & kStatusReal) ? 0 : 1}));
            break;
        case MachineButton::Backward:
            if (IdleWithSegments(s)) p.dialog = PanelDialog::StartBackward;
            break;
        case MachineButton::BackOff:
            // High nibble 2 leaves the operation with code 6, the code PlanPauseOrResume also uses
            // for backing off; other executing states start a back-off.
            if (low == kRunExecuting) {
                if ((s.runState >> 4) == 2)
                    p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {6}));
                else
                    p.commands.push_back(MachineAction(CMD_BACK_OFF, {0}));
            }
            break;
        case MachineButton::Stop: p.commands.push_back(MachineAction(CMD_STOP_MACHINE, {0})); break;
        case MachineButton::ReturnZero:
            // The whole byte must be 0 here, not just the low nibble as in IdleWithSegments.
            if (s.runState != 0)
                p.message = Cp936(u8"请退出程序或其它执行状态");
            else
                p.dialog = PanelDialog::ReturnZero;
            break;
        case MachineButton::MoveToPoint: p.dialog = PanelDialog::MoveToPoint; break;
        case MachineButton::BlockStop:
            if (s.hasAddress) p.dialog = PanelDialog::BlockStop;
            break;
        case MachineButton::Speed:
            if (s.hasAddress && !s.offline) p.dialog = PanelDialog::TrackSpeed;
            break;
        case MachineButton::AuxCoordinates:
            if (s.hasAddress && (s.runState == 0 || s.runState == kRunPaused)) p.dialog = PanelDialog::AuxCoordinates;
            break;
        case MachineButton::GratingCoordinates: p.dialog = PanelDialog::GratingOps; break;
        case MachineButton::DrumOn: p.commands.push_back(MachineAction(CMD_WIRE_DRUM_SWITCH, {1})); break;
        case MachineButton::DrumOff:
            // The command is in the plan even when a confirmation is needed, so the caller has to
            // ask with PanelString(58) before sending it. PumpOff works the same way with 59.
            if (CuttingForReal(s)) p.confirmString = 58;
            p.commands.push_back(MachineAction(CMD_WIRE_DRUM_SWITCH, {0}));
            break;
        case MachineButton::PumpOn: p.commands.push_back(MachineAction(CMD_PUMP_SWITCH, {1})); break;
        case MachineButton::PumpOff:
            if (CuttingForReal(s)) p.confirmString = 59;
            p.commands.push_back(MachineAction(CMD_PUMP_SWITCH, {0}));
            break;
    }
    return p;
}

// F3 toggles by the lamp: with hfOffLit it means HfOn. F9 starts or resumes but does nothing
// during a run; F11 reaches Pause in both running and paused states, so it also resumes.
std::optional<MachineButton> HotkeyButton(int key, const MachineState& s, bool hfOffLit) {
    switch (key) {
        case kKeyF3: return hfOffLit ? MachineButton::HfOn : MachineButton::HfOff;
        case kKeyF4: return MachineButton::Feed;
        case kKeyF9:
            if (LowNibble(s.runState) == kRunIdle) return MachineButton::Execute;
            if (s.runState == kRunPaused) return MachineButton::Pause;
            return std::nullopt;
        case kKeyF11:
            if (LowNibble(s.runState) == kRunExecuting) return MachineButton::Pause;
            return std::nullopt;
        default: return std::nullopt;
    }
}

// A simulated task is ended before the run state is looked at, since that state may well say
// executing.
ExitPlan PlanExit(const MachineState& s, bool shift, bool transferPending, bool queuedDirectSend) {
    ExitPlan p;
    if (s.simulating) {
        p.endSimulatedTask = true;
        return p;
    }
    // Whole bytes are compared, so backing off is not caught here; it goes to case 1 below and
    // leaves with code 6, without a confirmation.
    if (s.runState == kRunExecuting || s.runState == kRunPaused) {
        p.confirm = true;
        if (s.local)
            p.stopSimulation = true;
        else
            p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {1}));
        return p;
    }
    switch (LowNibble(s.runState)) {
        case 0:
            // Shift sends the leave command even though the device is idle, and takes precedence
            // over cancelling a transfer.
            if (shift) {
                p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {1}));
            } else if (transferPending || queuedDirectSend) {
                p.cancelDirectSend = queuedDirectSend;
                // The transfer is cancelled first and the leave command, with an empty payload,
                // follows it.
                p.commands.push_back({CMD_TRANSFER_CANCEL, "A", kTagMachineAction, false});
                p.commands.push_back({CMD_LEAVE_OPERATION, std::string(), kTagMachineAction, true});
            }
            break;
        case 1: p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {s.runState == kRunBackingOff ? 6 : 0})); break;
        case 2: p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {5})); break;
        case 3: p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {2})); break;
        case 4: p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {3})); break;
        default: p.commands.push_back({CMD_LEAVE_OPERATION, std::string(), kTagMachineAction, true}); break;
    }
    return p;
}

bool HasDirectSendItem(const std::vector<CMessageItem>& queue) {
    for (const CMessageItem& item : queue)
        if (item.m_nCode == CMD_DIRECT_SEND) return true;
    return false;
}

// Finding one direct-send item empties the whole queue, other items included. False means there
// was none and the queue is unchanged.
bool CancelDirectSend(std::vector<CMessageItem>& queue) {
    for (CMessageItem& item : queue) {
        if (item.m_nCode != CMD_DIRECT_SEND) continue;
        if (item.m_hThread && item.m_hThread->joinable()) {
            // The stop request must precede the join, which otherwise waits for the work to run to
            // its end. The call blocks until the thread has finished.
            item.m_hThread->request_stop();
            item.m_hThread->join();
        }
        // Clearing destroys the item that holds the thread, so this comes after the join. The
        // loop's iterators are invalid from here, hence the immediate return.
        queue.clear();
        return true;
    }
    return false;
}

// Nothing is planned outside an executing state. Without a real run, resuming sets the run state
// and switches HF and feed back on, while pausing just reports executionStopped.
PausePlan PlanPauseOrResume(const MachineState& s, bool backOffAcknowledged, uint8_t gratingBits,
                            bool stepLossPending) {
    PausePlan p;
    if (LowNibble(s.runState) != kRunExecuting) return p;
    if (s.local || s.simulating) {
        if (s.runState == kRunPaused) {
            p.localRunState = kRunExecuting;
            p.localStatus = static_cast<uint8_t>(s.status | kStatusHf | kStatusFeed);
        } else {
            p.executionStopped = true;
        }
        return p;
    }
    if (s.runState == kRunBackingOff && backOffAcknowledged) {
        p.commands.push_back(MachineAction(CMD_LEAVE_OPERATION, {6}));
    } else if (s.runState == kRunPaused) {
        // Bits 1 and 2 form a two-bit field that must equal 1: 0x02 gives 1 and may ask, 0x06
        // gives 3 and does not. The resume command is in the plan either way.
        p.askStepLoss = ((gratingBits >> 1) & 3) == 1 && stepLossPending;
        p.commands.push_back(MachineAction(CMD_PAUSE_RESUME, {1}));
    } else {
        p.commands.push_back(MachineAction(CMD_PAUSE_RESUME, {0}));
    }
    return p;
}

DeviceCommand OptionsCommand(std::string payload) {
    return {CMD_MACHINE_OPTIONS, std::move(payload), kTagMachineOptions, true};
}

// The bit has inverted sense: set means idle acceleration is off.
uint8_t WithIdleAccelOff(uint8_t optionByte1, bool off) {
    return off ? static_cast<uint8_t>(optionByte1 | kOptionIdleAccelOff)
               : static_cast<uint8_t>(optionByte1 & ~kOptionIdleAccelOff);
}

// The fillers are the character '0', byte 0x30, not zero bytes; the option byte must stay at index
// 6.
std::string IdleAccelPayload(uint8_t optionByte1) { return Bytes({0, '0', '0', '0', '0', '0', optionByte1}); }

std::string AutoTrackingPayload(bool on, uint8_t tracking) { return Bytes({1, on ? 1 : 0, tracking, '0', '0', '0'}); }

// Switching on turns automatic tracking off, sets the idle-acceleration bit and packs both old
// boxes into savedBits. The caller keeps that byte and passes it back to switch off: with both
// checked it is 3, which restores byte 1 to 1 and leaves the option bit set.
SmallHoleSwitch SwitchSmallHole(bool on, bool autoTrackingChecked, bool idleAccelChecked, uint8_t savedBits,
                                uint8_t optionByte1, uint8_t tracking) {
    SmallHoleSwitch r;
    if (on) {
        r.savedBits = static_cast<uint8_t>((autoTrackingChecked ? 1 : 0) | (idleAccelChecked ? 2 : 0));
        r.optionByte1 = WithIdleAccelOff(optionByte1, true);
        r.payload = Bytes({1, 0, tracking, '0', '0', '0', r.optionByte1});
    } else {
        r.savedBits = savedBits;
        r.optionByte1 = WithIdleAccelOff(optionByte1, (savedBits & 2) != 0);
        r.payload = Bytes({1, savedBits & 1, tracking, '0', '0', '0', r.optionByte1});
    }
    return r;
}

std::optional<std::string> TrackingStepPayload(bool plus, uint8_t tracking, bool autoTrackingChecked,
                                               bool smallHole) {
    // The ends give no payload, so 255 does not wrap to 0 nor 0 to 255.
    if (plus ? tracking >= 255 : tracking == 0) return std::nullopt;
    const int a = autoTrackingChecked && !smallHole ? 1 : 0;
    return Bytes({1, a, plus ? tracking + 1 : tracking - 1, '0', '0', '0'});
}

std::optional<uint8_t> SpeedLimitStep(bool plus, uint8_t limit, bool smallHole) {
    // A limit of 0 can be stepped in small-hole mode alone. The cast below works modulo 256, so 0
    // minus 1 becomes 255 and 255 plus 1 becomes 0.
    if (limit == 0 && !smallHole) return std::nullopt;
    return static_cast<uint8_t>(plus ? limit + 1 : limit - 1);
}

uint8_t ClampSpeedLimit(double value) {
    // Both range checks come before the cast, because converting NaN or an out-of-range double to
    // uint8_t is undefined. In between the fraction is dropped: 12.9 gives 12.
    if (!(value > 0.0)) return 0;  // NaN and negatives
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

// Loads the machine's X and Y into the grating counters and keeps the third counter. If one of the
// three does not fit 24 bits the whole command is withheld, since the block carries them together.
std::optional<DeviceCommand> ResetGratingCommand(const CDeviceInfo& d) {
    const int32_t z = d.m_nGratingPos[2];
    if (!FitsGrating24(d.m_nPosX) || !FitsGrating24(d.m_nPosY) || !FitsGrating24(z)) return std::nullopt;
    return GratingBlock(d.m_nPosX, d.m_nPosY, z);
}

// The texts are converted once, on the first call, and live as statics, so the returned reference
// stays valid after the call. An unknown id yields an empty string.
const std::string& PanelString(int id) {
    static const std::string s38 = Cp936(u8"USB通讯离线状态不能完成该操作。");
    static const std::string s58 = Cp936(u8"该设备在切割运行状态，确认要关闭丝桶电机吗？");
    static const std::string s59 = Cp936(u8"该设备在切割运行状态，确认要关闭水泵吗？");
    static const std::string s70 = Cp936(
        u8"选中小孔或薄板模式，再设置切割限速，设定0为不限速，其它值表示每秒步数，255为最大值，粗割时不建议用限速，"
        u8"双击限速值可以直接设置限速值。");
    static const std::string none;
    switch (id) {
        case 38: return s38;
        case 58: return s58;
        case 59: return s59;
        case 70: return s70;
        default: return none;
    }
}

}  // namespace sparvik
