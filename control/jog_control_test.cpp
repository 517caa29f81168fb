/*
 * Drives JogController on a simulated millisecond clock and compares the commands it returns byte
 * by byte. The fixture plays the panel: Advance calls Tick at each deadline the controller
 * reports, and Take collects what would be sent. A typical test presses, advances the clock past
 * or short of the 500 ms hold, then releases or loses the press. Much of the checking is of what
 * is not sent, since a missing or repeated stop matters as much as a wrong move.
 */
#include "control/jog_control.h"

#include <gtest/gtest.h>

#include "comm/request_encoding.h"

namespace sparvik {
namespace {

// Unsigned bytes, so that a payload byte such as 0xC4 compares as 196 whatever the sign of char.
std::vector<uint8_t> U(const std::string& s) { return {s.begin(), s.end()}; }

JogDeviceState Idle(int device = 0) {
    JogDeviceState d;
    d.layout = 0;
    d.device = device;
    return d;
}

struct Jog : ::testing::Test {
    JogController c;
    uint32_t now = 1000;
    JogDeviceState d = Idle();
    std::vector<JogSend> sent;
    void Take(const JogOutput& o) { sent.insert(sent.end(), o.sends.begin(), o.sends.end()); }
    // Steps the clock from deadline to deadline, so timers that a Tick arms within the span are
    // served too. A deadline exactly at the end still fires: after a press, Advance(499) does
    // nothing more and Advance(1) starts the move. The clock then stands at the end, whether or
    // not anything fired.
    void Advance(uint32_t ms) {
        const uint32_t end = now + ms;
        while (auto t = c.NextDeadline()) {
            if (static_cast<int32_t>(*t - end) > 0) break;
            now = *t;
            Take(c.Tick(d, now));
        }
        now = end;
    }
};

// The payload holds axis, direction, a constant, the count in three bytes with the low byte first,
// and a last byte that is 1 for a counted move. 2.5 mm is 2500, or 0x09C4; 0.0125 mm is 12.5 and
// rounds to 13; a distance of 0 means a single count.
TEST_F(Jog, ClicksMoveByTheDistanceInMicrometres) {
    struct Row {
        JogArrow arrow;
        bool uv;
        float distance;
        std::vector<uint8_t> payload;
    } rows[] = {
        {JogArrow::Left, false, 0.0f, {1, 0, 20, 1, 0, 0, 1}},
        {JogArrow::Right, false, 0.0125f, {1, 1, 20, 13, 0, 0, 1}},
        {JogArrow::Up, true, 2.5f, {4, 1, 20, 0xC4, 0x09, 0, 1}},
        {JogArrow::Down, true, 0.01f, {4, 0, 20, 10, 0, 0, 1}},
    };
    for (const Row& r : rows) {
        sent.clear();
        c.Press(r.arrow, r.uv, d, now);
        Advance(100);
        const JogOutput o = c.Release(d, r.distance, now);
        EXPECT_TRUE(o.resetMoveSequence);
        Take(o);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command.code, 26);
        EXPECT_EQ(sent[0].command.tag, 102);
        EXPECT_EQ(U(sent[0].command.payload), r.payload);
    }
    c.Press(JogArrow::Left, false, d, now);
    // 20000 mm is 20,000,000 counts, above the 24-bit maximum of 16,777,215.
    EXPECT_FALSE(c.Release(d, 20000.0f, now).message.empty());  // beyond 24 bits: nothing sent
}

// A count of 0 tells the controller to move until stopped; a click whose
// distance rounds to no micrometre must not start such a move, since no
// release follows to stop it.
TEST_F(Jog, AClickBelowHalfAMicrometreMovesNothing) {
    // 0.0004 mm gives 0.4 + 0.5, which is cut to 0. Negative distances end below 1 as well and are
    // refused by the same check.
    for (float distance : {0.0004f, -0.0004f, -1.0f}) {
        c.Press(JogArrow::Right, false, d, now);
        const JogOutput o = c.Release(d, distance, now);
        EXPECT_TRUE(o.sends.empty()) << distance;
        EXPECT_FALSE(o.message.empty()) << distance;
    }
}

TEST_F(Jog, HoldStartsAContinuousMoveAndReleaseStopsIt) {
    c.Press(JogArrow::Right, false, d, now);
    Advance(499);
    EXPECT_TRUE(sent.empty());
    Advance(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(U(sent[0].command.payload), (std::vector<uint8_t>{1, 1, 20, 0, 0, 0, 0}));
    Advance(1000);
    // The ramp level is still 0, which stands for a speed of 15, below the base speed of 300. The
    // distance passed here is ignored after a hold.
    Take(c.Release(d, 0.01f, now));  // no ramp above the base speed: stop at once
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].command, MachineAction(24, {3}));
    Take(c.LosePress());
    EXPECT_EQ(sent.size(), 2u);  // stopped once only
}

