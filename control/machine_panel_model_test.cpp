/*
 * Feeds hand-built device states into the panel's planning functions and compares the returned
 * plans, lamps and payload bytes with fixed expectations. Remote and Local supply the states: a
 * remote one is expected to yield commands, a local one new S and T bytes or a simulation stop in
 * their place. The plans are data, so no device or window is needed, and a click that needs a
 * follow-up (pauseOrResume, an exit) is checked by calling the matching planner directly.
 * CancelDirectSend is the exception: it acts on a real queue and a running thread.
 */
#include "control/machine_panel_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comm/request_encoding.h"
#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// A device with an address that is neither local, offline nor simulating. Ten segments is the
// default because an idle device with none refuses Execute; tests of that refusal pass 0.
MachineState Remote(uint8_t s, uint8_t t, int segments = 10) {
    MachineState m;
    m.status = s;
    m.runState = t;
    m.hasAddress = true;
    m.segments = segments;
    return m;
}
// Built on Remote, so hasAddress stays true. A test that needs a device without an address must
// clear it itself.
MachineState Local(uint8_t s, uint8_t t, int segments = 10) {
    MachineState m = Remote(s, t, segments);
    m.local = true;
    return m;
}

// Each row is compared as a whole struct, so a lamp that is lit without being listed fails as
// surely as a listed one that stays white.
TEST(MachineLamps, CharacteristicStates) {
    struct Row {
        const char* name;
        uint8_t s, t;
        int16_t blockStop;
        uint8_t moveSeq;
        MachineLamps expect;
    };
    // Starts from all lamps white and lights those named by member pointer, which keeps a row down
    // to its lit lamps.
    auto lamps = [](std::initializer_list<bool MachineLamps::*> lit) {
        MachineLamps l;
        for (auto m : lit) l.*m = true;
        return l;
    };
    using L = MachineLamps;
    // T is read by nibbles. 19 is 0x13, operation 3 with the paused bit, and lights returnZero but
    // not pause, which belongs to 17 alone. S = 0x00 lights simulate and backward, since those
    // lamps show that bits 0x01 and 0x02 are missing. Block stop is lit by 5 and dark at -1.
    const Row rows[] = {
        {"idle, real, forward, HF off", 0x03, 0, -1, 0, lamps({&L::hfOff, &L::exit, &L::arrowHfOff, &L::view2d3d})},
        {"cutting with HF and feed", 0x0F, 1, -1, 0,
         lamps({&L::hfOn, &L::feed, &L::execute, &L::arrowHfOn, &L::arrowRun, &L::view2d3d})},
        {"paused", 0x0F, 17, -1, 0,
         lamps({&L::hfOn, &L::feed, &L::execute, &L::arrowHfOn, &L::arrowRun, &L::arrowPaused, &L::pause,
                &L::view2d3d})},
        {"backing off, simulated, backward", 0x00, 33, 5, 0,
         lamps({&L::hfOff, &L::execute, &L::arrowHfOff, &L::arrowRun, &L::simulate, &L::backward, &L::backOff,
                &L::blockStop, &L::view2d3d})},
        {"returning to zero", 0x03, 19, -1, 0,
         lamps({&L::hfOff, &L::execute, &L::arrowHfOff, &L::arrowRun, &L::returnZero, &L::view2d3d})},
        {"move to point under way", 0x03, 4, -1, 2,
         lamps({&L::hfOff, &L::execute, &L::arrowHfOff, &L::arrowRun, &L::moveToPoint, &L::view2d3d})},
        {"move state without a sequence", 0x03, 4, -1, 0,
         lamps({&L::hfOff, &L::execute, &L::arrowHfOff, &L::arrowRun, &L::view2d3d})},
    };
    for (const Row& r : rows) {
        LampInputs in;
        in.status = r.s;
        in.runState = r.t;
        in.blockStop = r.blockStop;
        in.moveSequence = r.moveSeq;
        EXPECT_EQ(ComputeLamps(in), r.expect) << r.name;
    }
    LampInputs turned;
    // Minus a quarter of pi, a 45 degree turn on the third axis. The rows above leave the angles
    // at zero and expect view2d3d lit; a turned view must put it out.
    turned.viewAngles = {0.0, 0.0, -0.7853981633974483};
    EXPECT_FALSE(ComputeLamps(turned).view2d3d);
}

