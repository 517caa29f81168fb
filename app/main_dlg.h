// The main window: a frameless top-level window that covers the work area
// and owns every permanent child of the program. Its start-up loads the
// configuration and the libraries, builds the children, opens the link to
// the USB wireless network controller and arms the timers; its shut-down
// saves the configuration and closes the link once.
#pragma once

#include <QPointer>
#include <QWidget>
#include <any>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/layout_bar.h"
#include "app/main_layout.h"
#include "app/main_menu_model.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "config/message_sink.h"
#include "control/ui/control_host.h"
#include "view/track_view.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabBar;
class QTimer;
class QSystemTrayIcon;
class QListWidget;
class QTreeWidget;
class QMenu;

namespace sparvik {

class TileTracker;
class MainTiles;
class CDeviceTraceView;
class CAxisTriad;
class TraceHost;
class CMonitorView;
class MonitorHost;
struct PanelArrangement;
struct RunClocks;
class CodeDocumentCache;

class CMainApp;
class CSystemInfo;
class CDeviceInfo;
class StayAwake;
class MainLink;
class MainCanvasHost;
class TrackCanvas;
class FtpServerControl;
class StoredBodyReader;
struct StoredSetBody;
struct StoredSetContent;
class CFileListCtrl;
class CFolderTree;
class CoordinateReadouts;
class IMachinePanelPort;
class CProgramPanel;
class ProgramPanelHost;
class VolumeMonitor;
class CTrackProgPanel;
class MainPanelHost;
class CMachinePanel;
class CHfParamPanel;
class CStatusBarPanel;
class CLedStripPanel;
class StartServices;

// Command ids of the main window.
inline constexpr int ID_MAIN_EXIT = 1034;
inline constexpr int ID_MAIN_RESTORE = 1035;
inline constexpr int ID_SYSTEM_SETTINGS = 32774;
// The monitor view's axis widget and what it tells the view after a turn.
inline constexpr int kMonitorAxisId = 100256;
inline constexpr int kMonitorAxisViewChanged = 1125;

// Timer ids of the main window.
inline constexpr int kTimerWatchdog = 2;
inline constexpr int kTimerRollOver = 3;
inline constexpr int kTimerIncomingFile = 4;
inline constexpr int kTimerNameResync = 6;
inline constexpr int kTimerJustSaved = 8;
inline constexpr int kTimerReadBack = 10;  // a read-back segment asked for again

inline constexpr unsigned WM_TRAY_NOTIFY = 0x0400 + 9;
// A click on one of the main window's picture buttons; wParam is its id.
inline constexpr unsigned WM_CONTROL_CLICK = 0x0400 + 151;
inline constexpr int kTrayIconId = 128;

// Control ids of the picture buttons.
inline constexpr int ID_BTN_SEND = 1031;
inline constexpr int ID_BTN_ADD_DEVICE = 1032;
inline constexpr int ID_BTN_CANCEL_TRANSFERS = 1033;
inline constexpr int ID_BTN_DEVICE_PARAMS = 1035;
inline constexpr int ID_BTN_MINIMISE = 1036;
inline constexpr int ID_BTN_DIRECT_SEND = 1037;
inline constexpr int ID_BTN_HELP = 1038;
inline constexpr int ID_BTN_TRAY = 1040;
// The run clock of a device's tile while it cuts.
inline constexpr int kTileRunClockTimer = 18;
inline constexpr int kTileRunClockMs = 5000;
inline constexpr uint32_t kWindowBackground = 0xC1C1C1;
// The painted background of the main window: the configuration's device-area colour.
extern uint32_t g_clrWindowBack;

class CMainDlg : public QWidget, public IMessageSink, public ModeSelectorSink {
    Q_OBJECT
public:
    CMainDlg(CMainApp& app, CSystemInfo& system);
    ~CMainDlg() override;

    // The start-up sequence; the window is shown at its end. False when the
    // operator chose to quit at once (an unreadable configuration file).
    bool OnInitDialog();
    // WM_COMMAND 1034: begins the shut-down.
    void OnExit();
    // After a configuration save that wrote nothing: asks whether the run's
    // settings go to another file, and writes them there.
    void SaveConfigurationElsewhere();
    // At start-up, after a configuration file that could not be read: go on
    // without saving, save this run to another file, or quit (false).
    bool OfferUnreadableConfiguration();
    // The save dialog "配置另存为"; empty when left without a name.
    std::filesystem::path ChooseConfigFile();
    // WM_COMMAND 1035: brings the window to the front.
    void OnRestore();
    // WM_COMMAND 32774: the system settings dialog.
    void OnSystemSettings();
    void MoveToTray();
    // WM_TRAY_NOTIFY: a mouse message (WM_LBUTTONUP ...) on the tray icon.
    intptr_t OnTrayNotify(int iconId, unsigned mouseMessage);
    // The tray icon's menu: "打开主窗口" and "退出" with the owner text.
    QMenu* CreateTrayMenu();