TEST_F(Jog, AFastMoveSlowsDownBeforeTheStop) {
    c.Press(JogArrow::Up, false, d, now);
    Advance(500);
    c.SetRampLevel(60);  // 1.1^60 ~ 304 -> 304 * 15.26 = 4638 > 300
    Advance(2000);
    Take(c.Release(d, 0.01f, now));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].command.code, 148);
    EXPECT_EQ(sent[1].command.tag, 97);
    EXPECT_TRUE(sent[1].command.payload.empty());
    const int base = SpeedToLevel(300);
    // The move started at the hold, not at the press, so it has run 2000 ms; the wait is that or
    // 150 ms per level above the base, whichever is shorter.
    const uint32_t wait = std::min<uint32_t>(2000, uint32_t(60 - base) * 150);
    Advance(wait - 1);
    EXPECT_EQ(sent.size(), 2u);
    Advance(1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].command, MachineAction(24, {3}));
}

TEST_F(Jog, ShortHoldOrCountedMoveStopsAtOnce) {
    c.Press(JogArrow::Up, false, d, now);
    Advance(500);
    c.SetRampLevel(60);
    // A run of exactly 100 ms still counts as short, so even ramp level 60 brings the plain stop.
    Advance(100);  // E = 100
    Take(c.Release(d, 0.01f, now));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].command, MachineAction(24, {3}));
}

// Run state 17 allows a move only with the permission set. The payload then ends in two extra
// bytes, and the move sequence is left alone. Run state 2 blocks the move even with the
// permission.
TEST_F(Jog, WhileExecutingTheMoveCarriesTheMarkAndOnlyWhenAllowed) {
    d.runState = 17;
    c.Press(JogArrow::Left, false, d, now);
    Advance(10);
    JogOutput o = c.Release(d, 0.01f, now);
    EXPECT_TRUE(o.sends.empty());
    d.allowMoveWhileExecuting = true;
    c.Press(JogArrow::Left, false, d, now);
    o = c.Release(d, 0.01f, now);
    ASSERT_EQ(o.sends.size(), 1u);
    EXPECT_FALSE(o.resetMoveSequence);
    EXPECT_EQ(U(o.sends[0].command.payload), (std::vector<uint8_t>{1, 0, 20, 10, 0, 0, 1, 0xA5, 0x04}));
    d.runState = 2;
    c.Press(JogArrow::Left, false, d, now);
    EXPECT_TRUE(c.Release(d, 0.01f, now).sends.empty());
}

TEST_F(Jog, EveryLossOfThePressStopsThePressedDeviceOnce) {
    // Held: a lost press stops the device the press moved, even after the
    // current device changed.
    c.Press(JogArrow::Left, false, Idle(3), now);
    d = Idle(3);
    Advance(600);
    ASSERT_EQ(sent.size(), 1u);
    Take(c.LosePress());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].device, 3);
    EXPECT_EQ(sent[1].command, MachineAction(24, {3}));
    // The late release, now with another current device, must neither stop device 5 nor start a
    // counted move there.
    Take(c.Release(Idle(5), 0.01f, now));
    Take(c.LosePress());
    EXPECT_EQ(sent.size(), 2u);
    // Slowing down: the pending stop goes out now, and not again later.
    c.Press(JogArrow::Left, false, d, now);
    Advance(600);
    c.SetRampLevel(60);
    Advance(2000);
    Take(c.Release(d, 0.01f, now));
    ASSERT_EQ(sent.back().command.code, 148);
    Take(c.LosePress());
    EXPECT_EQ(sent.back().command, MachineAction(24, {3}));
    const size_t n = sent.size();
    // Long enough for a forgotten slow-down timer to fire and send a second stop.
    Advance(60000);
    EXPECT_EQ(sent.size(), n);
    // Pressed but not yet held: nothing was moving, nothing is sent.
    c.Press(JogArrow::Left, false, d, now);
    // Shorter than the hold time; the lost press must also cancel the hold, or the next second
    // would start a move.
    Advance(100);
    Take(c.LosePress());
    Advance(1000);
    EXPECT_EQ(sent.size(), n);
}

