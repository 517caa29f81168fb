/*
 * Converts high-frequency settings between their stored bytes, the values a panel shows or takes,
 * and the payload a controller receives. Stored settings are read from the device's block or from
 * a parameter record through one shared layout, while typed ones pass the checks and clamps of
 * ApplyHfPanel. Both routes fill an HfPayloadValues, which HfCommand encodes and wraps as a
 * command. The encoder stops the program on a value that does not fit, so code sending stored
 * values has to ask HfValuesRefusal first. In the other direction HfShownOf turns the stored bytes
 * into display values.
 */
#include "control/hf_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/device_info.h"
#include "config/hf_block_layout.h"
#include "core/machine_fields.h"
#include "core/path_element.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// Two values already within their nibble fields (HfValuesProblem) in one
// byte; nothing is masked off.
uint8_t Nibbles(uint8_t low, uint8_t high) {
    // With low 8 and high 3 the result is 0x38. The field named here stands for either nibble;
    // EncodeHfPayload has already run HfValuesProblem, which names the exact one.
    MachineExpect(low <= 15 && high <= 15, kFieldWaveLevel);
    return static_cast<uint8_t>(low | (high << 4));
}

// The signed wire speed level as its byte: two's complement, written out.
uint8_t WireSpeedByte(int8_t level) { return level < 0 ? uint8_t(256 + level) : uint8_t(level); }

// Both bounds are included. A call must not mix signed and unsigned arguments, or neither overload
// wins; that is why the limits for waveB are written 1u, 3u and so on.
bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool In(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// The digits from to_string are ASCII, which code page 936 shares, so they can be joined to the
// converted text as they are.
std::string RangeMessage(int lo, int hi) {
    return Cp936(u8"请输入一个介于 ") + std::to_string(lo) + Cp936(u8" 与 ") + std::to_string(hi) +
           Cp936(u8" 之间的整数。");
}

}  // namespace

// Reads from fixed positions without a length, so b has to cover all of them. Nothing is
// range-checked here: a stored power of 200 comes through as 200 and is caught by HfValuesProblem.
HfParamSet ReadHfSet(const uint8_t* b) {
    HfParamSet s;
    s.material = b[kPosMaterial];
    s.thicknessGrade = b[kPosThicknessGrade];
    s.cutCount = b[kPosCutCount];
    s.step = b[kPosStep];
    // Copied bytewise because the float may sit at an unaligned position; the bytes are taken in
    // the machine's own order.
    std::memcpy(&s.standardRatio, b + kPosStandardRatio, 4);
    s.standardWidth = b[kPosStandardWidth];
    s.standardPower = b[kPosStandardPower];
    s.wireSpeed = static_cast<int8_t>(b[kPosWireSpeed]);
    s.customCode = b[kPosCustomCode];
    s.customWidth = b[kPosCustomWidth];
    // Stored low byte first, the opposite of the payload: 300 is 44 followed by 1.
    s.customInterval = static_cast<uint16_t>(b[kPosCustomInterval] | (b[kPosCustomInterval + 1] << 8));
    s.speedLimit = b[kPosSpeedLimit];
    s.customPower = b[kPosCustomPower];
    s.tracking = b[kPosTracking];
    s.negPressure = b[kPosNegPressure];
    return s;
}

// The mirror of ReadHfSet; the two must change together. Only the listed positions are written, so
// other bytes of the block keep their content.
void WriteHfSet(uint8_t* b, const HfParamSet& s) {
    b[kPosMaterial] = s.material;
    b[kPosThicknessGrade] = s.thicknessGrade;
    b[kPosCutCount] = s.cutCount;
    b[kPosStep] = s.step;
    std::memcpy(b + kPosStandardRatio, &s.standardRatio, 4);
    b[kPosStandardWidth] = s.standardWidth;
    b[kPosStandardPower] = s.standardPower;
    b[kPosWireSpeed] = static_cast<uint8_t>(s.wireSpeed);
    b[kPosCustomCode] = s.customCode;
    b[kPosCustomWidth] = s.customWidth;
    b[kPosCustomInterval] = static_cast<uint8_t>(s.customInterval & 0xFF);
    b[kPosCustomInterval + 1] = static_cast<uint8_t>(s.customInterval >> 8);
    b[kPosSpeedLimit] = s.speedLimit;
    b[kPosCustomPower] = s.customPower;
    b[kPosTracking] = s.tracking;
    b[kPosNegPressure] = s.negPressure;
}

