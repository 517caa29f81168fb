// The device trace view and its axis widget in the main window: the view
// takes the placeholder's place, and the main window serves it as its
// TraceHost (devices, tiles, code windows, labels and displays).
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextBlock>
#include <QScrollBar>
#include <QTextCursor>

#include "app/coordinate_readouts.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "app/mode_selector.h"
#include "comm/send_engine.h"
#include "comm/ui/device_panel.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "control/ui/axis_triad.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_dialogs.h"
#include "control/ui/machine_panel.h"
#include "control/ui/status_strips.h"
#include "control/ui/taper_calc_dlg.h"
#include "platform/codepage.h"
#include "widgets/analog_display.h"
#include "widgets/edit_ex.h"

namespace sparvik {

// Adapts the main window to the interface the trace view calls, so the view knows neither the
// window nor its panels. Calls from the view name a device by its layout and device pair, which is
// looked up on each call and then passed to the tiles, the link engine or the machine panel. Most
// of those may be absent, and then the call does nothing or returns a neutral value. In the other
// direction, the window's and the tiles' methods at the end forward to the view. BuildTraceView
// must run first; until the view exists they have no effect.
class MainTraceHost : public TraceHost {
public:
    explicit MainTraceHost(CMainDlg& dlg) : m_dlg(dlg), m_system(dlg.System()) {}

