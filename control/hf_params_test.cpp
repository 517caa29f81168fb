/*
 * Checks the HF parameter code at both ends: the exact bytes of command 144 and the numbers the
 * panel shows. The HfPanel tests start from a valid set of values and limits, change a few fields
 * and run ApplyHfPanel, so a refusal or a changed byte traces back to those fields. The sender
 * tests store values in a device or a record and encode what is read back. Expected payloads are
 * written out byte by byte, so a change of layout or rounding shows up here.
 */
#include "control/hf_params.h"

#include <gtest/gtest.h>

#include "config/device_info.h"
#include "core/path_element.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// Ratio limits are in tenths, so 20 to 150 allows 2.0 to 15.0. Firmware 80 is new enough for the
// mixed and T waves; the refusal rows lower it where they need to.
HfDeviceLimits Limits(int mode = kTransferControllerC) {
    HfDeviceLimits l;
    l.minPulseWidth = 1;
    l.maxPulseWidth = 180;
    l.minRatio10 = 20;
    l.maxRatio10 = 150;
    l.firmware = 80;
    l.transferMode = mode;
    return l;
}

// Passes all checks with the limits above; 5.0 x 20 gives an interval of 100.
HfPanelValues Rect() {
    HfPanelValues v;
    v.wave = kWaveRect;
    v.pulseWidth = 20;
    v.ratio = 5.0f;
    v.power = 8;
    v.negPressure = 2;
    v.wireSpeed = 3;
    v.group = 0;
    return v;
}

TEST(HfPayload, RectangularModeFive) {
    const HfApplyResult r = ApplyHfPanel(Rect(), Limits());
    ASSERT_TRUE(r.message.empty());
    ASSERT_TRUE(r.command);
    EXPECT_EQ(r.command->code, 144);
    EXPECT_EQ(r.command->tag, 97);
    ASSERT_EQ(r.command->payload.size(), 11u);
    // From byte 3 on: width 20, interval 100 in two bytes, power 8 in both nibbles, negative
    // pressure 2 in the high nibble, a wave byte that is 0 for this wave, wire speed 3 and group
    // 0.
    EXPECT_EQ(r.command->payload.substr(3), Bytes({20, 0, 100, 0x88, 0x20, 0, 3, 0}));
    // Group 0 is still handed back for storing: the optional holds 0 and is not empty.
    EXPECT_EQ(r.customCode, 0);
}

TEST(HfPayload, WavesPackTheirNibbles) {
    HfPayloadValues v;
    v.power = 9;
    v.negPressure = 3;
    v.waveParams = {.level = 4, .increment = 7, .synthesis = 5, .period = 2, .groupWidth = 3, .groupInterval = 2};
    v.wireSpeed = 5;
    v.group = 6;
    v.interval = 0x0123;
    v.autoTracking = true;
    struct Row {
        uint8_t wave;
        std::string bytes0and6to8;
    };
    // Byte 6 holds the power 9 above either itself or the level 4. Byte 7 holds the negative
    // pressure 3 above the group width 3 or the period 2. Byte 8 is the group interval 2, or the
    // increment 7 above the synthesis 5. T mode packs like the rectangular wave and differs only
    // in bit 7 of byte 0, whose bit 0 is automatic tracking.
    const Row rows[] = {
        {kWaveRect, Bytes({0x01, 0x99, 0x30, 0})},
        {kWaveGrouped, Bytes({0x01, 0x99, 0x33, 2})},
        {kWaveStepped, Bytes({0x01, 0x94, 0x32, 0x70})},
        {kWaveMixed, Bytes({0x01, 0x94, 0x32, 0x75})},
        {kWaveT, Bytes({0x81, 0x99, 0x30, 0})},
    };
    for (const Row& r : rows) {
        v.wave = r.wave;
        const std::string p = EncodeHfPayload(kTransferControllerC, v);
        ASSERT_EQ(p.size(), 11u);
        EXPECT_EQ(p.substr(0, 1) + p.substr(6, 3), r.bytes0and6to8) << int(r.wave);
        EXPECT_EQ(p.substr(4, 2), Bytes({0x01, 0x23}));  // interval high byte first
        EXPECT_EQ(p.substr(9), Bytes({5, 6}));
    }
    v.tracking = 40;
    v.speedLimit = 12;
    // Mode 4 has room for group, automatic tracking, tracking and speed limit only; the wave and
    // electrical values are dropped.
    EXPECT_EQ(EncodeHfPayload(kTransferControllerB, v), Bytes({6, 1, 40, 12}));
    for (int mode : {0, 1, 2, 3, 6, 7}) EXPECT_TRUE(EncodeHfPayload(mode, v).empty()) << mode;
}