// Runs through 256 values of T, 16 of S and two sequences, 8192 cases in all, and restates each
// lamp as a rule. This catches a lamp that is right in the sample rows but tests the wrong part of
// a byte.
TEST(MachineLamps, EveryStateByteAndStatusPattern) {
    for (int t = 0; t < 256; ++t)
        for (int s = 0; s < 16; ++s)
            for (int seq : {0, 3}) {
                LampInputs in;
                in.status = static_cast<uint8_t>(s);
                in.runState = static_cast<uint8_t>(t);
                in.moveSequence = static_cast<uint8_t>(seq);
                const MachineLamps l = ComputeLamps(in);
                SCOPED_TRACE(testing::Message() << "S=" << s << " T=" << t << " seq=" << seq);
                // Two bools that differ mean exactly one of the pair is lit; execute and exit are
                // held to the same rule below.
                EXPECT_NE(l.hfOn, l.hfOff);
                EXPECT_EQ(l.hfOn, (s & 4) != 0);
                EXPECT_EQ(l.feed, (s & 8) != 0);
                EXPECT_EQ(l.simulate, (s & 1) == 0);
                EXPECT_EQ(l.backward, (s & 2) == 0);
                EXPECT_NE(l.execute, l.exit);
                // The low nibble alone decides. T = 16 or 32 has a high nibble but operation 0, so
                // exit is lit and not execute.
                EXPECT_EQ(l.execute, t % 16 != 0);
                // Here the whole byte counts: 17 matches, while 18 or 19 carries the same paused
                // nibble and leaves the lamp white.
                EXPECT_EQ(l.pause, t == 17);
                EXPECT_EQ(l.arrowPaused, t == 17);
                EXPECT_EQ(l.backOff, t == 33);
                EXPECT_EQ(l.returnZero, t % 16 == 3);
                // Operation 4 is not enough; with sequence 0 the lamp stays white.
                EXPECT_EQ(l.moveToPoint, t % 16 == 4 && seq > 0);
                // blockStop keeps its default of -1 throughout this test, so no S or T may light
                // the lamp.
                EXPECT_FALSE(l.blockStop);
            }
}

