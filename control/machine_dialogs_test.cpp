// The machine-operation dialogs' decisions and the decoders of the
// controller's answers, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comm/status_report.h"
#include "config/device_info.h"
#include "config/process_library.h"
#include "config/process_library_file.h"
#include "control/device_pages.h"
#include "platform/codepage.h"
#include <filesystem>
#include <memory>
#include <unistd.h>
#include "control/machine_dialogs.h"

using namespace sparvik;

namespace {

// Expected payloads go through the same Bytes packing as the real ones, and std::string comparison
// takes in the length, so embedded zero bytes and a missing tail both count.
std::string B(std::initializer_list<int> v) { return Bytes(v); }

}  // namespace

// Choice 2 comes back when the first two arguments are zero and the third is not; with four zeros,
// or with the second at 5, it is 1. The choice then travels as the single payload byte.
TEST(ReturnZero, PreselectionAndCommand) {
    EXPECT_EQ(ReturnZeroChoice(0, 0, 1500, 0), 2);
    EXPECT_EQ(ReturnZeroChoice(0, 0, 0, 0), 1);
    EXPECT_EQ(ReturnZeroChoice(0, 5, 1500, 7), 1);
    EXPECT_EQ(ReturnZeroCommand(1), (DeviceCommand{25, B({1}), 99, true}));
    EXPECT_EQ(ReturnZeroCommand(2), (DeviceCommand{25, B({2}), 99, true}));
}

TEST(MoveToPoint, FirstMoveAndSequence) {
    // Target (10.0005, 5) from (0, 0): dX is the truncation of 10000.5.
    MovePlan p = PlanMoveToPoint("10.0005", "5", "0.000", "0.000", false);
    ASSERT_TRUE(p.first);
    EXPECT_EQ(p.dX, 10000);
    EXPECT_EQ(p.dY, 5000);
    EXPECT_EQ(p.sequence, 1);
    // The payload is axis, direction (1 for plus), 20, then the distance as 24 bits, low byte
    // first: 10000 is 0x2710, so 0x10, 0x27, 0. The sign lives in the direction byte alone.
    EXPECT_EQ(*p.first, (DeviceCommand{26, B({1, 1, 20, 0x10, 0x27, 0, 1}), 102, true}));
    uint8_t seq = p.sequence;
    // SecondMove takes the sequence by reference and steps it from 1 to 2 as it hands out the Y
    // move (5000 is 0x1388). The caller must keep the same variable between calls, or a repeat
    // would move again.
    const auto second = SecondMove(seq, p.dY);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->payload, B({2, 1, 20, 0x88, 0x13, 0, 1}));
    EXPECT_EQ(seq, 2);
    EXPECT_FALSE(SecondMove(seq, p.dY));  // only once

    // Only Y differs in UV: axis 4 alone, sequence 4, negative direction.
    p = PlanMoveToPoint(" 1.5", "-2", "1.500", "0", true);
    // " 1.5" and "1.500" are the same X, so differences in the text alone cause no move. What is
    // left is -2000 um: direction 0 and 0x07D0.
    ASSERT_TRUE(p.first);
    EXPECT_EQ(p.sequence, 4);
    EXPECT_EQ(p.first->payload, B({4, 0, 20, 0xD0, 0x07, 0, 1}));
    seq = 3;
    EXPECT_FALSE(SecondMove(seq, 0));  // no second move when dY is 0
    EXPECT_EQ(seq, 3);
}

TEST(MoveToPoint, Refusals) {
    // The first row equals the current position, the next four hold no finite number, and 20000 mm
    // is 20,000,000 um, beyond the 24-bit limit of 16,777,215.
    const struct {
        const char *tx, *ty;
    } rows[] = {{"1.000", "2.000"}, {"", "2"}, {"abc", "2"}, {"nan", "1"}, {"inf", "1"}, {"20000", "0"}};
    for (const auto& r : rows) {
        const MovePlan p = PlanMoveToPoint(r.tx, r.ty, "1.000", "2.000", false);
        EXPECT_TRUE(p.refused) << r.tx;
        EXPECT_FALSE(p.first);
    }
    // 16,777.215 mm still fits 24 bits.
    EXPECT_TRUE(PlanMoveToPoint("16777.215", "0", "0", "0", false).first);
}

