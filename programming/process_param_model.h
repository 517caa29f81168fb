// The process settings dialog without its window: the steps the active
// library holds for a chosen material, cut count, strategy and thickness,
// edits into the library in memory, the two device-wide corrections, saving
// the library, and the step an opener may pick.
#pragma once

#include <array>
#include <string>

#include "programming/process_step_model.h"

namespace sparvik {

class ProcessParamModel {
public:
    ProcessParamModel(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint,
                      CutCalculationContext ctx = {});

    // The opener's inputs, then Init.
    double m_thickness = 0.0;
    float m_wire = 0.0f;
    int m_material = 0, m_cutIndex = 0, m_grade = 0, m_mode = 0;
    bool m_stepPick = false;
    void Init();

    // Combo selections (-1: none), as the user makes them.
    int comboMaterial = -1, comboCut = -1, comboMode = -1;
    bool FetchEnabled() const;
    // 获取工艺库中匹配的工艺参数.
    void Fetch();
    bool Fetched() const { return m_fetched; }
    int StepCount() const { return m_fetched ? m_cutIndex + 1 : 0; }
    int Selected() const { return m_selected; }
    void Select(int s);
    std::array<std::string, kStepColumns> Row(int s) const;
    StepEditTexts Fields(int s) const;
    std::string ProcessCode() const;
    std::string ThicknessRange() const;
    std::array<std::string, kProcessMaterials> MaterialNames() const;
    bool CustomSelected() const;

    // 修改工艺; true when the tracking warning is to be shown.
    bool ModifyStep(const StepEdit& e);
    bool Changed() const { return m_changed; }

    float Coolant() const { return static_cast<float>(m_coolantTenths) / 10.0f; }
    int Correction() const { return m_correction; }
    void CoolantSpin(bool up);
    void CorrectionSpin(bool up);
    std::string CoolantText() const;
    std::string CorrectionText() const;

    // Save: false when the file could not be written.
    bool Save();
    bool RenameMaterial(const std::string& cp936);
    void Accept();
    void Cancel();

    CDeviceInfo& Device() const { return m_device; }

private:
    const ProcessStepRecord* TableStep(int s) const;
    ProcessStepRecord* TableStep(int s);
    void ComputeRow(int s);

    CDeviceInfo& m_device;
    ProcessLibraryStore& m_libs;
    int32_t& m_showHint;
    CutCalculationContext m_ctx;
    bool m_fetched = false;
    bool m_changed = false;
    int m_selected = 0;
    int m_coolantTenths = 10;
    int m_correction = 0;
    std::array<CutParamEntry, kProcessMaxCuts> m_derived{};
    std::array<uint8_t, kProcessMaxCuts> m_shownCurrent{};  // column 3, 0.1 A
    std::array<float, kProcessMaxCuts> m_shownAmps{};
    std::array<int, kProcessMaxCuts> m_limit{};             // column 8
    std::array<int, kProcessMaxCuts> m_tracking{};          // column 9
};

}  // namespace sparvik
