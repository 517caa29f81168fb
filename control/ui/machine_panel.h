// The machine control panel (dialog 213): lamps that follow the current
// device, the operator's buttons and function keys turned into device
// commands (or local state changes for a device simulated on the PC), the
// three option check boxes and the tracking and speed-limit values.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <map>

#include "control/machine_panel_model.h"
#include "control/ui/control_host.h"

class QCheckBox;

namespace sparvik {

class CiSwitchLedX;
class CiLedArrowX;
class CiLabelX;
class CiAnalogDisplayX;
class CAresButton;
class CHfParamPanel;
class CStartMachiningDlg;
class StartServices;
struct PathElement;

class CMachinePanel : public QWidget {
    Q_OBJECT
public:
    CMachinePanel(ControlHost& host, QWidget* parent = nullptr);

    // The HF panel whose tracking-mode selector follows small-hole mode.
    void SetHfPanel(CHfParamPanel* panel) { m_pHfPanel = panel; }
    // The start-up state of the check boxes from the device at (0, 0).
    void OnInitDialog(const CDeviceInfo& startDevice);

    void UpdateFromDevice();
    void OnMachineHotkey(int key);
    void SetIndicator(int mark);
    void ResetGrating();
    void SendHfSettings(DeviceKey key, uint8_t limit);
    // False (with the field named to the user) when the record holds a value
    // that command 144 cannot carry.
    bool SendHfFromRecord(DeviceKey key, const PathElement& record);
    void PauseOrResume(DeviceKey key);
    // A run's start (the start dialog, then the start block or the PC
    // simulation) and its stop with the alarm announcement.
    void SetStartServices(StartServices* services) { m_pStart = services; }
    bool StartMachining(DeviceKey key, int initialSegment = 0, PanelDialog how = PanelDialog::StartMachining);
    // The start dialog reopened by a pick on the trace, with the check values
    // ("模拟加工", "逆向加工") the dialog had when it asked for the pick.
    bool StartMachiningPicked(DeviceKey key, int element, bool simulated, bool reverse);
    void OnExecutionStopped(DeviceKey key, int alarmCode);
    void ComposeAlarmText(DeviceKey key, int alarmCode);
    // Runs the start dialog modally; tests answer it themselves.
    std::function<int(CStartMachiningDlg&)> m_runStartDialog;

    // The tracking value the device reported.
    void ShowTrackingValue(int value);
    void ShowSpeedLimit(int value);

    int m_nScrollPos = 0;  // the main window's wheel offset (<= 0)
    int m_bHotkey = 0;
    uint8_t m_nTraceMark = 0;

    // Controls by id (tests).
    CiSwitchLedX* Lamp(int id) const;
    CiLedArrowX* Arrow(int id) const;
    QCheckBox* Check(int id) const;
    CiLabelX* Label(int id) const;
    CiAnalogDisplayX* Display(int id) const;
    QWidget* Control(int id) const;

    // A click on a control as the user gives it.
    void OnControlClicked(int id);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct KeptChecks {
        bool simulated, reverse;
    };
    std::optional<KeptChecks> m_keptChecks;
    void Build();
    void RunButton(MachineButton button);
    void OnExitClicked();
    void OnGraphics();
    void On2d3d();
    void OnOptionCheck(int id);
    void OnTrackingStep(bool plus);
    void OnLimitStep(bool plus);
    void OnTrackingDialog(bool fromLabel);
    void OnLimitInput();
    void ApplySmallHoleLook(bool on);
    void Send(DeviceKey key, const DeviceCommand& c);
    static bool Online(const CDeviceInfo& d);

    ControlHost& m_host;
    CHfParamPanel* m_pHfPanel = nullptr;
    StartServices* m_pStart = nullptr;
    std::map<int, CiSwitchLedX*> m_lamps;
    std::map<int, CiLedArrowX*> m_arrows;
    std::map<int, QCheckBox*> m_checks;
    std::map<int, CiLabelX*> m_labels;
    std::map<int, CiAnalogDisplayX*> m_displays;
    std::map<int, CAresButton*> m_steps;
};

}  // namespace sparvik
