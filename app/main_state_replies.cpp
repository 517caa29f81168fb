/*
 * Carries decoded controller replies onto the main window. Install builds the two reply handlers
 * on the link's engine and context and registers them with its dispatcher; from then on they call
 * back here through the hook interfaces, and each hook passes the news to the tiles, a panel, a
 * status strip or the trace view. Work on a device is addressed by layout and device index, or by
 * the loaded pair kept in MainTiles. Window parts are tested before use, so news for an absent
 * panel is dropped.
 */
#include "app/main_state_replies.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QThread>
#include <utility>

#include "app/coordinate_readouts.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "comm/controller_link.h"
#include "comm/ui/device_panel.h"
#include "config/device_task.h"
#include "config/system_info.h"
#include "control/hf_params.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/dialog_hub.h"
#include "control/ui/machine_panel.h"
#include "control/ui/program_panel.h"
#include "control/ui/status_strips.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {
namespace {

// The first id is looked up on the machine panel and the second on the program panel. The third
// makes SetLabel choose the LED strip, and the last is the command id posted to the main window.
constexpr int kLampBlockStop = 1130;
constexpr int kLabelMoveTitle = 1144;  // the program side panel's cross
constexpr int kLabelIndicator = 1083;
constexpr int kDeviceParamsArrived = 1053;

}  // namespace

MainStateReplies::MainStateReplies(CMainDlg& dlg, MainTiles& tiles, CSystemInfo& system)
    : m_dlg(dlg), m_tiles(tiles), m_system(system) {}

MainStateReplies::~MainStateReplies() = default;

void MainStateReplies::Install() {
    MainLink* link = m_dlg.Link();
    // Without a link nothing is built, so a later call can still succeed. Once m_machine exists,
    // further calls do nothing, which keeps the handlers from being replaced and registered twice.
    if (!link || m_machine) return;
    m_machine = std::make_unique<MachineReplies>(link->Engine(), link->Context(), *this);
    // This object is given twice because it serves both the machine hooks and the settings hooks.
    m_settings = std::make_unique<SettingsReplies>(link->Engine(), link->Context(), m_system, *this, *this,
                                                   &link->Controller());
    m_machine->Install(link->Dispatcher());
    m_settings->Install(link->Dispatcher());
    // Dialog-bound replies reach only the open dialogs of their own device.
    link->Dispatcher().SetDialogPort(&TheDialogHub());
}

TileModel* MainStateReplies::Tile(int layout, int device) { return m_tiles.Tile(layout, device); }
bool MainStateReplies::IsCurrentDevice(int layout, int device) { return m_tiles.IsCurrentDevice(layout, device); }
uint32_t MainStateReplies::Now() { return TickCount(); }
// Blocks the calling thread for the whole time; no events of that thread are handled meanwhile.
void MainStateReplies::Sleep(uint32_t ms) { QThread::msleep(ms); }

void MainStateReplies::ArmTileTimer(int layout, int device, int id, uint32_t ms) {
    m_tiles.ArmTileTimer(layout, device, id, ms);
}
void MainStateReplies::KillTileTimer(int layout, int device, int id) { m_tiles.KillTileTimer(layout, device, id); }
void MainStateReplies::RepaintTile(int layout, int device) { m_tiles.RepaintTile(layout, device); }
void MainStateReplies::RepaintTileLampC(int layout, int device) {
    if (CDevicePanel* t = m_tiles.TileOf(layout, device)) t->update();
}
void MainStateReplies::CheckTrack(int layout, int device) {
    if (CDevicePanel* t = m_tiles.TileOf(layout, device)) {
        t->CheckTrack();
        t->OnPositionReport();
    }
}
void MainStateReplies::ShowRunTime(int layout, int device) {
    if (CDevicePanel* t = m_tiles.TileOf(layout, device)) t->Logic().ShowRunTime();
}
// No device is passed in: the tile comes from the loaded pair, not from the current selection.
void MainStateReplies::ArmLoadedTileTimer1(uint32_t ms) {
    m_tiles.ArmTileTimer(m_tiles.m_nLoadedLayout, m_tiles.m_nLoadedDevice, 1, ms);
}