TEST(MoveToPoint, TargetGeometry) {
    // Points and origins are micrometres here and the result is millimetres: X is 12000 - 2000 =
    // 10000 um, or 10.0.
    MoveTargetInput in;
    in.a = {12000, 7000};
    in.b = {11000, 6000};
    in.aOrigin = {2000, 1000};
    in.bOrigin = {2000, 1000};
    in.thickness = 40000;  // micrometres
    in.h1 = 300;
    in.h3 = 50;
    in.d = 31;
    // Plain program: the top point relative to its origin.
    auto t = MoveTarget(in);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->x, 10.0);
    EXPECT_DOUBLE_EQ(t->y, 6.0);
    // UV: r = 300000 / 40000 = 7.5 times the lean (1000, 1000) um.
    in.uv = true;
    t = MoveTarget(in);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->x, 7.5);
    EXPECT_DOUBLE_EQ(t->y, 7.5);
    // XY with tilt, by hand: r = 50000/40000 = 1.25; b' = (9000, 5000);
    // X = 9000 + 1.25 (9000 - 10000) - 15500 (1/cos(atan(0.025)) - 1).
    in.uv = false;
    // Tilt takes h3 where UV took h1. The lean between the two points is 1000 um over a thickness
    // of 40000, hence the slope 0.025, and 15500 is half of d in micrometres.
    in.tilt = true;
    t = MoveTarget(in);
    ASSERT_TRUE(t);
    // sqrt(1 + t^2) equals 1/cos(atan t). The correction is about 4.84 um and enters X alone; Y
    // stays at 3.75.
    const double corr = 15500.0 * (std::sqrt(1.0 + 0.025 * 0.025) - 1.0);
    EXPECT_NEAR(t->x, (9000.0 - 1250.0 - corr) / 1000.0, 1e-9);
    EXPECT_NEAR(t->y, (5000.0 - 1250.0) / 1000.0, 1e-12);
    // Millimetre program, auxiliary offsets added.
    MoveTargetInput mm;
    // With unitMm the points are already millimetres while the auxiliary offsets stay in
    // micrometres: 3.5 + 1000 / 1000 = 4.5.
    mm.unitMm = true;
    mm.a = {3.5, -1.25};
    mm.auxX = 1000;
    mm.auxY = -500;
    t = MoveTarget(mm);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->x, 4.5);
    EXPECT_DOUBLE_EQ(t->y, -1.75);
    // A thickness or guide distance of 0 gives no target.
    in.thickness = 0;
    EXPECT_FALSE(MoveTarget(in));
    // The thickness is restored so that h1 alone can cause the second refusal.
    in.thickness = 40000;
    in.uv = true;
    in.h1 = 0;
    EXPECT_FALSE(MoveTarget(in));
}