// Works on a copy of s: material, thickness grade, cut count and step pass through unchanged. The
// custom values come from the step, the standard ones from the derived entry, and neither is
// checked here.
HfParamSet HfSetOfStep(HfParamSet s, const ProcessStepRecord& step, const CutParamEntry& derived) {
    s.customCode = step.customCode;
    s.customWidth = step.pulseWidth;
    s.customInterval = step.pulseInterval;
    s.customPower = step.powerAmp;
    s.standardWidth = derived.pulseWidth;
    s.standardRatio = derived.intervalRatio;
    s.standardPower = derived.powerAmp;
    s.wireSpeed = step.wireSpeed;
    s.speedLimit = step.speedLimit;
    s.tracking = step.tracking;
    s.negPressure = step.negPressure;
    return s;
}

HfParamSet HfSetOf(const CDeviceInfo& d) { return ReadHfSet(d.m_hfBlock.data()); }
void StoreHfSet(CDeviceInfo& d, const HfParamSet& s) { WriteHfSet(d.m_hfBlock.data(), s); }
// A record uses the same offsets as the device block, counted from its first byte, so a change of
// layout affects both.
HfParamSet HfSetOf(const PathElement& record) { return ReadHfSet(record.Bytes()); }

// The letters do not follow the order in which the wave sends its values: B is the increment and D
// the period, which are easily swapped.
WaveParams WaveParamsOf(const CDeviceInfo& d) {
    WaveParams w;
    w.level = d.m_nWaveParamA;
    w.increment = d.m_nWaveParamB;
    w.synthesis = d.m_nWaveParamC;
    w.period = d.m_nWaveParamD;
    w.groupWidth = d.m_nGroupWaveWidth;
    w.groupInterval = d.m_nGroupWaveInterval;
    return w;
}

// Returns the first field that does not fit, in the order checked, or null when everything fits.
// The result points to a shared field description, so the caller must not free it.
const NumberField* HfValuesProblem(int transferMode, const HfPayloadValues& v) {
    // Mode 4 carries whole bytes only; other modes carry nothing.
    if (transferMode != kTransferControllerC) return nullptr;
    const WaveParams& w = v.waveParams;
    if (!FitsPower(v.power)) return &kFieldPower;
    if (!FitsField(v.negPressure, kFieldNegPressure)) return &kFieldNegPressure;
    if (!FitsField(v.wireSpeed, kFieldWireSpeed)) return &kFieldWireSpeed;
    // Only the wave parameters the wave puts in a byte count.
    switch (v.wave) {
        case kWaveMixed:
            // Only the mixed wave sends the synthesis; its other three values are those of the
            // stepped wave, checked by falling through.
            if (!FitsField(w.synthesis, kFieldWaveSynthesis)) return &kFieldWaveSynthesis;
            [[fallthrough]];
        case kWaveStepped:
            if (!FitsField(w.level, kFieldWaveLevel)) return &kFieldWaveLevel;
            if (!FitsField(w.period, kFieldWavePeriod)) return &kFieldWavePeriod;
            if (!FitsField(w.increment, kFieldWaveIncrement)) return &kFieldWaveIncrement;
            break;
        case kWaveGrouped:
            // The group interval needs no check, since it travels as a whole byte.
            if (!FitsField(w.groupWidth, kFieldGroupWidth)) return &kFieldGroupWidth;
            break;
        // These waves send no wave parameters, so an oversized value left in the device by another
        // wave does not block them.
        default: break;
    }
    return nullptr;
}

std::string HfValuesRefusal(int transferMode, const HfPayloadValues& v) {
    const NumberField* f = HfValuesProblem(transferMode, v);
    // An empty string means there is nothing to refuse, which is also the answer for a mode that
    // has no payload at all.
    return f ? Utf8ToCp936(FieldRangeMessage(*f)) : std::string();
}

