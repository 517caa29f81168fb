// The system settings reached from the main window: "应用" repaints the
// window's background at once and Cancel keeps what was applied.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/file_list_ctrl.h"
#include "comm/ui/ftp_server_control.h"
#include "config/system_info.h"
#include "app/mode_selector.h"
#include "config/device_info.h"
#include "config/ui/device_param_dlg.h"
#include "config/ui/sys_param_dlg.h"
#include "platform/messages.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
namespace fs = std::filesystem;

// Drives the settings dialogs from the main window the way a user would, then checks what reached
// the system data, the window and the FTP control. Each test builds its own application, system
// and main window, queues a lambda on a zero timer, and sends the command that opens a modal
// dialog. The lambda runs inside that dialog's event loop, fills it in and closes it, after which
// the test goes on. The flag g_closing is shared between the tests: set to 1 at the end of each,
// and back to 0 as the next begins.
class MainDlgSettingsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime;

private slots:
    // Qt Test runs this once before the tests, so the variables are set before an application
    // object is built. The directories are members and outlast every test.
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    void applyRepaintsTheBackgroundAndCancelKeepsIt() {
        auto app = std::make_unique<CMainApp>();
        app->m_nSplashMs = 0;
        app->m_bWantVoice = false;
        QVERIFY(app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
        CSystemInfo system;
        // Declared after app and system, so it is destroyed before the two objects it was given by
        // reference.
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(g_clrWindowBack, system.m_clrDeviceArea);

        bool seen = false;
        QColor painted;
        // Must be queued before the command is sent, since that call returns only when the dialog
        // has closed. The captured locals are still alive then.
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CSysParamDlg*>(QApplication::activeModalWidget());
            // A failed QVERIFY in here leaves only the lambda. seen then stays false, and the
            // check after the command fails the test itself.
            QVERIFY(s);
            seen = true;
            QCOMPARE(s->windowTitle(), QStringLiteral("系统参数设置"));
            s->m_pickColourHook = [](COLORREF) { return std::optional<COLORREF>(0x2050A0); };
            QTest::mouseClick(s->findChild<CiLabelX*>(QStringLiteral("id1323")), Qt::LeftButton);
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("id1287")), Qt::LeftButton);
            const Rect f = dlg.Layout().frame;
            // The strips cover that corner with labels of their own.
            dlg.m_statusBarPanel->hide();
            dlg.m_ledStripPanel->hide();
            // Grabbed before Cancel, so the pixel proves the colour arrived while the dialog was
            // still open. grab() renders at once, without waiting for a paint event, and includes
            // child widgets.
            painted = dlg.grab().toImage().pixelColor(f.left + 5, f.bottom - 5);
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("IDCANCEL")), Qt::LeftButton);
        });
        SendAppMessage(&dlg, WM_COMMAND, ID_SYSTEM_SETTINGS);
        QVERIFY(seen);
        // A COLORREF holds red in its low byte: 0x2050A0 is red A0, green 50, blue 20.
        QCOMPARE(painted, QColor(0xA0, 0x50, 0x20));
        QCOMPARE(g_clrWindowBack, uint32_t(0x2050A0));
        QCOMPARE(system.m_clrDeviceArea, uint32_t(0x2050A0));
        g_closing = 1;
    }

    // OK reaches the FTP server and the watched folders with the new values.
    void okAppliesTheFtpServerAndTheSuffixes() {
        g_closing = 0;
        auto app = std::make_unique<CMainApp>();
        app->m_nSplashMs = 0;
        app->m_bWantVoice = false;
        QVERIFY(app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        QVERIFY(dlg.Ftp());
        // Rules out 17 as the starting value, so finding it later proves the change.
        QVERIFY(dlg.Ftp()->Settings().timeoutMinutes != 17);

        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CSysParamDlg*>(QApplication::activeModalWidget());
            QVERIFY(s);
            seen = true;
            s->findChild<QLineEdit*>(QStringLiteral("id1054"))->setText(QStringLiteral("17"));
            // Lower case with a trailing blank on purpose: the list must end up holding "CUT" as
            // an entry of its own.
            s->findChild<QLineEdit*>(QStringLiteral("id1047"))->setText(QStringLiteral("3b cut "));
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("IDOK")), Qt::LeftButton);
        });
        SendAppMessage(&dlg, WM_COMMAND, ID_SYSTEM_SETTINGS);
        QVERIFY(seen);
        QCOMPARE(system.m_nFtpTimeout, 17);
        // The system holding 17 is not enough: the value gets here through ApplyFtpSettings, which
        // runs only after OK.
        QCOMPARE(dlg.Ftp()->Settings().timeoutMinutes, 17);
        QCOMPARE(dlg.m_fileList->Core().m_suffixes.m_arr3BSuffixes, system.m_arr3BSuffixes);
        QVERIFY(std::find(system.m_arr3BSuffixes.begin(), system.m_arr3BSuffixes.end(), "CUT") !=
                system.m_arr3BSuffixes.end());
        g_closing = 1;
    }

    // The device's settings reply (command 1053) opens dialog 130 on the
    // device that reported; OK writes the edited settings back, and the
    // device that came online meanwhile stays online.
    void deviceButtonEditsTheCurrentDevice() {
        g_closing = 0;
        auto app = std::make_unique<CMainApp>();
        app->m_nSplashMs = 0;
        app->m_bWantVoice = false;
        QVERIFY(app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        if (system.m_arrLayouts.empty()) system.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
        auto d = std::make_unique<CDeviceInfo>();
        d->m_strName = "EDM1";
        d->m_nTransferMode = kTransferSyncParallel;
        // Taken before the move; moving the unique_ptr leaves the device at the same address.
        CDeviceInfo* live = d.get();
        system.m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
        dlg.m_modeSelector->m_nLayout = 0;
        // The device just added is the last one: in a layout that was empty, index 0.
        dlg.m_modeSelector->m_nDevice = static_cast<int>(system.m_arrLayouts[0]->m_arrDevices.size()) - 1;

        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CDeviceParamDlg*>(QApplication::activeModalWidget());
            QVERIFY(s);
            seen = true;
            QCOMPARE(s->windowTitle(), QStringLiteral("设备参数设定"));
            s->findChild<QWidget*>(QStringLiteral("193"))->findChild<QLineEdit*>(QStringLiteral("id1022"))->setText(QStringLiteral("9"));
            // Changed behind the dialog's back: writing back a whole copy taken at opening would
            // undo it, and the last comparison would catch that.
            live->m_bOffline = 0;  // the device answered while the dialog was open
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("IDOK")), Qt::LeftButton);
        });
        SendAppMessage(&dlg, WM_CONTROL_CLICK, ID_BTN_DEVICE_PARAMS);
        QVERIFY(seen);
        QCOMPARE(int(live->m_nStopCode), 9);
        QCOMPARE(live->m_bOffline, 0);
        g_closing = 1;
    }
};

QTEST_MAIN(MainDlgSettingsTest)
#include "main_dlg_settings_uitest.moc"
