// Every command 144 the station builds, decoded: its fields hold exactly the
// values that went in, each within its machine field. Values outside a field
// are refused before the encoder, naming the field; the encoder never wraps.
#include <gtest/gtest.h>

#include <random>

#include "config/device_info.h"
#include "control/hf_params.h"
#include "core/machine_fields.h"
#include "core/path_element.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// The payload read back, field by field, the way the controller reads it.
struct Decoded {
    // Fields a mode or wave does not send stay at these defaults, so a caller compares only what
    // the payload carries.
    bool autoTracking = false, tMode = false;
    int tracking = 0, speedLimit = 0, pulseWidth = 0, interval = 0, power = 0, negPressure = 0, wireSpeed = 0,
        group = 0;
    int level = 0, period = 0, increment = 0, synthesis = 0, groupWidth = 0, groupInterval = 0;
};

// Reverses EncodeHfPayload with its own shifts and masks instead of sharing code with it, so an
// error in the packing cannot cancel itself out here. The wave has to be passed in, because the
// bytes themselves tell only the T wave apart.
Decoded Decode(int mode, uint8_t wave, const std::string& p) {
    // Going through uint8_t keeps bytes from 128 up positive where char is signed. at() throws on
    // a payload that is too short, which matters because the size checks below do not stop the
    // function.
    const auto b = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(p.at(i))); };
    Decoded d;
    if (mode == kTransferControllerB) {
        EXPECT_EQ(p.size(), 4u);
        d.group = b(0);
        d.autoTracking = b(1) != 0;
        // The flag must be exactly 0 or 1; the test for non-zero above would accept other values.
        EXPECT_LE(b(1), 1);
        d.tracking = b(2);
        d.speedLimit = b(3);
        return d;
    }
    EXPECT_EQ(p.size(), 11u);
    // Byte 0 holds two flags, bit 0 for automatic tracking and bit 7 for the T wave, so a T wave
    // with tracking on is 0x81.
    d.autoTracking = b(0) & 1;
    d.tMode = (b(0) & 0x80) != 0;
    d.tracking = b(1);
    d.speedLimit = b(2);
    d.pulseWidth = b(3);
    // High byte first: an interval of 300 arrives as 1 and 44, and 1 << 8 | 44 gives 300 again.
    d.interval = b(4) << 8 | b(5);
    // The high nibble of byte 7 is the negative pressure for each wave; only the low nibble
    // changes its meaning below.
    d.negPressure = b(7) >> 4;
    switch (wave) {
        case kWaveStepped:
        case kWaveMixed:
            d.level = b(6) & 15;
            d.power = b(6) >> 4;
            d.period = b(7) & 15;
            d.increment = b(8) >> 4;
            if (wave == kWaveMixed) {
                d.synthesis = b(8) & 15;
            } else {
                // A stepped wave leaves the synthesis nibble at 0 even when the device has a
                // synthesis value stored.
                EXPECT_EQ(b(8) & 15, 0);
            }
            break;
        case kWaveGrouped:
            d.power = b(6) >> 4;
            // Without a level to send, both nibbles of byte 6 repeat the power: power 8 must
            // arrive as 0x88.
            EXPECT_EQ(b(6) & 15, d.power);
            d.groupWidth = b(7) & 15;
            d.groupInterval = b(8);
            break;
        // Rectangular, T and unlisted waves carry no wave parameters, so the places for them must
        // be zero.
        default:
            d.power = b(6) >> 4;
            EXPECT_EQ(b(6) & 15, d.power);
            EXPECT_EQ(b(7) & 15, 0);
            EXPECT_EQ(b(8), 0);
            break;
    }
    // The byte is two's complement: 0xF8 reads back as -8.
    d.wireSpeed = static_cast<int8_t>(b(9));
    d.group = b(10);
    return d;
}