    void LayoutMainWindow();
    const MainLayout& Layout() const { return m_layout; }

    // Window timers kept by id: arming an armed timer restarts it with the
    // new period; a timer runs until it is killed.
    void SetTimer(int id, int ms);
    void KillTimer(int id);
    bool TimerArmed(int id) const;
    int TimerPeriod(int id) const;
    void OnTimer(int id);
    // The clock was set: the daily roll-over is armed again from the new time.
    void OnTimeChange();
    // Writes the configuration on the configuration's worker; a failure is
    // logged, the file on disk stays the last good one.
    void SaveConfigurationInBackground();

    // IMessageSink: a message box, or the test's recorder.
    void Show(const std::string& text, const std::string& title) override;
    std::function<void(const QString& text, const QString& title)> m_messageBoxHook;
    // A Yes/No question without an icon; true for Yes. Tests answer through the hook.
    bool Ask(const std::string& text, const std::string& title);
    std::function<bool(const QString& text, const QString& title)> m_questionHook;
    // Unsaved work is about to go (exit, a new import; with codeOnly the
    // code box's edits alone, as another file replaces them): asks to save
    // it, drop it or stay. True when the work may go (saved or dropped).
    enum class UnsavedChoice { Save, Discard, Cancel };
    bool ConfirmLeaveUnsaved(const QString& action, bool codeOnly = false);
    // The code box holds edits of the shown file that are not saved.
    bool CodeEditsUnsaved() const;
    std::function<UnsavedChoice(const QString& text)> m_unsavedHook;
    // Timer 4 with the CAD exchange file of the private folder: asks when a
    // generated track is unsaved, then the file becomes the drawing.
    void RequestCadImport(const std::string& path);

    // The context menu for a point of the window (client coordinates).
    void OnContextMenu(QPoint p);
    // The file list's right button: row (or -1) and where, in global coordinates.
    void OnFileListRightClick(int row, QPoint globalPos);
    MainMenuState MenuStateAt(QPoint p);
    bool IsSelectionBusy() const;
    bool CheckSelectionLink() const;
    void InvalidatePanel(const Rect& r);
    void OnPanelTracker(uintptr_t wParam);
    void OnNudgeTiles(int key, bool rightShift, bool leftShift);
    // A picture button was clicked.
    void OnControlClick(int id);
    // The page widget of a mode.
    QWidget* PageOfMode(int mode) const;
    // Scrolls a page with its controls to the offset (<= 0) and keeps it.
    void SetPageScroll(QWidget* page, int offset);
    void ArrangeDevicePanels(int layout) { ApplyPanelArrangement(layout); }
    // The device tiles and the transfer commands (main_dlg_tiles.cpp).
    MainTiles* Tiles() const { return m_tiles.get(); }
    void ApplyTileArrangement(const PanelArrangement& arrangement);

    // The tile run clock (timer 18) of a device while it cuts.
    bool RunClockArmed(int layout, int device) const;

    // ModeSelectorSink: what the main window shows of the current device.
    void SetProgramCaption(const QString& text) override;
    // The program name and drawing-name label after a file (main_dlg_canvas.cpp).
    void SetCadDrawingName(const std::string& path) override;
    std::string ProgrammingDrawingPath() override;
    void ShowPage(int mode) override;
    void RequestHfParameters() override;
    void ArrangeControls() override;
    void ArrangePanels() override;
    // The width a whole code line takes and the tallest side page.
    PanelNeeds RightColumnNeeds() const;
    // The height a page's rows take.
    int PageContent(const QWidget* page) const;
    // The pages' rectangle for the tallest page; the shown one may be shorter.
    Rect m_rcPagesAll;
    void KillRunClock(int layout, int device) override;
    void SetDeviceCode(const std::string& top, const std::string& bottom) override;
    void StartRunClock(int layout, int device, uint32_t startTick, double runBase) override;

