// The track-programming panel in the main window's page 234, and the main
// window's side of its host.
#include "app/main_dlg_panel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/main_dlg.h"
#include "app/file_list_ctrl.h"
#include "app/main_dlg_canvas.h"
#include "app/main_dlg_outputs.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "cam/taper_bottom.h"
#include "cam/track_engine.h"
#include "comm/send_engine.h"
#include "config/device_program_text.h"
#include "config/system_info.h"
#include "control/start_run.h"
#include "comm/ui/device_panel.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_panel.h"
#include "control/ui/program_panel.h"
#include "control/ui/status_strips.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"
#include "control/ui/taper_calc_dlg.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "programming/cad_exchange.h"
#include "programming/task_build.h"
#include "programming/ui/track_edit_dlgs.h"
#include "programming/ui/track_param_dlg.h"
#include "view/ui/track_prog_panel.h"

namespace sparvik {

namespace {

// The machine control panel's segment-stop lamp, lit while a stop segment is
// set; a newly confirmed task has none.
constexpr int kMachineIndicatorLamp = 1130;

}  // namespace

void CMainDlg::BuildTrackProgPanel() {
    m_panelHost = std::make_unique<MainPanelHost>(*this, *m_canvasHost);
    QWidget* page = m_pages[3];
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    m_trackProgPanel = new CTrackProgPanel(*m_panelHost, page);
    column->addWidget(m_trackProgPanel);
    m_trackProgPanel->SetView(m_pTrackView.get(), &m_system);
    WireCanvasOutputs(*this);
    m_trackProgPanel->m_rebuildTaperContour = [this](const CEntityData& top, CEntityData& out) {
        if (m_pTrackView && m_pTrackView->m_pDevice) BuildTaperBottom(*m_pTrackView->m_pDevice, top, out);
    };
    // The rotation and array dialogs of the panel's transform buttons. "选择"
    // ends the dialog unchanged and the canvas then picks the point, after
    // which it shows the dialog again with that point.
    if (!m_pTrackView) return;
    // "生成轨迹" of the canvas's menu is the panel's generate button.
    m_pTrackView->RegisterCommand(kCmdGenerate, [this] {
        if (m_trackProgPanel) m_trackProgPanel->OnGenerateTrack();
    });
    // "修改" (1199) and the canvas's local-offset command: dialog 277.
    m_pTrackView->m_services.localOffsetDialog = [this](double& value) {
        CLocalOffsetDlg dlg(value, this);
        if (dlg.exec() != QDialog::Accepted) return false;
        value = dlg.Value();
        return true;
    };
    // "修改整体轨迹参数" (32872): dialog 238 with the values the tracks were made with.
    m_pTrackView->m_services.wholeTrackDialog = [this](CTrackView::PickServices::WholeTrackValues& v) {
        CTrackView* view = m_pTrackView.get();
        if (!view || !view->m_pDevice) return false;
        CTrackChangeDlg dlg(*view->m_pDevice, static_cast<float>(v.oldDiameter), this);
        if (dlg.exec() != QDialog::Accepted) return false;
        v.newDiameter = dlg.m_wireAfter;
        v.thickness = dlg.m_thickness;
        v.hfPrecision = dlg.m_hfOptimise;
        return true;
    };
    // A cancelled rotation or array (not one left for a pick on the canvas)
    // takes the canvas's hover and preview away.
    auto refreshAfterCancel = [this] {
        m_pTrackView->Refresh({m_pTrackView->m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    };
    m_pTrackView->m_transformDialogs.rotate = [this, refreshAfterCancel](const RotateParams& p)
        -> std::optional<RotateParams> {
        RotateDialogValues v;
        v.angle = p.angleDeg;
        v.ccw = p.clockwise ? 0 : 1;
        v.baseX = p.base.x;
        v.baseY = p.base.y;
        v.allTracks = p.allTracks ? 1 : 0;
        v.rememberDir = 1;  // the opener's direction: 90° counter-clockwise first, the stored one after a pick
        CRotateTrackDlg dlg(v, this);
        dlg.exec();
        const RotateDialogValues& r = dlg.Params();
        if (dlg.Outcome() == TrackEditOutcome::PickRequested) m_pTrackView->RequestRotateBasePick(r.angle, r.ccw);
        if (dlg.Outcome() == TrackEditOutcome::Cancelled) refreshAfterCancel();
        if (dlg.Outcome() != TrackEditOutcome::Accepted) return std::nullopt;
        RotateParams out = p;
        out.angleDeg = r.angle;
        out.clockwise = r.ccw == 0;
        out.base = {r.baseX, r.baseY, p.base.z};
        out.allTracks = r.allTracks != 0;
        return out;
    };
    m_pTrackView->m_transformDialogs.array = [this, refreshAfterCancel](const ArrayParams& p)
        -> std::optional<ArrayParams> {
        ArrayDialogValues v;
        if (p.circular) {
            v.rectangular = 0;
            v.count = p.count;
            v.totalAngle = p.totalAngle;
            v.centreX = p.centre.x;
            v.centreY = p.centre.y;
            v.continueFlag = true;
        }
        CTrackArrayDlg dlg(v, this);
        dlg.exec();
        const ArrayDialogValues& r = dlg.Params();
        if (dlg.Outcome() == TrackEditOutcome::PickRequested) m_pTrackView->RequestArrayCentrePick(r.totalAngle, r.count);
        if (dlg.Outcome() == TrackEditOutcome::Cancelled) refreshAfterCancel();
        if (dlg.Outcome() != TrackEditOutcome::Accepted) return std::nullopt;
        ArrayParams out;
        out.circular = r.rectangular == 0;
        out.rows = r.rows;
        out.columns = r.columns;
        out.rowOffset = r.rowOffset;
        out.columnOffset = r.columnOffset;
        out.xFirst = r.xFirst != 0;
        out.count = r.count;
        out.totalAngle = r.totalAngle;
        out.centre = {r.centreX, r.centreY, 0.0};
        out.noJumps = r.cancelJump != 0;
        return out;
    };
}

// ---- the canvas half ---------------------------------------------------------------

void MainPanelHost::Invalidate(const IntRect* rect) { m_canvas.Invalidate(rect); }
IntRect MainPanelHost::ClientRect() const { return m_canvas.ClientRect(); }
void MainPanelHost::SetTimer(int id, int ms) { m_canvas.SetTimer(id, ms); }
void MainPanelHost::KillTimer(int id) { m_canvas.KillTimer(id); }
void MainPanelHost::SetCursor(CanvasCursor cursor) { m_canvas.SetCursor(cursor); }
void MainPanelHost::CaptureMouse(bool on) { m_canvas.CaptureMouse(on); }
void MainPanelHost::SetFocus() { m_canvas.SetFocus(); }
void MainPanelHost::PostCommand(int id) { m_canvas.PostCommand(id); }
void MainPanelHost::SetPrompt(const std::string& text) { m_canvas.SetPrompt(text); }
void MainPanelHost::SetCoordinates(const std::string& x, const std::string& y) { m_canvas.SetCoordinates(x, y); }
CodeBoxSink& MainPanelHost::CodeBoxes() { return m_canvas.CodeBoxes(); }
void MainPanelHost::MessageBox(const std::string& text, const std::string& title, Icon icon) {
    m_canvas.MessageBox(text, title, icon);
}
bool MainPanelHost::IsForeground() const { return m_canvas.IsForeground(); }
int MainPanelHost::DisplayStyle() const { return m_canvas.DisplayStyle(); }
bool MainPanelHost::ShowsProgrammingView() const { return m_canvas.ShowsProgrammingView(); }
void MainPanelHost::ShowDrawingName(const std::string& name) { m_canvas.ShowDrawingName(name); }
std::filesystem::path MainPanelHost::OpenFileDialog(std::string_view filter, const std::filesystem::path& folder) {
    return m_canvas.OpenFileDialog(filter, folder);
}
std::filesystem::path MainPanelHost::SaveFileDialog(std::string_view filter, const std::filesystem::path& folder) {
    // Code files start in the folder the file list shows ("我的程序" until
    // another is chosen), where the saved program is listed at once; the
    // offered name stays.
    const std::string shown = m_dlg.ShownFolder();
    if (shown.empty()) return m_canvas.SaveFileDialog(filter, folder);
    std::filesystem::path start = PathFromCp936(shown);
    if (folder.has_filename() && !std::filesystem::is_directory(folder)) start /= folder.filename();
    return m_canvas.SaveFileDialog(filter, start);
}

std::filesystem::path MainPanelHost::SaveFileDialog(std::string_view filter, const std::filesystem::path& folder,
                                                    const std::string& offeredName) {
    return m_canvas.SaveFileDialog(filter, folder, offeredName);
}
void MainPanelHost::PostMainCommand(int id) { m_canvas.PostMainCommand(id); }
int MainPanelHost::TrackPopupMenu(const std::vector<ContextMenuItem>& items, IntPoint point) {
    return m_canvas.TrackPopupMenu(items, point);
}
std::string MainPanelHost::DrawingNameCaption() const { return m_canvas.DrawingNameCaption(); }
void MainPanelHost::ShowToolTip(const std::string& text, const IntRect& rect, int ms) {
    m_canvas.ShowToolTip(text, rect, ms);
}
bool MainPanelHost::ConfirmDrawingImport() { return m_canvas.ConfirmDrawingImport(); }
bool MainPanelHost::AskYesNo(const std::string& text, const std::string& title) {
    return m_canvas.AskYesNo(text, title);
}
std::string MainPanelHost::FileNameBoxText() const { return m_canvas.FileNameBoxText(); }
std::string MainPanelHost::FolderBoxText() const { return m_canvas.FolderBoxText(); }
void MainPanelHost::DeviceSettingsChanged() { m_canvas.DeviceSettingsChanged(); }
int MainPanelHost::PanelArrangementMode() const { return m_canvas.PanelArrangementMode(); }
bool MainPanelHost::SecondCodeWindowShown() const { return m_canvas.SecondCodeWindowShown(); }
void MainPanelHost::ArrangeCodeWindows() { m_canvas.ArrangeCodeWindows(); }

// ---- the main window ----------------------------------------------------------------

bool MainPanelHost::Ask(const std::string& text, const std::string& title) { return m_dlg.Ask(text, title); }

bool MainPanelHost::InTrackProgramming() const { return m_dlg.m_modeSelector->m_nMode == kModeTrackProgram; }

std::string MainPanelHost::FileNameBox() const { return ToCp936(m_dlg.m_editFileName->text()); }

void MainPanelHost::StartPanelTimer() { m_dlg.SetTimer(kTimerJustSaved, 3000); }

void MainPanelHost::ArrangeControls() { m_dlg.m_modeSelector->ArrangeControls(); }

void MainPanelHost::SelectMode(int mode) { m_dlg.m_modeSelector->SelectMode(QPoint(), mode); }

DeviceRef MainPanelHost::CurrentDeviceRef() const {
    return {m_dlg.m_modeSelector->m_nLayout, m_dlg.m_modeSelector->m_nDevice};
}

void MainPanelHost::ShowDeviceState(DeviceRef ref) { m_dlg.m_modeSelector->ShowDeviceState(ref.layout, ref.device); }

CDeviceInfo* MainPanelHost::DeviceAt(DeviceRef ref) {
    return m_dlg.System().IsRealDevice(ref.layout, ref.device) ? m_dlg.System().GetDevice(ref.layout, ref.device)
                                                                : nullptr;
}

CDeviceInfo& MainPanelHost::VirtualDevice() { return m_dlg.System().m_virtualDevice; }

DeviceRef MainPanelHost::RefOf(const CDeviceInfo& device) const {
    CSystemInfo& s = m_dlg.System();
    for (int l = 0; l < static_cast<int>(s.m_arrLayouts.size()); ++l)
        for (int d = 0; s.IsRealDevice(l, d); ++d)
            if (s.GetDevice(l, d) == &device) return {l, d};
    return {};
}

std::vector<DeviceRef> MainPanelHost::SelectedDevices() const {
    std::vector<DeviceRef> out;
    CSystemInfo& s = m_dlg.System();
    for (uint16_t p : s.m_arrSelected) {
        const int l = CSystemInfo::PairLayout(p), d = CSystemInfo::PairDevice(p);
        if (s.IsRealDevice(l, d)) out.push_back({l, d});
    }
    return out;
}

void MainPanelHost::SetSimulationReturn(bool active, DeviceRef device, int mode) {
    m_simReturnActive = active;
    m_simReturnDevice = device;
    m_simReturnMode = mode;
}

// A confirmed task stores every device's program with the configuration:
// that can take seconds, so the file is written by the configuration's
// worker from a snapshot, and its verdict comes back to this thread.
void MainPanelHost::SaveConfiguration() {
    CMainDlg* dlg = &m_dlg;
    m_dlg.System().SaveInBackground([dlg](bool ok) {
        QMetaObject::invokeMethod(dlg, [dlg, ok] { dlg->System().FinishBackgroundSave(ok); }, Qt::QueuedConnection);
    });
}

MainPanelHost::~MainPanelHost() { m_dlg.System().WaitForBackgroundSave(); }

void MainPanelHost::SetCadDrawingName(const std::string& path) { m_dlg.SetCadDrawingName(path); }

void MainPanelHost::ShowProgramCode(const std::string& top, const std::string* bottom) {
    m_dlg.SetDeviceCode(top, bottom ? *bottom : std::string());
}

void MainPanelHost::ShowMonitor(bool on) {
    m_dlg.m_trackView->setVisible(!on);
    m_dlg.m_monitorView->setVisible(on);
    m_dlg.m_editCode[0]->setVisible(on);
    if (on) {
        m_dlg.m_tabCode->setCurrentIndex(0);
        m_dlg.m_modeSelector->ArrangeControls();
    }
}

void MainPanelHost::EnableCancelTransfers() {
    if (m_dlg.m_btnCancelTransfers) m_dlg.m_btnCancelTransfers->setEnabled(true);
}

bool MainPanelHost::RunTrackParamDialog(CDeviceInfo& device, const TrackParamContext& context,
                                        TrackParamResult& result) {
    CSystemInfo& s = m_dlg.System();
    CTrackParamDlg dlg(device, s.m_processLibs, s.m_bShowTrackingHint, context, &m_dlg);
    dlg.m_pSystem = &s;
    // "锥度计算": the calculator in its given-values form, nothing comes back.
    dlg.m_taperCalculator = [&dlg](float angle, float thickness) {
        CTaperCalcDlg calc(nullptr, &dlg);
        calc.m_dAngle = angle;
        calc.m_dThickness = thickness;
        calc.OnInitDialog();
        calc.exec();
    };
    if (dlg.exec() != QDialog::Accepted) return false;
    result = dlg.Result();
    return true;
}

namespace {
// The CAD plug-in has left a drawing for us: the exchange file of the
// private folder holds more than its five-byte minimum.
bool CadExchangeWaiting() {
    const std::filesystem::path folder = PrivateTempFolder();
    if (folder.empty()) return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(folder / kCadExchangeFileName, ec);
    return !ec && size > 5;
}
}  // namespace

void MainPanelHost::OnTrackFileCommand(int id) {
    // The CAD exchange file, the track files and the program of the file
    // list are read and written by the canvas. Each of the three ways in
    // replaces the drawing and its tracks: unsaved work is saved or given
    // up first, as for an import.
    CTrackView* view = m_dlg.m_pTrackView.get();
    if (!view) return;
    if (id == IDC_SAVE_TRACK) {
        view->SaveTrackFile(0);
    } else if (id == ID_SAVE_ALL_TRACKS) {
        view->SaveTrackFile(1);
    } else if (id == IDC_OPEN_TRACK) {
        if (!m_dlg.ConfirmLeaveUnsaved(QStringLiteral("载入轨迹"))) return;
        view->OnOpenTrackFile();
    } else if (id == IDC_CAD) {
        // Without a drawing waiting in the exchange file nothing changes,
        // so nothing is asked.
        if (CadExchangeWaiting() && !m_dlg.ConfirmLeaveUnsaved(QStringLiteral("读取CAD交互数据"))) return;
        view->ImportCadExchange();
    } else if (id == kCmdLoadListFile) {
        // The canvas reads the listed program from its file on a worker of
        // its own: the list's cached set may be a head, unparsed, or replaced
        // by the folder watcher while a million-line program is copied.
        const std::string name = FileNameBox();
        if (name.empty()) return;
        if (!m_dlg.ConfirmLeaveUnsaved(QStringLiteral("读取图形列表区程序文件"))) return;
        const FileListCore& list = m_dlg.m_fileList->Core();
        view->LoadListFile(PathFromCp936(m_dlg.ShownFolder() + name),
                           list.m_loadContext ? list.m_loadContext->suffixes : list.m_suffixes);
    }
}

// ---- device communication ----------------------------------------------------------

int MainPanelHost::CanSendToDevice(int kind) {
    MainTiles* tiles = m_dlg.Tiles();
    return tiles && tiles->Planner().CanSendToDevice(kind) ? 1 : 0;
}

bool MainPanelHost::SendCodeToDevice(const std::string& text, int direct) {
    MainTiles* tiles = m_dlg.Tiles();
    CTrackView* view = m_dlg.m_pTrackView.get();
    if (!tiles || !view || !view->m_pDevice) return false;
    view->ComputeTrackTotals();
    ViewProgram program;
    program.codeText = text;
    program.dialect = view->m_pDevice->m_nCodeType;
    program.drawingPath = view->m_trackA.m_strFileName;
    program.trackLength = view->m_trackA.m_dTotalLength;
    // The tracks travel themselves, both profiles of a two-profile program;
    // a build aside first proves that their profiles pair, without touching
    // the view's device.
    auto scratch = std::make_unique<CDeviceInfo>();
    if (BuildTaskEntities(*scratch, view->m_trackA, view->m_trackB, -1, -1,
                          m_dlg.m_trackProgPanel ? m_dlg.m_trackProgPanel->m_rebuildTaperContour : TaperRebuildFn{}) !=
        TaskBuildResult::kDone) {
        m_dlg.Show(Cp936(u8"无轨迹数据或者锥度及异型轨迹不完整。"), Cp936(u8"提示"));
        return false;
    }
    program.task = &view->m_trackA;
    if (IsTwoFaceTask(view->m_trackA)) program.taskBottom = &view->m_trackB;
    return tiles->SendCodeToDevice(program, direct != 0);
}

const CEntityData* MainPanelHost::ListedBottomProfile(const std::string& name) {
    // A name not cached yet gets an empty entry, filled when the track file
    // is read for the list; until then there is nothing to send.
    FileListCore& files = m_dlg.m_fileList->Core();
    const int index = files.FindOrAddSecondTrack(name);
    return index < 0 ? files.SecondTrack(~index) : nullptr;
}

void MainPanelHost::StartFileTransfer(int mode) {
    MainTiles* tiles = m_dlg.Tiles();
    if (!tiles) return;
    if (mode == 1)
        tiles->OnSendDirect(false, false);
    else
        tiles->OnStoreCommand(false);
}

int MainPanelHost::SendDeviceCommand(CDeviceInfo& device, uint8_t code, const std::string& payload, uint8_t tag,
                                     bool sendNow) {
    const DeviceRef ref = RefOf(device);
    if (ref.layout < 0 || !m_dlg.Link()) return -1;
    return m_dlg.Link()->Engine().SendDeviceCommand(ref.layout, ref.device, code, payload, tag, sendNow);
}

// ---- machine panels ----------------------------------------------------------------

bool MainPanelHost::AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) {
    return m_canvas.AreTracksCompatible(top, bottom);
}

void MainPanelHost::CheckDeviceReady(CDeviceInfo& device) {
    const std::string refusal = sparvik::CheckDeviceReady(device);
    if (!refusal.empty()) m_dlg.Show(refusal, Cp936(u8"提示"));
}

// The application-wide filter of the machine panel already sees these keys
// wherever they are typed in the main window; posting them again here would
// run a command twice (F9 pausing and resuming at once).
void MainPanelHost::PostMachineHotkey(int) {}

// A new device program: the trace fits it and finds its line.
void MainPanelHost::ResetTraceView() {
    if (!m_dlg.m_deviceTrace) return;
    m_dlg.m_deviceTrace->ResetBackBuffer();
    m_dlg.m_deviceTrace->LocateLine();
}

// The trace view runs the current device's task; when it ends, it makes the
// device and mode current again that were current before the simulation.
void MainPanelHost::StartSimulation() {
    CDeviceTraceView* trace = m_dlg.m_deviceTrace;
    if (!trace) return;
    if (m_simReturnActive) {
        m_simReturnActive = false;
        trace->m_bRestoreSelection = 1;
        trace->m_nRestoreLayout = m_simReturnDevice.layout;
        trace->m_nRestoreDevice = m_simReturnDevice.device;
        trace->m_nRestoreMode = m_simReturnMode;
    }
    trace->StartSimulation();
}

void MainPanelHost::StopSimulation(CDeviceInfo& device) {
    const DeviceRef ref = &device == &VirtualDevice() ? DeviceRef{} : RefOf(device);
    if (m_dlg.m_deviceTrace && device.m_bSimulating) {
        m_dlg.m_deviceTrace->StopSimulationFor({ref.layout, ref.device}, false);
    }
    device.m_bSimulating = 0;
    if (!m_simReturnActive) return;
    m_simReturnActive = false;
    ShowDeviceState(m_simReturnDevice);
    SelectMode(m_simReturnMode);
}

void MainPanelHost::ClearProgramEdited() {
    if (m_dlg.m_editCode[0]) m_dlg.m_editCode[0]->document()->setModified(false);
}

void MainPanelHost::LoadProgramPanel() {
    if (m_dlg.m_programPanel) m_dlg.m_programPanel->LoadFromDevice();
}

void MainPanelHost::ShowStatusProgramValues(float thickness) {
    CStatusBarPanel* strip = m_dlg.m_statusBar;
    if (!strip) return;
    strip->SetCaption(1033, QStringLiteral("00:00"));
    for (int id : {1035, 1036, 1037}) strip->SetCaption(id, QStringLiteral(" "));
    strip->SetCaption(1148, QString::number(static_cast<double>(thickness), 'f', 1));
}

void MainPanelHost::SwitchOffMachineLed() {
    if (m_dlg.m_machinePanel) SetLedState(m_dlg.m_machinePanel->Lamp(kMachineIndicatorLamp), 0);
}

CDevicePanel* MainPanelHost::TileWidget(const CDeviceInfo& device) const {
    const DeviceRef ref = RefOf(device);
    MainTiles* tiles = m_dlg.Tiles();
    return tiles && ref.layout >= 0 ? tiles->TileOf(ref.layout, ref.device) : nullptr;
}

void MainPanelHost::ResetTileForProgram(CDeviceInfo& device) {
    // The virtual device's tile belongs to the trace view, which resets it
    // when its simulation starts.
    CDevicePanel* tile = TileWidget(device);
    if (!tile) return;
    tile->Model().m_strRunTime = "00:00";
    for (int id : {13, 14, 15}) tile->KillTimer(id);
    tile->Model().m_nCurrentElement = -1;
    tile->RepaintNow();
}

void MainPanelHost::SetTileVerified(CDeviceInfo& device) {
    // The tile shows the device's verified flag the panel has just set.
    if (CDevicePanel* tile = TileWidget(device)) tile->update();
}

void MainPanelHost::ShowTileTaskDone(CDeviceInfo& device) {
    CDevicePanel* tile = TileWidget(device);
    if (!tile) return;
    tile->Model().m_nTransferState = 9;
    tile->ArmTimer(16, 500);
    tile->update();
}

void MainPanelHost::SetTileResync(CDeviceInfo& device) {
    if (CDevicePanel* tile = TileWidget(device)) {
        tile->Model().codeCheckResync = 1;
        tile->Model().m_bResync = 1;
    }
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->InvalidatePicture();
}

// A task given to a device sets the run totals its remaining time is
// estimated from.
void MainPanelHost::SetTileLengths(CDeviceInfo& device, double total, double cutting) {
    const DeviceRef ref = RefOf(device);
    MainTiles* tiles = m_dlg.Tiles();
    TileModel* t = tiles && ref.layout >= 0 ? tiles->Tile(ref.layout, ref.device) : nullptr;
    if (!t) return;
    t->runTotalLength = total;
    t->runCuttingLength = cutting;
    t->runLengthsSet = true;
}

void MainPanelHost::SetTransferLabel(const std::string& text) { m_transferLabel = text; }

}  // namespace sparvik