// The decoded payload against the values that built it, and each field
// against its range.
void ExpectCarried(int mode, const HfPayloadValues& v, const std::string& payload, const std::string& what) {
    // Compares in both directions: the decoded fields must equal the source values, and must also
    // lie in their machine ranges, so a wrong source value that happened to survive the trip is
    // still caught.
    const Decoded d = Decode(mode, v.wave, payload);
    SCOPED_TRACE(what);
    EXPECT_EQ(d.group, v.group);
    EXPECT_EQ(d.autoTracking, v.autoTracking);
    EXPECT_EQ(d.tracking, v.tracking);
    EXPECT_EQ(d.speedLimit, v.speedLimit);
    EXPECT_TRUE(FitsField(d.speedLimit, kFieldSpeedLimit));
    EXPECT_TRUE(FitsField(d.tracking, kFieldTracking));
    EXPECT_TRUE(FitsField(d.group, kFieldCustomCode));
    // The 4-byte form ends here; the remaining fields of d are only defaults in this mode.
    if (mode == kTransferControllerB) return;
    EXPECT_EQ(d.tMode, v.wave == kWaveT);
    EXPECT_EQ(d.pulseWidth, v.pulseWidth);
    EXPECT_EQ(d.interval, v.interval);
    EXPECT_EQ(d.power, v.power);
    EXPECT_TRUE(FitsPower(d.power));
    EXPECT_EQ(d.negPressure, v.negPressure);
    EXPECT_TRUE(FitsField(d.negPressure, kFieldNegPressure));
    EXPECT_EQ(d.wireSpeed, v.wireSpeed);
    EXPECT_TRUE(FitsField(d.wireSpeed, kFieldWireSpeed));
    const WaveParams& w = v.waveParams;
    switch (v.wave) {
        case kWaveMixed: {
            EXPECT_EQ(d.synthesis, w.synthesis);
            // A mixed wave sends all that a stepped wave does plus the synthesis, so it runs on
            // into the stepped checks.
            [[fallthrough]];
        }
        case kWaveStepped:
            EXPECT_EQ(d.level, w.level);
            EXPECT_EQ(d.period, w.period);
            EXPECT_EQ(d.increment, w.increment);
            break;
        case kWaveGrouped:
            EXPECT_EQ(d.groupWidth, w.groupWidth);
            EXPECT_EQ(d.groupInterval, w.groupInterval);
            break;
        default: break;
    }
}

// What a refusal says: the first field that does not fit, by name.
bool RefusalIsRight(int mode, const HfPayloadValues& v, const std::string& refusal) {
    // Looks the field up again and builds the expected text from it, converted to code page 936 as
    // HfValuesRefusal does. A refusal for values without a problem finds no field and returns
    // false.
    const NumberField* f = HfValuesProblem(mode, v);
    return f && refusal == Utf8ToCp936(FieldRangeMessage(*f));
}

uint8_t RandomWave(std::mt19937& rng) {
    static const uint8_t waves[] = {kWaveRect, kWaveGrouped, kWaveStepped, kWaveMixed, kWaveT, 7};
    // The modulus has to match the number of entries: a larger one would read past the array, a
    // smaller one would leave out the last waves.
    return waves[rng() % 6];
}

// The two senders that take stored values (SendHfSettings: the device's HF
// set; SendHfFromRecord: a program's parameter record), over devices and
// records of random bytes: what fits goes out exactly, the rest is refused.
TEST(HfFields, StoredValuesGoOutExactlyOrAreRefused) {
    // The fixed seed gives the same cases on each run, so the case number in a failure message is
    // enough to find it again.
    std::mt19937 rng(67);
    int sent = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        CDeviceInfo d;
        // Small values half the time, so that most cases fit.
        const auto byte = [&] { return static_cast<uint8_t>(rng() % 2 ? rng() % 16 : rng() % 256); };
        for (uint8_t& b : d.m_hfBlock) b = byte();
        d.m_nHfWaveform = RandomWave(rng);
        d.m_nWaveParamA = byte();
        d.m_nWaveParamB = byte();
        d.m_nWaveParamC = byte();
        d.m_nWaveParamD = byte();
        d.m_nGroupWaveWidth = byte();
        d.m_nGroupWaveInterval = byte();
        d.m_nTrackingValue = byte();
        d.m_nStatusByte2 = byte();
        PathElement record = ZeroElement();
        record.kind = kKindParameters;
        // Only bytes 56 to 87 are random; the others stay as ZeroElement and the kind set them.
        for (size_t k = 56; k < 88; ++k) record.Bytes()[k] = byte();
        for (const int mode : {kTransferControllerB, kTransferControllerC}) {
            // Both sources go through each mode, and the speed limit handed to HfFromSettings is
            // drawn afresh for each mode.
            for (const HfPayloadValues& v : {HfFromSettings(d, byte()), HfFromRecord(d, record)}) {
                const std::string refusal = HfValuesRefusal(mode, v);
                // Refusals come only from kTransferControllerC, since HfValuesProblem finds
                // nothing to object to in the other mode.
                if (!refusal.empty()) {
                    EXPECT_TRUE(RefusalIsRight(mode, v, refusal));
                    ++refused;
                    continue;
                }
                const auto c = HfCommand(mode, v);
                // Fatal on failure, because c is dereferenced on the next line.
                ASSERT_TRUE(c);
                ExpectCarried(mode, v, c->payload, "case " + std::to_string(i));
                ++sent;
            }
        }
    }
    // Lower bounds on both counts, so that the loop cannot pass with one of its two branches never
    // taken.
    EXPECT_GT(sent, 1000);
    EXPECT_GT(refused, 1000);
}

