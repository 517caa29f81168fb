// 227 "工艺设置": the steps of the active process library for a chosen
// material, cut count, strategy and thickness, edited in memory, saved only
// by its save button, discarded by Cancel.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "programming/process_param_model.h"
#include "programming/ui/dialog_kit.h"
#include "programming/ui/step_table.h"

class QSpinBox;
class QTableWidget;

namespace sparvik {

class CSystemInfo;

class CProcessParamDlg : public QDialog {
    Q_OBJECT
public:
    CProcessParamDlg(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint, QWidget* parent = nullptr,
                     CutCalculationContext calc = {});

    // The opener's inputs (thickness, wire, material, cut count - 1, grade,
    // mode, step pick) go into the model before OnInitDialog.
    ProcessParamModel& Model() { return m_model; }
    void OnInitDialog();

    MessageHook m_messageHook;
    ValueInputHook m_valueInput;
    // Opens the library editor for the device; true when it was confirmed.
    // Unset, the configuration's own editor opens when m_pSystem is given.
    std::function<bool(CDeviceInfo&)> m_openLibraryEditor;
    CSystemInfo* m_pSystem = nullptr;

    void accept() override;
    void reject() override;

    // Handlers, public for the tests that drive the dialog.
    void OnFetchProcess();
    void OnModifyStep();
    void OnSaveLibrary();
    void OnEditLibrary();
    void OnRenameMaterial();
    void OnCoolantSpin(bool up);
    void OnCorrectionSpin(bool up);

private:
    void UpdateFetchButton();
    void OnValueEdited();
    void FillList();
    void OnStepSelected();
    void BuildTitle();

    ProcessParamModel m_model;
    QTableWidget* m_list = nullptr;
    StepEdits m_edits{};
    bool m_filling = false;
};

}  // namespace sparvik