// The payload is mode, axis, direction. Left and right give axis 1 in mode 1 but axis 2 in mode 2,
// while the direction follows the arrow in both.
TEST_F(Jog, FindModesArmBlinkTimeOutAndTakeTheNextArrow) {
    struct Row {
        int mode;
        JogArrow arrow;
        std::vector<int> payload;
    } rows[] = {
        {1, JogArrow::Left, {1, 1, 0}}, {1, JogArrow::Up, {1, 2, 1}},  {1, JogArrow::Right, {1, 1, 1}},
        {1, JogArrow::Down, {1, 2, 0}}, {2, JogArrow::Left, {2, 2, 0}}, {2, JogArrow::Up, {2, 1, 1}},
        {2, JogArrow::Right, {2, 2, 1}}, {2, JogArrow::Down, {2, 1, 0}},
    };
    for (const Row& r : rows) {
        c.FindSwitch(r.mode, d, now);
        ASSERT_EQ(c.FindMode(), r.mode);
        // The press of the click neither moves nor sends on release.
        c.Press(r.arrow, false, d, now);
        // Longer than the hold time, so a hold armed by mistake would show up as a command.
        Advance(700);
        EXPECT_TRUE(c.Release(d, 0.01f, now).sends.empty());
        EXPECT_TRUE(sent.empty());
        JogOutput o;
        ASSERT_TRUE(c.ArrowClick(r.arrow, d, o));
        ASSERT_EQ(o.sends.size(), 1u);
        const auto& p = o.sends[0].command.payload;
        EXPECT_EQ(std::vector<int>(p.begin(), p.end()), r.payload);
        EXPECT_EQ(o.sends[0].command.code, 28);
        EXPECT_EQ(c.FindMode(), 0);
    }
    // Blink and 30 s timeout.
    c.FindSwitch(1, d, now);
    EXPECT_TRUE(c.LabelsHidden());
    Advance(500);
    EXPECT_FALSE(c.LabelsHidden());
    Advance(500);
    EXPECT_TRUE(c.LabelsHidden());
    // Together with the two blinks this makes exactly 30000 ms, when a blink is due as well; the
    // timeout has to win and leave the labels visible.
    Advance(29000);
    EXPECT_EQ(c.FindMode(), 0);
    EXPECT_FALSE(c.LabelsHidden());
    EXPECT_FALSE(c.NextDeadline());
    // A second press of either switch ends the mode; a busy or unaddressed device arms nothing.
    c.FindSwitch(1, d, now);
    // The other switch ends the mode instead of arming mode 2.
    c.FindSwitch(2, d, now);
    EXPECT_EQ(c.FindMode(), 0);
    d.runState = 17;
    c.FindSwitch(1, d, now);
    EXPECT_EQ(c.FindMode(), 0);
    d.runState = 0;
    d.hasAddress = false;
    c.FindSwitch(1, d, now);
    EXPECT_EQ(c.FindMode(), 0);
    // Clicked while armed on a busy device: the mode ends, nothing is sent.
    d.hasAddress = true;
    c.FindSwitch(2, d, now);
    d.runState = 1;
    JogOutput o;
    EXPECT_TRUE(c.ArrowClick(JogArrow::Left, d, o));
    EXPECT_TRUE(o.sends.empty());
    EXPECT_EQ(c.FindMode(), 0);
    // With no mode armed the click is not taken and stays an ordinary move click.
    EXPECT_FALSE(c.ArrowClick(JogArrow::Left, d, o));
}

// The circle search needs no armed mode and no arrow; any run state but 0 blocks it.
TEST_F(Jog, FindCircleOnlyWhenIdle) {
    JogOutput o = c.FindCircle(d);
    ASSERT_EQ(o.sends.size(), 1u);
    EXPECT_EQ(o.sends[0].command, MachineAction(28, {3, 1, 1}));
    d.runState = 2;
    EXPECT_TRUE(c.FindCircle(d).sends.empty());
}

}  // namespace
}  // namespace sparvik
