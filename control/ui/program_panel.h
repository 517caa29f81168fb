// The program side panel (page 216): the axis-move cross with its two
// locating modes, find circle, the settings shortcuts and "初始化控制器",
// and the area for outside 3B programs: ordinary taper marking and the
// top and bottom profiles of special-shape cutting, their check
// simulation and sends. It always works on the current device.
#pragma once

#include <QTimer>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "control/jog_control.h"
#include "control/ui/control_host.h"

class QCheckBox;
class QMenu;

namespace sparvik {

class CAresButton;
class CEditEx;
class CiLabelX;
class CiSwitchLedX;
class CiSwitchSliderX;
class CMenuButton;
class CEntityData;
class TraceControl;

// What the panel needs of the main window's program list, code window and
// task assignment.
class ProgramPanelHost {
public:
    virtual ~ProgramPanelHost() = default;
    // The file-name box (CP936), empty when no program is chosen.
    virtual std::string FileNameBox() = 0;
    // The program of that name in the file list's cache, null when absent.
    virtual CEntityData* FindProgram(const std::string& name) = 0;
    virtual bool CurrentIsTrackFile() = 0;
    virtual int ProgramAreaMode() = 0;
    // The code window's edited code resolved as the operator wants it (the
    // edited text or the stored file, re-parsed when needed); false when the
    // program cannot be used.
    virtual bool ResolveEditedCode(CEntityData& program) = 0;
    // The selected block of the code window, empty when none.
    virtual std::string CodeSelection() = 0;
    // The device's task slots from a program (mode 0 top, 1 bottom, 2
    // re-pair, 3 taper program) for elements [first, end).
    virtual void BuildProgramText(DeviceKey key, CEntityData* source, int mode, int first, int end) = 0;
    // Copies a profile pair into a device's task (the virtual device when
    // key is {-1, -1}).
    virtual void AssignTaskToDevice(DeviceKey key, const CEntityData& top, const CEntityData& bottom) = 0;
    // The check simulation: the trace view remembers restore, the virtual
    // device becomes current and mode 0 is selected.
    virtual void PrepareCheckSimulation(DeviceKey restore) = 0;
    // Elements redrawn highlighted (or plain) in the program view and preview.
    virtual void RedrawElements(CEntityData& program, const std::vector<size_t>& indices) = 0;
    // The device tile's move sequence := 0 (an idle device's jog).
    virtual void ResetMoveSequence(DeviceKey key) = 0;
    // WM_COMMAND to the main window (32771 device settings, 32774 system settings).
    virtual void PostMainCommand(int id) = 0;
};

class CProgramPanel : public QWidget {
    Q_OBJECT
public:
    CProgramPanel(ControlHost& host, ProgramPanelHost& programs, QWidget* parent = nullptr);
    ~CProgramPanel() override;

    void SetTraceControl(TraceControl* trace) { m_trace = trace; }

    void OnInitDialog();
    void LoadFromDevice();
    void UpdateModeSwitches();
    void UpdateProgramButtons();
    // The controller's answer to the move command.
    void SetJogRampLevel(uint8_t level) { m_jog.SetRampLevel(level); }

    float m_fTaperAngle = 0.0f;
    float m_fThickness = 40.0f;
    float m_fMoveDistance = 0.01f;

    // Controls by id (tests).
    CiSwitchLedX* Lamp(int id) const { return m_lamps.at(id); }
    CAresButton* Arrow(int id) const { return m_arrows.at(id); }
    CiLabelX* Label(int id) const { return m_labelsById.at(id); }
    CMenuButton* Button(int id) const { return m_buttons.at(id); }
    CEditEx* Edit(int id) const { return m_edits.at(id); }
    CiSwitchSliderX* Slider() const { return m_slider; }
    QCheckBox* AllowMove() const { return m_allowMove; }
    const JogController& Jog() const { return m_jog; }

    // The handlers as the controls call them.
    void OnTaperLed();
    void OnSpecialShapeLed();
    void OnFindEdge() { FindSwitch(1); }
    void OnFindCentre() { FindSwitch(2); }
    void OnFindCircle();
    void OnInitController();
    void OnTopProgram();
    void OnBottomProgram();
    void OnCheckSimulate();
    void OnSendToDevice();
    void OnTaperCheckSimulate();
    void OnSendTaperToCurrent();
    void OnSendTaperToOthers();
    // A two-profile program about to be sent from the file list: the taper
    // angle and thickness typed here go into it, and its leads are checked;
    // false with the reason told.
    bool AcceptTaperProgram(CEntityData& program);
    // Menu 249 (first submenu), null unless the taper switch is on.
    QMenu* TaperMenu();
    // A loss of an arrow press that has no release.
    void LoseJogPress();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Build();
    void ControlsToMembers();
    void MembersToControls();
    JogDeviceState DeviceState();
    void Run(const JogOutput& out);
    void ArmTimer();
    void OnTimer();
    void ShowFindLabels();
    void FindSwitch(int mode);
    void OnArrowClick(JogArrow arrow);
    void Tell(const QString& text);
    bool PrepareSelectedProgram(CEntityData*& program, int& first, int& last);
    bool CheckNotTrackFile(const CEntityData& program);
    bool Compatible();
    void ClearTaperOf(CEntityData& program);
    // In special-shape mode: loads the selected program as one face's and
    // answers true (the button's work is done); otherwise false.
    bool LoadSpecialShapeFace(int face, const char8_t* loaded);
    // The taper menu's program, checked for a taper cut with the panel's
    // angle and thickness; null (the user told why) when there is none.
    CEntityData* CheckedTaperMenuProgram(bool refuseTrackFile);

    ControlHost& m_host;
    ProgramPanelHost& m_programs;
    TraceControl* m_trace = nullptr;
    JogController m_jog;
    QTimer m_timer;
    DeviceKey m_shownKey{-2, -2};
    std::map<int, CiSwitchLedX*> m_lamps;
    std::map<int, CAresButton*> m_arrows;
    std::map<int, CiLabelX*> m_labelsById;
    std::map<int, CMenuButton*> m_buttons;
    std::map<int, CEditEx*> m_edits;
    CiSwitchSliderX* m_slider = nullptr;
    QCheckBox* m_allowMove = nullptr;
    QWidget* m_watchedWindow = nullptr;
};

}  // namespace sparvik