void MainStateReplies::SetMachineCheck(int id, bool checked) {
    if (!m_dlg.m_machinePanel) return;
    QCheckBox* box = m_dlg.m_machinePanel->Check(id);
    // An unknown id, or a box already in the reported state, is left alone.
    if (!box || box->isChecked() == checked) return;
    // The device reported it: nothing is sent back.
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}
void MainStateReplies::SetTrackingDisplay(int value) {
    if (m_dlg.m_machinePanel) m_dlg.m_machinePanel->ShowTrackingValue(value);
}
void MainStateReplies::SetBlockStopLamp(bool on) {
    if (m_dlg.m_machinePanel) SetLedState(m_dlg.m_machinePanel->Lamp(kLampBlockStop), on ? 1 : 0);
}
// The machine panel does the follow-up work: as the panel test shows, it puts the alarm code on
// the tile, disarms timers 14 and 15 and sets the run state to paused.
void MainStateReplies::ExecutionStopped(int layout, int device, uint8_t cause) {
    if (m_dlg.m_machinePanel) m_dlg.m_machinePanel->OnExecutionStopped(DeviceKey{layout, device}, cause);
}
void MainStateReplies::UpdateMachinePanel() {
    if (m_dlg.m_machinePanel) m_dlg.m_machinePanel->UpdateFromDevice();
}
void MainStateReplies::UpdateModeSwitches() {
    if (m_dlg.m_programPanel) m_dlg.m_programPanel->UpdateModeSwitches();
}
void MainStateReplies::SetMoveCaption(const std::string& text) {
    if (m_dlg.m_programPanel) m_dlg.m_programPanel->Label(kLabelMoveTitle)->SetCaption(FromCp936(text));
}
// The readout the trace view has just written for the moving axis.
double MainStateReplies::CoordinateDisplay(int id) {
    // The number is read back from the displayed text, so it has only the precision shown. A
    // missing readout and text that is not a number both give 0.0, which the caller can't tell
    // from a real zero.
    const ReadoutDisplay* display = m_dlg.m_readouts ? m_dlg.m_readouts->Display(id) : nullptr;
    return display ? display->Text().toDouble() : 0.0;
}
void MainStateReplies::SetJogRampLevel(int level) {
    if (m_dlg.m_programPanel) m_dlg.m_programPanel->SetJogRampLevel(static_cast<uint8_t>(level));
}

