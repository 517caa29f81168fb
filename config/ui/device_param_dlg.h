// Dialog 130 "设备参数设定": every setting of one device, edited on a copy
// of its record. The pages shown follow the copy's transfer mode; OK checks
// the pages of that mode, stores them into the copy and leaves the copy-back
// to the caller (ApplyEditedDevice). A device-model preset from "devset.ini"
// fills the pages; the wireless receiver's answer to an address assignment
// reaches the open dialog through OpenDeviceParamDlg().
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "config/device_info.h"
#include "config/device_param_edit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTimer;

namespace sparvik {

class CSystemInfo;
class DeviceFieldPage;
class CDeviceParamDlg;

// A page of the programming controllers' tabs that the machine control
// part builds (the axis-drive page "245" and the grating page "223"): it is
// filled from the dialog's copy, stores into it on OK and is told the
// transfer mode's protection caption flag.
class DeviceExtraPage : public QWidget {
public:
    using QWidget::QWidget;
    virtual void Init(CDeviceParamDlg& dlg) = 0;
    virtual void Apply(CDeviceParamDlg& dlg) = 0;
    virtual void UpdateProtectionCaption(int) {}  // only the axis-drive page has a caption that follows the mode
};
// Builds the page of a resource ("245", "223"); null leaves the tab empty.
using DeviceExtraPageFactory = std::function<DeviceExtraPage*(const char* resource)>;
void SetDeviceExtraPageFactory(DeviceExtraPageFactory factory);

class CDeviceParamDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDeviceParamDlg(CSystemInfo& system, QWidget* parent = nullptr);
    ~CDeviceParamDlg() override;

    // Copies the device (layout, device) of the configuration into the copy.
    void SelectDevice(int layout, int device);
    // Builds the pages from the copy; DoModal calls it, tests call it
    // before show().
    void OnInitDialog();
    int DoModal();
    // Sizes the dialog to its pages, at most to the work area of its
    // screen less a title bar (the pages scroll then), and places it over
    // its parent inside that area.
    void FitToScreen();

    void LoadModelList(const std::filesystem::path& path);
    void UpdatePageSet(bool initial);
    // The receiver answered an address assignment: bits 16..23 network
    // number, bits 0..7 address (the posted WM_USER + 6).
    void OnAddressReply(uint32_t wParam);
    // Arms the answer time-out of an address assignment (timer 1).
    void ArmAddressTimeout(int ms);
    // Where the machine's parameter block stands, said above the machine
    // pages: not asked (the stored settings, nothing said), asked and still
    // awaited, read, or not answered.
    enum class MachineParams { NotAsked, Awaited, Read, NotAnswered };
    void SetMachineParamState(MachineParams state);
    MachineParams MachineParamState() const { return m_machineParams; }
    // The machine's parameter block arrived in the device record: its
    // values replace those of the copy and the machine pages show them.
    void TakeMachineParams(const CDeviceInfo& from);

    CDeviceInfo m_device;  // the working copy
    int m_nLayout = 0, m_nDevice = 0;
    QString m_strCaption;
    std::filesystem::path m_presetPath;  // "devset.ini" beside the program
    // Message boxes; tests set it.
    std::function<void(const QString& text, const QString& title)> m_messageHook;
    // The device got its address: its tile starts polling it.
    std::function<void(int layout, int device)> m_onAddressAssigned;
    // "分配地址": the caller offers the waiting receiver an address and arms
    // timer 1; a refusal (no link) comes back as its message.
    std::function<std::optional<QString>(int layout, int device)> m_onAssignAddress;

public slots:
    void accept() override;

private:
    void OnSelchangeMode(int index);
    void OnSelchangeCodeType(int index);
    void OnSelchangeModel(int index);
    void ApplyPreset(int model, DeviceFieldPage* page);
    DeviceFieldPage* Page(DevicePage p) const;
    void Message(const QString& text, const QString& title);
    // The serial page's device file of the port number typed: what the
    // program folder's port map says, the default device as its hint.
    void ShowComDevice();

    CSystemInfo& m_system;
    DeviceModelPresetFile m_presets;
    int m_nEditComPort = 0;
    int m_nMachineTab = 0;
    bool m_bInitDone = false;
    QLineEdit *m_editName = nullptr, *m_editAddress = nullptr;
    QLineEdit* m_editComDevice = nullptr;  // "端口设备": the device file COM n opens
    QComboBox *m_comboMode = nullptr, *m_comboCodeType = nullptr, *m_comboEncrypt = nullptr, *m_comboModel = nullptr;
    QCheckBox* m_checkLog = nullptr;
    QGroupBox* m_groupTitle = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTabWidget *m_tabSerial = nullptr, *m_tabMachineA = nullptr, *m_tabMachineB = nullptr;
    QWidget *m_emptyPage = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_assign = nullptr;
    QLabel* m_machineParamNote = nullptr;
    MachineParams m_machineParams = MachineParams::NotAsked;
    QTimer* m_timer = nullptr;
    std::vector<DeviceExtraPage*> m_extraA, m_extraB;  // machine tabs of mode 3 and of modes 4, 5
    std::vector<std::unique_ptr<DeviceFieldPage>> m_ownedPages;
    std::vector<DeviceFieldPage*> m_pages;  // by DevicePage
};

// The open device parameter dialog, or null.
CDeviceParamDlg* OpenDeviceParamDlg();

}  // namespace sparvik