TEST(Gratings, BlocksAndCentring) {
    // -7 is odd and negative, which exposes the rounding direction; 0x123456 has three different
    // bytes, which exposes a swapped byte order.
    const std::array<int32_t, 3> g{-7, 0x123456, 9};
    const auto block = [](int32_t x, int32_t y, int32_t z) { return GratingBlock(x, y, z).payload; };
    EXPECT_EQ(PlanGratingOp(GratingButton::ZeroX, 0, g).command->payload, block(0, 0x123456, 9));
    EXPECT_EQ(PlanGratingOp(GratingButton::ZeroY, 0, g).command->payload, block(-7, 0, 9));
    const auto halve = PlanGratingOp(GratingButton::HalveX, 0, g).command->payload;
    // X starts after the two header bytes, high byte first. -7 / 2 gives -3, 0xFFFFFD; rounding
    // down would give -4, 0xFFFFFC.
    EXPECT_EQ(halve.substr(2, 3), B({0xFF, 0xFF, 0xFD}));  // -3: toward zero
    EXPECT_EQ(PlanGratingOp(GratingButton::HalveY, 0, g).command->payload, block(-7, 0x091A2B, 9));
    // Centring moves by the halved reading against its sign: X at -3 goes 3 in the plus direction,
    // Y at 0x091A2B goes minus. Moves carry the low byte first, the opposite of GratingBlock.
    EXPECT_EQ(PlanGratingOp(GratingButton::CentreX, 0, g).command->payload, B({1, 1, 20, 3, 0, 0, 1}));
    EXPECT_EQ(PlanGratingOp(GratingButton::CentreY, 0, g).command->payload, B({2, 0, 20, 0x2B, 0x1A, 0x09, 1}));
    EXPECT_FALSE(PlanGratingOp(GratingButton::CentreX, 0, {1, 0, 0}).command);  // half of 1 is 0
    const GratingPlan busy = PlanGratingOp(GratingButton::ZeroX, 1, g);
    EXPECT_TRUE(busy.notIdle);
    EXPECT_FALSE(busy.command);
    // After the header come three 24-bit values and three trailing zero bytes, 14 bytes
    // altogether.
    EXPECT_EQ(block(1, 2, 3), B({0x5A, 0xAF, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0}));
}

TEST(Gratings, SetZWithAndWithoutXYGratings) {
    const std::array<int32_t, 3> g{100, 200, 300};
    // Z truncates to 1234. With 0x02 it fills the third slot and the other two are kept; with 0x08
    // it goes into the first slot and the third is sent as 0.
    EXPECT_EQ(SetZCommand(1.2345, g, 0x02)->payload, GratingBlock(100, 200, 1234).payload);
    EXPECT_EQ(SetZCommand(1.2345, g, 0x08)->payload, GratingBlock(1234, 200, 0).payload);
    EXPECT_FALSE(SetZCommand(8388.608, g, 0x02));  // beyond 24 bits: refused, never wrapped
    // -8,388,608 is the lowest signed 24-bit value, while its positive twin lies one past the top
    // value of 8,388,607.
    EXPECT_TRUE(SetZCommand(-8388.608, g, 0x02));
}

TEST(Gratings, CompensationFollowsTheEvaluationOrder) {
    // 0.0305 mm over 300 mm is 101.67 parts per million, truncated to 101. The third argument is
    // added on top.
    EXPECT_EQ(ComputeCompensation(300, 300.0305, 0), 101);
    EXPECT_EQ(ComputeCompensation(300, 300.0305, 20), 121);
    // On paper this is exactly 100 parts per million; binary rounding lands just below and
    // truncation makes it 99. Rearranging the arithmetic into an algebraically equal form may
    // change the result.
    EXPECT_EQ(ComputeCompensation(300, 300.03, 0), 99);
    EXPECT_EQ(ComputeCompensation(-300, -300.0305, 0), 101);
    EXPECT_FALSE(ComputeCompensation(300, -300.03, 0));
    EXPECT_FALSE(ComputeCompensation(0, 300, 0));
}