    CSystemInfo& System() { return m_system; }
    CDeviceInfo* ProgrammingDevice() const { return m_pTrackDevice; }
    // The programming view works with this device's settings from now on.
    void SetProgrammingDevice(CDeviceInfo& device);
    bool LinkUp() const { return m_bLinkUp != 0; }
    // The long device programs of the configuration are read after the
    // window is up; tests hold the reader to look at the window meanwhile.
    StoredBodyReader& ProgramReader() { return *m_programReader; }
    // A device whose program kept in the configuration is still being read.
    static bool DeviceProgramPending(const CDeviceInfo& d);
    // Asks for the machine's start segment once the device's program is read.
    void FindStartSegmentWhenRead(int layout, int device);
    MainLink* Link() const { return m_link.get(); }
    // The FTP server; the settings dialogs call ApplyFtpSettings after the
    // system or a device's settings changed.
    FtpServerControl* Ftp() const { return m_ftp.get(); }
    void ApplyFtpSettings();
    QString ProductTitle() const;

    // Children reached by tests and by the other subsystems.
    CiLabelX* m_lblTitle = nullptr;
    QLabel* m_lblUsb = nullptr;
    QLineEdit* m_editFolder = nullptr;
    QLineEdit* m_editFileName = nullptr;
    CEditEx* m_editCode[5] = {};  // 1042, 1048, 1049, 1052, 1053
    // The program side panel sends edited code as edited, without asking
    // whether the stored file is meant instead. No setting offers it to the
    // operator, so it stays off and the question is asked.
    int32_t m_bSendEditedWithoutAsking = 0;
    QTabBar* m_tabCode = nullptr;
    CFileListCtrl* m_fileList = nullptr;
    CFolderTree* m_folderTree = nullptr;
    QWidget* m_pages[4] = {};  // 213, 216, 221, 234
    QWidget* m_statusBarPanel = nullptr;
    QWidget* m_ledStripPanel = nullptr;
    CModeSelector* m_modeSelector = nullptr;
    CLayoutBar* m_layoutBar = nullptr;
    QWidget* m_trackView = nullptr;
    QWidget* m_traceView = nullptr;
    QWidget* m_monitorView = nullptr;
    CAresButton* m_btnTray = nullptr;
    CAresButton* m_btnMinimise = nullptr;
    CAresButton* m_btnExit = nullptr;  // 1034 in the title band
    CAresButton* m_btnHelp = nullptr;
    CAresButton* m_btnSend = nullptr;
    CAresButton* m_btnAddDevice = nullptr;
    CAresButton* m_btnDeviceParams = nullptr;
    CAresButton* m_btnCancelTransfers = nullptr;
    CAresButton* m_btnDirectSend = nullptr;
    // The arrangement's places of the monitor view and code box 1042.
    Rect m_rcPreview, m_rcCodeBox;
    int32_t m_bMenuOnMonitor = 0;
    // The file list row under the right click being answered (-1 none).
    int m_nMenuFileRow = -1;
    QPointer<QMenu> m_pContextMenu;
    TileTracker* m_pTracker = nullptr;
    int32_t m_nTrackerDevice = 0;
    // The serial-port state of a device's tile; -1 until the tiles exist.
    TileSerialState m_tileSerialState;
    // The programming canvas (main_dlg_canvas.cpp); m_trackView is its frame.
    TrackCanvas* m_canvas = nullptr;
    std::unique_ptr<MainCanvasHost> m_canvasHost;
    std::unique_ptr<CTrackView> m_pTrackView;
    // The track-programming panel in page 234 (main_dlg_panel.cpp).
    CTrackProgPanel* m_trackProgPanel = nullptr;
    std::unique_ptr<MainPanelHost> m_panelHost;

    // ---- the file manager (main_dlg_files.cpp) ----
    // The folder of the path box (CP936, ending in '/'), empty when none.
    std::string ShownFolder() const;
    // A row of the file list was selected.
    void OnFileSelected(const std::string& name);
    void ShowFile(const std::string& name);
    // The selected file into the code box and the monitor. A long text not
    // read yet is read on a worker first (the box says so meanwhile); a
    // later selection drops that read.
    void ShowSelectedFile(const std::string& name);
    // True while the text of the selected file is read on a worker.
    bool FileReadPending() const { return m_fileRead != nullptr; }
    bool FileReadPendingFor(const std::string& name) const;
    // Reads still running, the dropped ones included.
    int FileReadsRunning() const;
    // False: a selected file is read on this thread, as the window did
    // before (the benchmark's earlier figure).
    bool m_bReadSelectedOnWorker = true;
    // A program or track file to show: listed when it lies in the shown
    // folder, then brought up by timer 4.
    void ShowCapturedFile(const std::string& path);
    // Forgets the file timer 4 would bring up: the operator has chosen a
    // folder since.
    void DropIncomingFile();
    void RemoveListedFile(const std::string& path);
    // The folder watcher's reports, on this thread.
    void OnWatchedFileClassified(const std::string& path, int kind);
    void OnWatchedFileRemoved(const std::string& path);
    void RelistShownFolder();

