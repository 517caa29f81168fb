// The machine panels in the main window: the control panel (page 213), the
// HF panel (page 221) and the two strips take the placeholders' places, and
// the main window serves them as their ControlHost.
#include <QGuiApplication>
#include <numbers>

#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "comm/send_engine.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "control/ui/axis_triad.h"
#include "control/ui/control_host.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/hf_param_panel.h"
#include "control/ui/machine_panel.h"
#include "control/ui/program_panel.h"
#include "control/ui/machine_dialogs.h"
#include "control/ui/device_param_pages.h"
#include "config/ui/device_param_dlg.h"
#include "comm/device_tile.h"
#include "comm/request_encoding.h"
#include "comm/ui/device_panel.h"
#include "platform/clock.h"
#include "comm/system_comm_context.h"
#include "control/ui/status_strips.h"
#include "view/ui/track_prog_panel.h"
#include "config/process_library_file.h"
#include "control/hf_params.h"
#include "programming/ui/process_param_dlg.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/value_input_dlg.h"

namespace sparvik {

class MainControlHost : public ControlHost {
public:
    explicit MainControlHost(CMainDlg& dlg) : m_dlg(dlg), m_system(dlg.System()) {}
    // The device parameter dialog's machine pages send through this host.
    ~MainControlHost() override { SetDeviceExtraPageFactory({}); }

    CDeviceInfo& CurrentDevice() override { return *m_dlg.m_modeSelector->GetCurrentDevice(); }
    DeviceKey CurrentKey() const override { return {m_dlg.m_modeSelector->m_nLayout, m_dlg.m_modeSelector->m_nDevice}; }
    bool IsVirtual(const CDeviceInfo& d) const override { return &d == &m_system.m_virtualDevice; }
    std::optional<DeviceKey> FirstSelected() const override {
        if (m_system.m_arrSelected.empty()) return std::nullopt;
        const uint16_t pair = m_system.m_arrSelected.front();
        return DeviceKey{CSystemInfo::PairLayout(pair), CSystemInfo::PairDevice(pair)};
    }
    CDeviceInfo* Device(DeviceKey k) override { return m_system.GetDevice(k.layout, k.device); }

    int SendDeviceCommand(DeviceKey k, const DeviceCommand& c) override {
        MainLink* link = m_dlg.Link();
        if (!link) return -1;
        return link->Engine().SendDeviceCommand(k.layout, k.device, c.code, c.payload, c.tag, c.sendNow);
    }
    bool HasQueuedDirectSend(DeviceKey k) override {
        CDeviceInfo* d = Device(k);
        return d && HasDirectSendItem(d->m_queue);
    }
    void CancelQueuedDirectSend(DeviceKey k) override {
        if (CDeviceInfo* d = Device(k)) CancelDirectSend(d->m_queue);
    }
    // The direct send of the chosen program file, as the main window's
    // direct-send button starts it.
    void StartFileTransfer(bool) override { PostAppMessage(&m_dlg, WM_CONTROL_CLICK, ID_BTN_DIRECT_SEND); }

    // The device's tile keeps the move sequence; the virtual device has none.
    uint8_t MoveSequence(DeviceKey k) const override {
        CDevicePanel* t = TileOf(k);
        return t ? t->Model().m_nMoveSequence : 0;
    }
    // The device answered the back-off (replies 23 and 174); its state
    // reports clear the mark when it stops backing off.
    bool BackOffAcknowledged(DeviceKey k) const override {
        CDevicePanel* t = TileOf(k);
        return t && t->Model().backOffAcked != 0;
    }
    void RefreshTileIndicators(DeviceKey k) override {
        if (CDevicePanel* t = TileOf(k)) t->RedrawIndicators();
    }

    bool GraphicsFlag() const override { return m_system.m_bShowGraphics != 0; }
    void SetGraphicsFlag(bool on) override {
        m_system.m_bShowGraphics = on ? 1 : 0;
        m_dlg.m_modeSelector->ArrangeControls();
    }
    std::array<double, 3> TraceViewAngles() const override { return m_system.m_dViewAnglesB; }
    void PostTraceAxisCommand(int id) override {
        if (m_dlg.m_traceAxis) m_dlg.m_traceAxis->OnViewCommand(id);
    }
    void InvalidateTraceOverlay() override {
        if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->InvalidateOverlay();
    }
    void StopSimulation(DeviceKey k, bool completed) override {
        if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->StopSimulationFor(k, completed);
    }
    // The track panel ends the device's task (a simulated one stops).
    void UpdateTaskTime(DeviceKey k, int mode) override {
        CDeviceInfo* d = Device(k);
        if (d && m_dlg.m_trackProgPanel) m_dlg.m_trackProgPanel->UpdateTaskTime(*d, static_cast<uint16_t>(mode));
    }
    void ShowRateText(DeviceKey k) override {
        CDeviceInfo* d = Device(k);
        if (m_dlg.m_deviceTrace && d) m_dlg.m_deviceTrace->ShowRateText(*d);
    }