TEST(Gratings, MeasurementPhases) {
    GratingMeasurement m;
    EXPECT_EQ(m.Start(58, false, 0, "300", 0), GratingMeasurement::StartResult::OldFirmware);
    EXPECT_EQ(m.Start(59, false, 1, "300", 0), GratingMeasurement::StartResult::NotReady);
    EXPECT_EQ(m.Start(59, true, 0, "300", 0), GratingMeasurement::StartResult::NotReady);
    // 0.0004 and -0.0009 are under one micrometre and come to 0, so they count as no length; 20000
    // mm exceeds a 24-bit move.
    for (const char* len : {"0", "", "0.0004", "-0.0009", "20000"})
        EXPECT_EQ(m.Start(59, false, 0, len, 0), GratingMeasurement::StartResult::NeedsAxisLength) << len;
    EXPECT_EQ(m.Start(59, false, 0, "300", 2), GratingMeasurement::StartResult::NeedsAxisLength);  // empty entry
    EXPECT_FALSE(m.m_bMeasuring);

    // Axis index 1 is Y, so the old Y compensation decides OldCompensationSet. The minus sign of
    // the length gives both moves direction 0.
    m.m_nOldCompY = 5;
    ASSERT_EQ(m.Start(59, false, 0, "-300", 1), GratingMeasurement::StartResult::Started);
    EXPECT_TRUE(m.OldCompensationSet());
    EXPECT_EQ(m.FirstMove().payload, B({2, 0, 20, 250, 0, 0, 1}));
    EXPECT_FALSE(m.OnPositionReport(1, 2));  // not yet phase 2
    EXPECT_TRUE(m.OnMoveEnded());              // phase 0: 55 follows
    // The answer is taken once: it hands out the long move (300000 is 0x0493E0), and a repeated
    // answer must not start that move again.
    const auto move = m.OnGratingStepAnswer();
    ASSERT_TRUE(move);
    EXPECT_EQ(move->payload, B({2, 0, 20, 0xE0, 0x93, 0x04, 1}));  // 300000
    EXPECT_FALSE(m.OnGratingStepAnswer());
    EXPECT_EQ(m.Cancel(4)->payload, B({3}));
    EXPECT_FALSE(m.Cancel(0));
    // The end of the long move returns false, yet it still advances the phase to 2, from where
    // position reports count.
    EXPECT_FALSE(m.OnMoveEnded());
    EXPECT_EQ(m.m_nPhase, 2);
    // Three reports in phase 2 are passed over and the fourth supplies the reading. Its second
    // value is taken because the axis is Y, and the measurement then ends.
    EXPECT_FALSE(m.OnPositionReport(1, 2));
    EXPECT_FALSE(m.OnPositionReport(1, 2));
    EXPECT_FALSE(m.OnPositionReport(1, 2));
    EXPECT_EQ(m.OnPositionReport(1, -300030), -300030);  // the fourth report
    EXPECT_FALSE(m.m_bMeasuring);
}

TEST(Reports, DecodedFromTheEncodedLayouts) {
    StatusReport r;
    r.runState = 4;
    r.x = -1234;
    r.y = 5678;
    // The negative value checks sign extension, and the three distinct bytes below check the order
    // in which they are joined.
    r.gratingX = -300030;
    r.gratingY = 0x345678;
    for (uint8_t code : {uint8_t(119), uint8_t(139), uint8_t(140)}) {
        const std::vector<uint8_t> body = EncodeStatusReport(code, r);
        const auto v = DecodeReport(code, body.data(), body.size());
        ASSERT_TRUE(v) << int(code);
        EXPECT_EQ(v->state, 4);
        EXPECT_EQ(v->gx, -300030) << int(code);
        EXPECT_EQ(v->gy, 0x345678) << int(code);
        if (code != 119) {
            EXPECT_EQ(v->x, -1234);
            EXPECT_EQ(v->y, 5678);
        }
        // The encoded length is the minimum, so a body one byte shorter is refused.
        EXPECT_FALSE(DecodeReport(code, body.data(), body.size() - 1));
    }
}

TEST(BlockStop, SegmentsAndLimits) {
    // The second argument picks the neighbour: false gives segment 11, true gives 9, sent as 16
    // bits with the low byte first. The last argument becomes the last byte.
    EXPECT_EQ(PlanBlockStop(10, false, 100, true).command->payload, B({11, 0, 1}));
    EXPECT_EQ(PlanBlockStop(10, true, 100, false).command->payload, B({9, 0, 0}));
    EXPECT_TRUE(PlanBlockStop(0, true, 100, true).outOfProgram);
    EXPECT_TRUE(PlanBlockStop(101, false, 100, true).outOfProgram);
    EXPECT_TRUE(PlanBlockStop(100, false, 100, true).command);
    // 70001 does not fit 16 bits and would name segment 4465 if cut, so the plan sets a flag and
    // holds no command.
    const BlockStopPlan big = PlanBlockStop(70000, false, 200000, true);
    EXPECT_TRUE(big.above16Bits);
    EXPECT_FALSE(big.command);
    EXPECT_EQ(DeleteBlockStop().payload, B({0xFF, 0xFF, 0}));
}