// On a remote device Feed is a toggle that sends the opposite of bit 0x08, while HF has a button
// for each direction.
TEST(MachineClicks, CommandsByState) {
    struct Row {
        const char* name;
        MachineButton button;
        MachineState state;
        std::vector<DeviceCommand> commands;
    };
    // Simulate sends the new value of the real bit: S = 1 gives payload 0, S = 0 gives 1. It
    // toggles while paused, or when idle without segments; idle with segments it opens a dialog
    // instead, and during a run it does nothing. BackOff sends CMD_BACK_OFF from a run, but leaves
    // the operation with 6 when T is already 33.
    const Row rows[] = {
        {"HF on", MachineButton::HfOn, Remote(0, 0), {MachineAction(CMD_HF_SWITCH, {1})}},
        {"HF off", MachineButton::HfOff, Remote(4, 1), {MachineAction(CMD_HF_SWITCH, {0})}},
        {"feed on", MachineButton::Feed, Remote(0, 0), {MachineAction(CMD_FEED_SWITCH, {1})}},
        {"feed off", MachineButton::Feed, Remote(8, 0), {MachineAction(CMD_FEED_SWITCH, {0})}},
        {"simulate toggles real off", MachineButton::Simulate, Remote(1, 17), {MachineAction(CMD_TOGGLE_SIMULATE, {0})}},
        {"simulate toggles real on", MachineButton::Simulate, Remote(0, 0, 0),
         {MachineAction(CMD_TOGGLE_SIMULATE, {1})}},
        {"simulate while executing", MachineButton::Simulate, Remote(1, 1), {}},
        {"back off", MachineButton::BackOff, Remote(0, 1), {MachineAction(CMD_BACK_OFF, {0})}},
        {"back off while backing off", MachineButton::BackOff, Remote(0, 33), {MachineAction(CMD_LEAVE_OPERATION, {6})}},
        {"back off idle", MachineButton::BackOff, Remote(0, 0), {}},
        {"stop", MachineButton::Stop, Remote(0, 0), {MachineAction(CMD_STOP_MACHINE, {0})}},
        {"drum on", MachineButton::DrumOn, Remote(0, 0), {MachineAction(CMD_WIRE_DRUM_SWITCH, {1})}},
        {"pump off idle", MachineButton::PumpOff, Remote(1, 0), {MachineAction(CMD_PUMP_SWITCH, {0})}},
        {"backward cut while running", MachineButton::Backward, Remote(0, 1), {}},
    };
    for (const Row& r : rows) {
        const ActionPlan p = PlanClick(r.button, r.state);
        EXPECT_EQ(p.commands, r.commands) << r.name;
        // A remote device's S must not be changed ahead of the device, so these plans carry
        // commands and no local status.
        EXPECT_FALSE(p.localStatus) << r.name;
        EXPECT_EQ(p.confirmString, 0) << r.name;
    }
    // The loop binds to a member of the temporary plan, which keeps the whole plan alive until the
    // loop ends.
    for (const DeviceCommand& c : PlanClick(MachineButton::Stop, Remote(0, 0)).commands) EXPECT_EQ(c.tag, 99);
}

// The new S is the old one with one bit changed: 0x03 with 0x04 set is 0x07, and 0x03 with 0x08
// set is 0x0B. The other bits must survive. HF may be switched off when idle or paused, but not at
// T = 1.
TEST(MachineClicks, LocalDeviceChangesStateAndSendsNothing) {
    EXPECT_EQ(PlanClick(MachineButton::HfOn, Local(0x03, 0)).localStatus, 0x07);
    EXPECT_EQ(PlanClick(MachineButton::HfOff, Local(0x07, 0)).localStatus, 0x03);
    EXPECT_EQ(PlanClick(MachineButton::HfOff, Local(0x07, 17)).localStatus, 0x03);
    EXPECT_FALSE(PlanClick(MachineButton::HfOff, Local(0x07, 1)).localStatus);  // a running simulation
    EXPECT_EQ(PlanClick(MachineButton::Feed, Local(0x03, 0)).localStatus, 0x0B);
    EXPECT_FALSE(PlanClick(MachineButton::Feed, Local(0x0B, 0)).localStatus);  // a set bit stays set
    for (MachineButton b : {MachineButton::HfOn, MachineButton::HfOff, MachineButton::Feed})
        EXPECT_TRUE(PlanClick(b, Local(0x0F, 0)).commands.empty());
}