    DeviceKey CurrentKey() const override { return {m_dlg.m_modeSelector->m_nLayout, m_dlg.m_modeSelector->m_nDevice}; }
    // The shown device is taken from the mode selector and every other key from the system's
    // records. The result can be null, so callers test it as SelectCode does.
    CDeviceInfo* Device(DeviceKey k) override {
        if (k == CurrentKey()) return m_dlg.m_modeSelector->GetCurrentDevice();
        return m_system.GetDevice(k.layout, k.device);
    }
    uint64_t DeviceGeneration() const override { return m_generation; }
    // Device records were deleted: a trace update posted before them is dropped.
    void DevicesDeleted() { ++m_generation; }
    // No window or file of ours turns the panel frame on: the picture is drawn without it.
    bool PanelFrame() const override { return false; }  // no window or file of ours turns the frame on
    // Identity is decided by address, so a copy of the virtual device's record does not count as
    // virtual.
    bool IsVirtual(const CDeviceInfo& d) const override { return &d == &m_system.m_virtualDevice; }
    ITileHost* TileHost(DeviceKey k) override { return Tile(k); }
    TilePanel* TileLogic(DeviceKey k) override {
        CDevicePanel* t = Tile(k);
        return t ? &t->Logic() : nullptr;
    }
    bool LinkOpen() const override { return m_dlg.Link() && m_dlg.Link()->IsOpen(); }
    // Returns -1 when there is no link, otherwise whatever the engine answers.
    int SendDeviceCommand(DeviceKey k, const DeviceCommand& c) override {
        MainLink* link = m_dlg.Link();
        return link ? link->Engine().SendDeviceCommand(k.layout, k.device, c.code, c.payload, c.tag, c.sendNow) : -1;
    }
    bool ReadBackQueued(DeviceKey k) override {
        MainLink* link = m_dlg.Link();
        // Row 0 is a valid hit, hence the comparison with zero instead of a plain truth test.
        return link && link->Engine().FindDeviceRowByKey(k.layout, k.device, 10) >= 0;
    }
    ViewPresets Presets() const override {
        return ViewPresets::From(m_system.m_dViewAnglesA, m_system.m_dViewAnglesB, m_system.m_dViewAnglesC);
    }
    uint8_t OverlayMode() const override { return m_dlg.m_machinePanel ? m_dlg.m_machinePanel->m_nTraceMark : 0; }
    void RefreshMachinePanel() override {
        if (m_dlg.m_machinePanel) m_dlg.m_machinePanel->UpdateFromDevice();
    }
    void ExecutionStopped(DeviceKey k, int code) override {
        if (m_dlg.m_machinePanel) m_dlg.m_machinePanel->OnExecutionStopped(k, code);
    }
    // The machine panel composes and speaks the alert (a finished run's is
    // code 1) and shows the stopped device.
    void AnnounceAlarm(DeviceKey k, int code) override {
        if (m_dlg.m_machinePanel) m_dlg.m_machinePanel->ComposeAlarmText(k, code);
        RefreshMachinePanel();
    }
    // The numbers are caption ids of the status bar. They are separate from the readout ids below,
    // so 1129 here and 1129 in ShowAuxValues address different widgets. With no default branch, a
    // new TraceLabel value shows nothing until it gets a case.
    void SetLabel(TraceLabel l, const QString& t) override {
        if (!m_dlg.m_statusBar) return;
        switch (l) {
            case TraceLabel::Counter: m_dlg.m_statusBar->SetCaption(1130, t); break;
            case TraceLabel::RemainingCount: m_dlg.m_statusBar->SetCaption(1131, t); break;
            case TraceLabel::CodeLine: m_dlg.m_statusBar->SetCaption(1129, t); break;
            case TraceLabel::Elapsed: m_dlg.m_statusBar->SetCaption(1033, t); break;
            case TraceLabel::RemainingTime: m_dlg.m_statusBar->SetCaption(1036, t); break;
            case TraceLabel::Efficiency: m_dlg.m_statusBar->SetCaption(1035, t); break;
            case TraceLabel::Speed: m_dlg.m_statusBar->SetCaption(1037, t); break;
        }
    }
    void ShowCoordinateValues(const TraceCoordinates& c) override {
        if (!m_dlg.m_readouts) return;
        auto put = [&](int id, double v) {
            if (ReadoutDisplay* d = m_dlg.m_readouts->Display(id)) d->SetValue(v, kReadoutDecimals);
        };
        put(1121, c.x);
        put(1122, c.y);
        put(1126, c.xOffset);
        put(1128, c.yOffset);
        // A hidden axis is written as 0.0 instead of being skipped, since skipping it would leave
        // the last value standing in the display.
        put(1124, c.showU ? c.u : 0.0);
        put(1125, c.showV ? c.v : 0.0);
    }
    void ShowAuxValues(double x, double y, double third) override {
        if (!m_dlg.m_readouts) return;
        if (ReadoutDisplay* d = m_dlg.m_readouts->Display(1129)) d->SetValue(x, kReadoutDecimals);
        if (ReadoutDisplay* d = m_dlg.m_readouts->Display(1139)) d->SetValue(y, kReadoutDecimals);
        if (ReadoutDisplay* d = m_dlg.m_readouts->Display(1127)) d->SetValue(third, kReadoutDecimals);
    }
    std::string CodeWindowText(int w) override {
        // The editor separates lines with a bare line feed, so each one becomes CR LF. The result
        // is UTF-8, where a Chinese character takes three bytes; positions in it are therefore not
        // the CP936 positions that SelectCode expects.
        const QByteArray u = m_dlg.m_editCode[w == 0 ? 3 : 4]->toPlainText().replace('\n', QStringLiteral("\r\n")).toUtf8();
        return std::string(u.constData(), static_cast<size_t>(u.size()));
    }
    void SelectCode(int w, int pos, int length) override {
        CEditEx* box = m_dlg.m_editCode[w == 0 ? 3 : 4];
        QTextCursor cur = box->textCursor();
        // A negative position means no line to mark: the selection goes, but the cursor and the
        // scroll position stay.
        if (pos < 0) {
            cur.clearSelection();
            box->setTextCursor(cur);
            return;
        }
        CDeviceInfo* d = Device(CurrentKey());
        if (!d) return;
        // The program text is CP936 bytes; the box holds characters.
        const std::string& text = w == 0 ? d->m_taskTop.m_strText : d->m_taskBottom.m_strText;
        // The end is cut to the stored text: with 10 bytes, pos 8 and length 5, end is 10 and two
        // bytes are selected.
        const size_t end = std::min(text.size(), static_cast<size_t>(pos) + static_cast<size_t>(length));
        // Byte positions become character positions by decoding everything before them. Carriage
        // returns are dropped because the box counts a line break as one position. Two Chinese
        // characters and CR LF are 6 bytes, which decode to 4 characters and give position 3.
        const int at = static_cast<int>(FromCp936(std::string_view(text).substr(0, static_cast<size_t>(pos))).remove('\r').size());
        const int len = static_cast<int>(
            FromCp936(std::string_view(text).substr(static_cast<size_t>(pos), end - static_cast<size_t>(pos))).size());
        cur.setPosition(at);
        cur.setPosition(at + len, QTextCursor::KeepAnchor);
        box->setTextCursor(cur);
        // Centring works on the box's own cursor, so it has to follow setTextCursor.
        box->centerCursor();
        // The line's start (its number and counts) stays in view: the
        // selection's end would scroll the box to the line's right end.
        box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->minimum());
    }
    void SelectDevice(int layout, int device, int mode) override {
        CModeSelector* s = m_dlg.m_modeSelector;
        // The device is switched before the mode, so the mode is selected with the new device
        // already shown.
        s->ShowDeviceState(layout, device);
        s->SelectMode(QPoint(), mode);
    }
    void MarkAllDevicesForRefit() override {
        for (auto& layout : m_system.m_arrLayouts)
            for (auto& d : layout->m_arrDevices) d->m_bViewFitPending = 1;
        // The virtual device is a member of its own beside the layouts, so the loop above is not
        // relied on to reach it.
        m_system.m_virtualDevice.m_bViewFitPending = 1;
    }
    // "锥度参数及调整计算" on the shown device's program.
    // "监视图形窗口背景颜色" of the system settings.
    Colour Background() const override { return m_system.m_clrMonitorView; }
    void OpenTaperCalc() override {
        CTaperCalcDlg dlg(m_dlg.m_modeSelector->GetCurrentDevice(), nullptr);
        // Qt's exec does not know this method, so it is called by hand before the dialog opens.
        dlg.OnInitDialog();
        dlg.exec();
    }
    void ShowMessage(const QString& t) override { m_dlg.Show(ToCp936(t), ToCp936(QGuiApplication::applicationDisplayName())); }
    bool SetClipboardText(const QString& t) override {
        QClipboard* c = QGuiApplication::clipboard();
        if (!c) return false;
        c->setText(t);
        return true;
    }
    void PickedStartElement(DeviceKey k, int element, bool simulated, bool reverse) override {
        if (m_dlg.m_machinePanel) m_dlg.m_machinePanel->StartMachiningPicked(k, element, simulated, reverse);
    }
    void PickedStopSegment(DeviceKey k, int number, int keptStopOption) override {
        if (!m_dlg.m_controlHost) return;
        // The dialog takes the control host by reference, which is why a missing host ends the
        // call above. It lives on the stack and exec returns only once it is closed.
        CBlockStopDlg dlg(*m_dlg.m_controlHost, k, number, keptStopOption, m_dlg.m_deviceTrace, &m_dlg);
        dlg.exec();
    }
    void PickedMoveTarget(DeviceKey k, int element) override {
        if (!m_dlg.m_controlHost) return;
        CMoveToPointDlg dlg(*m_dlg.m_controlHost, k, element, m_dlg.m_deviceTrace, &m_dlg);
        dlg.exec();
    }

private:
    CDevicePanel* Tile(DeviceKey k) const {
        MainTiles* tiles = m_dlg.Tiles();
        return tiles ? tiles->TileOf(k.layout, k.device) : nullptr;
    }
    // Held by reference: the window owns this host through m_traceHost.
    CMainDlg& m_dlg;
    CSystemInfo& m_system;
    uint64_t m_generation = 1;
};

