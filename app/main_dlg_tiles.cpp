#include <QGuiApplication>
#include <QLineEdit>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "app/device_commands.h"
#include "app/file_list_ctrl.h"
#include "app/main_dlg.h"
#include "app/main_dlg_panel.h"
#include "app/main_link.h"
#include "app/main_menu_model.h"
#include "app/main_state_replies.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/main_tiles.h"
#include "app/tile_tracker.h"
#include "cam/taper_bottom.h"
#include "comm/program_conversion_worker.h"
#include "comm/program_load.h"
#include "comm/received_text.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/ui/serial_port.h"
#include "comm/ui/serial_ports.h"
#include "config/device_program_text.h"
#include "config/system_info.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/program_panel.h"
#include "control/ui/status_strips.h"
#include "widgets/instrument_widgets.h"
#include "core/program_format.h"
#include "core/program_loader.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "view/track_view.h"
#include "view/ui/track_prog_panel.h"

namespace sparvik {

MainTiles::MainTiles(CMainDlg& dlg, CSystemInfo& system) : m_dlg(dlg), m_system(system) {
    // The window's cancel and delete commands tell the tiles.
    QObject::connect(&m_loadTimer, &QTimer::timeout, [this] { ShowLoadProgress(); });
    // A deleted device's tile goes at once, with its timers.
    m_dlg.m_onDeviceDeleted = [](CDeviceInfo& d) {
        delete d.m_pPanel;
        d.m_pPanel = nullptr;
    };
    m_serial = std::make_unique<SerialPorts>(system, [this](int l, int d) { return TileOf(l, d); });
    m_pSerial = m_serial.get();
    // The menu's tests read a local-serial device's port state from its tile.
    m_dlg.m_tileSerialState = [this](int layout, int device) {
        CDevicePanel* t = TileOf(layout, device);
        return t ? static_cast<int>(t->Model().m_nTransferState) : -1;
    };
}

// The tiles go first: they ask this object about the main window while
// they close their links.
MainTiles::~MainTiles() {
    *m_alive = false;
    // The worker ends first; the window's controls may be gone already.
    m_loadTimer.stop();
    if (m_loadWorker.joinable()) {
        m_loadWorker.request_stop();
        m_loadWorker.join();
    }
    for (auto& layout : m_system.m_arrLayouts)
        for (auto& d : layout->m_arrDevices) delete d->m_pPanel;
}

void MainTiles::DevicesRenumbered(const DeleteDevicesResult& r) {
    // A tile speaks for the device at its place in the configuration.
    for (size_t l = 0; l < m_system.m_arrLayouts.size(); ++l) {
        const auto& devices = m_system.m_arrLayouts[l]->m_arrDevices;
        for (size_t i = 0; i < devices.size(); ++i)
            if (CDevicePanel* t = devices[i]->m_pPanel) {
                t->Model().m_nLayout = static_cast<int>(l);
                t->Model().m_nDevice = static_cast<int>(i);
            }
    }
    m_serial->Renumber([&r](int& l, int& d) { return r.Renumber(l, d); });
    int l = m_nLoadedLayout, d = m_nLoadedDevice;
    if (!r.Renumber(l, d)) l = d = 0;
    m_nLoadedLayout = l;
    m_nLoadedDevice = d;
}

CDevicePanel* MainTiles::TileOf(int layout, int device) {
    if (!m_system.IsRealDevice(layout, device)) return nullptr;
    return m_system.GetDevice(layout, device)->m_pPanel;
}

void MainTiles::Apply(const PanelArrangement& arr) {
    for (const auto& [l, d] : arr.hidePanels)
        if (CDevicePanel* t = TileOf(l, d)) t->hide();
    for (const PanelAction& a : arr.actions) {
        CDeviceInfo& d = *m_system.GetDevice(a.layout, a.device);
        CDevicePanel* t = d.m_pPanel;
        if (a.create || !t) {
            t = new CDevicePanel(&m_dlg, m_system, a.layout, a.device, a.controlId, this);
            d.m_pPanel = t;
            t->UpdateTip();
            if (d.m_nTransferMode == kTransferLocalSerial) m_serial->ApplySerialSettings(a.layout, a.device);
        }
        const QRect r(a.rect.left, a.rect.top, std::max(1, a.rect.right - a.rect.left),
                      std::max(1, a.rect.bottom - a.rect.top));
        if (t->geometry() != r) t->setGeometry(r);
        // The main window gives the place of the device area to the views,
        // the pages, the folder tree and the file list: a tile shown there
        // would lie over them. The tiles keep their places, links and
        // states, and come up over the views in the edit mode of the tiles,
        // where a click on one also makes it the current device.
        if (m_system.m_bLayoutEditMode) {
            t->show();
            t->raise();
        } else {
            t->hide();
        }
    }
    if (!arr.actions.empty()) SetAllDevicesFlag();
}

void MainTiles::InstallReplies() {
    if (m_replies || !m_dlg.Link()) return;
    MainLink& link = *m_dlg.Link();
    m_replies = std::make_unique<TransferReplies>(link.Engine(), link.Context(), *this);
    m_replies->Install(link.Dispatcher());
    m_stateReplies = std::make_unique<MainStateReplies>(m_dlg, *this, m_system);
    m_stateReplies->Install();
    link.Context().tileOf = [this](CDeviceInfo& d) -> TileSendState* { return d.m_pPanel ? &d.m_pPanel->Model() : nullptr; };
    // A direct send's first frame went out: the tile's link box runs and
    // its tip names the program.
    link.Context().directSendStarted = [](CDeviceInfo& d) {
        CDevicePanel* t = d.m_pPanel;
        if (!t) return;
        if (d.m_nTransferMode < kTransferControllerA) {
            t->ArmTimer(2, 500);
            t->RedrawIndicators();
        }
        t->UpdateTip();
    };
    // The controller went away: the tile stops polling and shows it offline.
    link.Context().markedOffline = [](CDeviceInfo& d) {
        CDevicePanel* t = d.m_pPanel;
        if (!t) return;
        for (int id : {1, 2, 3}) t->KillTimer(id);
        t->UpdateTip();
        if (d.m_nTransferMode < kTransferControllerA) t->RedrawIndicators();
    };
}

void MainTiles::SetAllDevicesFlag() {
    for (auto& layout : m_system.m_arrLayouts)
        for (auto& d : layout->m_arrDevices) d->m_bTraceRebuild = 1;
}

// ---- commands ---------------------------------------------------------------------

bool MainTiles::OnCommand(int id) {
    switch (id) {
        case ID_SEND_TO_TRANSMITTER: OnStoreCommand(false); return true;
        case ID_SEND_PARTIAL_TRANSMITTER: OnStoreCommand(true); return true;
        case ID_SEND_PARTIAL_CONTROLLER: OnSendDirect(true, false); return true;
        case ID_SEND_NO_PAUSE_TRANSMITTER:
            if (m_dlg.Link()) m_planner.StartFileTransfer(ChoiceNow(false, false, true));
            return true;
        case ID_SEND_NO_PAUSE_CONTROLLER: OnSendDirect(false, true); return true;
        case ID_SEND_DIRECT: OnSendDirect(false, false); return true;
        case ID_CANCEL_TRANSFER: OnCancelTransfer(); return true;
        case ID_UPLOAD_REQUEST: OnUploadRequest(); return true;
        case ID_CMD_TILE_OUTSIDE_LAYOUT:
            m_dlg.Show(Cp936(u8"超出布局区域的设备图块无法正常显示"), Cp936(u8"注意"));
            return true;
        case ID_CMD_TRACK_EDITED: m_dlg.Show(Cp936(u8"轨迹修改成功。"), Cp936(u8"提示")); return true;
        default: return false;
    }
}

bool MainTiles::OnControlClick(int id) {
    switch (id) {
        case ID_BTN_SEND: OnStoreCommand(m_bPartialSend); return true;
        case ID_BTN_DIRECT_SEND: OnSendDirect(false, false); return true;
        case ID_BTN_CANCEL_TRANSFERS: OnCancelTransfer(); return true;
        default: return false;
    }
}

bool MainTiles::OnMessage(const AppMessageEvent& m) {
    const int position = static_cast<int>(m.lParam);
    if (m.message == WM_TRANSFER_PROGRESS) {
        OnTransferProgress(static_cast<int>(m.wParam), position);
        return true;
    }
    if (m.message == WM_READBACK_PROGRESS) {
        OnReadBackProgress(static_cast<int>(m.wParam), position);
        return true;
    }
    return false;
}

TransferChoice MainTiles::ChoiceNow(bool direct, bool partial, bool deletePauses) {
    TransferChoice c;
    c.direct = direct;
    c.partial = partial;
    c.deletePauses = deletePauses;
    c.fileName = ToCp936(m_dlg.m_editFileName->text());
    if (!c.fileName.empty()) c.filePath = m_dlg.ShownFolder() + c.fileName;
    CEditEx* code = m_dlg.m_editCode[0];
    // A box the user has not changed shows the program's own text: the
    // planner takes that, and a long program is not copied out of the box
    // (a box still laying it out is not changed either).
    c.codeEdited = !code->TextPending() && code->document()->isModified();
    if (!c.codeEdited && !partial) return c;
    code->FinishText();
    c.codeText = ToCp936(code->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    QString sel = code->textCursor().selectedText();
    sel.replace(QChar(0x2029), QStringLiteral("\r\n"));
    c.selectedText = ToCp936(sel);
    if (!c.selectedText.empty()) {
        // The program lines the selection holds bound a partial send.
        bool listed = false;
        if (CEntityData* e = FindOrAddFile(c.fileName, listed))
            for (size_t i = 0; i < e->m_arrLines.size(); ++i)
                if (!e->m_arrLines[i].empty() && c.selectedText.find(e->m_arrLines[i]) != std::string::npos) {
                    if (c.selFirstLine < 0) c.selFirstLine = static_cast<int>(i);
                    c.selLastLine = static_cast<int>(i);
                }
    }
    return c;
}

void MainTiles::OnStoreCommand(bool partial) {
    if (m_system.m_bLayoutEditMode) return;  // the edit mode's button adds a layout
    if (!m_dlg.Link()) return;
    m_planner.StartFileTransfer(ChoiceNow(false, partial, false));
}

void MainTiles::OnSendDirect(bool partial, bool deletePauses) {
    if (!m_dlg.Link()) return;
    if (ProgramLoading()) {
        ShowInfo(Cp936(u8"设备正在传送程序。"));
        return;
    }
    const TransferChoice choice = ChoiceNow(true, partial, deletePauses);
    if (!partial && !choice.codeEdited && StartProgramLoad(choice)) return;
    m_planner.StartFileTransfer(choice);
}

// ---- the direct send of a long program ---------------------------------------------

bool MainTiles::StartProgramLoad(const TransferChoice& choice) {
    if (choice.fileName.empty() || choice.filePath.empty() || m_system.m_arrSelected.empty()) return false;
    const std::filesystem::path file = PathFromCp936(choice.filePath);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    // A track file's code is rebuilt from its track by the file list.
    if (ec || size < m_nBackgroundLoadBytes || FileSuffixUpper(choice.fileName) == "QTK") return false;
    auto job = std::make_shared<ProgramLoadJob>();
    job->name = choice.fileName;
    job->folder = file.parent_path();
    job->buildTaperBottom = TaperBottomBuilder();
    // A taper program lives in its listed entry's marks (lead-ins, angle,
    // thickness), which a fresh parse of the file would not give: the worker
    // lays out a copy of the entry, checked as the transfer checks it.
    if (CEntityData* listed = m_dlg.m_fileList->Core().EntryByName(choice.fileName);
        listed && listed->m_nSourceKind != 1 && listed->m_nTrackMode == 1 && !listed->m_arrElements.empty()) {
        if (!ValidateTaperProgram(*listed)) return true;  // refused with the check's message
        job->program = std::make_unique<CEntityData>(*listed);
    }
    job->suffixes.m_arr3BSuffixes = m_system.m_arr3BSuffixes;
    job->suffixes.m_arr4BSuffixes = m_system.m_arr4BSuffixes;
    job->suffixes.m_arrIsoSuffixes = m_system.m_arrIsoSuffixes;
    // The devices the transfer will fill a working pair for, as the planner
    // picks them; the others take the parsed program as it is.
    for (uint16_t p : m_system.m_arrSelected) {
        const int l = CSystemInfo::PairLayout(p), dv = CSystemInfo::PairDevice(p);
        if (!m_system.IsRealDevice(l, dv)) continue;
        CDeviceInfo& d = *m_system.GetDevice(l, dv);
        const int mode = d.m_nTransferMode;
        bool fill = false, convert = false;
        if (mode == kTransferLocalSerial) {
            fill = m_pSerial && m_pSerial->IsOpen(l, dv);
        } else if (mode <= kTransferSerialDnc) {
            fill = convert = LinkOpen() && d.m_nAddress != kNoAddress;
        } else if (mode <= kTransferControllerC) {
            fill = convert = LinkOpen() && d.m_nAddress != kNoAddress && !d.m_bOffline && (d.m_nRunState & 0x0F) != 1;
        }
        if (!fill) continue;
        ProgramLoadTarget t;
        t.layout = l;
        t.device = dv;
        *t.scratch = d;
        t.scratch->m_bDeletePauses = d.m_bDeletePauses;
        t.convert = convert;
        t.codes = CodeDeviceOf(d);
        job->targets.push_back(std::move(t));
    }
    m_loadJob = job;
    m_loadChoice = choice;
    m_loadProgress = std::make_shared<std::atomic<int>>(0);
    m_indicatorBeforeLoad = m_dlg.m_ledStrip ? m_dlg.m_ledStrip->Label(1083)->Caption() : QString();
    m_codeLineBeforeLoad = m_dlg.m_statusBar ? m_dlg.m_statusBar->Caption(1129) : QString();
    auto progress = m_loadProgress;
    std::shared_ptr<bool> alive = m_alive;
    CMainDlg* dlg = &m_dlg;
    m_loadWorker = std::jthread([this, job, progress, alive, dlg](std::stop_token stop) {
        RunProgramLoad(*job, stop, *progress);
        if (stop.stop_requested()) return;
        // The job itself stays with the window (it is freed on a worker).
        const ProgramLoadJob* done = job.get();
        QMetaObject::invokeMethod(dlg, [this, alive, done] {
            if (*alive && m_loadJob.get() == done) OnProgramLoaded();
        }, Qt::QueuedConnection);
    });
    ShowLoadProgress();
    m_loadTimer.start(100);
    // "取消程序传送" stops the load.
    EnableCancelButton(true);
    return true;
}

// The indicator strip's state label and the tiles of the devices that take
// the program show how far the load is.
void MainTiles::ShowLoadProgress() {
    if (!m_loadJob) return;
    const int percent = std::clamp(m_loadProgress->load(), 0, 100);
    SetIndicatorLabel(Cp936(u8"读取程序 ") + std::to_string(percent) + "%");
    // The status strip's code-line field shows it in every mode (the
    // indicator strip is hidden while a panel shows the machine).
    if (m_dlg.m_statusBar) m_dlg.m_statusBar->SetCaption(1129, QStringLiteral("读取程序 %1%").arg(percent));
    for (const ProgramLoadTarget& t : m_loadJob->targets)
        if (CDevicePanel* tile = TileOf(t.layout, t.device)) tile->Logic().SetProgress(percent);
}

void MainTiles::StopProgramLoad() {
    m_loadTimer.stop();
    if (m_loadWorker.joinable()) {
        m_loadWorker.request_stop();
        m_loadWorker.join();
    }
    if (m_loadJob && m_dlg.m_ledStrip) m_dlg.m_ledStrip->SetCaption(1083, m_indicatorBeforeLoad);
    if (m_loadJob && m_dlg.m_statusBar) m_dlg.m_statusBar->SetCaption(1129, m_codeLineBeforeLoad);
    if (m_loadJob)
        for (const ProgramLoadTarget& t : m_loadJob->targets)
            if (CDevicePanel* tile = TileOf(t.layout, t.device)) tile->Logic().SetProgress(-1);
    const bool wasLoading = m_loadJob != nullptr;
    m_loadJob.reset();
    if (wasLoading && m_dlg.m_btnCancelTransfers) EnableCancelButton(IsSelectionBusy());
}

namespace {
// What a program load leaves behind: freed on a worker, since freeing a
// million elements and lines holds a thread for a while.
struct LoadLeftovers {
    std::vector<std::vector<PathElement>> elements;
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> texts;
    std::shared_ptr<ProgramLoadJob> job;
    std::unique_ptr<CEntityData> program;
};

// Moves the parsed program's long parts, copies the rest; what to held
// before goes to the leftovers.
void TakeProgram(CEntityData& to, CEntityData& from, LoadLeftovers& old) {
    std::vector<PathElement> elements;
    std::vector<std::string> lines;
    std::string text;
    elements.swap(from.m_arrElements);
    lines.swap(from.m_arrLines);
    text.swap(from.m_strText);
    old.elements.emplace_back().swap(to.m_arrElements);
    old.lines.emplace_back().swap(to.m_arrLines);
    old.texts.emplace_back().swap(to.m_strText);
    to = from;
    to.m_arrElements.swap(elements);
    to.m_arrLines.swap(lines);
    to.m_strText.swap(text);
}
}  // namespace

void MainTiles::OnProgramLoaded() {
    m_loadTimer.stop();
    if (m_loadWorker.joinable()) m_loadWorker.join();
    std::shared_ptr<ProgramLoadJob> job = std::move(m_loadJob);
    m_loadJob.reset();
    if (m_dlg.m_ledStrip) m_dlg.m_ledStrip->SetCaption(1083, m_indicatorBeforeLoad);
    if (m_dlg.m_statusBar) m_dlg.m_statusBar->SetCaption(1129, m_codeLineBeforeLoad);
    MainLink* link = m_dlg.Link();
    auto leftovers = std::make_unique<LoadLeftovers>();
    std::vector<const CDeviceInfo*> offered;
    for (ProgramLoadTarget& t : job->targets) {
        if (CDevicePanel* tile = TileOf(t.layout, t.device)) tile->Logic().SetProgress(-1);
        // A device deleted or set up otherwise meanwhile fills its pair itself.
        if (!m_system.IsRealDevice(t.layout, t.device)) continue;
        CDeviceInfo& d = *m_system.GetDevice(t.layout, t.device);
        if (d.m_nTransferMode != t.scratch->m_nTransferMode || d.m_bDeletePauses != t.scratch->m_bDeletePauses)
            continue;
        TakeProgram(d.m_workTop, t.scratch->m_workTop, *leftovers);
        TakeProgram(d.m_workBottom, t.scratch->m_workBottom, *leftovers);
        d.m_nWorkTaskValue = t.scratch->m_nWorkTaskValue;
        m_preparedPairs.push_back(CSystemInfo::SelectedPair(t.layout, t.device));
        if (link && t.convert && t.converted == kConvertOk) {
            link->Conversion().Offer(d, t.codes, std::move(t.packet));
            offered.push_back(&d);
        }
    }
    if (job->program && !job->program->m_strText.empty()) {
        m_loadedProgram = std::make_unique<CEntityData>();
        TakeProgram(*m_loadedProgram, *job->program, *leftovers);
        m_loadedProgram->m_strFileName = m_loadChoice.fileName;
    }
    m_planner.StartFileTransfer(m_loadChoice);
    m_preparedPairs.clear();
    if (link)
        for (const CDeviceInfo* d : offered) link->Conversion().Withdraw(*d);
    leftovers->program = std::move(m_loadedProgram);
    leftovers->job = job;
    m_loadWorker = std::jthread([old = std::move(leftovers)] {});
}

bool MainTiles::PairPrepared(int layout, int device) {
    return std::ranges::find(m_preparedPairs, CSystemInfo::SelectedPair(layout, device)) != m_preparedPairs.end();
}

void MainTiles::OnCancelTransfer() {
    if (m_system.m_bLayoutEditMode || !m_dlg.Link()) return;
    StopProgramLoad();
    m_planner.CancelSelected();
}

// "请求上传程序": a serial-DNC receiver is asked for the program its machine
// holds; a machine on a local port is sent its receive start characters and
// XON, and what it sends back is taken as any upload.
void MainTiles::OnUploadRequest() {
    if (m_system.m_arrSelected.size() != 1) return;
    const int l = CSystemInfo::PairLayout(m_system.m_arrSelected[0]);
    const int dv = CSystemInfo::PairDevice(m_system.m_arrSelected[0]);
    if (!m_system.IsRealDevice(l, dv)) return;
    CDeviceInfo& d = *m_system.GetDevice(l, dv);
    if (d.m_nTransferMode == kTransferLocalSerial) {
        CDevicePanel* tile = TileOf(l, dv);
        CComPort* port = m_serial->Port(l, dv);
        if (!tile || !port || tile->Model().m_nTransferState != kTilePortOpen) return;
        std::string ask = d.m_strRecvStartChars;
        if (d.m_bRecvSendXon) ask += static_cast<char>(d.m_chXon);
        port->RequestUpload(std::move(ask));
        return;
    }
    MainLink* link = m_dlg.Link();
    if (!link || d.m_nTransferMode != kTransferSerialDnc) return;
    CMessageItem item;
    item.m_nCode = kCmdUploadRequest;
    item.m_nLayout = l;
    item.m_nDevice = dv;
    item.m_nSeq = link->Engine().TakeSeq();
    if (BuildPacket(item, link->Context()) < 5) return;
    item.m_bReady = 1;
    d.m_queue.push_back(std::move(item));
    link->Engine().ServiceSendQueue(-1, true, true);
}

void MainTiles::OnTransferProgress(int percent, int position) {
    const int layout = position >> 16, device = position & 0xFFFF;
    CDevicePanel* t = TileOf(layout, device);
    if (!t) return;
    if (percent <= 100) {
        t->Logic().SetProgress(percent);
        // The tiles are not shown in every arrangement: the strip under the
        // view tells the current device's progress too.
        if (IsCurrentDevice(layout, device) && m_system.IsRealDevice(layout, device) &&
            SendingProgram(*m_system.GetDevice(layout, device)))
            ShowSendPercent(percent);
    } else if (percent == kStoreCompleted) {
        t->Logic().SetProgress(100);
        t->ArmTimer(5, 300);
    }
}

void MainTiles::ShowSendPercent(int percent) {
    if (!m_dlg.m_ledStrip) return;
    // The last bytes written are not yet a program the machine took: 100
    // is said by "传送完成", never by a send that may still fail.
    const std::string text = Cp936(u8"正在传送程序 ") + std::to_string(std::clamp(percent, 0, 99)) + "%";
    if (m_dlg.m_ledStrip->Label(1083)->Caption() != FromCp936(text)) SetIndicatorLabel(text);
    m_dlg.m_ledStrip->ShowIndicators(1);
}

// A local serial port's download, shown as a wireless send is shown: the
// tile's bar and the strip's percent while it runs, "传送完成" or
// "程序传送失败" at its end, and a program taken becomes the device's.
void MainTiles::ShowSerialSend(int layout, int device, int result) {
    CDevicePanel* t = TileOf(layout, device);
    if (!t) return;
    const TileModel& m = t->Model();
    if (result < 0) {
        if (m.m_nTransferState != kTileSerialDownload) return;
        const int percent =
            m.m_nBytesTotal > 0 ? static_cast<int>(std::min<int64_t>(m.m_nBytesSent * 100 / m.m_nBytesTotal, 100)) : 0;
        if (m.percent != percent) t->Logic().SetProgress(percent);
        if (IsCurrentDevice(layout, device)) ShowSendPercent(percent);
        return;
    }
    // The program the machine took is its current one, as after a wireless
    // send: the machine view draws it. The tile keeps showing its open port.
    if (result == kResultDownloadDone) {
        const uint8_t state = t->Model().m_nTransferState;
        UpdateTaskTime(layout, device, 0);
        t->Model().m_nTransferState = state;
    }
    if (!IsCurrentDevice(layout, device)) return;
    SetIndicatorLabel(result == kResultDownloadDone ? Cp936(u8"传送完成") : Cp936(u8"程序传送失败"));
    if (m_dlg.m_ledStrip) m_dlg.m_ledStrip->ShowIndicators(1);
}

bool MainTiles::SendingProgram(const CDeviceInfo& d) {
    return std::any_of(d.m_queue.begin(), d.m_queue.end(), [](const CMessageItem& i) {
        return i.m_nCode == CMD_DIRECT_SEND || i.m_nCode == CMD_STORE_PROGRAM;
    });
}

void MainTiles::OnReadBackProgress(int percent, int position) {
    if (CDevicePanel* t = TileOf(position >> 16, position & 0xFFFF)) t->Logic().SetProgress(std::min(percent, 100));
}

// ---- ITileServices --------------------------------------------------------------------

bool MainTiles::LinkOpen() { return m_dlg.Link() && m_dlg.Link()->IsOpen(); }
bool MainTiles::IsCurrentDevice(int layout, int device) {
    const CModeSelector* sel = m_dlg.m_modeSelector;
    return sel && sel->m_nLayout == layout && sel->m_nDevice == device;
}

void MainTiles::OnAddressAssigned(int layout, int device) {
    if (CDevicePanel* t = TileOf(layout, device)) {
        t->ArmTimer(1, 500);
        t->UpdateTip();
        t->update();
    }
}

void MainTiles::ApplySerialSettings() {
    for (size_t l = 0; l < m_system.m_arrLayouts.size(); ++l)
        for (size_t d = 0; d < m_system.m_arrLayouts[l]->m_arrDevices.size(); ++d)
            if (m_system.m_arrLayouts[l]->m_arrDevices[d]->m_nTransferMode == kTransferLocalSerial &&
                TileOf(static_cast<int>(l), static_cast<int>(d)))
                m_serial->ApplySerialSettings(static_cast<int>(l), static_cast<int>(d));
}

void MainTiles::RefreshTile(int layout, int device) {
    if (CDevicePanel* t = TileOf(layout, device)) {
        t->UpdateTip();
        t->RepaintNow();
    }
}
bool MainTiles::IsSelectionBusy() { return m_dlg.IsSelectionBusy(); }
void MainTiles::EnableTransferButton() { m_dlg.m_btnCancelTransfers->setEnabled(true); }
void MainTiles::ServiceSendQueue() {
    if (m_dlg.Link()) m_dlg.Link()->Engine().ServiceSendQueue(-1, true, true);
}
SendEngine* MainTiles::Engine() { return m_dlg.Link() ? &m_dlg.Link()->Engine() : nullptr; }
ICommContext* MainTiles::Context() { return m_dlg.Link() ? &m_dlg.Link()->Context() : nullptr; }

void MainTiles::OnTileClicked(int layout, int device) {
    // The last clicked tile is the loaded device of the link's watchdog.
    m_nLoadedLayout = layout;
    m_nLoadedDevice = device;
    // A plain click selects that device alone.
    for (uint16_t p : m_system.m_arrSelected)
        if (m_system.IsRealDevice(CSystemInfo::PairLayout(p), CSystemInfo::PairDevice(p))) {
            CDeviceInfo& d = *m_system.GetDevice(CSystemInfo::PairLayout(p), CSystemInfo::PairDevice(p));
            d.m_bSelected = 0;
            if (d.m_pPanel) d.m_pPanel->update();
        }
    m_system.m_arrSelected = {CSystemInfo::SelectedPair(layout, device)};
    CDeviceInfo& d = *m_system.GetDevice(layout, device);
    d.m_bSelected = 1;
    if (d.m_pPanel) d.m_pPanel->update();
    if (!m_system.m_bLayoutEditMode && IsProgrammingController(d) && GenerateStateShown()) {
        // The track programming waits for its tracks: the clicked
        // programming controller is the device they are made for.
        if (d.m_pPanel) d.m_pPanel->LoadProgrammingEnvironment();
    } else if (m_dlg.m_modeSelector) {
        // The clicked device becomes the current one.
        m_dlg.m_modeSelector->ShowDeviceState(layout, device);
    }
    if (m_system.m_bLayoutEditMode)
        PostAppMessage(&m_dlg, WM_PANEL_TRACKER, static_cast<uintptr_t>(device) * 65536u + static_cast<uintptr_t>(layout));
    m_dlg.m_btnDeviceParams->setEnabled(true);
}

void MainTiles::OnTileDoubleClicked(int, int) {
    // The first selected device is the one to program.
    for (uint16_t p : m_system.m_arrSelected)
        if (CDevicePanel* t = TileOf(CSystemInfo::PairLayout(p), CSystemInfo::PairDevice(p))) {
            t->LoadProgrammingEnvironment();
            return;
        }
}

bool MainTiles::IsProgrammingController(const CDeviceInfo& d) {
    return d.m_nTransferMode >= kTransferControllerA && d.m_nTransferMode <= kTransferControllerC;
}

bool MainTiles::GenerateStateShown() const {
    // The track-programming mode with its canvas (not the monitor in its
    // place), the canvas programming tracks (no drawing edit under way) and
    // no import filling the drawing.
    const CTrackView* v = m_dlg.m_pTrackView.get();
    return m_dlg.m_modeSelector && m_dlg.m_modeSelector->m_nMode == kModeTrackProgram && m_dlg.m_trackProgPanel &&
           !m_dlg.m_trackProgPanel->m_monitorOn && v && v->m_programming && !v->ImportBusy();
}

void MainTiles::LoadProgrammingEnvironment(int layout, int device) {
    // The load runs once the mouse handler has returned: it asks, switches
    // the mode and opens the generation dialog. A double click whose first
    // click started one loads once.
    if (m_loadEnvironmentPending) return;
    m_loadEnvironmentPending = true;
    std::shared_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(&m_dlg, [this, alive, layout, device] {
        if (!*alive) return;
        m_loadEnvironmentPending = false;
        if (m_system.IsRealDevice(layout, device)) RunEnvironmentLoad(*m_system.GetDevice(layout, device));
    }, Qt::QueuedConnection);
}

void MainTiles::RunEnvironmentLoad(CDeviceInfo& d) {
    CTrackView* v = m_dlg.m_pTrackView.get();
    CTrackProgPanel* panel = m_dlg.m_trackProgPanel;
    CModeSelector* selector = m_dlg.m_modeSelector;
    // While an import fills the drawing the panel takes no command.
    if (!v || !panel || !selector || v->ImportBusy()) return;
    if (m_dlg.ProgrammingDevice() != &d) {
        const bool holds = !v->m_drawing.m_arrElements.empty() || !v->m_trackA.m_arrElements.empty() ||
                           !v->m_trackB.m_arrElements.empty() ||
                           (v->m_tempTrackValid && !v->m_tempTrack.m_arrElements.empty());
        if (holds && !m_dlg.Ask(Cp936(u8"加载新的设备编程环境将清除原有轨迹？"), Cp936(u8"加载新的设备编程环境")))
            return;
    }
    // The generation needs the canvas in sight, also for the device already
    // being programmed.
    if (selector->m_nMode != kModeTrackProgram) selector->SelectMode({}, kModeTrackProgram);
    if (m_dlg.ProgrammingDevice() != &d) {
        // The tracks of the former device go, with a pending piece, a track
        // edit and the pick under way (the refresh ends both); the drawing
        // stays.
        v->m_tempTrackValid = 0;
        v->Refresh({-1, 0, 1, 0, 0});
        v->DeleteCurrentTrack(true);
        v->m_trackA.SetJumpCount(0);
        v->m_trackA.SetMultiCut(0);
        m_dlg.SetProgrammingDevice(d);
    }
    panel->OnGenerateTrack();
}

void MainTiles::OnArrangeCommand(int layout, int device, int command, bool shift) {
    const DeviceRect ref = m_system.GetDevice(layout, device)->m_rcPanel;
    std::vector<SelectedTile> tiles;
    for (uint16_t p : m_system.m_arrSelected)
        if (m_system.IsRealDevice(CSystemInfo::PairLayout(p), CSystemInfo::PairDevice(p)))
            tiles.push_back({p, m_system.GetDevice(CSystemInfo::PairLayout(p), CSystemInfo::PairDevice(p))->m_rcPanel});
    ArrangeTiles(command, ref, tiles, shift);
    m_system.m_arrSelected.clear();
    for (const SelectedTile& t : tiles) {
        m_system.m_arrSelected.push_back(t.pair);
        CDeviceInfo& d = *m_system.GetDevice(CSystemInfo::PairLayout(t.pair), CSystemInfo::PairDevice(t.pair));
        d.m_rcPanel = t.rect;
        if (d.m_pPanel) d.m_pPanel->ApplyTileRect(0, 0);
    }
    // The frame round the chosen tile goes with it.
    if (m_dlg.m_pTracker && m_system.m_bLayoutEditMode)
        PostAppMessage(&m_dlg, WM_PANEL_TRACKER,
                       static_cast<uintptr_t>(m_dlg.m_pTracker->Device()) * 65536u +
                           static_cast<uintptr_t>(m_dlg.m_pTracker->Layout()));
    SetAllDevicesFlag();
    m_dlg.update();
}

void MainTiles::OnTilesDragged(int dx, int dy) {
    // The selected tiles stay where the edit mode shows them: inside the
    // layout area right of the layout bar, 4 pixels in, as the frame of a
    // chosen tile stays.
    const Rect area = TileArea(m_dlg.Layout().layoutArea, m_dlg.Layout().layoutBar);
    const int left = m_system.SelectedPanelsLeft(), right = m_system.SelectedPanelsRight();
    const int top = m_system.SelectedPanelsTop(), bottom = m_system.SelectedPanelsBottom();
    if (left < 0 || top < 0) return;
    dx = std::clamp(dx, area.left + 4 - left, std::max(area.left + 4 - left, area.right - 4 - right));
    dy = std::clamp(dy, area.top + 4 - top, std::max(area.top + 4 - top, area.bottom - 4 - bottom));
    for (uint16_t p : m_system.m_arrSelected) {
        const int l = CSystemInfo::PairLayout(p), dv = CSystemInfo::PairDevice(p);
        if (!m_system.IsRealDevice(l, dv)) continue;
        CDeviceInfo& d = *m_system.GetDevice(l, dv);
        d.m_rcPanel = {d.m_rcPanel.left + dx, d.m_rcPanel.top + dy, d.m_rcPanel.right + dx, d.m_rcPanel.bottom + dy};
        if (d.m_pPanel) d.m_pPanel->ApplyTileRect(0, 0);
    }
    SetAllDevicesFlag();
    m_dlg.update();
}

// ---- ITransferEnvironment ------------------------------------------------------------

CDeviceInfo& MainTiles::Device(int layout, int device) { return *m_system.GetDevice(layout, device); }
bool MainTiles::IsRealDevice(int layout, int device) { return m_system.IsRealDevice(layout, device); }
std::vector<uint16_t> MainTiles::Selection() { return m_system.m_arrSelected; }
TileModel* MainTiles::Tile(int layout, int device) {
    CDevicePanel* t = TileOf(layout, device);
    return t ? &t->Model() : nullptr;
}
uint8_t MainTiles::ControllerVersion() { return m_system.m_nLinkVersion; }
void MainTiles::ShowInfo(const std::string& text) { m_dlg.Show(text, Cp936(u8"提示")); }
bool MainTiles::Ask(const std::string& text) { return m_dlg.Ask(text, Cp936(u8"提示")); }

CEntityData* MainTiles::FindOrAddFile(const std::string& name, bool& wasListed) {
    if (name.empty()) return nullptr;
    // The program a load read for this transfer.
    if (m_loadedProgram && m_loadedProgram->m_strFileName == name) {
        wasListed = true;
        return m_loadedProgram.get();
    }
    // A name left in the box (the last current file) that neither the list
    // shows nor the folder holds is no selection.
    std::error_code ec;
    if (m_dlg.m_fileList->Core().RowOf(name) < 0 &&
        !std::filesystem::is_regular_file(PathFromCp936(m_dlg.ShownFolder() + name), ec))
        return nullptr;
    const int r = m_dlg.m_fileList->FindOrAddFile(name, kFileReadWhole);
    wasListed = r < 0;
    CEntityData* e = m_dlg.m_fileList->Core().Entry(r < 0 ? ~r : r);
    if (e && e->m_arrElements.empty() && !e->m_strText.empty()) ReparseProgram(*e);
    // A track file's program lines (and its bottom profile's) are rebuilt
    // by the entry's worker; a send right after the choice waits for them
    // rather than reading them while they are written.
    if (e && e->m_nSourceKind == 1) e->WaitWorker();
    return e;
}

// A two-profile track file's bottom profile is kept beside its top in the
// list's cache of second tracks.
CEntityData* MainTiles::FindBottomProfile(CEntityData& program) {
    FileListCore& files = m_dlg.m_fileList->Core();
    const int index = files.FindOrAddSecondTrack(program.m_strFileName);
    if (index >= 0) return nullptr;
    CEntityData* bottom = files.SecondTrack(~index);
    return bottom && !bottom->m_arrElements.empty() ? bottom : nullptr;
}

bool MainTiles::ValidateTaperProgram(CEntityData& program) {
    return !m_dlg.m_programPanel || m_dlg.m_programPanel->AcceptTaperProgram(program);
}

bool MainTiles::CurrentIsVirtual() {
    return m_dlg.m_modeSelector && m_dlg.m_modeSelector->GetCurrentDevice() == &m_system.m_virtualDevice;
}

// The program is cut on the PC: the virtual device takes it and the
// machine panel shows the trace view simulating it.
void MainTiles::SimulateOnVirtual(CEntityData& program, CEntityData* bottom) {
    CModeSelector* modes = m_dlg.m_modeSelector;
    if (!modes || !m_dlg.m_trackProgPanel) return;
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->StopSimulationFor({modes->m_nLayout, modes->m_nDevice}, false);
    const CEntityData none;
    m_dlg.m_trackProgPanel->AssignTask(m_system.m_virtualDevice, program, bottom ? *bottom : none, -1, -1);
    if (modes->m_nMode != kModeMachinePanel) modes->SelectMode({}, kModeMachinePanel);
    if (m_dlg.m_deviceTrace) m_dlg.m_deviceTrace->StartSimulation();
}

// Dropping the worker stops and joins it; the item is not framed.
void MainTiles::CancelBuilding(CMessageItem& item) { item.m_hThread.reset(); }

int MainTiles::DetectCodeType(CEntityData& program) {
    NcSuffixLists suffixes;
    suffixes.m_arr3BSuffixes = m_system.m_arr3BSuffixes;
    suffixes.m_arr4BSuffixes = m_system.m_arr4BSuffixes;
    suffixes.m_arrIsoSuffixes = m_system.m_arrIsoSuffixes;
    int32_t start = 0;
    const int kind = CEntityData::DetectFormat(program.m_strFileName, program.m_strText, start, suffixes);
    return kind < 0 ? 0 : kind;
}

void MainTiles::ReparseProgram(CEntityData& program) {
    LoadContext ctx;
    ctx.suffixes.m_arr3BSuffixes = m_system.m_arr3BSuffixes;
    ctx.suffixes.m_arr4BSuffixes = m_system.m_arr4BSuffixes;
    ctx.suffixes.m_arrIsoSuffixes = m_system.m_arrIsoSuffixes;
    ctx.folder = PathFromCp936(m_dlg.ShownFolder());
    program.RunLoadPass(ctx);
}

void MainTiles::FillTextContext(ProgramTextContext& context) {
    // A plain taper task's bottom face comes from the programming view; a
    // whole taper program's from the device's own offset of its contours.
    if (m_dlg.m_trackProgPanel) context.rebuildTaperContour = m_dlg.m_trackProgPanel->m_rebuildTaperContour;
    context.buildTaperBottom = TaperBottomBuilder();
}

bool MainTiles::LoadWorkingPair(int layout, int device, const std::string& path, const std::string& text) {
    if (!m_system.IsRealDevice(layout, device)) return false;
    ProgramTextContext context;
    FillTextContext(context);
    return LoadSignalProgram(*m_system.GetDevice(layout, device), m_system, path, text, context);
}
void MainTiles::SetRunTimeLabel(const std::string& text) {
    if (m_dlg.m_statusBar) m_dlg.m_statusBar->SetCaption(1033, FromCp936(text));
}
void MainTiles::SetSpeedLabel(const std::string& text) {
    if (m_dlg.m_statusBar) m_dlg.m_statusBar->SetCaption(1037, FromCp936(text));
}
// Through the engine, which then knows the frame in flight is unwatched.
void MainTiles::StopWatchdog() {
    if (m_dlg.Link())
        m_dlg.Link()->Engine().StopWatchdog();
    else
        m_dlg.KillTimer(kTimerWatchdog);
}
void MainTiles::EnableCancelButton(bool enable) { m_dlg.m_btnCancelTransfers->setEnabled(enable); }
void MainTiles::RepaintTile(int layout, int device) {
    if (CDevicePanel* t = TileOf(layout, device)) t->update();
}
void MainTiles::ArmTileTimer(int layout, int device, int id, uint32_t ms) {
    if (CDevicePanel* t = TileOf(layout, device)) t->ArmTimer(id, ms);
}
void MainTiles::KillTileTimer(int layout, int device, int id) {
    if (CDevicePanel* t = TileOf(layout, device)) t->KillTimer(id);
}
void MainTiles::UpdateTip(int layout, int device) {
    if (CDevicePanel* t = TileOf(layout, device)) t->UpdateTip();
}
void MainTiles::PostPanel(int layout, int device, const PanelMessage& msg) {
    if (CDevicePanel* t = TileOf(layout, device)) t->PostPanelMessage(msg);
}
void MainTiles::Log(CDeviceInfo& device, const std::string& text) { LogTransferEvent(m_system, device, text); }

// The planner's ranges are lines [first, last] (first -1: all of them); the
// panel's are elements [first, end).
void MainTiles::AssignTask(int layout, int device, CEntityData& program, CEntityData* bottom, int first, int last) {
    if (!m_dlg.m_trackProgPanel || !m_system.IsRealDevice(layout, device)) return;
    const int end = first < 0 ? -1 : last < 0 ? static_cast<int>(program.m_arrElements.size()) : last + 1;
    m_dlg.m_trackProgPanel->AssignTask(*m_system.GetDevice(layout, device), program, bottom ? *bottom : program,
                                       first < 0 ? -1 : first, end);
}

// A programming controller takes the program of the file list as a task.
void MainTiles::SendTaskToDevice(int layout, int device, int first, int last) {
    if (!m_dlg.m_trackProgPanel || !m_system.IsRealDevice(layout, device)) return;
    bool listed = false;
    CEntityData* program = FindOrAddFile(ToCp936(m_dlg.m_editFileName->text()), listed);
    if (!program) return;
    const int count = static_cast<int>(program->m_arrElements.size());
    const int begin = first < 0 ? 0 : first;
    const int end = first < 0 || last < 0 ? count : last + 1;
    m_dlg.m_trackProgPanel->SendTaskToDevices(*m_system.GetDevice(layout, device), *program, begin, end,
                                              first < 0 && PairPrepared(layout, device));
}

void MainTiles::OnTransferUnanswered(int layout, int device) {
    if (!m_system.IsRealDevice(layout, device)) return;
    CDeviceInfo& d = *m_system.GetDevice(layout, device);
    d.m_bDirectRunning = 0;
    if (CDevicePanel* t = TileOf(layout, device)) {
        TileModel& m = t->Model();
        m.m_nTransferState = kTileIdle;
        m.m_nBytesSent = 0;
        t->Logic().SetProgress(-1);
        t->Log(Cp936(u8"程序传送失败：设备无应答"));
        t->RepaintNow();
    }
    SetIndicatorLabel(Cp936(u8"程序传送失败"));
    m_dlg.Show(d.m_strName + Cp936(u8"：设备无应答，程序传送失败。请检查设备是否开机、地址是否正确。"),
               Cp936(u8"提示"));
}

void MainTiles::CheckDeviceReady(int layout, int device) {
    if (m_dlg.m_panelHost && m_system.IsRealDevice(layout, device))
        m_dlg.m_panelHost->CheckDeviceReady(*m_system.GetDevice(layout, device));
}

// ---- ITransferHooks -------------------------------------------------------------------

// The transfer's stages (sent, verifying, verified, read back) show in the
// indicator strip's device-state label.
void MainTiles::SetIndicatorLabel(const std::string& text) {
    if (m_dlg.m_ledStrip) m_dlg.m_ledStrip->SetCaption(1083, FromCp936(text));
}
// A finished store makes the device's loaded task its current program; the
// track panel owns that step.
void MainTiles::UpdateTaskTime(int layout, int device, int startIndex) {
    if (!m_dlg.m_trackProgPanel || !m_system.IsRealDevice(layout, device)) return;
    m_dlg.m_trackProgPanel->UpdateTaskTime(*m_system.GetDevice(layout, device), static_cast<uint16_t>(startIndex));
}
// Posted with the device's place, not its record: the panel looks the device
// up on arrival, since it may be gone by then.
void MainTiles::ReadBackVerified(int layout, int device, int startIndex) {
    if (!m_dlg.m_trackProgPanel) return;
    CTrackProgPanel::PostReadbackVerified(m_dlg.m_trackProgPanel, {layout, device}, static_cast<uint16_t>(startIndex));
}
// A direct send finished: the operator watches the machine cut, on the
// machine panel, with the pointer free.
void MainTiles::ShowAuxiliaryPanel() {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    QGuiApplication::restoreOverrideCursor();
    CModeSelector* modes = m_dlg.m_modeSelector;
    if (modes && modes->m_nMode != kModeMachinePanel) modes->SelectMode({}, kModeMachinePanel);
}
void MainTiles::ArmReadBackTimer(uint32_t ms) { m_dlg.SetTimer(kTimerReadBack, static_cast<int>(ms)); }
void MainTiles::KillReadBackTimer() { m_dlg.KillTimer(kTimerReadBack); }
void MainTiles::OnReadBackTimer() {
    if (m_replies) m_replies->OnReadBackTimer();
}
void MainTiles::TransferProgress(int layout, int device, int percent, bool) {
    OnTransferProgress(percent, layout * 65536 + device);
}
void MainTiles::ReadBackProgress(int layout, int device, int percent) {
    OnReadBackProgress(percent, layout * 65536 + device);
}
void MainTiles::DrawTileProgress(int layout, int device, int percent) {
    if (CDevicePanel* t = TileOf(layout, device)) t->Logic().SetProgress(percent);
}
void MainTiles::FormatRemaining(int layout, int device, int64_t seconds) {
    if (CDevicePanel* t = TileOf(layout, device)) t->Model().m_strRemaining = sparvik::FormatRemaining(seconds);
}
void MainTiles::PanelTransfer(int layout, int device, int wParam, int lParam) {
    if (CDevicePanel* t = TileOf(layout, device)) t->Logic().OnPanelTransfer(wParam, lParam);
}
void MainTiles::ShowWarning(const std::string& title, const std::string& text) { m_dlg.Show(text, title); }

// ---- IFtpDeviceNotify: the sessions' events reach the device's tile ----------------

void MainTiles::Dispatch(int layout, int device, const PanelMessage& m) {
    if (CDevicePanel* t = TileOf(layout, device)) t->Logic().Dispatch(m);
}
void MainTiles::OnFtpLinkOpen(int layout, int device) {
    PanelMessage m;
    m.message = WM_PANEL_LINK_OPEN;
    Dispatch(layout, device, m);
}
void MainTiles::OnFtpLinkClosed(int layout, int device) {
    PanelMessage m;
    m.message = WM_PANEL_LINK_CLOSED;
    Dispatch(layout, device, m);
}
void MainTiles::OnFtpDownloadStart(int layout, int device, const std::string& path, int64_t length) {
    PanelMessage m;
    m.message = WM_PANEL_DOWNLOAD_START;
    m.path = path;
    m.lParam = length;
    Dispatch(layout, device, m);
}
void MainTiles::OnFtpUploadStart(int layout, int device, const std::string& path) {
    PanelMessage m;
    m.message = WM_PANEL_UPLOAD_START;
    m.path = path;
    Dispatch(layout, device, m);
}
void MainTiles::OnFtpTransfer(int layout, int device, int kind, int64_t value) {
    PanelMessage m;
    m.message = WM_PANEL_TRANSFER;
    m.wParam = kind;
    m.lParam = value;
    Dispatch(layout, device, m);
}

// ---- the main window's side ---------------------------------------------------------

void CMainDlg::ApplyTileArrangement(const PanelArrangement& arrangement) {
    if (!m_tiles) m_tiles = std::make_unique<MainTiles>(*this, m_system);
    m_tiles->Apply(arrangement);
}

}  // namespace sparvik