    // ---- device and layout commands (main_dlg_devices.cpp) ----
    // Commands of the buttons, the context menu and the dispatcher that
    // have a handler there; false for others.
    bool OnMainCommand(int id, const std::any& payload);
    void AddDevice();
    // Enters or leaves the edit mode of the tiles and layouts.
    void SetLayoutEditMode(bool on);
    void RequestDeviceParams();
    // WM_COMMAND 1053: the pair of the device that reported its settings
    // (payload std::pair<int, int>), else the first selected pair.
    void OnDeviceParamsArrived(int layout, int device);
    // The device dialog for one device, on its stored settings.
    void RunDeviceParamDlg(int layout, int device);
    void DeleteSelectedDevices();
    void AddLayout();
    void AddFolderLink();
    // The key and wheel routing ahead of every child (installed on qApp).
    bool RouteInput(QObject* target, QEvent* e);
    void InstallInputRouter();
    // The tile of a device the edit-mode delete removes (its timer and window).
    std::function<void(CDeviceInfo& device)> m_onDeviceDeleted;

    // ---- file commands (main_dlg_filecmds.cpp) ----
    void OnViewMode(int mode);
    void OnSortCommand(bool byName, bool ascending);
    void PutFileOnClipboard(const std::string& path, bool copy);
    // 0 nothing to paste, 1 copy, 2 move; paths receives the usable files
    // (CP936).
    int ReadClipboardFiles(std::vector<std::string>& paths);
    void OnCopyFile(bool copy);
    void OnPasteFile();
    void OnDeleteFile();
    void OnSaveProgramFile();
    // Tests answer the save dialog: the initial folder and name give the
    // chosen path (empty: cancelled) and the chosen filter (0 3B, 1 NC).
    std::function<QString(const QString& folder, const QString& name, int& filter)> m_saveFileHook;

    // ---- coordinate readouts, help, drives, code tab (main_dlg_readouts.cpp) ----
    void BuildReadouts();
    void PlaceReadouts();
    void OnReadoutClicked(int id);
    void ShowHelp();
    void MarkFileJustSaved();
    // Mount points that come and go become and stop being drive items.
    void StartVolumeMonitor();
    std::unique_ptr<CoordinateReadouts> m_readouts;
    VolumeMonitor* m_volumeMonitor = nullptr;
    // The machine panel's indicator and grating dialog; until the machine
    // panel sets it, the window keeps the indicator byte itself.
    IMachinePanelPort* m_machinePanelPort = nullptr;
    std::unique_ptr<IMachinePanelPort> m_ownMachinePort;
    // Tests see what the help command opens (true: it opened).
    std::function<bool(const QString& path)> m_openHelpHook;
    // ---- the machine panels (main_dlg_control.cpp) ----
    void BuildControlPanels();
    void InitControlPanels();
    void LoadPagesFromDevice(CDeviceInfo& d) override;
    void FormatStatus(CDeviceInfo& d) override;
    void SetDeviceName(const QString& name) override;
    void SetTrackValueText(const QString& text) override;
    void SetRunTexts(const QString& elapsed, const QString& remaining) override;
    void SetSpeedText(const QString& text) override;
    void SetEfficiencyText(const QString& text) override;
    void SetAllDevicesFlag() override;
    void FormatElapsed(CDeviceInfo& d) override;
    TileRunState TileRun(int layout, int device) override;
    void SetWireSpeedCaption(const QString& text) override;
    void SetHfLevel(int level) override;
    void SyncPreviewLamp() override {}  // the programming page has no preview switch to follow its flag
    CMachinePanel* m_machinePanel = nullptr;
    CHfParamPanel* m_hfPanel = nullptr;
    CStatusBarPanel* m_statusBar = nullptr;
    CLedStripPanel* m_ledStrip = nullptr;
    std::unique_ptr<ControlHost> m_controlHost;
    // The run start's trace, voice, task rebuild and displays (main_dlg_start.cpp).
    std::unique_ptr<StartServices> m_startServices;
    void BuildStartServices();
    // ---- the device trace view and its axis widget (main_dlg_trace.cpp) ----
    void BuildTraceView();
    void ResetTraceBackBuffer() override;
    void LocateTraceLine(CDeviceInfo& d) override;
    void ShowCoordinates(CDeviceInfo& d) override;
    void InvalidateTraceView() override;
    void ShowRateText(CDeviceInfo& d) override;
    CDeviceTraceView* m_deviceTrace = nullptr;
    CAxisTriad* m_traceAxis = nullptr;
    std::unique_ptr<TraceHost> m_traceHost;
    // ---- the monitor view (main_dlg_monitor.cpp) ----
    void BuildMonitorView();
    // After the window's layout: the axis widget to its corner, the view
    // takes its new size.
    void PlaceMonitorView();
    // The selected file again in the monitor view (when the configuration
    // shows it there), or nothing.
    void ReloadMonitor();
    void ClearMonitor();
    // The wheel at p (window coordinates) over the monitor view zooms it;
    // false when p is not on the shown view.
    bool WheelOverMonitor(QPoint p, int delta);
    CMonitorView* m_monitor = nullptr;
    CAxisTriad* m_monitorAxis = nullptr;
    std::unique_ptr<MonitorHost> m_monitorHost;
    // ---- the program side panel, page 216 (main_dlg_program.cpp) ----
    void BuildProgramPanel();
    CProgramPanel* m_programPanel = nullptr;
    std::unique_ptr<ProgramPanelHost> m_programHost;