TEST(MachineClicks, DialogsAndRefusals) {
    EXPECT_EQ(PlanClick(MachineButton::Execute, Remote(0, 0)).dialog, PanelDialog::StartMachining);
    EXPECT_EQ(PlanClick(MachineButton::Simulate, Remote(0, 0)).dialog, PanelDialog::StartSimulated);
    EXPECT_EQ(PlanClick(MachineButton::Backward, Remote(0, 0)).dialog, PanelDialog::StartBackward);
    // Execute doubles as resume here. The plan just raises the flag; which command T = 17 or 33
    // leads to is decided in PlanPauseOrResume.
    EXPECT_TRUE(PlanClick(MachineButton::Execute, Remote(0, 17)).pauseOrResume);
    EXPECT_TRUE(PlanClick(MachineButton::Execute, Remote(0, 33)).pauseOrResume);
    // With no segments the start dialog must stay closed and the user gets a message instead. The
    // expected text is converted because plan messages are CP936 bytes, not UTF-8.
    const ActionPlan idleEmpty = PlanClick(MachineButton::Execute, Remote(0, 0, 0));
    EXPECT_EQ(idleEmpty.dialog, PanelDialog::None);
    EXPECT_FALSE(idleEmpty.pauseOrResume);
    EXPECT_EQ(idleEmpty.message, Cp936(u8"设备中没有加工程序，请先发送或加载程序。"));
    // A zero return asked for during a run is refused with a text, not silently.
    EXPECT_FALSE(PlanClick(MachineButton::ReturnZero, Remote(0, 1)).message.empty());
    EXPECT_EQ(PlanClick(MachineButton::ReturnZero, Remote(0, 0)).dialog, PanelDialog::ReturnZero);
    MachineState noAddress = Local(0, 0);
    noAddress.hasAddress = false;
    EXPECT_EQ(PlanClick(MachineButton::BlockStop, noAddress).dialog, PanelDialog::None);
    EXPECT_EQ(PlanClick(MachineButton::BlockStop, Remote(0, 0)).dialog, PanelDialog::BlockStop);
    MachineState offline = Remote(0, 0);
    offline.offline = true;
    EXPECT_EQ(PlanClick(MachineButton::Speed, offline).dialog, PanelDialog::None);
    // Closed at T = 1 but open at 17: a paused run counts as standing still for this dialog,
    // although its low nibble is still 1.
    EXPECT_EQ(PlanClick(MachineButton::AuxCoordinates, Remote(0, 1)).dialog, PanelDialog::None);
    EXPECT_EQ(PlanClick(MachineButton::AuxCoordinates, Remote(0, 17)).dialog, PanelDialog::AuxCoordinates);
}

// The question depends on both bytes: S must have the real bit and T an operation under way. T =
// 17 still has low nibble 1, so a paused cut asks too, while a simulated or idle machine does not.
TEST(MachineClicks, DrumAndPumpOffWhileCuttingAsk) {
    EXPECT_EQ(PlanClick(MachineButton::DrumOff, Remote(0x01, 1)).confirmString, 58);
    EXPECT_EQ(PlanClick(MachineButton::PumpOff, Remote(0x0F, 1)).confirmString, 59);
    EXPECT_EQ(PlanClick(MachineButton::PumpOff, Remote(0x00, 1)).confirmString, 0);   // simulated run
    EXPECT_EQ(PlanClick(MachineButton::DrumOff, Remote(0x01, 17)).confirmString, 58);  // paused counts
    EXPECT_EQ(PlanClick(MachineButton::DrumOff, Remote(0x01, 0)).confirmString, 0);
    EXPECT_FALSE(PanelString(58).empty());
}

TEST(MachineHotkeys, KeysByState) {
    // F3 is a toggle: with the HF-off lamp lit it stands for HfOn, otherwise for HfOff.
    EXPECT_EQ(HotkeyButton(kKeyF3, Remote(0, 0), true), MachineButton::HfOn);
    EXPECT_EQ(HotkeyButton(kKeyF3, Remote(4, 0), false), MachineButton::HfOff);
    EXPECT_EQ(HotkeyButton(kKeyF4, Remote(0, 1), true), MachineButton::Feed);
    // F9 and F11 split the work. F9 starts from idle and resumes from 17 but is dead during a run;
    // F11 pauses a run and is dead when idle.
    EXPECT_EQ(HotkeyButton(kKeyF9, Remote(0, 0), true), MachineButton::Execute);
    EXPECT_EQ(HotkeyButton(kKeyF9, Remote(0, 17), true), MachineButton::Pause);
    EXPECT_FALSE(HotkeyButton(kKeyF9, Remote(0, 1), true));
    EXPECT_EQ(HotkeyButton(kKeyF11, Remote(0, 1), true), MachineButton::Pause);
    EXPECT_FALSE(HotkeyButton(kKeyF11, Remote(0, 0), true));
    // F9 on an idle device without segments does nothing.
    const ActionPlan p = PlanClick(*HotkeyButton(kKeyF9, Remote(0, 0, 0), true), Remote(0, 0, 0));
    // The optional is dereferenced above, so the key must still map to a button; the refusal has
    // to come from PlanClick.
    EXPECT_TRUE(p.commands.empty());
    EXPECT_EQ(p.dialog, PanelDialog::None);
    EXPECT_FALSE(p.pauseOrResume);
}

