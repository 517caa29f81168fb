// The process-step half of the track-generation parameter dialog: the
// process selection (material, strategy, cut count, grade), the steps of the
// device's active library for it with their electrical values, editing a
// step into the library in memory, saving the library, choosing another
// library file, renaming a material, picking the grade by a typed thickness
// and storing the steps into the device at OK. Qt-free; the dialog shows
// what this model computes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/cut_parameters.h"
#include "config/device_info.h"
#include "config/process_library.h"
#include "config/process_library_file.h"

namespace sparvik {

inline constexpr int kStepColumns = 12;
inline constexpr int kStepStrategyZ1 = 3;
inline constexpr int kStepStrategyZ2 = 4;

// What the step edits hold, as typed (CP936 texts of the eleven edits).
struct StepEditTexts {
    std::string allowance, sparkGap, current, power, wireSpeed, speedLimit, tracking, customCode, pulseWidth,
        intervalRatio, negPressure;
};

// The step edits read as numbers; a field that is not a number names itself.
struct StepEdit {
    int allowance = 0, sparkGap = 0, power = 0, wireSpeed = 0, speedLimit = 0, tracking = 0, customCode = 0,
        pulseWidth = 0, negPressure = 0;
    double current = 0.0;        // amperes as typed
    double intervalRatio = 0.0;  // interval / width
};
enum class StepField { None, Allowance, SparkGap, Current, Power, WireSpeed, SpeedLimit, Tracking, CustomCode,
                       PulseWidth, IntervalRatio, NegPressure };
// Reads the texts, each against its field; on a field that is not a number
// of its field returns it in bad and the refusal naming it (UTF-8) in message.
StepEdit ReadStepEdit(const StepEditTexts& t, StepField& bad, std::string* message = nullptr);

// The electrical values of a parameter segment inserted into a finished
// track.
struct ParamSegmentValues {
    uint8_t customCode = 0;
    uint8_t pulseWidth = 0;
    uint16_t pulseInterval = 0;
    float intervalRatio = 0.0f;
    uint8_t powerAmp = 0;
    uint8_t tracking = 0;
    int8_t wireSpeed = 0;
    uint8_t speedLimit = 0;
    uint8_t negPressure = 0;
    friend bool operator==(const ParamSegmentValues&, const ParamSegmentValues&) = default;
};

// The straight-edge steps of taper programming (process Z2, 5 mm).
struct StraightSteps {
    std::array<ProcessStepRecord, kProcessMaxCuts> steps{};
    std::array<CutParamEntry, kProcessMaxCuts> derived{};
};

// The cut kind of step s of n: first, last (only when n > 2) or middle.
uint8_t StepCutKind(int s, int n);
// The width column of a step that has a custom code.
std::string CustomWidthText(uint8_t widthCode, uint8_t customCode);
// Interval / width code, 0.5 taken for a width code of 0.
float IntervalRatioOf(uint16_t interval, uint8_t widthCode);
// The grade of a thickness: the last of grades 0..9 whose lower bound (x 5
// mm) is not above it; 0 when even the first is above it or the selection
// is out of range.
int LookupGrade(const ProcessLibraryTable& table, int material, int mode, int n, double thickness);
// Mean current (A) of a custom step on a controller of transfer mode 5.
float MeanCurrent(uint8_t widthCode, uint8_t power, uint16_t interval, float currentFactor);

class ProcessStepModel {
public:
    // showHint: the configuration's once-per-run flag of the tracking warning.
    ProcessStepModel(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint,
                     CutCalculationContext ctx = {});

    // Library, names, selection from the device; steps copied and the list
    // computed. Writes the thickness-dependent tracking and speed limit into
    // the device's steps as the dialog has always done.
    void LoadAtInit(float thickness, float wireDiameter);

    // Selection changes; each reloads the steps.
    void SetMaterial(int m);
    void SetMode(int t);
    void SetCutCount(int n);
    // A thickness typed into the thickness edit: reloads only when it moved
    // by more than 1 mm and is above 0.1. True when it reloaded.
    bool ThicknessTyped(float thickness);
    // Grade lookup and the steps copied again (the device's steps untouched).
    void Reload();
    // A new wire diameter: steps without a custom code are calculated again.
    void SetWireDiameter(float w);
    // Grade for a typed thickness only; tracking recomputed with the
    // dialog's thickness.
    void CustomGrade(double thickness);

    int Material() const { return m_material; }
    int Mode() const { return m_mode; }
    int CutCount() const { return m_n; }
    int Grade() const { return m_grade; }
    float Thickness() const { return m_thickness; }
    float WireDiameter() const { return m_wire; }
    int Selected() const { return m_selected; }
    void Select(int s);
    const ProcessStepRecord& Step(int s) const { return m_steps[static_cast<size_t>(s)]; }
    const CutParamEntry& Derived(int s) const { return m_derived[static_cast<size_t>(s)]; }

    // Texts (CP936) of the list row and of the edits of a step.
    std::array<std::string, kStepColumns> Row(int s) const;
    StepEditTexts Fields(int s) const;
    std::string ProcessCode() const;      // label 1182
    std::string ThicknessRange() const;   // label 1199
    std::array<std::string, kProcessMaterials> MaterialNames() const;
    // The allowance and spark gap of the selected step (for the offset).
    int SelectedAllowance() const;
    int SelectedSparkGap() const;

    // 修改工艺: the selected step from the edits into the library in memory.
    // True when the tracking warning is to be shown (the flag is then
    // cleared).
    bool ModifyStep(const StepEdit& e);
    // Parameter-segment mode: the values of a segment; the library stays.
    ParamSegmentValues ParamSegment(const StepEdit& e);
    // 保存工艺库 after ModifyStep: the steps into the device and the table,
    // then the table to its file. False when the file could not be written.
    bool SaveLibrary();
    // 选择工艺库: the chosen file (CP936 path).
    void ChooseLibrary(const std::string& path);
    // 材料: a non-empty name replaces the material's (cut at 20 bytes).
    bool RenameMaterial(const std::string& cp936);
    // At OK: selection, steps, the one-cut step and, in taper mode, the
    // straight steps.
    void StoreAtOk(int cutMode, StraightSteps& straight);

    CDeviceInfo& Device() const { return m_device; }
    ProcessLibraryStore& Libraries() const { return m_libs; }
    const CutCalculationContext& Context() const { return m_ctx; }

private:
    ProcessLibraryTable* Table() const { return m_device.m_pProcessLib; }
    const ProcessStepRecord* TableStep(int t, int g, int s) const;
    ProcessStepRecord* TableStep(int t, int g, int s);
    void CopySteps(int grade, float trackingThickness);
    void ComputeDerived(int s);
    // The edit fields' part common to modify and parameter-segment mode.
    void ApplyElectrical(const StepEdit& e, int& current);

    CDeviceInfo& m_device;
    ProcessLibraryStore& m_libs;
    int32_t& m_showHint;
    CutCalculationContext m_ctx;
    int m_material = 0, m_mode = 0, m_n = 1, m_grade = 0, m_selected = 0;
    float m_thickness = 0.0f, m_wire = 0.18f;
    std::array<ProcessStepRecord, kProcessMaxCuts> m_steps{};
    std::array<CutParamEntry, kProcessMaxCuts> m_derived{};
    std::array<float, kProcessMaxCuts> m_shownAmps{};  // column 3
};

}  // namespace sparvik