    // The pick buttons hand their request to the trace view and close.
    bool OpenMachineDialog(PanelDialog d, DeviceKey k) override {
        return RunMachineDialog(*this, d, k, m_dlg.m_deviceTrace, &m_dlg);
    }
    // "选择工艺": dialog 227 in its step-pick form on the device's own
    // library; the picked step becomes the device's HF parameter set.
    bool OpenProcessParamDialog(DeviceKey k) override {
        CDeviceInfo* d = Device(k);
        if (!d) return false;
        LoadDeviceProcessLibrary(*d, m_system.m_processLibs, false);
        CProcessParamDlg dlg(*d, m_system.m_processLibs, m_system.m_bShowTrackingHint, &m_dlg);
        ProcessParamModel& pm = dlg.Model();
        pm.m_thickness = d->m_fThickness;
        pm.m_wire = d->m_fWireDiameter;
        pm.m_material = d->m_nMaterial;
        pm.m_cutIndex = std::max(0, d->m_nCutCount - 1);
        pm.m_grade = d->m_nThicknessGrade;
        pm.m_mode = d->m_nCutStrategy;
        pm.m_stepPick = true;
        dlg.m_pSystem = &m_system;
        dlg.m_messageHook = [this](const QString& text, const QString& title, bool) { ShowMessage(text, title); };
        dlg.OnInitDialog();
        if (dlg.exec() != QDialog::Accepted) return false;
        StoreHfSet(*d, HfSetOfStep(HfSetOf(*d), d->m_hfStep, d->m_hfStepDerived));
        return true;
    }
    // The tile asks for the tracking measurement while the window is open.
    void OpenTrackDebug(DeviceKey k) override {
        CDeviceInfo* d = Device(k);
        if (!d || IsVirtual(*d)) return;
        CDevicePanel* t = TileOf(k);
        if (t) t->Model().pollGate = 1;
        CTrackDebugDlg dlg(*this, k, &m_dlg);
        dlg.exec();
        if ((t = TileOf(k))) t->Model().pollGate = 0;
    }
    void SetMoveToPoint(DeviceKey k, uint8_t sequence, int32_t, int32_t dY) override {
        if (CDevicePanel* t = TileOf(k)) {
            // The end-of-move report queues the second axis with this count.
            t->Model().m_nMoveSequence = sequence;
            t->Model().secondAxisCount = dY;
        }
    }
    bool QueueReceiverSettings(DeviceKey k) override {
        MainLink* link = m_dlg.Link();
        CDeviceInfo* d = Device(k);
        if (!link || !d) return false;
        CMessageItem item;
        item.m_nCode = CMD_RECEIVER_SETTINGS;
        item.m_nLayout = k.layout;
        item.m_nDevice = k.device;
        item.m_nSeq = link->Engine().TakeSeq();
        if (BuildPacket(item, link->Context()) < 5) return false;
        d->m_queue.push_back(std::move(item));
        d->m_queue.back().m_bReady = 1;
        link->Engine().ServiceSendQueue(-1, true, true);
        return true;
    }
    std::optional<double> InputValue(int mode, const QString& preset) override {
        CValueInputDlg dlg(&m_dlg);
        dlg.m_nMode = mode;
        dlg.m_strValue = ToCp936(preset);
        if (dlg.DoModal() != QDialog::Accepted) return std::nullopt;
        return static_cast<double>(dlg.m_fValue);
    }