void MainStateReplies::SetLabel(int id, const std::string& text) {
    const QString caption = QString::fromStdString(Cp936ToUtf8(text));
    // Only this id belongs to the LED strip; other ids go to the status bar. If the strip is
    // absent the caption is dropped, not sent to the status bar instead.
    if (id == kLabelIndicator) {
        if (m_dlg.m_ledStrip) m_dlg.m_ledStrip->SetCaption(id, caption);
    } else if (m_dlg.m_statusBar) {
        m_dlg.m_statusBar->SetCaption(id, caption);
    }
}
void MainStateReplies::FormatStatus() {
    if (CDeviceInfo* d = m_system.GetDevice(m_tiles.m_nLoadedLayout, m_tiles.m_nLoadedDevice)) m_dlg.FormatStatus(*d);
}
void MainStateReplies::SetLinkIndicator(uint32_t colour) {
    if (!m_dlg.m_lblUsb) return;
    // The colour holds red in its low byte, then green, then blue, while the style sheet wants red
    // first. For example 0xFF8000 becomes #0080ff. The zero padding keeps two digits per part;
    // without it a red of 0 would shorten the code.
    m_dlg.m_lblUsb->setStyleSheet(QStringLiteral("background:#%1%2%3;color:white")
                                      .arg(colour & 0xFF, 2, 16, QLatin1Char('0'))
                                      .arg((colour >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                      .arg((colour >> 16) & 0xFF, 2, 16, QLatin1Char('0')));
}
void MainStateReplies::TraceDeviceUpdate(int layout, int device, uint64_t) {
    // The tile is updated whether or not its device is the current one.
    if (CDevicePanel* t = m_tiles.TileOf(layout, device)) t->OnPositionReport();
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->PostTraceUpdate(DeviceKey{layout, device});
}
void MainStateReplies::LocateLine(int layout, int device) {
    // The third argument is ignored by TraceDeviceUpdate, so 0 will do. The update is made for
    // whichever device replied, but the line is located only for the current one.
    TraceDeviceUpdate(layout, device, 0);
    if (m_dlg.m_deviceTrace && IsCurrentDevice(layout, device)) m_dlg.m_deviceTrace->LocateLine();
}
void MainStateReplies::ShowCoordinates(int layout, int device) {
    CDeviceInfo* d = m_system.GetDevice(layout, device);
    // Replies from a device that isn't current must not overwrite the coordinates on view.
    if (d && m_dlg.m_deviceTrace && IsCurrentDevice(layout, device)) m_dlg.m_deviceTrace->ShowCoordinates(*d);
}
void MainStateReplies::ShowAuxCoordinates(int layout, int device) {
    CDeviceInfo* d = m_system.GetDevice(layout, device);
    if (d && m_dlg.m_deviceTrace && IsCurrentDevice(layout, device)) m_dlg.m_deviceTrace->ShowAuxCoordinates(*d);
}
void MainStateReplies::StopSimulation(int layout, int device, bool completed) {
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->StopSimulationFor(DeviceKey{layout, device}, completed);
}
void MainStateReplies::RepaintTrace(int layout, int device) {
    if (m_dlg.m_deviceTrace && IsCurrentDevice(layout, device)) m_dlg.m_deviceTrace->InvalidatePicture();
}

// The stop's mark is part of the trace's picture, drawn from the device's
// block stop: the picture is drawn again.
void MainStateReplies::RepaintStopMark(int layout, int device, int, bool) { RepaintTrace(layout, device); }

void MainStateReplies::FindStartSegment(int layout, int device) {
    CDeviceInfo* d = m_system.GetDevice(layout, device);
    MainLink* link = m_dlg.Link();
    if (!d || !link) return;
    // The program kept in the configuration is still being read: the start
    // segment is looked for once it is there.
    if (CMainDlg::DeviceProgramPending(*d)) {
        // Nothing is sent now; the window takes over the request.
        m_dlg.FindStartSegmentWhenRead(layout, device);
        return;
    }
    // The qualified name is needed because this method hides the free function of the same name.
    // The callback ignores the device it is handed and sends to the captured layout and device.
    sparvik::FindStartSegment(*d, [&](CDeviceInfo&, uint8_t code, const std::string& payload, uint8_t tag, bool now) {
        return link->Engine().SendDeviceCommand(layout, device, code, payload, tag, now);
    });
}

void MainStateReplies::ShowWarning(const std::string& title, const std::string& text) { m_dlg.Show(text, title); }
void MainStateReplies::Log(CDeviceInfo& device, const std::string& text) { m_tiles.Log(device, text); }

// The result can be null, as FormatStatus allows for.
CDeviceInfo* MainStateReplies::LoadedDevice() {
    return m_system.GetDevice(m_tiles.m_nLoadedLayout, m_tiles.m_nLoadedDevice);
}
void MainStateReplies::ArmSaveTimer(uint32_t ms) { m_dlg.SetTimer(kTimerSaveConfig, static_cast<int>(ms)); }
void MainStateReplies::LinkIdentified() {
    m_dlg.m_bAwaitIdentify = 0;
    m_dlg.m_bLinkUp = 1;
    SetLinkIndicator(kOnlineBlue);
}
// The layout and device travel with the message, so the handler needn't rely on what is selected
// when it runs.
void MainStateReplies::OpenDeviceSettings(int layout, int device) {
    // Posted: the settings dialog runs its own loop, never inside a reply.
    PostAppMessage(&m_dlg, WM_COMMAND, kDeviceParamsArrived, 0, std::pair<int, int>{layout, device});
}
void MainStateReplies::StoreHfValues(CDeviceInfo& device, const HfAcknowledged& values) {
    // Starts from the device's present set because the whole set is stored again. If only tracking
    // was acknowledged, the speed limit and custom code go back unchanged.
    HfParamSet set = HfSetOf(device);
    if (values.tracking) set.tracking = *values.tracking;
    if (values.speedLimit) set.speedLimit = *values.speedLimit;
    if (values.group) set.customCode = *values.group;
    StoreHfSet(device, set);
}

}  // namespace sparvik