// The ratio is a float and is multiplied as one: 4.1 x 10 gives 41, where
// the float widened to double (4.0999999) would give 40.
TEST(HfPanel, IntervalOfTheTypedRatio) {
    // 7.1 x 7 is 49.7 and gives 49, so the product is cut, not rounded. 820 is 0x0334 and
    // exercises both interval bytes.
    struct Case {
        float ratio;
        int width;
        int interval;
    } cases[] = {{4.1f, 10, 41}, {6.1f, 20, 122}, {3.3f, 30, 99}, {8.2f, 100, 820}, {7.1f, 7, 49}, {5.0f, 20, 100}};
    for (const Case& c : cases) {
        HfPanelValues v = Rect();
        v.ratio = c.ratio;
        v.pulseWidth = c.width;
        const auto command = ApplyHfPanel(v, Limits()).command;
        ASSERT_TRUE(command);
        EXPECT_EQ(command->payload.substr(4, 2), Bytes({c.interval >> 8, c.interval & 0xFF})) << c.ratio << " x " << c.width;
    }
}

TEST(HfPanel, ClampsAndInterval) {
    HfPanelValues v = Rect();
    v.ratio = 2.0f;
    HfDeviceLimits l = Limits();
    // 30 tenths lift the typed 2.0 to 3.0, and 3.0 x 20 gives 60.
    l.minRatio10 = 30;
    EXPECT_EQ(ApplyHfPanel(v, l).command->payload.substr(4, 2), Bytes({0, 60}));  // ratio 3.0
    v = Rect();
    // Negative pressure above 3 is lowered to 3 rather than refused, so byte 7 becomes 0x30.
    v.negPressure = 5;
    EXPECT_EQ(static_cast<uint8_t>(ApplyHfPanel(v, Limits()).command->payload[7]), 0x30);
    v = Rect();
    v.pulseWidth = 250;
    EXPECT_EQ(static_cast<uint8_t>(ApplyHfPanel(v, Limits()).command->payload[3]), 180);
    EXPECT_EQ(ClampPulseWidth(0, Limits()), 1);
    EXPECT_EQ(IntervalOf(5.0f, 0), 2);  // 0.5 in place of a width of 0
    EXPECT_EQ(ClampRatio(20.0f, Limits()), 15.0f);
    v = Rect();
    v.group = 7;
    // In mode 4 the group travels in byte 0 and customCode stays empty.
    EXPECT_EQ(ApplyHfPanel(v, Limits(kTransferControllerB)).command->payload, Bytes({7, 0, 0, 0}));
    EXPECT_FALSE(ApplyHfPanel(v, Limits(kTransferControllerB)).customCode);
    EXPECT_FALSE(ApplyHfPanel(v, Limits(kTransferControllerA)).command);
    v.trackingMode = 1;
    HfDeviceLimits small = Limits(kTransferControllerB);
    // Small-hole mode overrides the automatic tracking chosen on the panel, so the flag byte is
    // sent as 0.
    small.smallHole = true;
    EXPECT_EQ(ApplyHfPanel(v, small).command->payload[1], 0);
}