    void ShowMessage(const QString& text, const QString& title) override { m_dlg.Show(ToCp936(text), ToCp936(title)); }
    bool AskYesNo(const QString& text, const QString& title) override { return m_dlg.Ask(ToCp936(text), ToCp936(title)); }
    bool ShiftHeld() const override { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

private:
    CDevicePanel* TileOf(DeviceKey k) const {
        MainTiles* tiles = m_dlg.Tiles();
        return tiles ? tiles->TileOf(k.layout, k.device) : nullptr;
    }

    CMainDlg& m_dlg;
    CSystemInfo& m_system;
};

void CMainDlg::BuildControlPanels() {
    m_controlHost = std::make_unique<MainControlHost>(*this);
    SetDeviceExtraPageFactory(MachinePageFactory(*m_controlHost, m_system));
    auto replace = [](QWidget*& slot, QWidget* with) {
        with->setGeometry(slot->geometry());
        with->setVisible(slot->isVisible());
        delete slot;
        slot = with;
    };
    m_machinePanel = new CMachinePanel(*m_controlHost, this);
    m_hfPanel = new CHfParamPanel(*m_controlHost, *m_machinePanel, this);
    m_machinePanel->SetHfPanel(m_hfPanel);
    m_statusBar = new CStatusBarPanel(*m_controlHost, this);
    m_ledStrip = new CLedStripPanel(this);
    BuildStartServices();
    m_statusBar->m_onLimitShown = [this](int v) { m_machinePanel->ShowSpeedLimit(v); };
    replace(m_pages[0], m_machinePanel);
    replace(m_pages[2], m_hfPanel);
    replace(m_statusBarPanel, m_statusBar);
    replace(m_ledStripPanel, m_ledStrip);
    // F3, F4, F9 and F11 anywhere in the main window reach the machine panel.
    qApp->installEventFilter(new MachineHotkeyFilter(m_machinePanel, this, this));
}

void CMainDlg::InitControlPanels() {
    const CDeviceInfo& start = *m_system.GetDevice(0, 0);
    m_machinePanel->OnInitDialog(start);
    m_hfPanel->OnInitDialog(start);
    if (m_programPanel) m_programPanel->OnInitDialog();
}

void CMainDlg::LoadPagesFromDevice(CDeviceInfo& d) {
    m_machinePanel->UpdateFromDevice();
    if (m_programPanel) m_programPanel->LoadFromDevice();
    m_hfPanel->SetPanelWave(d.m_nHfWaveform);
    m_hfPanel->RefreshFromDevice(true);
}

void CMainDlg::FormatStatus(CDeviceInfo& d) {
    m_statusBar->FormatStatus(d);
    m_hfPanel->ReloadSlider();
}

void CMainDlg::SetDeviceName(const QString& name) { m_statusBar->SetCaption(1039, name); }
void CMainDlg::SetTrackValueText(const QString& text) { m_statusBar->SetCaption(1148, text); }
void CMainDlg::SetRunTexts(const QString& elapsed, const QString& remaining) {
    m_statusBar->SetCaption(1033, elapsed);
    m_statusBar->SetCaption(1036, remaining);
}
void CMainDlg::SetSpeedText(const QString& text) { m_statusBar->SetCaption(1037, text); }
// After the tiles moved, every device's trace is laid out again when shown.
void CMainDlg::SetAllDevicesFlag() {
    if (m_tiles) m_tiles->SetAllDevicesFlag();
}
// A device the PC simulates: the run time its simulation has reached.
void CMainDlg::FormatElapsed(CDeviceInfo& d) {
    m_statusBar->SetCaption(1033, FromCp936(FormatRunTime(DeviceRunSeconds(d, TickCount()))));
}
// What the device's tile measured of its run: its run time and remaining
// time, and the cutting speed of timer 18.
TileRunState CMainDlg::TileRun(int layout, int device) {
    TileRunState run;
    CDevicePanel* t = m_tiles ? m_tiles->TileOf(layout, device) : nullptr;
    if (!t) return run;
    const TileModel& m = t->Model();
    run.runText1 = FromCp936(m.m_strRunTime);
    run.runText2 = FromCp936(m.m_strRemaining);
    run.speedValid = m.linkSpeedValid;
    run.speed = m.linkSpeed;
    run.runOffset = m.cutLength;
    return run;
}
// Mode-4 machines number their HF settings in groups.
void CMainDlg::SetWireSpeedCaption(const QString& text) { m_statusBar->SetCaption(1142, text); }
// The status strip's "跟踪" label and the machine page's tracking display
// show the current device's level; the HF slider reads it from the device.
void CMainDlg::SetHfLevel(int level) {
    m_statusBar->SetCaption(1141, QString::number(level));
    m_machinePanel->ShowTrackingValue(level);
    m_hfPanel->ReloadSlider();
}
void CMainDlg::SetEfficiencyText(const QString& text) { m_statusBar->SetCaption(1035, text); }

}  // namespace sparvik
