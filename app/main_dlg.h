// The main window: a frameless top-level window that covers the work area
// and owns every permanent child of the program. Its start-up loads the
// configuration and the libraries, builds the children, opens the link to
// the USB wireless network controller and arms the timers; its shut-down
// saves the configuration and closes the link once.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/main_layout.h"
#include "config/message_sink.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabBar;
class QTimer;
class QSystemTrayIcon;
class QListWidget;
class QTreeWidget;

namespace sparvik {

class CMainApp;
class CSystemInfo;
class CDeviceInfo;
class StayAwake;
class MainLink;

// Command ids of the main window.
inline constexpr int ID_MAIN_EXIT = 1034;
inline constexpr int ID_MAIN_RESTORE = 1035;
inline constexpr int ID_SYSTEM_SETTINGS = 32774;

// Timer ids of the main window.
inline constexpr int kTimerWatchdog = 2;
inline constexpr int kTimerRollOver = 3;
inline constexpr int kTimerIncomingFile = 4;
inline constexpr int kTimerNameResync = 6;
inline constexpr int kTimerJustSaved = 8;

inline constexpr unsigned WM_TRAY_NOTIFY = 0x0400 + 9;
inline constexpr uint32_t kWindowBackground = 0xC1C1C1;

class CMainDlg : public QWidget, public IMessageSink {
    Q_OBJECT
public:
    CMainDlg(CMainApp& app, CSystemInfo& system);
    ~CMainDlg() override;

    // The start-up sequence; the window is shown at its end.
    bool OnInitDialog();
    // WM_COMMAND 1034: begins the shut-down.
    void OnExit();
    // WM_COMMAND 1035: brings the window to the front.
    void OnRestore();
    void MoveToTray();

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

    // IMessageSink: a message box, or the test's recorder.
    void Show(const std::string& text, const std::string& title) override;
    std::function<void(const QString& text, const QString& title)> m_messageBoxHook;

    CSystemInfo& System() { return m_system; }
    CDeviceInfo* ProgrammingDevice() const { return m_pTrackDevice; }
    bool LinkUp() const { return m_bLinkUp != 0; }
    MainLink* Link() const { return m_link.get(); }
    QString ProductTitle() const;

    // Children reached by tests and by the other subsystems.
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblUsb = nullptr;
    QLineEdit* m_editFolder = nullptr;
    QLineEdit* m_editFileName = nullptr;
    QPlainTextEdit* m_editCode[5] = {};
    QTabBar* m_tabCode = nullptr;
    QListWidget* m_fileList = nullptr;
    QTreeWidget* m_folderTree = nullptr;
    QWidget* m_pages[4] = {};  // 213, 216, 221, 234
    QWidget* m_statusBarPanel = nullptr;
    QWidget* m_ledStripPanel = nullptr;
    QWidget* m_modeSelector = nullptr;
    QWidget* m_layoutBar = nullptr;
    QWidget* m_trackView = nullptr;
    QWidget* m_traceView = nullptr;
    QWidget* m_monitorView = nullptr;
    QWidget* m_btnDeviceParams = nullptr;

    std::string m_strIncomingFile;
    int32_t m_bLinkUp = 0;
    int32_t m_bAwaitIdentify = 1;
    int32_t m_bRelayoutPending = 0;
    int32_t m_nShownLayout = 0;
    // Set when the configuration was read from its main file at start-up.
    bool m_bConfigFromMainFile = false;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildChildren();
    void ApplyLayout();
    void ApplyPanelArrangement(int layout);
    void ChooseVoice();
    void OnCancel();
    void PostNcDestroy();
    void OnTrayNotify(int mouseButton);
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
    std::unique_ptr<StayAwake> m_stayAwake;
    std::unique_ptr<MainLink> m_link;
    std::jthread m_closeThread;
    bool m_bDestroyed = false;
};

// 0 while the program runs, 1 from the exit command on.
extern int g_closing;

}  // namespace sparvik
