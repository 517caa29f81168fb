// The high-frequency parameter panel (dialog 221): the current device's
// pulse parameters, wave and tracking, sent as command 144 by "改动高频";
// a process step picked by "选择工艺". Transfer mode 4 shows only the
// group number, limit, tracking and tracking mode.
#pragma once

#include <QWidget>
#include <map>

#include "control/hf_params.h"
#include "control/ui/control_host.h"

class QLineEdit;

namespace sparvik {

class CiLabelX;
class CiLinearGaugeX;
class CiModeComboBoxX;
class CMenuButton;
class CMachinePanel;

inline constexpr int ID_SHOW_DEVICE_HF = 32901;

class CHfParamPanel : public QWidget {
    Q_OBJECT
public:
    CHfParamPanel(ControlHost& host, CMachinePanel& machine, QWidget* parent = nullptr);

    void OnInitDialog(const CDeviceInfo& startDevice);
    void RefreshFromDevice(bool liveTracking);
    void ReloadSlider();
    // The mode selector sets the wave of a newly current device.
    void SetPanelWave(uint8_t wave) { m_v.wave = wave; }
    uint8_t PanelWave() const { return m_v.wave; }
    // Small-hole mode greys the tracking-mode selector and its label.
    void SetTrackingModeEnabled(bool enabled);

    void OnApply();          // "改动高频"
    void OnSelectProcess();  // "选择工艺"
    void OnShowDeviceHf();   // command 32901
    void OnWaveChanged(int index);
    void OnGaugeMouse(int button, int shift, int x, int y);

    const HfPanelValues& Values() const { return m_v; }
    QLineEdit* Edit(int id) const;
    CiLabelX* Label(int id) const;
    CiModeComboBoxX* Selector(int id) const;
    CiLinearGaugeX* Gauge() const { return m_gauge; }
    QWidget* Control(int id) const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Build();
    void Place(bool mode4);
    void ShowValues();
    bool ReadValues(HfPanelValues& out);

    ControlHost& m_host;
    CMachinePanel& m_machine;
    HfPanelValues m_v;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, CiLabelX*> m_labels;
    CiModeComboBoxX* m_wave = nullptr;      // 1171
    CiModeComboBoxX* m_trackMode = nullptr; // 1163
    CiLinearGaugeX* m_gauge = nullptr;      // 1210
    QWidget* m_apply = nullptr;             // 1154
    CMenuButton* m_process = nullptr;       // 1155
};

}  // namespace sparvik