// The cast is unchecked, so the host passed in must be the MainTraceHost made by BuildTraceView.
void NoteDevicesDeleted(TraceHost& host) { static_cast<MainTraceHost&>(host).DevicesDeleted(); }

void CMainDlg::BuildTraceView() {
    // The host comes first because the view is constructed with a reference to it.
    m_traceHost = std::make_unique<MainTraceHost>(*this);
    m_deviceTrace = new CDeviceTraceView(*m_traceHost, this);
    m_deviceTrace->setObjectName(QStringLiteral("traceView"));
    // Position and visibility are copied while the placeholder still exists; it is deleted right
    // after.
    m_deviceTrace->setGeometry(m_traceView->geometry());
    m_deviceTrace->setVisible(m_traceView->isVisible());
    delete m_traceView;
    // Both pointers now name the same widget, so code that still uses m_traceView reaches the new
    // view. The window owns it as its Qt parent, and neither pointer may be deleted separately.
    m_traceView = m_deviceTrace;
    // The axis widget gets the address of the system's angles, the same ones Presets reads, and
    // not a copy. As a child of the view it is destroyed with it.
    m_traceAxis = new CAxisTriad(&m_system.m_dViewAnglesB, 100257, m_deviceTrace);
    m_deviceTrace->m_corner = m_traceAxis;
    // Starts 64 pixels in from the right edge: a width of 800 gives x 736, while a width of 50
    // would give -14 and is held at 0.
    m_traceAxis->move(std::max(0, m_deviceTrace->width() - 64), 14);
    CDeviceTraceView* view = m_deviceTrace;
    m_traceAxis->m_notify = [view] { PostCommand(view, ID_AXIS_VIEW_CHANGED); };
}

void CMainDlg::ResetTraceBackBuffer() {
    if (m_deviceTrace) m_deviceTrace->ResetBackBuffer();
}
// The device argument is ignored; the view itself determines whose line to locate.
void CMainDlg::LocateTraceLine(CDeviceInfo&) {
    if (m_deviceTrace) m_deviceTrace->LocateLine();
}
void CMainDlg::ShowCoordinates(CDeviceInfo& d) {
    if (m_deviceTrace) m_deviceTrace->ShowCoordinates(d);
}
void CMainDlg::InvalidateTraceView() {
    if (m_deviceTrace) m_deviceTrace->InvalidatePicture();
}
void CMainDlg::ShowRateText(CDeviceInfo& d) {
    if (m_deviceTrace) m_deviceTrace->ShowRateText(d);
}

// The tiles' timers 13 and 14 reach the trace view.
void MainTiles::TraceDeviceUpdate(int layout, int device) {
    // The braces build a DeviceKey, so the order must stay layout first, then device; both are
    // integers and a swap would compile.
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->OnSimulationTick({layout, device});
}
void MainTiles::StopSimulation(int layout, int device) {
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->StopSimulationFor({layout, device}, false);
}
void MainTiles::ShowRemainingTime(int layout, int device) {
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->ShowRemainingTime({layout, device});
}

}  // namespace sparvik
