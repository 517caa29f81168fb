// Dialog 225 "工艺库编辑": the process library a device works on, edited in
// place. "保存到工艺库" writes it to its file; "退出" after a change puts the
// table back as it was when the dialog opened (or at the last good save).
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "config/process_library.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace sparvik {

class CDeviceInfo;
class CSystemInfo;

// Opens the editor modally on the table the device uses (loading it first
// when it is not loaded yet). Returns the dialog's result.
int EditProcessLibrary(CSystemInfo& system, CDeviceInfo& device, QWidget* parent = nullptr);

class CProcessLibDlg : public QDialog {
    Q_OBJECT
public:
    CProcessLibDlg(CSystemInfo& system, CDeviceInfo* device, QWidget* parent = nullptr);
    ~CProcessLibDlg() override;

    int DoModal();
    void OnInitDialog();

    void FillList();
    void SelectStep(int row);
    void ModifyStep();
    void SaveLibrary();
    void OnResetThicknessBounds();
    void OnRenameMaterial();
    void OnCreateLibrary();

    int m_nStep = 0;
    int m_nMaterial = 0;
    int m_nCutsIndex = 0;
    int m_nGrade = 0;
    int m_nWorkMode = 0;
    int m_bModified = 0;
    int m_bRefreshBounds = 1;
    CDeviceInfo* m_pDevice = nullptr;
    ProcessLibraryTable* m_pProcessLib = nullptr;

    // Shows a message box; tests set it to record the messages.
    std::function<void(const QString& text, const QString& title)> m_messageHook;

public slots:
    void reject() override;

private:
    void Message(const QString& text, const QString& title);
    void EnablePulseControls(bool on);
    void TakeSnapshot();
    void SetCaption();
    QLineEdit* AddEdit(const char* id, int width);

    CSystemInfo& m_system;
    std::unique_ptr<ProcessLibraryTable> m_snapshot;
    bool m_filling = false;

    QComboBox *m_cbMaterial, *m_cbCuts, *m_cbGrade, *m_cbWorkMode;
    QLabel *m_lblStep, *m_lblCode, *m_lblRange;
    QTableWidget* m_list;
    QLineEdit *m_edAllowance, *m_edSparkGap, *m_edCurrent, *m_edWireSpeed, *m_edSpeedLimit, *m_edCustom,
        *m_edNegPressure, *m_edTracking, *m_edWidth, *m_edRatio, *m_edPower;
    std::array<QLabel*, 4> m_pulseLabels{};
    std::array<QLineEdit*, kProcessGrades> m_edBounds{};
    QPushButton *m_btnModify, *m_btnSave, *m_btnReset, *m_btnCreate, *m_btnRename, *m_btnExit;
};

}  // namespace sparvik