TEST(MachineExit, Ladder) {
    struct Row {
        uint8_t t;
        std::string payload;
    };
    // The whole byte is needed where the low nibble is 1: 33 and 49 give 6 and 0, while 1 and 17
    // ask first and give 1. For operation 2 the pause makes no difference, so 2 and 18 both give
    // 5. Operations without a payload of their own, such as 5 and 15, send an empty one.
    const Row rows[] = {{33, Bytes({6})}, {49, Bytes({0})}, {2, Bytes({5})}, {18, Bytes({5})},
                        {3, Bytes({2})},  {4, Bytes({3})},  {5, ""},         {15, ""}};
    for (const Row& r : rows) {
        const ExitPlan p = PlanExit(Remote(0, r.t), false, false, false);
        // Stops the test before commands[0] is read from an empty vector.
        ASSERT_EQ(p.commands.size(), 1u) << int(r.t);
        EXPECT_EQ(p.commands[0].code, CMD_LEAVE_OPERATION);
        EXPECT_EQ(p.commands[0].payload, r.payload) << int(r.t);
        EXPECT_FALSE(p.confirm);
    }
    // Leaving a run or a paused run needs a Yes. A remote device is then sent payload 1; a local
    // one has its simulation stopped and is sent nothing.
    for (uint8_t t : {uint8_t(1), uint8_t(17)}) {
        const ExitPlan remote = PlanExit(Remote(0, t), false, false, false);
        EXPECT_TRUE(remote.confirm);
        EXPECT_EQ(remote.commands, std::vector<DeviceCommand>{MachineAction(CMD_LEAVE_OPERATION, {1})});
        const ExitPlan local = PlanExit(Local(0, t), false, false, false);
        EXPECT_TRUE(local.confirm);
        EXPECT_TRUE(local.stopSimulation);
        EXPECT_TRUE(local.commands.empty());
    }
    // The simulating flag outranks T = 1: the task ends on the PC without a question or a command.
    MachineState sim = Remote(0, 1);
    sim.simulating = true;
    const ExitPlan s = PlanExit(sim, false, false, false);
    EXPECT_TRUE(s.endSimulatedTask);
    EXPECT_FALSE(s.confirm);
    EXPECT_TRUE(s.commands.empty());
}

TEST(MachineExit, IdleDevice) {
    EXPECT_TRUE(PlanExit(Remote(0, 0), false, false, false).commands.empty());
    EXPECT_EQ(PlanExit(Remote(0, 0), true, false, false).commands,
              std::vector<DeviceCommand>{MachineAction(CMD_LEAVE_OPERATION, {1})});
    // Cancelling the transfer comes first, then leaving the operation. The first command waits its
    // turn instead of using sendNow.
    const ExitPlan queued = PlanExit(Remote(0, 0), false, false, true);
    EXPECT_TRUE(queued.cancelDirectSend);
    ASSERT_EQ(queued.commands.size(), 2u);
    EXPECT_EQ(queued.commands[0].code, CMD_TRANSFER_CANCEL);
    EXPECT_EQ(queued.commands[0].payload, "A");
    EXPECT_FALSE(queued.commands[0].sendNow);
    EXPECT_EQ(queued.commands[1].code, CMD_LEAVE_OPERATION);
    EXPECT_EQ(queued.commands[1].payload, "");
    // A pending transfer sends two commands as well, but there is no queued builder to stop, so
    // cancelDirectSend stays false.
    const ExitPlan pending = PlanExit(Remote(0, 0), false, true, false);
    EXPECT_FALSE(pending.cancelDirectSend);
    EXPECT_EQ(pending.commands.size(), 2u);
}

