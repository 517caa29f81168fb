// The two pages of the programming controllers in the device parameter
// dialog: the axis-drive and machine page (245) and the step-loss and
// closed-loop page (223). Each edits the dialog's copy of the device and
// reads and writes the blocks that only the controller keeps; the
// controller's answers reach them through the dialog hub.
#pragma once

#include <optional>

#include "config/ui/device_param_dlg.h"
#include "control/device_pages.h"
#include "control/ui/control_host.h"
#include "control/ui/dialog_hub.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace sparvik {

class CSystemInfo;
class CGratingCompDlg;

class DeviceParamPageBase : public DeviceExtraPage, public DeviceReplyTarget {
    Q_OBJECT
public:
    DeviceParamPageBase(ControlHost& host, CSystemInfo& system, QWidget* parent = nullptr);
    template <class T = QWidget>
    T* Get(int id) const {
        return findChild<T*>(QStringLiteral("id%1").arg(id));
    }

protected:
    // Nothing is read or written while the device runs: string 55.
    bool Idle();
    void Send(const DeviceCommand& c) { m_host.SendDeviceCommand(m_key, c); }
    void Bind(CDeviceParamDlg& dlg);
    QLineEdit* Edit(int id);
    QCheckBox* Check(int id, const char* text);
    QPushButton* Button(int id, const char* text);

    ControlHost& m_host;
    CSystemInfo& m_system;
    CDeviceParamDlg* m_dlg = nullptr;
    DeviceKey m_key;
    std::optional<HubEntry> m_hub;
};

class CAxisParamPage : public DeviceParamPageBase {
    Q_OBJECT
public:
    CAxisParamPage(ControlHost& host, CSystemInfo& system, QWidget* parent = nullptr);
    void Init(CDeviceParamDlg& dlg) override;
    void Apply(CDeviceParamDlg& dlg) override;
    void UpdateProtectionCaption(int flag) override;
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;
    void FillFromReply(const AxisDriveView& v);
    // ">>": the file dialog; tests set it.
    std::function<QString()> m_chooseFile;
    std::string m_strLibPath;  // CP936

private:
    MachinePageTexts Texts() const;
    void ApplyLibrary(bool force);
    void EnableGroups();
    AxisDriveTexts AxisTexts() const;
};

class CClosedLoopPage : public DeviceParamPageBase {
    Q_OBJECT
public:
    CClosedLoopPage(ControlHost& host, CSystemInfo& system, QWidget* parent = nullptr);
    void Init(CDeviceParamDlg& dlg) override;
    void Apply(CDeviceParamDlg& dlg) override;
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;
    void FillFromReply(const LoopCompensation& c);
    int m_bWide = 0;
    // "辅组测量" runs the measurement dialog here; tests replace it.
    std::function<void(CGratingCompDlg&)> m_runMeasure;

private:
    void EnableRule();
    void OnMeasure();
};

// The factory the application gives the device parameter dialog.
DeviceExtraPageFactory MachinePageFactory(ControlHost& host, CSystemInfo& system);

}  // namespace sparvik
