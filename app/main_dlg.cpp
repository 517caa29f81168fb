/*
 * Builds the main window, starts and stops the program around it, and routes the messages posted
 * to it. The constructor creates the widgets and a few helpers; OnInitDialog then loads the
 * configuration, wires the widgets to it, opens the controller link and shows the window.
 * Background work comes back as queued calls or posted messages, so its results are handled on the
 * window's thread. Shutting down runs from OnExit, which asks and saves, through a closer thread
 * that posts WM_CLOSE, to OnCancel and PostNcDestroy, with g_closing marking that this path has
 * begun. Configuration strings and message texts are CP936 and are converted where they meet Qt.
 */
#include "app/main_dlg.h"
#include "control/ui/program_panel.h"
#include "app/main_dlg_canvas.h"
#include "app/main_dlg_panel.h"
#include "view/ui/track_prog_panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QThread>
#include <QTimer>

#include "app/coordinate_readouts.h"
#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/code_document_cache.h"
#include "app/layout_bar.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "comm/controller_link.h"
#include "config/device_info.h"
#include "config/device_task.h"
#include "config/stored_body_reader.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/monitor_view.h"
#include "app/run_clocks.h"
#include "comm/ui/ftp_server_control.h"
#include "config/process_library_file.h"
#include "config/system_info.h"
#include "config/wall_clock.h"
#include "control/ui/start_services.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "view/track_view.h"
#include "widgets/edit_ex.h"
#include "view/track_view.h"
#include "platform/power.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {

// Stays 0 while the program runs and through the questions and the save in OnExit; it becomes 1
// just before the closer thread starts. OnCancel does nothing until then, and closeEvent starts no
// second exit after it.
int g_closing = 0;

namespace {
// Red sits in the lowest byte, the reverse of the usual RRGGBB order. 0xC8A899 gives red 0x99,
// green 0xA8 and blue 0xC8, that is 153, 168, 200.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

// Sets two palette roles because edit boxes and item views paint their background with Base and
// plain widgets with Window. A plain widget also needs auto-fill switched on, or the Window colour
// is not painted.
void SetBackground(QWidget* w, uint32_t colorRef) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, FromColorRef(colorRef));
    p.setColor(QPalette::Window, FromColorRef(colorRef));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