TEST(AuxCoordinates, Payloads) {
    // Values are cut to whole thousandths: 12.3456 halves to 6172, and the other axis goes out at
    // its present value.
    EXPECT_EQ(AuxCommand(AuxButton::HalveX, 0, 12.3456, 1.0)->payload, AuxCoordinates(0, 6172, 1000).payload);
    EXPECT_EQ(AuxCommand(AuxButton::ZeroX, 0, 12.3456, -1.5)->payload, AuxCoordinates(0, 0, -1500).payload);
    EXPECT_EQ(AuxCommand(AuxButton::ZeroY, 0, 2, 5)->payload, AuxCoordinates(0, 2000, 0).payload);
    EXPECT_EQ(AuxCommand(AuxButton::HalveY, 0, 2, -5.0011)->payload, AuxCoordinates(0, 2000, -2500).payload);
    // One leading byte, then two 32-bit values with the high byte first: 1001 is 0x03E9 and 2000
    // is 0x07D0.
    EXPECT_EQ(AuxCommand(AuxButton::Modify, 0, 1.0019, 2)->payload, B({0, 0, 0, 0x03, 0xE9, 0, 0, 0x07, 0xD0}));
    // 3e6 mm is 3,000,000,000 um, above the signed 32-bit limit of 2,147,483,647.
    EXPECT_FALSE(AuxCommand(AuxButton::Modify, 0, 3e6, 0));
    // -0.007 halves to -3 um, so the axis moves 3 the other way. Half of 0.001 comes to 0 and half
    // of 40000 mm is 20,000,000 um, past 24 bits; neither gives a move.
    EXPECT_EQ(AuxCentre(1, -0.007)->payload, B({1, 1, 20, 3, 0, 0, 1}));
    EXPECT_FALSE(AuxCentre(2, 0.001));
    EXPECT_FALSE(AuxCentre(2, 40000));
}

TEST(TrackSpeed, ClampsAndOldFirmware) {
    TrackSpeedValues v;
    v.autoSelected = true;
    // Two values of 0 are raised to 1 and idleCut 90 is lowered to its maximum of 60, while
    // centring 30 is within 40 and passes.
    v.strength = 0;
    v.idleCut = 90;
    v.maxIdleCut = 60;
    v.idleTravel = 0;
    v.maxIdleTravel = 50;
    v.centring = 30;
    v.maxCentring = 40;
    v.optionByte = 0x10;
    DeviceCommand c = TrackSpeedCommand(v, 68);
    EXPECT_EQ(c, (DeviceCommand{143, B({15, 1, 1, 60, 1, 30, 0x10}), 98, true}));
    // smallHole sends the automatic byte as 0 although autoSelected is still true, and adds 0x02
    // to the option byte.
    v.smallHole = true;
    c = TrackSpeedCommand(v, 67);
    EXPECT_EQ(c.payload, B({15, 0, 1, 60, 1, 30, 0x12}));
    EXPECT_FALSE(c.sendNow);
    const uint8_t body[] = {0xFF, 20, 30, 40, 50};
    const auto r = DecodeTrackingReport(body, 5);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->autoMode);
    EXPECT_EQ(r->centring, 50);
    EXPECT_FALSE(DecodeTrackingReport(body, 4));
}