TEST(HfPanel, RefusalsSendNothing) {
    struct Row {
        const char* name;
        uint8_t wave;
        int a;
        uint32_t b;
        int inc, syn, wire, power;
        uint8_t firmware;
        const char8_t* message;
        bool resetWave;
    };
    // Each row breaks one rule and keeps the other values valid. Firmware 48 is refused for the
    // mixed wave, while 49 gets through to the range checks, where synthesis 11 fails against
    // 1-10. Only the two firmware refusals reset the panel's wave.
    const Row rows[] = {
        {"grouped width", kWaveGrouped, 6, 1, 0, 1, 3, 8, 80, u8"分组脉宽范围：1-5us，分组脉间范围：1-3。", false},
        {"stepped period", kWaveStepped, 1, 6, 1, 1, 3, 8, 80,
         u8"梯形波递变周期范围：1-5us，初始档位范围：1-10，增幅范围：1-15。", false},
        {"mixed old firmware", kWaveMixed, 1, 1, 1, 1, 3, 8, 48, u8"该设备不支持高频混合波控制，请联系厂家升级", true},
        {"mixed synthesis", kWaveMixed, 1, 1, 1, 11, 3, 8, 49,
         u8"混合波控制基时范围：1-15us，起始强度范围：1-8，升率范围：1-15，合成范围1-10。", false},
        {"T old firmware", kWaveT, 0, 0, 0, 1, 3, 8, 63, u8"该设备不支持高频T模式控制，请联系厂家升级", true},
        {"wire speed", kWaveRect, 0, 0, 0, 1, 8, 8, 80, u8"请输入一个介于 0 与 7 之间的整数。", false},
        {"power", kWaveRect, 0, 0, 0, 1, 3, 0, 80, u8"功放应为 1 到 15 之间的整数。", false},
    };
    for (const Row& r : rows) {
        HfPanelValues v = Rect();
        v.wave = r.wave;
        v.waveA = r.a;
        v.waveB = r.b;
        v.increment = r.inc;
        v.synthesis = r.syn;
        v.wireSpeed = r.wire;
        v.power = r.power;
        HfDeviceLimits l = Limits();
        l.firmware = r.firmware;
        const HfApplyResult res = ApplyHfPanel(v, l);
        EXPECT_EQ(res.message, Cp936(r.message)) << r.name;
        EXPECT_FALSE(res.command) << r.name;
        EXPECT_FALSE(res.customCode) << r.name;
        EXPECT_EQ(res.resetWave, r.resetWave) << r.name;
    }
    HfPanelValues ok = Rect();
    ok.wave = kWaveT;
    EXPECT_TRUE(ApplyHfPanel(ok, Limits()).command);
}

TEST(HfSenders, SettingsAndRecord) {
    CDeviceInfo d;
    HfParamSet s = HfSetOf(d);
    EXPECT_EQ(s.customWidth, 40);  // the block's defaults in this layout
    EXPECT_EQ(s.customInterval, 240);
    s.customPower = 5;
    s.negPressure = 1;
    s.wireSpeed = 4;
    s.customCode = 2;
    StoreHfSet(d, s);
    d.m_nTrackingValue = 33;
    d.m_nHfWaveform = kWaveRect;
    const HfPayloadValues v = HfFromSettings(d, 255);
    EXPECT_TRUE(v.autoTracking);
    // With group 2 the custom values are sent: width 40, interval 240 and power 5 doubled to 0x55.
    // 255 is the limit passed in.
    EXPECT_EQ(EncodeHfPayload(kTransferControllerC, v), Bytes({1, 33, 255, 40, 0, 240, 0x55, 0x10, 0, 4, 2}));
    // The top bit of this byte means manual tracking.
    d.m_nStatusByte2 = 0x80;
    EXPECT_FALSE(HfFromSettings(d, 0).autoTracking);

    PathElement rec{};
    rec.kind = 6;
    rec.SetParamPulseWidth2(30);
    rec.SetParamPulseInterval(300);
    rec.SetParamLs(9);
    rec.SetParamPowerAmp(7);
    rec.SetParamFw(50);
    rec.SetParamWireSpeed(6);
    rec.SetParamCustomCode(3);
    const HfPayloadValues r = HfFromRecord(d, rec);
    // 300 is 0x012C, high byte first. The device still has its manual bit set, and byte 0 is 0.
    EXPECT_EQ(EncodeHfPayload(kTransferControllerC, r), Bytes({0, 50, 9, 30, 0x01, 0x2C, 0x77, 0x00, 0, 6, 3}));
}