// "改动高频" over random typed values: a command it builds carries the
// panel's values within their fields (power 1..15, wire speed 0..7 and the
// wave's own ranges), the documented clamps aside.
TEST(HfFields, PanelCommandsCarryTheTypedValues) {
    std::mt19937 rng(144);
    int sent = 0;
    for (int i = 0; i < 80000; ++i) {
        HfPanelValues in;
        in.wave = RandomWave(rng);
        // Both ends are included: any(-2, 20) has 23 outcomes. hi must not be below lo.
        const auto any = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
        // The typed ranges here reach beyond what the panel accepts on both sides, so refusals and
        // commands are both exercised.
        in.pulseWidth = any(-10, 300);
        // Tenths from 0.0 to 30.0, which goes past the 25.5 the ratio field ends at.
        in.ratio = static_cast<float>(any(0, 300)) * 0.1f;
        in.wireSpeed = any(-10, 10);
        in.waveA = any(-2, 20);
        in.waveB = static_cast<uint32_t>(any(0, 20));
        in.increment = any(-2, 20);
        in.synthesis = any(-2, 20);
        in.speedLimit = any(-5, 300);
        in.tracking = any(-5, 300);
        in.group = any(-5, 300);
        in.power = any(-2, 20);
        in.negPressure = any(-2, 20);
        in.trackingMode = any(0, 1);
        HfDeviceLimits lim;
        // The drawn minimum ends at 20 and the maximum starts at 100, so the limits never cross.
        // The ratio limits below keep the same order.
        lim.minPulseWidth = static_cast<uint8_t>(any(0, 20));
        lim.maxPulseWidth = static_cast<uint8_t>(any(100, 255));
        lim.minRatio10 = static_cast<uint8_t>(any(0, 30));
        lim.maxRatio10 = static_cast<uint8_t>(any(100, 255));
        // The span covers both firmware thresholds of ApplyHfPanel, 49 for the mixed wave and 64
        // for the T wave.
        lim.firmware = static_cast<uint8_t>(any(40, 90));
        lim.transferMode = any(0, 1) ? kTransferControllerB : kTransferControllerC;
        const HfApplyResult r = ApplyHfPanel(in, lim);
        if (!r.command) {
            // Both modes drawn above have a payload form, so a missing command can only be a
            // refusal, and a refusal must say something.
            EXPECT_FALSE(r.message.empty()) << i;
            continue;
        }
        ++sent;
        const Decoded d = Decode(lim.transferMode, in.wave, r.command->payload);
        SCOPED_TRACE(i);
        // Compared with the typed integers and not with narrowed copies, so a value cut down to a
        // byte on the way would show up.
        EXPECT_EQ(d.speedLimit, in.speedLimit);
        EXPECT_EQ(d.tracking, in.tracking);
        EXPECT_EQ(d.group, in.group);
        if (lim.transferMode == kTransferControllerB) continue;
        EXPECT_EQ(d.power, in.power);
        EXPECT_TRUE(FitsField(d.power, kFieldPower));
        EXPECT_EQ(d.wireSpeed, in.wireSpeed);
        // Tighter than the machine field, which also takes negative speeds and 8: the panel lets
        // only 0 to 7 through.
        EXPECT_TRUE(d.wireSpeed >= 0 && d.wireSpeed <= 7);
        EXPECT_EQ(d.negPressure, std::min(in.negPressure, 3));
        EXPECT_EQ(d.pulseWidth, ClampPulseWidth(in.pulseWidth, lim));
        // Computed from the decoded, already clamped width. With a typed width of 3, a minimum of
        // 5 and an allowed ratio of 6, the interval is 30 and not 18.
        EXPECT_EQ(d.interval, IntervalOf(ClampRatio(in.ratio, lim), d.pulseWidth));
        if (in.wave == kWaveStepped || in.wave == kWaveMixed) {
            // The two wave edits change meaning with the wave: level and period here, group width
            // and group interval for the grouped wave below.
            EXPECT_EQ(d.level, in.waveA);
            EXPECT_EQ(d.period, static_cast<int>(in.waveB));
            EXPECT_EQ(d.increment, in.increment);
        }
        if (in.wave == kWaveMixed) {
            EXPECT_EQ(d.synthesis, in.synthesis);
        }
        if (in.wave == kWaveGrouped) {
            EXPECT_EQ(d.groupWidth, in.waveA);
            EXPECT_EQ(d.groupInterval, static_cast<int>(in.waveB));
        }
    }
    EXPECT_GT(sent, 1000);
}

