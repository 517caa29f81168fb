// The high-frequency parameters: the device's HF parameter set (held in the
// process-parameter layout of its 128-byte HF block), command 144 as its
// three senders build it, the checks and clamps of "改动高频", the values
// the HF panel shows and its gauge. Command 144 exists for transfer modes 4
// (4 bytes) and 5 (11 bytes); every other mode sends nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "config/device_info.h"
#include "control/machine_commands.h"
#include "core/field_number.h"

namespace sparvik {

class CDeviceInfo;
struct PathElement;

// Pulse waves (the device's wave byte and the panel's wave).
inline constexpr uint8_t kWaveRect = 0;
inline constexpr uint8_t kWaveGrouped = 1;
inline constexpr uint8_t kWaveStepped = 2;
inline constexpr uint8_t kWaveMixed = 3;
inline constexpr uint8_t kWaveT = 16;
// Selector 1171: index 4 stands for the T mode.
inline uint8_t WaveOfIndex(int index) { return index == 4 ? kWaveT : static_cast<uint8_t>(index); }
inline int IndexOfWave(uint8_t wave) { return wave == kWaveT ? 4 : wave; }

// The HF parameter set in the layout of a process-parameter record.
struct HfParamSet {
    uint8_t material = 0, thicknessGrade = 0, cutCount = 0, step = 0;
    float standardRatio = 0.0f;
    uint8_t standardWidth = 0;
    uint8_t standardPower = 0;
    int8_t wireSpeed = 0;
    uint8_t customCode = 0;  // the group number
    uint8_t customWidth = 0;
    uint16_t customInterval = 0;
    uint8_t speedLimit = 0;
    uint8_t customPower = 0;
    uint8_t tracking = 0;
    uint8_t negPressure = 0;
};
// Byte positions inside the 128-byte block (or record).
HfParamSet ReadHfSet(const uint8_t* block128);
// A step picked from the process library over the set it replaces: its
// electrical values (its own custom ones and the derived standard ones),
// wire speed, speed limit, tracking and negative pressure.
HfParamSet HfSetOfStep(HfParamSet set, const ProcessStepRecord& step, const CutParamEntry& derived);
void WriteHfSet(uint8_t* block128, const HfParamSet& s);
HfParamSet HfSetOf(const CDeviceInfo& d);
void StoreHfSet(CDeviceInfo& d, const HfParamSet& s);
HfParamSet HfSetOf(const PathElement& record);

// The device's wave parameters.
struct WaveParams {
    uint8_t level = 0, increment = 0, synthesis = 0, period = 0, groupWidth = 0, groupInterval = 0;
};
WaveParams WaveParamsOf(const CDeviceInfo& d);

// What command 144 carries.
struct HfPayloadValues {
    bool autoTracking = false;
    uint8_t wave = kWaveRect;  // bit 7 of byte 0 for T mode; bytes 6..8 by wave
    uint8_t tracking = 0;
    uint8_t speedLimit = 0;
    uint8_t pulseWidth = 0;
    uint16_t interval = 0;
    uint8_t power = 0;
    uint8_t negPressure = 0;
    WaveParams waveParams;
    int8_t wireSpeed = 0;
    uint8_t group = 0;
};

// The first field of the values that command 144 of the transfer mode
// cannot carry as it is (mode 5: power, negative pressure, wire speed, the
// wave's nibbles; mode 4 carries whole bytes), or null.
const NumberField* HfValuesProblem(int transferMode, const HfPayloadValues& v);
// Its refusal (CP936) naming the field; empty when the values fit.
std::string HfValuesRefusal(int transferMode, const HfPayloadValues& v);

// The payload for the transfer mode; empty for modes other than 4 and 5.
// Takes values that fit (HfValuesProblem): anything else stops the program
// rather than send a wrapped value.
std::string EncodeHfPayload(int transferMode, const HfPayloadValues& v);
// Command 144 with tag 97, or nothing for modes other than 4 and 5.
std::optional<DeviceCommand> HfCommand(int transferMode, const HfPayloadValues& v);

// Automatic tracking as the device runs it: small-hole mode off and the
// second status byte's manual bit clear.
bool DeviceAutoTracking(const CDeviceInfo& d);
// SendHfSettings: the device's stored values with a new speed limit.
HfPayloadValues HfFromSettings(const CDeviceInfo& d, uint8_t limit);
// SendHfFromRecord: a process-parameter record's values.
HfPayloadValues HfFromRecord(const CDeviceInfo& d, const PathElement& record);

// ---- the panel ------------------------------------------------------------

// The panel's members as typed.
struct HfPanelValues {
    uint8_t wave = kWaveRect;
    int pulseWidth = 20;
    float ratio = 5.0f;
    int wireSpeed = 8;
    int waveA = 0;
    uint32_t waveB = 0;
    int increment = 0;
    int synthesis = 1;
    int speedLimit = 0;
    int tracking = 0;
    int group = 0;
    int power = 0;
    int negPressure = 0;
    int trackingMode = 0;  // selector 1163: 0 manual, 1 automatic
};

// The device's HF limits and what the checks read of it.
struct HfDeviceLimits {
    uint8_t minPulseWidth = 0, maxPulseWidth = 255;
    uint8_t minRatio10 = 0, maxRatio10 = 255;
    uint8_t firmware = 0;
    uint8_t deviceWave = 0;
    int transferMode = 5;
    bool smallHole = false;
};
HfDeviceLimits HfLimitsOf(const CDeviceInfo& d);

struct HfApplyResult {
    // A refusal: its text (CP936, title "提示"); nothing is sent.
    std::string message;
    // The panel's wave goes back to the device's (firmware refusals).
    bool resetWave = false;
    std::optional<DeviceCommand> command;
    // Mode 5: the device's custom code becomes the group number.
    std::optional<uint8_t> customCode;
};

// The panel's twelve edits as typed numbers: each within what its member and
// its payload byte hold (the Part's narrower checks follow in ApplyHfPanel).
// The wave values' captions change with the wave; the panel names them by
// their label's current text.
struct HfEditField {
    int edit;
    int label;
    NumberField field;
};
const std::array<HfEditField, 12>& HfPanelFields();

// "改动高频": the framework's ranges, the wave checks, the clamps and the
// payload. A value that its payload field cannot hold is refused (naming the
// field), never cut to the field.
HfApplyResult ApplyHfPanel(const HfPanelValues& v, const HfDeviceLimits& lim);

// Pulse width and ratio as sent, and the interval trunc(ratio x width)
// (0.5 in place of a width of 0).
int ClampPulseWidth(int width, const HfDeviceLimits& lim);
float ClampRatio(float ratio, const HfDeviceLimits& lim);
uint16_t IntervalOf(float ratio, int width);

// What RefreshFromDevice shows (step 1, 5 and 6): liveTracking takes the
// device's current tracking value, else the HF set's.
struct HfShown {
    int trackingMode = 0;
    int group = 0;
    int pulseWidth = 0;
    double ratio = 0.0;
    int power = 0;
    int wireSpeed = 0;
    int speedLimit = 0;
    int negPressure = 0;
    int tracking = 0;
    int waveA = 0;
    uint32_t waveB = 0;
    int increment = 0;
    int synthesis = 0;
};
HfShown HfShownOf(const CDeviceInfo& d, uint8_t panelWave, bool liveTracking);

// Captions of labels 1165, 1167 and 1169 for a wave (empty: hidden).
struct WaveCaptions {
    std::string a, b, increment;
};
WaveCaptions WaveCaptionsOf(uint8_t wave);

// The gauge clicked at x: trunc(max x (x - 10) / 308 + 0.5) in 0..max.
int GaugeValueAt(int x, int max);

}  // namespace sparvik