std::string EncodeHfPayload(int transferMode, const HfPayloadValues& v) {
    // Names the offending field before any byte is built, so no cut-down value can reach the
    // payload.
    if (const NumberField* f = HfValuesProblem(transferMode, v)) MachineExpect(false, *f);
    if (transferMode == kTransferControllerB)
        return Bytes({v.group, v.autoTracking ? 1 : 0, v.tracking, v.speedLimit});
    // Empty for a mode without a payload form; HfCommand relies on this to return no command.
    if (transferMode != kTransferControllerC) return {};
    const WaveParams& w = v.waveParams;
    uint8_t b6, b7, b8;
    switch (v.wave) {
        case kWaveStepped:
            b6 = Nibbles(w.level, v.power);
            b7 = Nibbles(w.period, v.negPressure);
            // The low nibble is where the mixed wave puts its synthesis; here it is fixed at 0, so
            // an increment of 5 gives 0x50.
            b8 = Nibbles(0, w.increment);
            break;
        case kWaveMixed:
            b6 = Nibbles(w.level, v.power);
            b7 = Nibbles(w.period, v.negPressure);
            b8 = Nibbles(w.synthesis, w.increment);
            break;
        case kWaveGrouped:
            // The grouped wave has no level, so the power fills both nibbles: 8 becomes 0x88.
            b6 = Nibbles(v.power, v.power);
            b7 = Nibbles(w.groupWidth, v.negPressure);
            b8 = w.groupInterval;
            break;
        default:
            b6 = Nibbles(v.power, v.power);
            b7 = Nibbles(0, v.negPressure);
            b8 = 0;
            break;
    }
    // The order of these eleven bytes is the wire format. The interval goes high byte first, so
    // 300 is sent as 1 and 44.
    return Bytes({(v.autoTracking ? 0x01 : 0) | (v.wave == kWaveT ? 0x80 : 0), v.tracking, v.speedLimit, v.pulseWidth,
                  v.interval >> 8, v.interval & 0xFF, b6, b7, b8, WireSpeedByte(v.wireSpeed), v.group});
}

std::optional<DeviceCommand> HfCommand(int transferMode, const HfPayloadValues& v) {
    std::string p = EncodeHfPayload(transferMode, v);
    if (p.empty()) return std::nullopt;
    return DeviceCommand{CMD_HF_PARAMS, std::move(p), kTagHfParams, true};
}

// Bit 7 of the status byte is inverted: set means tracking is not automatic. Small-hole mode turns
// it off whatever the bit says.
bool DeviceAutoTracking(const CDeviceInfo& d) { return !d.m_bSmallHoleMode && !(d.m_nStatusByte2 & 0x80); }

// The speed limit is the caller's and the tracking value is the device's current one; those stored
// in the HF block are not used. The rest of the set comes from the block.
HfPayloadValues HfFromSettings(const CDeviceInfo& d, uint8_t limit) {
    const HfParamSet s = HfSetOf(d);
    HfPayloadValues v;
    v.autoTracking = DeviceAutoTracking(d);
    v.wave = d.m_nHfWaveform;
    v.tracking = d.m_nTrackingValue;
    v.speedLimit = limit;
    v.pulseWidth = s.customWidth;
    v.interval = s.customInterval;
    v.power = s.customPower;
    v.negPressure = s.negPressure;
    v.waveParams = WaveParamsOf(d);
    v.wireSpeed = s.wireSpeed;
    v.group = s.customCode;
    return v;
}

// Unlike HfFromSettings, tracking and speed limit come from the record. The wave, its parameters
// and automatic tracking are still the device's, so one record can encode differently on two
// devices.
HfPayloadValues HfFromRecord(const CDeviceInfo& d, const PathElement& record) {
    const HfParamSet r = HfSetOf(record);
    HfPayloadValues v;
    v.autoTracking = DeviceAutoTracking(d);
    v.wave = d.m_nHfWaveform;
    v.tracking = r.tracking;
    v.speedLimit = r.speedLimit;
    v.pulseWidth = r.customWidth;
    v.interval = r.customInterval;
    v.power = r.customPower;
    v.negPressure = r.negPressure;
    v.waveParams = WaveParamsOf(d);
    v.wireSpeed = r.wireSpeed;
    v.group = r.customCode;
    return v;
}