// Each field of the stored set past its edge is refused by name, at the
// edge it goes out: power 16 once went out as 0, negative pressure 16 as 0.
TEST(HfFields, StoredSetAtAndPastEachEdge) {
    struct Row {
        const char* name;
        // Setters get both objects because power, pressure and wire speed live in the HF block,
        // while the wave and its parameters are members of the device.
        void (*set)(HfParamSet&, CDeviceInfo&, int);
        int edge, past;
        const char8_t* field;
    } rows[] = {
        {"power", [](HfParamSet& s, CDeviceInfo&, int v) { s.customPower = static_cast<uint8_t>(v); }, 15, 16,
         u8"功放"},
        {"negative pressure", [](HfParamSet& s, CDeviceInfo&, int v) { s.negPressure = static_cast<uint8_t>(v); }, 3,
         4, u8"负压"},
        {"wire speed", [](HfParamSet& s, CDeviceInfo&, int v) { s.wireSpeed = static_cast<int8_t>(v); }, 8, 9,
         u8"丝速"},
        {"wire speed below", [](HfParamSet& s, CDeviceInfo&, int v) { s.wireSpeed = static_cast<int8_t>(v); }, -8,
         -9, u8"丝速"},
        {"stepped level",
         [](HfParamSet&, CDeviceInfo& d, int v) {
             // The level is checked only for waves that send it, so the row has to select such a
             // wave as well.
             d.m_nHfWaveform = kWaveStepped;
             d.m_nWaveParamA = static_cast<uint8_t>(v);
         },
         15, 16, u8"梯形波初始档位"},
        {"mixed synthesis",
         [](HfParamSet&, CDeviceInfo& d, int v) {
             d.m_nHfWaveform = kWaveMixed;
             d.m_nWaveParamC = static_cast<uint8_t>(v);
         },
         15, 16, u8"合成"},
        {"group width",
         [](HfParamSet&, CDeviceInfo& d, int v) {
             d.m_nHfWaveform = kWaveGrouped;
             d.m_nGroupWaveWidth = static_cast<uint8_t>(v);
         },
         15, 16, u8"分组波分组脉宽"},
    };
    for (const Row& r : rows) {
        for (const bool past : {false, true}) {
            CDeviceInfo d;
            HfParamSet s = HfSetOf(d);
            // Values well inside their fields, so that only the field a row sets can be the one
            // refused.
            s.customPower = 8;
            s.negPressure = 1;
            s.wireSpeed = 3;
            d.m_nWaveParamA = d.m_nWaveParamB = d.m_nWaveParamC = d.m_nWaveParamD = 1;
            r.set(s, d, past ? r.past : r.edge);
            // Has to follow the setter and precede HfFromSettings, which reads the set back out of
            // the device's block.
            StoreHfSet(d, s);
            const HfPayloadValues v = HfFromSettings(d, 10);
            const int m = kTransferControllerC;
            if (past) {
                ASSERT_TRUE(HfValuesProblem(m, v)) << r.name;
                // The names are char8_t strings, which EXPECT_STREQ does not take, hence the casts
                // to compare them byte by byte.
                EXPECT_STREQ(reinterpret_cast<const char*>(HfValuesProblem(m, v)->name),
                             reinterpret_cast<const char*>(r.field))
                    << r.name;
                EXPECT_EQ(HfValuesRefusal(m, v), Utf8ToCp936(FieldRangeMessage(*HfValuesProblem(m, v)))) << r.name;
                // Mode 4 carries none of these fields: nothing to refuse.
                EXPECT_EQ(HfValuesRefusal(kTransferControllerB, v), "") << r.name;
            } else {
                EXPECT_EQ(HfValuesRefusal(m, v), "") << r.name;
                ExpectCarried(kTransferControllerC, v, EncodeHfPayload(kTransferControllerC, v), r.name);
            }
        }
    }
}

// The encoder is never handed a value its field cannot carry; if a caller
// skipped the check, the program stops instead of sending power 16 as 0.
TEST(HfFieldsDeathTest, EncoderStopsOnAValueItCannotCarry) {
    // In this style the child process runs the test again from the start instead of continuing
    // from a fork, which is more robust when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HfPayloadValues v;
    v.power = 16;
    EXPECT_DEATH(EncodeHfPayload(kTransferControllerC, v), "功放");
    // Power is checked before negative pressure, so it must be valid again for the second call to
    // stop on the pressure.
    v.power = 8;
    v.negPressure = 16;
    EXPECT_DEATH(EncodeHfPayload(kTransferControllerC, v), "负压");
}

}  // namespace
}  // namespace sparvik