TEST(HfShown, RefreshValues) {
    CDeviceInfo d;
    HfParamSet s = HfSetOf(d);
    s.customCode = 1;
    s.customWidth = 30;
    s.customInterval = 100;  // 100 x 100 / 30 = 333.3.. -> 3.34
    StoreHfSet(d, s);
    d.m_nTrackingValue = 77;
    HfShown h = HfShownOf(d, kWaveRect, true);
    EXPECT_DOUBLE_EQ(h.ratio, 334 * 0.01);
    EXPECT_EQ(h.pulseWidth, 30);
    EXPECT_EQ(h.tracking, 77);
    EXPECT_EQ(h.trackingMode, 1);
    // Group 0 switches the display to the standard ratio and width; 6.001 is rounded up to 6.01.
    s.customCode = 0;
    s.standardRatio = 6.001f;
    s.standardWidth = 12;
    StoreHfSet(d, s);
    h = HfShownOf(d, kWaveRect, false);
    EXPECT_DOUBLE_EQ(h.ratio, 601 * 0.01);
    EXPECT_EQ(h.pulseWidth, 12);
    d.m_bSmallHoleMode = 1;
    d.m_nSmallHoleSavedBits = 0;
    EXPECT_EQ(HfShownOf(d, kWaveRect, false).trackingMode, 0);
    // What waveA shows follows the panel's wave; for the grouped wave it is the group width.
    d.m_nGroupWaveWidth = 4;
    EXPECT_EQ(HfShownOf(d, kWaveGrouped, false).waveA, 4);
    EXPECT_EQ(WaveCaptionsOf(kWaveMixed).a, Cp936(u8"混合波起始强度"));
    EXPECT_TRUE(WaveCaptionsOf(kWaveT).a.empty());
}

// The standard ratio is a float and is rounded up to hundredths as one: a
// library ratio of 5.3 or 1.1 shows as itself, not one hundredth more.
TEST(HfShown, StandardRatioRoundsAsItsFloat) {
    CDeviceInfo d;
    HfParamSet s = HfSetOf(d);
    s.customCode = 0;
    // 5.3f widened to double lies just above 5.3, so rounding its hundredfold up would give 531;
    // the float product is exactly 530.
    for (const float ratio : {5.3f, 1.1f, 2.7f, 6.0f, 7.35f}) {
        s.standardRatio = ratio;
        StoreHfSet(d, s);
        EXPECT_FLOAT_EQ(static_cast<float>(HfShownOf(d, kWaveRect, false).ratio), ratio) << ratio;
    }
    // A real excess over a hundredth must still round up.
    s.standardRatio = 6.001f;
    StoreHfSet(d, s);
    EXPECT_FLOAT_EQ(static_cast<float>(HfShownOf(d, kWaveRect, false).ratio), 6.01f);
}

// The scale spans x 10 to 318; clicks beyond either end give 0 or the maximum.
TEST(HfGauge, Mapping) {
    EXPECT_EQ(GaugeValueAt(10, 255), 0);
    EXPECT_EQ(GaugeValueAt(318, 255), 255);
    EXPECT_EQ(GaugeValueAt(164, 255), 128);  // 127.5 + 0.5
    EXPECT_EQ(GaugeValueAt(-50, 255), 0);
    EXPECT_EQ(GaugeValueAt(400, 255), 255);
}

}  // namespace
}  // namespace sparvik