HfDeviceLimits HfLimitsOf(const CDeviceInfo& d) {
    HfDeviceLimits l;
    l.minPulseWidth = d.m_nMinPulseWidth;
    l.maxPulseWidth = d.m_nMaxPulseWidth;
    // Ratio limits stay in tenths here and are scaled by ClampRatio: 40 stands for a ratio of 4.0.
    l.minRatio10 = d.m_nMinIntervalRatio;
    l.maxRatio10 = d.m_nMaxIntervalRatio;
    l.firmware = d.m_nControllerVersion;
    l.deviceWave = d.m_nHfWaveform;
    l.transferMode = d.m_nTransferMode;
    l.smallHole = d.m_bSmallHoleMode != 0;
    return l;
}

int ClampPulseWidth(int width, const HfDeviceLimits& lim) {
    if (width < lim.minPulseWidth) return lim.minPulseWidth;
    return std::min(width, static_cast<int>(lim.maxPulseWidth));
}

// Compared in double and returned as float. With a limit of 41, a typed 4.1f is slightly below the
// double bound and is replaced by that bound as a float, which is 4.1f again.
float ClampRatio(float ratio, const HfDeviceLimits& lim) {
    const double lo = lim.minRatio10 * 0.1, hi = lim.maxRatio10 * 0.1;
    if (ratio < lo) return static_cast<float>(lo);
    if (ratio > hi) return static_cast<float>(hi);
    return ratio;
}

// A width of 0 counts as half a unit, so a ratio of 6 gives an interval of 3 and not 0. HfShownOf
// uses the same half when it computes the ratio back.
uint16_t IntervalOf(float ratio, int width) {
    // The ratio is a float and is multiplied as one: widened to double first,
    // 4.1f x 10 is 40.99999905 and the interval would be 40, not 41.
    const float w = width == 0 ? 0.5f : static_cast<float>(width);
    const float product = ratio * w;
    // The fraction is dropped: a ratio of 5.5 at width 3 is 16.5 and gives 16.
    const double i = std::trunc(static_cast<double>(product));
    // Written as a negated comparison so that NaN gives 0 too, as zero and negative products do.
    if (!(i > 0.0)) return 0;
    // Capped before the cast, because converting a double outside the range of uint16_t is
    // undefined.
    return i >= 65535.0 ? 65535 : static_cast<uint16_t>(i);
}

// Built on the first call and shared afterwards. ApplyHfPanel finds a field by its edit number, so
// a number changed here must change in its list too, or that value is no longer checked.
const std::array<HfEditField, 12>& HfPanelFields() {
    static const std::array<HfEditField, 12> fields{{
        {1159, 1153, kFieldPulseWidth},
        {1160, 1134, {u8"脉间", 0, 25.5}},  // the device limits hold ratio x 10 in a byte
        {1164, 1142, kFieldWireSpeed},
        // The wave values: each wave's own check below narrows them to the
        // nibbles or the byte that wave sends them in.
        {1166, 1165, {u8"梯形波初始档位", 0, 255, true}},
        {1168, 1167, {u8"梯形波递变周期", 0, 255, true}},
        {1170, 1169, {u8"增幅", 0, 255, true}},
        {1173, 1172, kFieldWaveSynthesis},
        {1177, 1143, kFieldSpeedLimit},
        {1176, 1175, kFieldTracking},
        {1178, 1158, kFieldCustomCode},
        {1180, 1179, kFieldPower},
        {1162, 1161, {u8"负压", 0, 255, true}},  // above 3 is sent as 3
    }};
    return fields;
}