TEST(MachineExit, CancelDirectSendJoinsTheBuilderAndEmptiesTheQueue) {
    std::vector<CMessageItem> queue(3);
    queue[0].m_nCode = 26;
    queue[1].m_nCode = CMD_DIRECT_SEND;
    queue[1].m_bBuilding = 1;
    std::atomic<bool> stopped{false};
    // Runs until a stop is requested and sets the flag as its last act. Seeing the flag right
    // after the call therefore proves a join, not just a stop request.
    queue[1].m_hThread = std::make_unique<std::jthread>([&stopped](std::stop_token st) {
        while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = true;
    });
    // An unrelated item behind the direct send, which must be dropped along with it.
    queue[2].m_nCode = 24;
    EXPECT_TRUE(HasDirectSendItem(queue));
    EXPECT_TRUE(CancelDirectSend(queue));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(queue.empty());
    std::vector<CMessageItem> other(1);
    other[0].m_nCode = 26;
    // Without a direct-send item the queue belongs to other work and must keep its entry.
    EXPECT_FALSE(CancelDirectSend(other));
    EXPECT_EQ(other.size(), 1u);
}

TEST(MachinePause, RemoteAndLocal) {
    // Payload 0 pauses and 1 resumes. At T = 33 the result depends on the acknowledgement: with it
    // the device leaves backing off (6), without it the plan sends 0 as for a pause.
    EXPECT_EQ(PlanPauseOrResume(Remote(0, 1), false, 0, false).commands,
              std::vector<DeviceCommand>{MachineAction(CMD_PAUSE_RESUME, {0})});
    EXPECT_EQ(PlanPauseOrResume(Remote(0, 17), false, 0, false).commands,
              std::vector<DeviceCommand>{MachineAction(CMD_PAUSE_RESUME, {1})});
    EXPECT_EQ(PlanPauseOrResume(Remote(0, 33), true, 0, false).commands,
              std::vector<DeviceCommand>{MachineAction(CMD_LEAVE_OPERATION, {6})});
    EXPECT_EQ(PlanPauseOrResume(Remote(0, 33), false, 0, false).commands,
              std::vector<DeviceCommand>{MachineAction(CMD_PAUSE_RESUME, {0})});
    EXPECT_TRUE(PlanPauseOrResume(Remote(0, 0), false, 0, false).commands.empty());
    // Step-loss protection on and closed loop off, with a pending loss.
    EXPECT_TRUE(PlanPauseOrResume(Remote(0, 17), false, 0x02, true).askStepLoss);
    // 0x06 adds the closed loop bit to 0x02, which removes the question even with a loss pending.
    EXPECT_FALSE(PlanPauseOrResume(Remote(0, 17), false, 0x06, true).askStepLoss);
    EXPECT_FALSE(PlanPauseOrResume(Remote(0, 17), false, 0x02, false).askStepLoss);

    const PausePlan pause = PlanPauseOrResume(Local(0x03, 1), false, 0, false);
    EXPECT_TRUE(pause.executionStopped);
    EXPECT_TRUE(pause.commands.empty());
    const PausePlan resume = PlanPauseOrResume(Local(0x03, 17), false, 0, false);
    EXPECT_EQ(resume.localRunState, 1);
    // Resuming locally writes T = 1 and also turns on HF and feed: 0x03 with 0x04 and 0x08 is
    // 0x0F.
    EXPECT_EQ(resume.localStatus, 0x0F);
    EXPECT_TRUE(resume.commands.empty());
}