    std::string m_strIncomingFile;
    int32_t m_bLinkUp = 0;
    int32_t m_bAwaitIdentify = 1;
    int32_t m_bRelayoutPending = 0;
    // Set while the layout moves the window itself.
    bool m_bPlacingWindow = false;
    int32_t m_nShownLayout = 0;
    // Set when the configuration was read from its main file at start-up.
    bool m_bConfigFromMainFile = false;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildChildren();
    void BuildTrackCanvas();
    void AttachTrackCanvas();
    void BuildTrackProgPanel();
    void ApplyLayout();
    // Places the children by m_layout and arranges them, with mode 1
    // selected afresh or in the mode the window is in.
    void ArrangeForLayout(bool selectMachinePanel);
    void ApplyPanelArrangement(int layout);
    void ChooseVoice();
    void OnCancel();
    void PostNcDestroy();
    void BuildPictureButtons();
    void OnIncomingFileTimer();
    void OnNameResyncTimer();

    CMainApp& m_app;
    CSystemInfo& m_system;
    CDeviceInfo* m_pTrackDevice = nullptr;
    MainLayout m_layout;
    std::map<int, QTimer*> m_timers;
    QTimer* m_clockWatch = nullptr;
    qint64 m_clockSkew = 0;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<RunClocks> m_runClocks;
    std::unique_ptr<CodeDocumentCache> m_codeDocuments;
    std::unique_ptr<StayAwake> m_stayAwake;
    std::unique_ptr<MainLink> m_link;
    std::unique_ptr<FtpServerControl> m_ftp;
    std::unique_ptr<MainTiles> m_tiles;
    std::unique_ptr<StoredBodyReader> m_programReader;
    std::vector<std::pair<int, int>> m_findStartAfterRead;
    void StartReadingDevicePrograms();
    void OnDeviceProgramRead(const std::shared_ptr<const StoredSetBody>& body,
                             std::shared_ptr<StoredSetContent> content);
    std::jthread m_closeThread;
    bool m_bDestroyed = false;
    // The selected file's text read on a worker (main_dlg_files.cpp).
    struct FileReadJob;
    bool StartFileRead(const std::string& name);
    void OnFileRead(const FileReadJob* job);
    void DropFileRead();
    std::shared_ptr<FileReadJob> m_fileRead;
    // Every read started, with its worker; finished ones are let go at the
    // next read, the rest joined when the window goes.
    std::vector<std::pair<std::shared_ptr<FileReadJob>, std::jthread>> m_fileReaders;
};

// The widget's window and base colours (a COLORREF), painted by the widget.
void SetBackground(QWidget* w, uint32_t colorRef);

// 0 while the program runs, 1 from the exit command on.
extern int g_closing;

}  // namespace sparvik