// The checks run from wide to narrow: the field ranges, the ranges of single edits, then those of
// the wave. The first failure fills the message and returns without a command; clamping and
// encoding come only after all of them pass.
HfApplyResult ApplyHfPanel(const HfPanelValues& in, const HfDeviceLimits& lim) {
    HfApplyResult r;
    // What no payload byte holds is refused before any other check: the
    // panel reads its edits within these fields, so only a caller that skips
    // that reading gets here.
    const std::pair<double, int> bytes[] = {
        {in.pulseWidth, 1159}, {in.ratio, 1160}, {in.wireSpeed, 1164}, {in.waveA, 1166},
        {double(in.waveB), 1168}, {in.increment, 1170}, {in.synthesis, 1173}, {in.speedLimit, 1177},
        {in.tracking, 1176}, {in.group, 1178}, {in.power, 1180}, {in.negPressure, 1162},
    };
    // Reports the first misfit in the order of the list above, so with several bad values only one
    // is named.
    for (const auto& [value, edit] : bytes)
        for (const HfEditField& f : HfPanelFields())
            if (f.edit == edit && !FitsField(value, f.field)) {
                r.message = Utf8ToCp936(FieldRangeMessage(f.field));
                return r;
            }
    // The edits' own ranges, checked as the fields are read.
    if (!In(in.wireSpeed, 0, 7)) {
        // The machine field itself reaches from -8 to 8; from the panel, -1 and 8 are turned down
        // here.
        r.message = RangeMessage(0, 7);
        return r;
    }
    // Applies to each wave, even those that do not send a synthesis value.
    if (!In(in.synthesis, 0, 15)) {
        r.message = RangeMessage(0, 15);
        return r;
    }
    // A typed 7 is sent as 3 without a message. Negative entries never get this far, since the
    // field check has refused them.
    const int negPressure = std::min(in.negPressure, 3);
    switch (in.wave) {
        case kWaveGrouped:
            if (!In(in.waveA, 1, 5) || !In(in.waveB, 1u, 3u)) r.message = Cp936(u8"分组脉宽范围：1-5us，分组脉间范围：1-3。");
            break;
        case kWaveStepped:
            if (!In(in.waveB, 1u, 5u) || !In(in.waveA, 1, 10) || !In(in.increment, 1, 15))
                r.message = Cp936(u8"梯形波递变周期范围：1-5us，初始档位范围：1-10，增幅范围：1-15。");
            break;
        case kWaveMixed:
            // Support comes before the ranges: firmware 48 gets the upgrade message whatever was
            // typed, 49 goes on to the range check. resetWave lets the caller tell this refusal
            // from a bad number.
            if (lim.firmware < 49) {
                r.resetWave = true;
                r.message = Cp936(u8"该设备不支持高频混合波控制，请联系厂家升级");
            } else if (!In(in.waveB, 1u, 15u) || !In(in.waveA, 1, 8) || !In(in.increment, 1, 15) ||
                       !In(in.synthesis, 1, 10)) {
                r.message = Cp936(u8"混合波控制基时范围：1-15us，起始强度范围：1-8，升率范围：1-15，合成范围1-10。");
            }
            break;
        case kWaveT:
            if (lim.firmware < 64) {
                r.resetWave = true;
                r.message = Cp936(u8"该设备不支持高频T模式控制，请联系厂家升级");
            }
            break;
        default: break;
    }
    // The wave checks only set the message, so this return is what keeps their refusals from being
    // encoded.
    if (!r.message.empty()) return r;

    HfPayloadValues v;
    v.autoTracking = lim.smallHole ? false : in.trackingMode != 0;
    v.wave = in.wave;
    // The casts from here on lose nothing, because each value was held to its field above or
    // clamped to device limits that are bytes.
    v.tracking = static_cast<uint8_t>(in.tracking);
    v.speedLimit = static_cast<uint8_t>(in.speedLimit);
    const int width = ClampPulseWidth(in.pulseWidth, lim);
    v.pulseWidth = static_cast<uint8_t>(width);
    // Uses the clamped width, so that the interval keeps its ratio to the width actually sent.
    v.interval = IntervalOf(ClampRatio(in.ratio, lim), width);
    v.power = static_cast<uint8_t>(in.power);
    v.negPressure = static_cast<uint8_t>(negPressure);
    if (in.wave == kWaveGrouped) {
        v.waveParams.groupWidth = static_cast<uint8_t>(in.waveA);
        v.waveParams.groupInterval = static_cast<uint8_t>(in.waveB);
    } else {
        // Waves other than the grouped one land here, but the encoder reads level and period only
        // for the stepped and mixed waves.
        v.waveParams.level = static_cast<uint8_t>(in.waveA);
        v.waveParams.period = static_cast<uint8_t>(in.waveB);
    }
    v.waveParams.increment = static_cast<uint8_t>(in.increment);
    v.waveParams.synthesis = static_cast<uint8_t>(in.synthesis);
    v.wireSpeed = static_cast<int8_t>(in.wireSpeed);
    v.group = static_cast<uint8_t>(in.group);
    r.command = HfCommand(lim.transferMode, v);
    // The group code is handed back only in this mode; otherwise customCode keeps its default.
    if (lim.transferMode == kTransferControllerC) r.customCode = v.group;
    return r;
}