TEST(MachineOptions, Payloads) {
    EXPECT_EQ(WithIdleAccelOff(0x11, true), 0x13);
    EXPECT_EQ(WithIdleAccelOff(0x13, false), 0x11);
    // The '0' entries are digit characters, not zero bytes. The option byte sits at index 6,
    // behind a leading binary 0.
    EXPECT_EQ(IdleAccelPayload(0x13), Bytes({0, '0', '0', '0', '0', '0', 0x13}));
    EXPECT_EQ(AutoTrackingPayload(true, 40), Bytes({1, 1, 40, '0', '0', '0'}));
    const DeviceCommand c = OptionsCommand(AutoTrackingPayload(false, 7));
    EXPECT_EQ(c.code, 143);
    EXPECT_EQ(c.tag, 98);

    // Switching on saves the check boxes and then forces both settings: tracking goes out as 0
    // although it was ticked, and bit 0x02 turns 0x11 into 0x13. The payload is the six tracking
    // bytes followed by the option byte.
    const SmallHoleSwitch on = SwitchSmallHole(true, true, false, 0, 0x11, 40);
    EXPECT_EQ(on.savedBits, 1);
    EXPECT_EQ(on.optionByte1, 0x13);
    EXPECT_EQ(on.payload, Bytes({1, 0, 40, '0', '0', '0', 0x13}));
    // Switching off restores from savedBits, not from the check boxes passed in, which say the
    // opposite here. Saved 1 means tracking on and bit 0x02 cleared.
    const SmallHoleSwitch off = SwitchSmallHole(false, false, true, 1, 0x13, 40);
    EXPECT_EQ(off.optionByte1, 0x11);  // idle-cut acceleration was on before
    EXPECT_EQ(off.payload, Bytes({1, 1, 40, '0', '0', '0', 0x11}));
    const SmallHoleSwitch offIdle = SwitchSmallHole(false, false, false, 2, 0x13, 9);
    EXPECT_EQ(offIdle.payload, Bytes({1, 0, 9, '0', '0', '0', 0x13}));
}

TEST(MachineOptions, TrackingAndLimitSteps) {
    EXPECT_EQ(TrackingStepPayload(true, 40, true, false), Bytes({1, 1, 41, '0', '0', '0'}));
    // Small-hole mode sends the tracking flag as 0 even though the box is ticked. The value still
    // steps, from 40 to 39.
    EXPECT_EQ(TrackingStepPayload(false, 40, true, true), Bytes({1, 0, 39, '0', '0', '0'}));
    EXPECT_FALSE(TrackingStepPayload(true, 255, false, false));
    EXPECT_FALSE(TrackingStepPayload(false, 0, false, false));

    EXPECT_EQ(SpeedLimitStep(false, 0, true), 255);
    // Unlike tracking, the limit wraps. Outside small-hole mode 255 plus one lands on 0, from
    // where the next plus is refused.
    EXPECT_EQ(SpeedLimitStep(true, 255, false), 0);
    EXPECT_EQ(SpeedLimitStep(true, 10, false), 11);
    EXPECT_FALSE(SpeedLimitStep(true, 0, false));  // string 70 instead
    EXPECT_EQ(ClampSpeedLimit(300), 255);
    EXPECT_EQ(ClampSpeedLimit(-4), 0);
    EXPECT_EQ(ClampSpeedLimit(12.9), 12);
}

TEST(MachineGrating, ResetBlock) {
    CDeviceInfo d;
    d.m_nPosX = 1000;
    d.m_nPosY = -2;
    d.m_nGratingPos = {5, 6, 0x123456};
    const auto c = ResetGratingCommand(d);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->code, 56);
    EXPECT_EQ(c->tag, 99);
    // Each value takes three bytes, high byte first, in two's complement: 1000 is 00 03 E8 and -2
    // is FF FF FE. Of the gratings just the third is sent, so 5 and 6 do not appear.
    EXPECT_EQ(c->payload, Bytes({0x5A, 0xAF, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0, 0, 0}));
    // The largest signed 24-bit value is 8388607; one more would set the sign bit and read back as
    // -8388608.
    d.m_nPosX = 8388608;  // beyond 24 bits: refused, never wrapped
    EXPECT_FALSE(ResetGratingCommand(d));
}

}  // namespace
}  // namespace sparvik