TEST(TrackDebug, OffsetsAndRecord) {
    // Several pairs sit on both sides of a step, such as 31 and 32 or 1407 and 1408, so a shifted
    // threshold fails.
    const std::pair<int, int> table[] = {{0, 80},    {31, 80},   {32, 78},   {63, 76},   {64, 74},
                                         {128, 72},  {383, 66},  {384, 62},  {640, 58},  {1023, 54},
                                         {1151, 52}, {1279, 50}, {1407, 48}, {1408, 46}, {65535, 46}};
    for (const auto& [b, c] : table) EXPECT_EQ(PulseOffset(b), c) << b;
    // b = 100 gives c = 74 and a width of 1.3; a = 52: interval (52 + 100 - 26) / 26.
    const uint8_t rec[] = {0x10, 0x01, 100, 0, 52, 0, 7, 0, 8, 0, 128, 255, 9, 10, 11};
    // The period is low byte first: 0x10, 0x01 is 272. b - c is 26, and 26 / 20 is the width.
    // Rates are a byte over 256 in percent, so 255 gives 99.609375 and not 100.
    auto v = DecodeTrackDebug(rec, sizeof rec);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->period, 272);
    EXPECT_NEAR(*v->width, 1.3, 1e-12);
    EXPECT_NEAR(*v->interval, 126.0 / 26.0, 1e-12);
    EXPECT_DOUBLE_EQ(v->openRate, 50.0);
    EXPECT_DOUBLE_EQ(v->shortRate, 99.609375);
    EXPECT_EQ(v->idleTravel, 11);
    // PulseOffset(74) is 74 too, so b - c is 0. The interval would divide by it; width and
    // interval are left empty while the record as a whole still decodes.
    uint8_t low[15] = {};
    low[2] = 74;  // b = c: no width, no interval
    v = DecodeTrackDebug(low, 15);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->width);
    EXPECT_FALSE(v->interval);
    EXPECT_FALSE(DecodeTrackDebug(rec, 14));
}

TEST(Sampling, BlockAndWrite) {
    const uint8_t body[] = {2, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 25};
    const auto s = DecodeSampling(body, 8);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->p1, 0x0102);
    EXPECT_EQ(s->p3, 0x0506);
    EXPECT_FALSE(DecodeSampling(body, 7));
    // 258, 772 and 1286 are 0x0102, 0x0304 and 0x0506, high byte first. Version 73 sends nine
    // bytes, whereas 72 keeps 25 unchanged in byte 7.
    EXPECT_EQ(*SamplingWriteCommand(2, "258", "772", "1286", "25", 73),
              (DeviceCommand{150, B({2, 1, 2, 3, 4, 5, 6, 19, 100}), 97, true}));
    EXPECT_EQ(SamplingWriteCommand(0, "1", "2", "3", "25", 72)->payload[7], 25);
    // A negative index, a blank text and a value over 65535 are refused; none is replaced by a
    // default.
    EXPECT_FALSE(SamplingWriteCommand(-1, "1", "2", "3", "4", 73));
    EXPECT_FALSE(SamplingWriteCommand(0, "1", " ", "3", "4", 73));
    EXPECT_FALSE(SamplingWriteCommand(0, "65536", "2", "3", "4", 73));
}

TEST(AxisPage, BlockBothWays) {
    AxisDriveTexts t;
    t.cornerDelay = "0";
    t.reversed = {false, true, false, true};
    t.backlash = {"1", "2", "255", "0"};
    t.backOffSpeed = "5";
    // Delay 0 is raised to 1 and speed 5 to 16. The direction bytes are inverted, 1 meaning not
    // reversed, so {false, true, false, true} goes out as 1, 0, 1, 0.
    EXPECT_EQ(AxisBlockCommand(t).command,
              (DeviceCommand{30, B({1, 1, 1, 0, 1, 0, 1, 0, 1, 2, 255, 0, 16}), 99, true}));
    // 12.0 s is 120 tenths, held to the maximum of 99.
    t.cornerDelay = "12.0";
    t.xyDrive = 4;
    t.uvDrive = 2;
    t.backOffSpeed = "40";
    const DeviceCommand c = *AxisBlockCommand(t).command;
    EXPECT_EQ(c.payload.substr(0, 4), B({99, 1, 4, 2}));
    EXPECT_EQ(static_cast<uint8_t>(c.payload[12]), 40);
    // The reply carries the block from its second byte.
    std::vector<uint8_t> body{31};
    body.insert(body.end(), c.payload.begin(), c.payload.end());
    body[1] = 0xF6;  // -1.0 s shown as a signed byte
    const auto v = DecodeAxisBlock(body.data(), body.size());
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->cornerDelay, -1.0);
    EXPECT_EQ(v->xyDrive, 4);
    EXPECT_EQ(v->reversed, (std::array<bool, 4>{false, true, false, true}));
    EXPECT_EQ(v->backOffSpeed, 40);
    EXPECT_FALSE(DecodeAxisBlock(body.data(), 13));
}