// The wave edits follow the wave selected in the panel, which may differ from the device's own.
// Values that wave does not use keep the defaults of HfShown.
HfShown HfShownOf(const CDeviceInfo& d, uint8_t panelWave, bool liveTracking) {
    const HfParamSet s = HfSetOf(d);
    const WaveParams w = WaveParamsOf(d);
    HfShown h;
    // In small-hole mode the choice is read from bit 0 of the saved bits, not from the status
    // byte, whose bit 7 means off.
    h.trackingMode = d.m_bSmallHoleMode ? (d.m_nSmallHoleSavedBits & 1) : ((d.m_nStatusByte2 & 0x80) ? 0 : 1);
    if (panelWave == kWaveGrouped) {
        h.waveA = w.groupWidth;
        h.waveB = w.groupInterval;
    } else if (panelWave == kWaveStepped || panelWave == kWaveMixed) {
        h.waveA = w.level;
        h.waveB = w.period;
    }
    if (panelWave == kWaveStepped || panelWave == kWaveMixed) h.increment = w.increment;
    if (panelWave == kWaveMixed) h.synthesis = w.synthesis;
    h.group = s.customCode;
    // A non-zero group code selects the custom values, 0 the standard ones.
    if (s.customCode != 0) {
        h.pulseWidth = s.customWidth;
        const double width = s.customWidth == 0 ? 0.5 : s.customWidth;
        // Rounded up because IntervalOf truncates. Interval 16 at width 3 shows as 5.34, which
        // gives 16 again; 5.33 would give 15.
        h.ratio = std::ceil(s.customInterval * 100 / width) * 0.01;
        h.power = s.customPower;
    } else {
        h.pulseWidth = s.standardWidth;
        // Scaled as the float it is: in double 5.3f is 530.00002 hundredths
        // and would round up to 5.31.
        const float hundredths = s.standardRatio * 100.0f;
        h.ratio = std::ceil(static_cast<double>(hundredths)) * 0.01;
        h.power = s.standardPower;
    }
    h.wireSpeed = s.wireSpeed;
    h.speedLimit = s.speedLimit;
    h.negPressure = s.negPressure;
    // The current tracking value and the one stored in the HF block can differ; the caller chooses
    // which to show.
    h.tracking = liveTracking ? d.m_nTrackingValue : s.tracking;
    return h;
}

WaveCaptions WaveCaptionsOf(uint8_t wave) {
    // Captions come in the order waveA, waveB, increment and must match the way HfShownOf and
    // ApplyHfPanel assign those edits.
    switch (wave) {
        case kWaveGrouped: return {Cp936(u8"分组波分组脉宽"), Cp936(u8"分组波分组脉间"), Cp936(u8"增幅")};
        case kWaveStepped: return {Cp936(u8"梯形波初始档位"), Cp936(u8"梯形波递变周期"), Cp936(u8"增量")};
        case kWaveMixed: return {Cp936(u8"混合波起始强度"), Cp936(u8"混合波控制基时"), Cp936(u8"升率")};
        default: return {};
    }
}

int GaugeValueAt(int x, int max) {
    // The scale starts at x = 10 and is 308 wide; adding 0.5 rounds to the nearest value. With max
    // 200, x = 164 gives 100.5 and so 100, and x = 318 gives the full 200.
    const double v = std::trunc(static_cast<double>(max) * (x - 10) / 308 + 0.5);
    // Positions left of the scale come out negative and count as 0, those to the right of it as
    // max.
    if (v < 0) return 0;
    if (v > max) return max;
    return static_cast<int>(v);
}

}  // namespace sparvik