namespace {

// The parent owns the widget and deletes it. The object name is read as Latin-1, so it must not
// hold characters beyond that set.
QWidget* Placeholder(QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
}  // namespace

// Runs before the configuration is loaded, so nothing here or in BuildChildren may depend on
// loaded settings; those are applied in OnInitDialog.
CMainDlg::CMainDlg(CMainApp& app, CSystemInfo& system)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_app(app), m_system(system) {
    // The flag is global and would otherwise keep the 1 left by an earlier window's exit.
    g_closing = 0;
    setObjectName(QStringLiteral("CMainDlg"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, Qt delivers move events only while a mouse button is held.
    setMouseTracking(true);
    m_runClocks = std::make_unique<RunClocks>();
    m_codeDocuments = std::make_unique<CodeDocumentCache>();
    m_programReader = std::make_unique<StoredBodyReader>();
    BuildChildren();
}

CMainDlg::~CMainDlg() {
    // Nothing read any more is handed to a window that goes.
    m_programReader->Stop();
    // Nor a file's text: the reads still running are waited for.
    m_fileRead.reset();
    m_fileReaders.clear();
    // The canvas widget outlives the model it shows by a little: detach it.
    if (m_canvas) m_canvas->SetView(nullptr);
    if (m_trackProgPanel) m_trackProgPanel->SetView(nullptr, nullptr);
    // The closer thread holds a plain pointer to the MainLink, so it has to finish before the
    // members are destroyed.
    if (m_closeThread.joinable()) m_closeThread.join();
    // After a normal exit OnCancel has done this already; a window destroyed another way, such as
    // after a refused start, is shut down here.
    if (!m_bDestroyed) PostNcDestroy();
}

QString CMainDlg::ProductTitle() const { return QStringLiteral("Sparvik 线切割编程控制系统"); }

// Children get this window as parent, so Qt deletes them with it and the member pointers do not
// own them. The colours, fonts and tab captions follow in OnInitDialog, once the settings are
// known.
void CMainDlg::BuildChildren() {
    m_lblTitle = new CiLabelX(this);
    m_lblTitle->setObjectName(QStringLiteral("title"));
    // A press on the title is the main window's own press.
    connect(m_lblTitle, &CiLabelX::mouseDown, this, [this](QPoint p) {
        // The press arrives in the label's coordinates and is mapped to the window's. It is posted
        // rather than called, so it reaches event() after the label has finished its own handling.
        PostAppMessage(this, WM_LBUTTONDOWN, 0, 0, m_lblTitle->mapTo(this, p));
    });
    m_lblUsb = new QLabel(QStringLiteral("USB"), this);
    m_lblUsb->setObjectName(QStringLiteral("usb"));
    m_lblUsb->setAlignment(Qt::AlignCenter);
    m_lblUsb->setFixedSize(40, 20);
    m_editFolder = new QLineEdit(this);
    m_editFolder->setObjectName(QStringLiteral("folderBox"));
    m_editFileName = new QLineEdit(this);
    m_editFileName->setObjectName(QStringLiteral("fileNameBox"));
    static const char* codeNames[5] = {"code", "code2", "code3", "code4", "code5"};
    // Box 0 holds the program being edited: the unsaved-changes checks look at this one alone. It
    // also gets its own background colour later, while boxes 1 to 4 share the monitor colour.
    for (int i = 0; i < 5; ++i) {
        m_editCode[i] = new CEditEx(this);
        m_editCode[i]->setObjectName(QString::fromLatin1(codeNames[i]));
        m_editCode[i]->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    m_tabCode = new QTabBar(this);
    m_tabCode->setObjectName(QStringLiteral("codeTabs"));
    m_fileList = new CFileListCtrl(this);
    m_folderTree = new CFolderTree(*this, this);
    static const char* pageNames[4] = {"machinePanel", "programPanel", "hfParamPanel", "trackProgPanel"};
    for (int i = 0; i < 4; ++i) m_pages[i] = Placeholder(this, pageNames[i]);
    m_statusBarPanel = Placeholder(this, "statusBarPanel");
    m_ledStripPanel = Placeholder(this, "ledStripPanel");
    BuildControlPanels();
    // The boxes of the current device's program only show it.
    m_editCode[3]->SetMouseButtonsIgnored(true);
    m_editCode[4]->SetMouseButtonsIgnored(true);
    m_modeSelector = new CModeSelector(m_system, this);
    m_modeSelector->SetSink(this);
    m_layoutBar = new CLayoutBar(m_system, this);
    // The layout bar does not rearrange panels itself; it reports the chosen layout and the window
    // does the work.
    m_layoutBar->m_onShowLayout = [this](int layout) { ApplyPanelArrangement(layout); };
    BuildTrackCanvas();
    BuildTrackProgPanel();
    m_traceView = Placeholder(this, "traceView");
    BuildTraceView();
    BuildProgramPanel();
    BuildMonitorView();
    BuildPictureButtons();
    connect(m_tabCode, &QTabBar::currentChanged, this, [this](int) { m_modeSelector->ArrangeControls(); });
    BuildReadouts();
    InstallInputRouter();
}

// Returns false only when the configuration cannot be read and the user chooses to quit; the
// window is then not shown and nothing has been saved. The order matters: colours, columns,
// panels, link and FTP service take their settings from m_system, so the load comes first.
bool CMainDlg::OnInitDialog() {
    connect(&m_app.m_instance, &SingleInstance::activateRequested, this, &CMainDlg::OnRestore);

    // Configuration, the system process library and the calibration block.
    m_system.SetMessageSink(this);
    // True only if the load succeeded and the main file itself did not fail. It decides further
    // down whether a backup is written, so a run that could not use the main file does not replace
    // the backup.
    m_bConfigFromMainFile = m_system.Load() != 0 && !m_system.m_bMainFileFailed;
    if (m_system.MainFileUnreadable() && !OfferUnreadableConfiguration()) {
        m_app.HideSplash();
        return false;
    }
    // Saves that a killed station left half-way are gone before anything saves.
    m_system.RemoveStaleSaves();
    g_clrWindowBack = m_system.m_clrDeviceArea;
    m_pTrackDevice = m_system.GetDevice(0, 0);
    LoadSystemProcessLibrary(*m_pTrackDevice, m_system.m_processLibs);
    m_system.LoadCalPara();
    AttachTrackCanvas();

    // The window is frameless and has no system title bar, so the same caption goes to the window
    // title, which the desktop shows, and to the label drawn inside the window.
    const QString caption = FromCp936(m_system.m_strReserved3) + ProductTitle();
    setWindowTitle(caption);
    m_lblTitle->SetCaption(caption);

    m_editCode[0]->SetBkColor(m_system.m_clrProgramText);
    QFont codeFont(QStringLiteral("monospace"));
    // The hint lets Qt choose another fixed-pitch font when no family called monospace is
    // installed.
    codeFont.setStyleHint(QFont::TypeWriter);
    codeFont.setPointSize(11);
    for (int i = 0; i < 5; ++i) {
        if (i > 0) m_editCode[i]->SetBkColor(m_system.m_clrMonitorCode);
        m_editCode[i]->setFont(codeFont);
    }
    SetBackground(m_editFileName, 0xC8A899);
    SetBackground(m_editFolder, 0xC8A899);
    SetBackground(m_fileList, m_system.m_clrProgramList);
    SetBackground(m_folderTree, m_system.m_clrMyPrograms);

    m_fileList->InitColumns();
    m_fileList->Core().m_nSortColumn = m_system.m_bSortByName ? 0 : 1;
    m_fileList->SetViewMode(m_system.m_nFileViewMode);
    m_fileList->SetFullRowSelect(true);
    m_fileList->m_onSelected = [this](const std::string& name) { OnFileSelected(name); };
    // Another file would replace the code box's unsaved edits.
    m_fileList->m_leaveNeedsQuestion = [this] { return CodeEditsUnsaved(); };
    m_fileList->m_askLeave = [this] { return ConfirmLeaveUnsaved(QStringLiteral("打开其它程序"), true); };
    m_fileList->m_onRightClick = [this](int row, QPoint globalPos) { OnFileListRightClick(row, globalPos); };
    // A program parsed in the background reaches the monitor when it is the
    // selected file.
    m_fileList->m_onParsed = [this](const std::string& name) {
        // The list reports names in CP936, so the box text is converted before comparing. The test
        // for an empty name matters because an empty box would otherwise match it.
        if (!name.empty() && name == ToCp936(m_editFileName->text())) ReloadMonitor();
    };
    // A track file's rebuilt text reaches the code box when it is the
    // selected file.
    m_fileList->m_onRegenerated = [this](const std::string& name, const std::string& text) {
        // The user may have picked another file while the text was being rebuilt; writing it then
        // would put the wrong program in the code box.
        if (name.empty() || name != ToCp936(m_editFileName->text())) return;
        m_editCode[0]->SetCodeText(text);
        m_monitor->m_bCodeEdited = false;
        ReloadMonitor();
    };
    // With no programming device the request keeps the cut kind it came with.
    m_fileList->m_fillRegenerateRequest = [this](RegenerateRequest& r) {
        if (const CDeviceInfo* d = ProgrammingDevice()) r.cutKind = d->m_nCutKind;
    };
    m_folderTree->InitTree();

    InitControlPanels();
    ApplyPanelArrangement(-1);
    LayoutMainWindow();
    m_btnDeviceParams->setEnabled(false);

    // The controller link. A missing driver is said once; the program
    // runs on without the link.
    m_link = std::make_unique<MainLink>(*this, m_system);
    // The link object exists even without a driver and is just not opened, so testing m_link for
    // null does not tell whether the controller can be reached.
    if (!m_link->Available()) Show(Cp936(u8"无线网络控制器驱动程序没有正确安装，请重新安装"), Cp936(u8"出错"));
    else m_link->Open();
    if (m_tiles) m_tiles->InstallReplies();

    m_app.HideSplash();

    // The file the configuration names comes up shortly after start-up.
    // Only a file comes up this way; a folder is shown at once.
    if (!m_system.m_strCurrentFile.empty()) {
        // A trailing slash marks a folder. For "/work/" the last slash is at 5 and the size is 6,
        // so the folder box is filled; for "/work/a" the size is 7, so the file waits for the
        // timer. A name with no slash is ignored.
        const std::string& cur = m_system.m_strCurrentFile;
        const size_t slash = cur.find_last_of('/');
        if (slash != std::string::npos && slash + 1 == cur.size()) {
            m_editFolder->setText(FromCp936(cur));
        } else if (slash != std::string::npos) {
            m_strIncomingFile = cur;
            SetTimer(kTimerIncomingFile, 600);
        }
    }

    m_system.OpenSystemLog();
    m_system.RefreshDevices();
    m_ftp = std::make_unique<FtpServerControl>(m_system);
    // The service is handed a plain pointer to the tiles, which may be null; PostNcDestroy shuts
    // the service down while the tiles still exist.
    m_ftp->Service().SetDeviceNotify(m_tiles.get());
    ApplyFtpSettings();
    SetTimer(kTimerRollOver, static_cast<int>(MsUntilDailyRollOver(LocalNow())));
    // Watch for the clock being set, which re-arms the roll-over.
    m_clockWatch = new QTimer(this);
    // Wall-clock milliseconds minus the tick count. The difference holds steady while both run and
    // jumps when the wall clock is set.
    m_clockSkew = WallClockNow().time_since_epoch() / std::chrono::milliseconds(1) - TickCount();
    connect(m_clockWatch, &QTimer::timeout, this, [this] {
        const qint64 skew = WallClockNow().time_since_epoch() / std::chrono::milliseconds(1) - TickCount();
        // Setting the clock one hour ahead moves the difference by 3600000 and triggers the call.
        // The reference is replaced only here, so small drifts add up across checks until they
        // pass 2000 ms, and a change is noticed up to 30 seconds late.
        if (std::llabs(skew - m_clockSkew) > 2000) {
            m_clockSkew = skew;
            OnTimeChange();
        }
    });
    m_clockWatch->start(30000);

    if (m_app.m_bQuietStart) {
        // The CAD plug-in started us for the drawing waiting in the
        // exchange file: it is taken without asking.
        if (m_pTrackView) m_pTrackView->ImportCadExchange();
        m_app.m_bQuietStart = 0;
    }

    if (m_app.m_pVoice) ChooseVoice();

    // The backup is the file as read, written by the save worker: a
    // configuration of hundreds of megabytes is not copied on this thread.
    if (m_bConfigFromMainFile) {
        CMainDlg* dlg = this;
        // Shared by both ways of saving the backup, so the user gets the same message whether the
        // worker or the direct save fails.
        const auto failed = [dlg] {
            dlg->Show(Cp936(u8"备份配置文件保存失败：") + PathToCp936(CSystemInfo::BackupFilePath()), Cp936(u8"出错"));
        };
        const bool queued = m_system.SaveBackupInBackground([dlg, failed](bool ok) {
            // The result callback must not open a message box itself; the queued call runs it on
            // the window's thread.
            if (!ok) QMetaObject::invokeMethod(dlg, failed, Qt::QueuedConnection);
        });
        // If the worker does not take the job, the backup is saved directly, and the message
        // appears only if that fails too.
        if (!queued && !m_system.Save(1)) failed();
    }
    m_system.m_nUiOption = 2;

    // The first tab added becomes current, which emits currentChanged and runs ArrangeControls, so
    // the mode selector must already exist here.
    m_tabCode->addTab(QStringLiteral("程序管理"));
    m_tabCode->addTab(QStringLiteral("代码窗口"));

    // The start-up selection is kept in two places, the device's own flag and the list in
    // m_system; both have to be changed together.
    if (CDeviceInfo* first = m_system.IsRealDevice(0, 0) ? m_system.GetDevice(0, 0) : nullptr) {
        first->m_bSelected = 1;
        m_system.m_arrSelected.push_back(CSystemInfo::SelectedPair(0, 0));
    }
    m_modeSelector->ShowDeviceState(0, 0);
    StartReadingDevicePrograms();

    m_lblUsb->setStyleSheet(QStringLiteral("background:#969696;color:black"));
    // Held for the whole run and released in PostNcDestroy.
    m_stayAwake = std::make_unique<StayAwake>();

    if (QGuiApplication* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // When the desktop session ends, the normal exit path is started so that the settings are
        // saved. The test avoids a second start while closing is under way.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (!g_closing) OnExit();
        });
    }
    StartVolumeMonitor();
    show();
    return true;
}

// A device's program has two parts, top and bottom, that are read separately. It counts as
// complete only when neither is pending.
bool CMainDlg::DeviceProgramPending(const CDeviceInfo& d) {
    return d.m_taskTop.BodyPending() || d.m_taskBottom.BodyPending();
}

// Hands the stored program bodies not yet read to the background reader, so start-up does not wait
// for them. The layout and device now shown in the mode selector go into the query. With nothing
// pending the reader is not started.
void CMainDlg::StartReadingDevicePrograms() {
    std::vector<std::shared_ptr<const StoredSetBody>> bodies;
    for (const CSystemInfo::PendingSet& p : m_system.PendingSets(m_modeSelector->m_nLayout, m_modeSelector->m_nDevice))
        bodies.push_back(p.body);
    if (bodies.empty()) return;
    CMainDlg* dlg = this;
    m_programReader->Start(std::move(bodies), [dlg](std::shared_ptr<const StoredSetBody> body,
                                                    std::shared_ptr<StoredSetContent> content) {
        // The callback only queues the result, so m_system and the tiles are touched on the
        // window's thread. The lambda is mutable because the content is moved on instead of
        // copied.
        QMetaObject::invokeMethod(
            dlg, [dlg, body = std::move(body), content = std::move(content)]() mutable {
                dlg->OnDeviceProgramRead(body, std::move(content));
            },
            Qt::QueuedConnection);
    });
}

// Takes over one body that was read; null content means the read failed. Screen updates and a
// waiting start search happen only once the device's other part is in as well, so they never work
// on half a program.
void CMainDlg::OnDeviceProgramRead(const std::shared_ptr<const StoredSetBody>& body,
                                   std::shared_ptr<StoredSetContent> content) {
    // Placeholders until TakeStoredBody fills in which device the body belongs to; they are used
    // only after it returned true.
    int layout = -1, device = -1;
    if (!content) {
        // Checked at load, so only memory can be short: the set is left
        // waiting (a save still writes it as stored) and the operator told.
        for (const CSystemInfo::PendingSet& p : m_system.PendingSets(-1, -1))
            if (p.body == body) {
                Show(m_system.GetDevice(p.layout, p.device)->m_strName +
                         Cp936(u8"：设备程序读取失败（内存不足），请重新启动本系统。"),
                     Cp936(u8"出错"));
                break;
            }
        return;
    }
    // A set replaced meanwhile (a new program was sent) keeps the new one.
    if (!m_system.TakeStoredBody(body, std::move(*content), layout, device)) return;
    CDeviceInfo& d = *m_system.GetDevice(layout, device);
    // Of a device's two pending bodies the first to arrive stops here, and the second carries on
    // below.
    if (DeviceProgramPending(d)) return;
    if (m_tiles) m_tiles->RefreshTile(layout, device);
    if (layout == m_modeSelector->m_nLayout && device == m_modeSelector->m_nDevice)
        m_modeSelector->ShowDeviceState(layout, device);
    const auto waiting = std::ranges::find(m_findStartAfterRead, std::pair<int, int>(layout, device));
    if (waiting != m_findStartAfterRead.end()) {
        // Removed before the search starts, so the request is served once. It is dropped even when
        // there is no link to send through.
        m_findStartAfterRead.erase(waiting);
        if (MainLink* link = Link())
            FindStartSegment(d, [&](CDeviceInfo&, uint8_t code, const std::string& payload, uint8_t tag, bool now) {
                return link->Engine().SendDeviceCommand(layout, device, code, payload, tag, now);
            });
    }
}

// Only notes the request; OnDeviceProgramRead serves it when the device's last body arrives.
// Noting a device with nothing pending therefore starts nothing by itself. A pair already noted is
// not added again, so repeated requests lead to one search.
void CMainDlg::FindStartSegmentWhenRead(int layout, int device) {
    if (std::ranges::find(m_findStartAfterRead, std::pair<int, int>(layout, device)) == m_findStartAfterRead.end())
        m_findStartAfterRead.emplace_back(layout, device);
}

// The caller must have checked that a voice object exists. An empty current name means there is
// nothing to choose from. With no voice configured, the current one is stored as the setting;
// otherwise the configured one is selected if it differs.
void CMainDlg::ChooseVoice() {
    SpeechVoice* voice = m_app.m_pVoice.get();
    const QString current = voice->CurrentVoiceName();
    if (current.isEmpty()) return;
    if (m_system.m_strVoice.empty()) {
        m_system.m_strVoice = ToCp936(current);
        return;
    }
    const QString wanted = FromCp936(m_system.m_strVoice);
    if (wanted == current) return;
    if (voice->SelectVoice(wanted)) voice->SpeakAsync(QString(), true);
}

// Takes CP936 text and returns true only for Yes; closing the box counts as No. A hook, when set,
// answers instead and no box appears, so callers must not rely on a window being shown.
bool CMainDlg::Ask(const std::string& text, const std::string& title) {
    const QString t = FromCp936(text), c = FromCp936(title);
    if (m_questionHook) return m_questionHook(t, c);
    QMessageBox box(QMessageBox::NoIcon, c, t, QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

void CMainDlg::Show(const std::string& text, const std::string& title) {
    const QString t = FromCp936(text), c = FromCp936(title);
    if (m_messageBoxHook) {
        m_messageBoxHook(t, c);
        return;
    }
    const QString err = QStringLiteral("出错");
    // The title selects the kind of box: exactly the error title gives the critical one, and other
    // titles give the information one. Changing that wording in a caller changes the icon too.
    if (c == err) QMessageBox::critical(this, c, t);
    else QMessageBox::information(this, c, t);
}

// ---- shut-down ------------------------------------------------------------

// The configuration file was not written (unreadable at start-up, write-
// protected, no room): the settings of this run can still go to another
// file; no answer quits without them, the old file as it was.
void CMainDlg::SaveConfigurationElsewhere() {
    // The stored reason is preferred because it is more exact; the general text with the file's
    // path is used when there is none.
    std::string problem = m_system.LastSaveProblem();
    if (problem.empty())
        problem = Cp936(u8"配置文件保存失败，本次的修改没有保存：") + PathToCp936(CSystemInfo::MainFilePath());
    if (!Ask(problem + Cp936(u8"\n要把本次的配置另存到其他位置吗？（选“否”不保存退出）"), Cp936(u8"出错"))) return;
    const std::filesystem::path target = ChooseConfigFile();
    if (target.empty()) return;
    // Choosing the main file again is refused without trying, since saving there has just failed,
    // and is reported like a failed save.
    if (target == CSystemInfo::MainFilePath() || !m_system.SaveTo(target))
        Show(Cp936(u8"配置文件另存失败：") + PathToCp936(target), Cp936(u8"出错"));
}

// Returns an empty path when the user cancels, which callers must test before saving. AnyFile
// allows a name that does not exist yet.
std::filesystem::path CMainDlg::ChooseConfigFile() {
    QFileDialog dlg(this, QStringLiteral("配置另存为"), FromCp936(PathToCp936(ProgramFolder())));
    dlg.setObjectName(QStringLiteral("saveFileDialog"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return PathFromCp936(ToCp936(dlg.selectedFiles().front()));
}

// Asked right after the message that the file cannot be read, before
// anything of the run could be saved. Going on keeps the offer at exit;
// another file takes every save of the run from now on; quitting leaves
// everything as it was, so the file can be checked first.
bool CMainDlg::OfferUnreadableConfiguration() {
    const QString text = (m_system.MainFileNewer() ? QStringLiteral("配置文件是较新版本的程序保存的，本程序不能读取：")
                                                   : QStringLiteral("配置文件无法读取：")) +
                         FromCp936(PathToCp936(CSystemInfo::MainFilePath())) +
                         QStringLiteral("\n本次运行不会覆盖它。可以不保存配置继续运行（退出时还可以另存），"
                                        "把本次运行的配置保存到另一个文件，或者退出后检查文件。");
    // Cancelling the file dialog or failing to save comes back to the question, so the user leaves
    // the loop only by going on, quitting or a save that worked.
    for (;;) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("出错"), text, QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("unreadableConfigBox"));
        QPushButton* go = box.addButton(QStringLiteral("继续运行（不保存配置）"), QMessageBox::AcceptRole);
        QPushButton* elsewhere = box.addButton(QStringLiteral("配置另存为..."), QMessageBox::ActionRole);
        QPushButton* quit = box.addButton(QStringLiteral("退出"), QMessageBox::RejectRole);
        box.setDefaultButton(go);
        // Escape counts as going on without saving, so closing the box by reflex does not end the
        // program.
        box.setEscapeButton(go);
        box.exec();
        if (box.clickedButton() == quit) return false;
        if (box.clickedButton() != elsewhere) return true;
        const std::filesystem::path target = ChooseConfigFile();
        if (target.empty()) continue;
        if (m_system.SaveRunTo(target)) return true;
        Show(Cp936(u8"配置文件另存失败：") + PathToCp936(target), Cp936(u8"出错"));
    }
}

// Typed text with no file name beside it does not count as unsaved. Code that fills or saves the
// box has to reset the document's modified flag, or the question comes up for no reason.
bool CMainDlg::CodeEditsUnsaved() const {
    return m_editCode[0] && m_editCode[0]->document()->isModified() && !m_editFileName->text().isEmpty();
}

// Returns true when the action may go ahead: nothing was unsaved, the user discarded it, or the
// save worked. With codeOnly set the generated track is left out of the question, as for opening
// another file, which replaces only the code box.
bool CMainDlg::ConfirmLeaveUnsaved(const QString& action, bool codeOnly) {
    CTrackView* v = m_pTrackView.get();
    const bool track = !codeOnly && v && v->m_trackUnsaved && !v->m_trackA.m_strText.empty();
    const bool code = CodeEditsUnsaved();
    if (!track && !code) return true;
    const QString what = track ? QStringLiteral("生成的轨迹代码还没有存盘") : QStringLiteral("代码窗口中修改的程序还没有存盘");
    const QString text = what + QStringLiteral("，") + action + QStringLiteral("前要保存吗？");
    UnsavedChoice choice = UnsavedChoice::Cancel;
    if (m_unsavedHook) {
        choice = m_unsavedHook(text);
    } else {
        QMessageBox box(QMessageBox::Question, QStringLiteral("注意"), text, QMessageBox::NoButton, this);
        QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
        QPushButton* drop = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
        QPushButton* stay = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        // Escape cancels the action, the one answer that loses no work.
        box.setEscapeButton(stay);
        box.exec();
        choice = box.clickedButton() == save ? UnsavedChoice::Save
                 : box.clickedButton() == drop ? UnsavedChoice::Discard
                                               : UnsavedChoice::Cancel;
    }
    if (choice == UnsavedChoice::Discard) return true;
    if (choice == UnsavedChoice::Cancel) return false;
    // Saved as the user saves it; a save dialog left without a name keeps
    // the work and the window.
    if (track && m_trackProgPanel) m_trackProgPanel->OnSaveCode();
    if (!track && code) OnSaveProgramFile();
    // The save calls give no result here, so success is read from the same flags that raised the
    // question. A save that was cancelled leaves them set, and the action is then refused.
    const bool stillTrack = v && v->m_trackUnsaved && !v->m_trackA.m_strText.empty();
    const bool stillCode = !track && code && m_editCode[0]->document()->isModified();
    return !stillTrack && !stillCode;
}

void CMainDlg::OnExit() {
    // The thread stays joinable until the destructor joins it, so a repeated exit request ends
    // here and cannot start a second closer.
    if (g_closing && m_closeThread.joinable()) return;
    if (!g_closing && !ConfirmLeaveUnsaved(QStringLiteral("退出"))) return;
    if (m_tray) m_tray->hide();
    // Set ahead of the save below so that it can include them. The tick count is cut to 32 bits,
    // so 2147483648 is stored as -2147483648; the stored value can be negative.
    m_system.m_bCleanExit = 1;
    m_system.m_nExitTick = static_cast<int32_t>(TickCount());
    // A failed save keeps the old file; the user hears of it before the
    // window goes, not never.
    if (!m_system.Save(0)) SaveConfigurationElsewhere();
    // Set only after the questions and the save, so cancelling leaves the program running as
    // before. It must be set before the thread starts, since OnCancel ignores the WM_CLOSE the
    // thread posts while it is 0.
    g_closing = 1;
    KillTimer(kTimerWatchdog);
    // The closer aborts the controller's pending transfers off the UI
    // thread, then asks the window to close.
    QPointer<CMainDlg> self(this);
    MainLink* link = m_link.get();
    m_closeThread = std::jthread([self, link] {
        if (link) link->CloseForExit();
        else QThread::msleep(100);
        if (self) PostAppMessage(self.data(), WM_CLOSE);
    });
}

// Last step of the exit, reached through WM_CLOSE. A close message that did not come from the exit
// path is ignored, since nothing has been asked or saved then.
void CMainDlg::OnCancel() {
    if (!g_closing) return;
    KillTimer(kTimerWatchdog);
    // PostNcDestroy below calls this again on the same link, so ResetAndClose has to accept being
    // called twice.
    if (m_link) m_link->ResetAndClose();
    m_bLinkUp = 0;
    m_system.g_wireQueue.clear();
    m_system.g_systemQueue.clear();
    m_system.g_systemQueue.shrink_to_fit();
    PostNcDestroy();
    hide();
    QCoreApplication::quit();
}

// Runs once, from OnCancel or the destructor, whichever comes first. The timers stop before the
// link and the FTP service are closed, so no timer handler works on closed services.
void CMainDlg::PostNcDestroy() {
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    for (auto& [id, timer] : m_timers) timer->stop();
    if (m_clockWatch) m_clockWatch->stop();
    // The controller is closed here only when the exit path has not
    // closed it already.
    if (m_link) m_link->ResetAndClose();
    m_bLinkUp = 0;
    if (m_ftp) m_ftp->Shutdown();
    m_stayAwake.reset();
}

void CMainDlg::ApplyFtpSettings() {
    // Does nothing before the service is created, and nothing after PostNcDestroy, so a late
    // settings change cannot start the stopped service again.
    if (m_ftp && !m_bDestroyed) m_ftp->Apply();
}

void CMainDlg::closeEvent(QCloseEvent* e) {
    // The window closes only through the exit command.
    e->ignore();
    if (!g_closing) OnExit();
}

void CMainDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape never close the main window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)) {
        OnExit();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Application messages end here and count as handled even when nobody acts on them; other events
// go to QWidget. Commands are offered in turn to this window, OnMainCommand, the tiles and the
// link, and the first three stop the search by returning true.
bool CMainDlg::event(QEvent* e) {
    if (const AppMessageEvent* m = AsAppMessage(e)) {
        switch (m->message) {
            case WM_CLOSE:
                OnCancel();
                return true;
            case WM_COMMAND:
                switch (static_cast<int>(m->wParam)) {
                    case ID_MAIN_EXIT: OnExit(); return true;
                    case ID_MAIN_RESTORE: OnRestore(); return true;
                    case ID_SYSTEM_SETTINGS: OnSystemSettings(); return true;
                    case ID_COMMIT_LAYOUT_RENAME: m_layoutBar->CommitLayoutRename(); return true;
                    default:
                        if (OnMainCommand(static_cast<int>(m->wParam), m->payload)) return true;
                        if (m_tiles && m_tiles->OnCommand(static_cast<int>(m->wParam))) return true;
                        // Commands of the controller link; others have no handler yet.
                        if (m_link) m_link->OnCommand(static_cast<int>(m->wParam));
                        return true;
                }
            case WM_RBUTTONUP:
                // The pointer form of any_cast gives null for a payload of another type instead of
                // throwing, so a message without a point opens no menu.
                if (const auto* p = std::any_cast<QPoint>(&m->payload)) OnContextMenu(*p);
                return true;
            case WM_LBUTTONDOWN:
                return true;
            case WM_CONTROL_CLICK:
                OnControlClick(static_cast<int>(m->wParam));
                return true;
            case WM_TRAY_NOTIFY:
                OnTrayNotify(static_cast<int>(m->wParam), static_cast<unsigned>(m->lParam));
                return true;
            case WM_NUDGE_TILES:
                // lParam packs two switches: bit 0 is the second argument and bit 1 the third. A
                // value of 2 passes false, true; 3 passes true, true.
                OnNudgeTiles(static_cast<int>(m->wParam), (m->lParam & 1) != 0, (m->lParam & 2) != 0);
                return true;
            case WM_PANEL_TRACKER:
                OnPanelTracker(m->wParam);
                return true;
            default:
                if (m_tiles && m_tiles->OnMessage(*m)) return true;
                if (m_link) m_link->OnMessage(e);
                return true;
        }
    }
    // A layout put off while the window was minimized is made up for as soon as the window leaves
    // that state.
    if (e->type() == QEvent::WindowStateChange && !isMinimized() && m_bRelayoutPending) LayoutMainWindow();
    return QWidget::event(e);
}

}  // namespace sparvik
