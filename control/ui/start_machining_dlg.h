// Dialog 247 "开始加工": the operator confirms the segment range, backward
// and simulated machining and, for taper and two-profile programs, the guide
// geometry, taper angle and thickness of a run. It sends nothing; the
// machine panel starts the run from its members.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sparvik {

struct NumberField;

class CDeviceInfo;
class TraceControl;
enum class ProgramKind;

class CStartMachiningDlg : public QDialog {
    Q_OBJECT
public:
    CStartMachiningDlg(CDeviceInfo& device, TraceControl* trace, int initialSegment, QWidget* parent = nullptr);

    float m_fWheelDiameter = 0.0f;
    float m_fWheelDistance = 0.0f;
    float m_fLowerWheelHeight = 0.0f;
    float m_fMinArcRadius = 0.0f;
    float m_fThickness = 0.0f;
    float m_fTaperAngle = 0.0f;
    int32_t m_bPcSimulation = 0;
    int32_t m_bHandExecute = 0;
    int32_t m_nInitialSegment = 0;
    uint32_t m_nEndSegment = 0;
    uint32_t m_nStartSegment = 1;
    int32_t m_bSimulate = 0;
    int32_t m_bBackward = 0;

    // Runs OnInitDialog (once) and the dialog.
    int DoModal();
    void OnInitDialog();

    void OnBackward();
    void OnStartSegmentChange();
    void OnEndSegmentChange();
    void OnModeCheck(int id);
    void OnOK();
    void OnPcSimulation();
    void OnHandExecute();
    void OnPickStartSegment();
    void OnPickStartHole();
    void OnTaperCalc();
    void reject() override;  // OnCancel

    QLineEdit* Edit(int id) const { return m_edits.at(id); }
    QCheckBox* Check(int id) const { return m_checks.at(id); }
    QPushButton* Button(int id) const { return m_buttons.at(id); }
    QGroupBox* Group(int id) const { return m_groups.at(id); }

    // Opens the taper calculation; tests replace it.
    std::function<void(CDeviceInfo&)> m_runTaperCalc;
    // Shows the refusal of a typed value; tests record it instead.
    std::function<void(const QString& text)> m_messageHook;

private:
    void Build();
    void ControlsToMembers();
    void MembersToControls();
    QString LineText(uint32_t segment) const;
    void Pick(int mode);
    // The enabled edit read for its field; a refusal is shown, the edit
    // takes the focus and nothing is returned.
    std::optional<float> ReadEdit(int id, const NumberField& field);

    CDeviceInfo& m_device;
    TraceControl* m_trace;
    ProgramKind m_kind;
    uint32_t m_n = 0;
    bool m_initialised = false;
    bool m_filling = false;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QCheckBox*> m_checks;
    std::map<int, QPushButton*> m_buttons;
    std::map<int, QGroupBox*> m_groups;
    std::map<int, QLabel*> m_labels;
};

}  // namespace sparvik