TEST(AxisPage, ApplyConversions) {
    CDeviceInfo d;
    d.m_nControllerVersion = 40;
    d.m_nOptionBits = 0x81;
    d.m_nOptionBits2 = 0x0E;
    MachinePageTexts t;
    t.backOffDelay = "2.0";
    t.accelStart = "100";
    t.alarmDistance = "5";
    t.startDelay = "0";
    t.fixedMove = "1000";
    t.maxCutSpeed = "700";
    t.accelLevel = 4;
    t.option1 = 0x04;
    t.option2 = 0x11;
    // 1000 is outside the accepted range and must leave the member as it was, whatever its
    // default.
    const float fixedBefore = d.m_fFixedMove;
    ApplyMachinePage(t, d);
    // At version 40, 2.0 s is stored as five units of 0.4 s, and BackOffDelayShown turns them
    // back.
    EXPECT_EQ(d.m_nRetreatDelay, 5);
    EXPECT_DOUBLE_EQ(BackOffDelayShown(d.m_nRetreatDelay, 40), 2.0);
    EXPECT_EQ(d.m_nAccelStartSpeed, 250);
    EXPECT_EQ(d.m_nRetreatAlarmDistance, 16);
    EXPECT_EQ(d.m_nStartDelay, 1);
    EXPECT_EQ(d.m_fFixedMove, fixedBefore);  // only within (0.001, 1000)
    EXPECT_EQ(d.m_nMaxCutSpeed, 700);
    EXPECT_EQ(d.m_nAccelLevel, 4);
    EXPECT_EQ(d.m_nOptionBits, 0x85);   // bits 0 and 7 kept
    EXPECT_EQ(d.m_nOptionBits2, 0x1F);  // closed-loop bits 1..3 kept
    t.alarmDistance = "20000";
    t.startDelay = "30";
    t.fixedMove = "0.5";
    ApplyMachinePage(t, d);
    EXPECT_EQ(d.m_nRetreatAlarmDistance, 10000);
    EXPECT_EQ(d.m_nStartDelay, 20);
    EXPECT_FLOAT_EQ(d.m_fFixedMove, 0.5f);
    // Version 38 stores units of 0.05 s: 0.5 s is 10, and 12.8 s would be 256, one more than a
    // byte holds.
    EXPECT_EQ(BackOffDelayStored(12.8, 38), 255);
    EXPECT_EQ(BackOffDelayStored(0.5, 38), 10);
    EXPECT_EQ(BackOffDelayStored(103, 39), 255);
}

TEST(AxisPage, ProtectionCaption) {
    EXPECT_STREQ(ProtectionCaption(0, 90), "开启高频击穿保护");
    EXPECT_STREQ(ProtectionCaption(1, 63), "开启短路限流保护");
    EXPECT_STREQ(ProtectionCaption(1, 64), "低丝损高效率T模式");
}

