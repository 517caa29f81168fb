// The device and system values the track engine reads while it builds. The
// caller copies them out of the device record and the configuration before
// a build, so the engine never reaches into either.
#pragma once

#include <array>
#include <cstdint>

namespace sparvik {

class CDeviceInfo;
class CSystemInfo;

inline constexpr int kMaxCuts = 7;
// The device keeps a process step per cut and, after them, the step of a
// tab cut in one cut.
inline constexpr int kStepRecords = 8;
inline constexpr int kOneCutStep = 7;

// The two values of one cut's process step that offsets depend on.
struct CutStepValues {
    int8_t allowance = 0;  // µm, signed
    uint8_t sparkGap = 0;  // µm
};

// Track-generation settings of the device, field types as the device keeps them.
struct TrackParams {
    float wireDia = 0.18f;
    uint8_t cutCount = 1;
    int32_t noOffset = 0;
    // 0: no spurs; 1: spur to half the wire; any other value: spur depth changed by that many µm.
    int32_t cornerClearMode = 0;
    int32_t clearOneCutOnly = 0;
    int32_t clearCutIndex = 0;
    std::array<CutStepValues, kMaxCuts> cutSteps{};
    uint8_t codeDialect = 0;  // the device's code dialect
    uint8_t cutMode = 0;      // 0 vertical, 1 taper, 2 and 3 special-shape faces
    // Tabs, pauses, overcut and return of the range builder.
    int32_t leaveTab = 0;            // 预留工艺台
    float tabWidth = 0.0f;
    int32_t pauseBeforeTab = 0;
    int32_t pauseAfterTab = 0;
    int32_t pauseAtClose = 0;        // 闭合点暂停
    float overcut = 0.0f;            // 闭合点过切量
    int32_t returnPath = 0;          // 回返
    int32_t variableTaper = 0;       // 变锥
    float thickness = 0.0f;
    // What a process-parameter record of cut i carries: the 14-byte process
    // step and the 8-byte pair of derived values, as the device stores them.
    std::array<std::array<uint8_t, 14>, kStepRecords> stepBytes{};
    std::array<std::array<uint8_t, 8>, kStepRecords> cutPairBytes{};
    // What track generation reads besides the above.
    float sizeAdjust = 0.0f;
    uint8_t material = 0;
    uint8_t thicknessGrade = 0;
    uint8_t processMode = 0;
    uint8_t stepHeader = 0;
    float taperAngle = 0.0f;         // degrees
    int32_t topIsDrawing = 1;
    int32_t inclinedTop = 0;
    int32_t inclinedVarTaper = 0;
    int32_t edgeTaperComposite = 0;
    int32_t taperOneCutStraightMulti = 0;
    int32_t taperFirst = 1;
    int32_t tabOneCut = 0;
    int32_t pauseBeforeTabBreak = 0;
    float tabBreakPauseDist = 0.2f;
    int32_t manualFinish = 0;
    float manualFinishAmount = 0.1f;
    int32_t returnLineOn = 0;
    float returnLineLen = 1.0f;
    int32_t pauseBeforeToolChange = 0;
    int32_t pauseAfterFirstCut = 0;
    int32_t seamLead = 0;
    float seamLeadLen = 0.05f;
    int32_t chipless = 0;
    float chiplessStep = 0.03f;
    float chiplessLastFeed = 0.5f;
    float chiplessStartHole = 0.09f;
    float chiplessMaxHole = 1.0f;
    int32_t offsetSide = 0;          // 0 automatic, 1 inner, 2 outer, 3 manual
    int32_t autoProgMode = 0;
    int32_t ccwCut = 1;
};

// System-wide values of the configuration.
struct EngineSettings {
    double maxJoinGap = 0.03;                          // mm, ends closer than this are bridged
    double sharpCornerAngle = 0.78539816339744830962;  // rad, turns above this are sharp
};

// Copies of the values as the device record and the configuration hold them.
TrackParams TrackParamsFromDevice(const CDeviceInfo& device);
EngineSettings EngineSettingsFromSystem(const CSystemInfo& system);

}  // namespace sparvik
