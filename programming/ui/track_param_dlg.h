// 229 "轨迹生成参数设置": the track-generation parameters of the device the
// programming canvas uses, with the multi-cut process steps of its active
// library. The opener passes what it knows of the canvas and takes the
// result; everything else OK stores into the device.
#pragma once

#include <QDialog>
#include <functional>

#include "programming/track_param_model.h"
#include "programming/ui/dialog_kit.h"
#include "programming/ui/step_table.h"

class QTableWidget;

namespace sparvik {

class CSystemInfo;

class CTrackParamDlg : public QDialog {
    Q_OBJECT
public:
    CTrackParamDlg(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint, TrackParamContext ctx,
                   QWidget* parent = nullptr, CutCalculationContext calc = {});

    // Loads the device's values; the constructor has done it once.
    void OnInitDialog();
    const TrackParamResult& Result() const { return m_result; }
    TrackParamModel& Model() { return m_model; }

    MessageHook m_messageHook;
    ValueInputHook m_valueInput;
    // The library file chosen for 选择工艺库 (empty: cancelled).
    std::function<QString()> m_chooseLibraryFile;
    // The taper calculator of the machine panels, with angle and thickness.
    std::function<void(float angle, float thickness)> m_taperCalculator;
    // Runs a sub-dialog modally (tests answer it in place).
    std::function<int(QDialog&)> m_runDialog;
    // Passed on to dialog 227.
    std::function<bool(CDeviceInfo&)> m_openLibraryEditor;
    CSystemInfo* m_pSystem = nullptr;

    void accept() override;
    // Sized and placed to fit a small screen before it runs.
    int exec() override;

    // Handlers, public for the tests that drive the dialog.
    void OnModifyStep();
    void OnSaveLibrary();
    void OnChooseLibrary();
    void OnRenameMaterial();
    void OnCustomGrade();
    void OnProcessSettings();
    void OnAutoProgSettings();
    void OnChiplessSettings();

private:
    void BuildControls();
    void Connect();
    // Model -> controls: values, captions, enabling, offset text.
    void Refresh();
    void FillStepList();
    void OnStepSelected();
    void FillMaterials();
    bool ReadStepEdit(StepEdit& e);
    int RunDialog(QDialog& d);
    void CheckChanged(int id, bool on);

    CDeviceInfo& m_device;
    TrackParamModel m_model;
    CutCalculationContext m_calc;
    int32_t& m_showHint;
    ProcessLibraryStore& m_libs;
    TrackParamResult m_result;
    QTableWidget* m_list = nullptr;
    StepEdits m_edits{};
    bool m_sync = false;
};

}  // namespace sparvik