TEST(LoopPage, RepliesAndPayloads) {
    // Body byte 0 precedes the block.
    const uint8_t wide[] = {52, 0xF6, 0xFF, 0x2C, 0x01, 0, 0, 0, 0, 0xA5};
    // The body ending in 0xA5 decodes as wide: signed 16-bit values, low byte first, so 0xF6, 0xFF
    // is -10 and 0x2C, 0x01 is 300. The narrow one below has a signed byte per value.
    auto c = DecodeLoopReply(wide, sizeof wide);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->wide);
    EXPECT_EQ(c->x, -10);
    EXPECT_EQ(c->y, 300);
    const uint8_t narrow[] = {52, 0xF6, 0x05, 0, 0};
    c = DecodeLoopReply(narrow, sizeof narrow);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->wide);
    EXPECT_EQ(c->x, -10);
    EXPECT_EQ(c->y, 5);
    EXPECT_FALSE(DecodeLoopReply(narrow, 2));
    EXPECT_EQ(LoopWriteCommand(true, 300, -2)->payload, B({0x01, 0x2C, 0xFF, 0xFE, 0, 0, 0, 0}));
    EXPECT_EQ(LoopWriteCommand(false, -10, 127)->payload, B({0xF6, 127, 0, 0}));
    // A value outside the signed range of its layout, -128 to 127 or 16 bits, is refused and not
    // cut to fit.
    EXPECT_FALSE(LoopWriteCommand(false, 300, 0));
    EXPECT_FALSE(LoopWriteCommand(false, 0, -129));
    EXPECT_FALSE(LoopWriteCommand(true, 40000, 0));
    // The controller keeps opposite byte orders for the two directions: a
    // wide value read back and written unchanged goes out reversed.
    const uint8_t read[] = {52, 0x2C, 0x01, 0xFE, 0xFF, 0, 0, 0, 0, 0xA5};
    c = DecodeLoopReply(read, sizeof read);
    ASSERT_TRUE(c);
    EXPECT_EQ(LoopWriteCommand(c->wide, c->x, c->y)->payload, B({0x01, 0x2C, 0xFF, 0xFE, 0, 0, 0, 0}));
}

TEST(WheelParams, Range) {
    for (double v : {1.0, 2000.0, 300.5}) EXPECT_TRUE(WheelValueValid(v));
    for (double v : {0.999, 2000.001, -5.0}) EXPECT_FALSE(WheelValueValid(v));
}

TEST(AxisPage, LibraryChoice) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart; removing the directory first clears what an
    // aborted run with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("machdlg-lib-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto system = std::make_unique<ProcessLibraryTable>();
    ProcessLibraryStore libs(*system, dir);
    auto own = std::make_unique<ProcessLibraryTable>();
    ASSERT_TRUE(WriteProcessLibraryFile(dir / "own.lib", *own));

    ProcessLibraryBinding dev;
    dev.table = system.get();
    std::string page;
    ApplyPageLibrary(dev, libs, false, page, false);  // box matches the flag: nothing
    EXPECT_EQ(dev.table, system.get());
    EXPECT_EQ(dev.own, 0);

    // The page holds its path as CP936 text, so the filesystem path is converted before it is
    // compared or loaded.
    page = PathToCp936(dir / "own.lib");
    ApplyPageLibrary(dev, libs, true, page, false);  // a new path: its file is loaded
    EXPECT_EQ(dev.own, 1);
    EXPECT_NE(dev.table, system.get());
    EXPECT_EQ(dev.path, page);
    // The pointer is kept to show that repeating the same path does not swap the table.
    ProcessLibraryTable* loaded = dev.table;
    ApplyPageLibrary(dev, libs, true, page, false);  // the same path again: nothing
    EXPECT_EQ(dev.table, loaded);

    ApplyPageLibrary(dev, libs, false, page, false);  // box cleared: back to the system library
    EXPECT_EQ(dev.table, system.get());
    EXPECT_EQ(dev.own, 0);
    EXPECT_TRUE(dev.path.empty());
    EXPECT_TRUE(page.empty());

    page = PathToCp936(dir / "missing.lib");
    // The binding must not claim a library of its own that it could not load, so both flag and
    // path end up clear.
    ApplyPageLibrary(dev, libs, true, page, true);  // a file that does not load
    EXPECT_EQ(dev.own, 0);
    EXPECT_TRUE(dev.path.empty());
    fs::remove_all(dir);
}
