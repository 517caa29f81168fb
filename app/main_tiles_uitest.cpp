// The device tiles in the main window and the transfer commands driven as
// an operator does, against the simulated controller.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QTimer>
#include <QContextMenuEvent>
#include <QMenu>
#include <clocale>
#include <filesystem>
#include <fstream>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/transfer_replies.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "control/ui/machine_panel.h"
#include "control/ui/status_strips.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
namespace fs = std::filesystem;

class MainTilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_programs;

    struct Station {
        std::unique_ptr<CMainApp> app;
        CSystemInfo system;
        std::unique_ptr<CMainDlg> dlg;
        QStringList messages;
        SimulatedController* sim = nullptr;
    };

    // A started main window with five devices of these transfer modes in layout 0.
    std::unique_ptr<Station> Start(std::vector<uint8_t> modes) {
        auto s = std::make_unique<Station>();
        s->app = std::make_unique<CMainApp>();
        s->app->m_nSplashMs = 0;
        s->app->m_bWantVoice = false;
        if (s->app->InitInstance({QStringLiteral("Sparvik")}) != CMainApp::Start::Run) return nullptr;
        s->dlg = std::make_unique<CMainDlg>(*s->app, s->system);
        s->dlg->m_messageBoxHook = [st = s.get()](const QString& t, const QString&) { st->messages << t; };
        s->dlg->OnInitDialog();
        s->sim = dynamic_cast<SimulatedController*>(&s->dlg->Link()->Usb());
        auto& devices = s->system.m_arrLayouts[0]->m_arrDevices;
        while (devices.size() < modes.size()) devices.push_back(std::make_unique<CDeviceInfo>());
        const Rect area = s->dlg->Layout().deviceArea;
        for (size_t i = 0; i < modes.size(); ++i) {
            CDeviceInfo& d = *devices[i];
            d.m_nTransferMode = modes[i];
            d.m_nAddress = modes[i] < 6 ? static_cast<uint8_t>(i + 1) : kNoAddress;
            d.m_bOffline = 0;
            d.m_bSettingsSent = 1;
            d.m_strName = Cp936(reinterpret_cast<const char8_t*>((std::to_string(i + 1) + "号机床").c_str()));
            const int x = area.left + 10 + static_cast<int>(i % 2) * 190, y = area.top + 10 + static_cast<int>(i / 2) * 110;
            d.m_rcPanel = {x, y, x + 180, y + 100};
            if (d.m_nAddress != kNoAddress) s->sim->AddDevice(d.m_nAddress);
        }
        s->dlg->ArrangeDevicePanels(0);
        return s;
    }

    static int Framed(SimulatedController& sim, uint8_t code) {
        int n = 0;
        for (const std::string& f : sim.Frames()) n += static_cast<uint8_t>(f[0]) == code;
        return n;
    }

private slots:
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
        std::ofstream(fs::path(m_programs.path().toStdString()) / "P1.3B")
            << "N    1: B   1000 B      0 B   1000 GX   L1\r\n"
               "N    2: B      0 B   1000 B   1000 GY   L2\r\n"
               "N    3: B   1000 B      0 B   1000 GX   L1\r\n"
               "DD\r\n";
    }

    void init() { g_closing = 0; }

    void tilesAreCreatedPlacedAndStoredInTheRecords() {
        auto s = Start({1, 1, 7, 6});
        QVERIFY(s);
        for (int i = 0; i < 4; ++i) {
            CDevicePanel* t = s->system.GetDevice(0, i)->m_pPanel;
            QVERIFY(t);
            // Nothing of the window lies under a tile.
            QVERIFY(!t->isVisible());
            const DeviceRect& r = s->system.GetDevice(0, i)->m_rcPanel;
            QCOMPARE(t->geometry(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
            QVERIFY(t->ControlId() >= kFirstPanelId);
        }
        // The last clicked tile becomes the loaded device of the watchdog.
        QTest::mouseClick(s->system.GetDevice(0, 1)->m_pPanel, Qt::LeftButton);
        QCOMPARE(s->dlg->Tiles()->m_nLoadedDevice, 1);
        QCOMPARE(s->system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        s->dlg->OnExit();
    }

    void storeCancelAndProgressAsTheOperatorDoes() {
        // Numbers typed and shown never follow the locale.
        const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        auto s = Start({1, 1, 1});
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(s->dlg->LinkUp(), 60000);
        s->dlg->m_editFolder->setText(m_programs.path() + QLatin1Char('/'));
        s->dlg->RelistShownFolder();
        s->dlg->OnFileSelected("P1.3B");
        QTest::mouseClick(s->system.GetDevice(0, 0)->m_pPanel, Qt::LeftButton);
        QTest::mouseClick(s->dlg->m_btnSend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Framed(*s->sim, CMD_STORE_PROGRAM), 1, 60000);
        QVERIFY2(s->messages.isEmpty(), qPrintable(s->messages.join(QLatin1Char('|'))));
        // The working pair holds the chosen program.
        QCOMPARE(s->system.GetDevice(0, 0)->m_workTop.m_arrElements.size(), size_t{3});
        // A store completed: 100 % and timer 5.
        CDevicePanel* tile = s->system.GetDevice(0, 0)->m_pPanel;
        SendAppMessage(s->dlg.get(), WM_TRANSFER_PROGRESS, kStoreCompleted, 0 * 65536 + 0);
        QCOMPARE(tile->Model().percent, 100);
        QCOMPARE(tile->TimerPeriod(5), 300);
        // A second store is refused while an item is queued; cancel empties and asks the device to stop.
        tile->Model().m_nTransferState = kTileStore;
        PostCommand(s->dlg.get(), ID_CANCEL_TRANSFER);
        QTRY_COMPARE_WITH_TIMEOUT(Framed(*s->sim, CMD_TRANSFER_CANCEL), 1, 60000);
        QCOMPARE(int(tile->Model().m_nTransferState), int(kTileIdle));
        QCOMPARE(tile->TimerPeriod(1), 500);
        // Store to two devices: both get their item.
        s->system.m_arrSelected = {CSystemInfo::SelectedPair(0, 1), CSystemInfo::SelectedPair(0, 2)};
        PostCommand(s->dlg.get(), ID_SEND_TO_TRANSMITTER);
        QTRY_COMPARE_WITH_TIMEOUT(Framed(*s->sim, CMD_STORE_PROGRAM), 3, 60000);
        // The tile outside the layout and the edited track messages.
        s->messages.clear();
        SendAppMessage(s->dlg.get(), WM_COMMAND, ID_CMD_TILE_OUTSIDE_LAYOUT);
        QCOMPARE(s->messages, QStringList{QStringLiteral("超出布局区域的设备图块无法正常显示")});
        s->dlg->OnExit();
        std::setlocale(LC_ALL, oldLocale.c_str());
    }

    // "取消程序传送" of the window's menu is offered while a transfer is under
    // way and ends it: the queue is emptied and the tile is idle.
    void theMenuCancelsATransferUnderWay() {
        auto s = Start({kTransferAnswerBack});
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(s->dlg->LinkUp(), 60000);
        s->sim->SetAnswering(false);
        s->dlg->m_editFolder->setText(m_programs.path() + QLatin1Char('/'));
        s->dlg->RelistShownFolder();
        s->dlg->OnFileSelected("P1.3B");
        s->system.m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
        s->dlg->OnControlClick(ID_BTN_DIRECT_SEND);
        QTRY_COMPARE_WITH_TIMEOUT(Framed(*s->sim, 130), 1, 60000);
        CDeviceInfo& d = *s->system.GetDevice(0, 0);
        QVERIFY(!d.m_queue.empty());
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("取消程序传送")) {
                    QVERIFY(a->isEnabled());
                    a->trigger();
                    chosen = true;
                }
            menu->close();
        });
        const QPoint at(s->dlg->width() / 2, 12);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, s->dlg->mapToGlobal(at));
        QApplication::sendEvent(s->dlg.get(), &e);
        QTRY_VERIFY_WITH_TIMEOUT(chosen, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(d.m_queue.empty(), 60000);
        QCOMPARE(int(s->dlg->Tiles()->Tile(0, 0)->m_nTransferState), int(kTileIdle));
        QVERIFY2(s->messages.isEmpty(), qPrintable(s->messages.join(QLatin1Char('|'))));
        s->sim->SetAnswering(true);
        s->dlg->OnExit();
    }

    // A machine that never answers: the transfer is given up when the link
    // watchdog runs out, with a message naming the device; the tile is idle
    // again and the next send is not refused as "设备正在传送程序。".
    void anUnansweredTransferEndsWithAMessage() {
        auto s = Start({kTransferAnswerBack});
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(s->dlg->LinkUp(), 60000);
        s->sim->SetAnswering(false);
        s->dlg->m_editFolder->setText(m_programs.path() + QLatin1Char('/'));
        s->dlg->RelistShownFolder();
        s->dlg->OnFileSelected("P1.3B");
        s->system.m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
        // In the programming mode the strip under the view shows the
        // cursor; the tiles are not shown in this arrangement.
        s->dlg->show();
        s->dlg->m_modeSelector->SelectMode({}, kModeTrackProgram);
        CiLabelX* state = s->dlg->m_ledStrip->Label(1083);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isVisible() && s->dlg->m_ledStrip->Label(1022)->isVisible(), 60000);
        // Every text the strip shows, looked at each turn of the loop.
        QStringList shown;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (shown.isEmpty() || shown.back() != state->Caption()) shown << state->Caption();
        });
        watch.start(0);
        s->dlg->OnControlClick(ID_BTN_DIRECT_SEND);
        QTRY_COMPARE_WITH_TIMEOUT(Framed(*s->sim, 130), 1, 60000);
        QVERIFY(s->messages.isEmpty());
        // While the program is on its way the strip shows how far it got.
        QTRY_VERIFY_WITH_TIMEOUT(state->isVisible() && state->Caption().startsWith(QStringLiteral("正在传送程序 ")) &&
                    state->Caption().endsWith(QLatin1Char('%')), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!s->messages.isEmpty(), 60000);
        watch.stop();
        // All of it written is not a program the machine took: no 100 %
        // before the failure.
        QVERIFY2(!shown.contains(QStringLiteral("正在传送程序 100%")), qPrintable(shown.join('|')));
        QVERIFY2(s->messages.back().startsWith(QStringLiteral("1号机床：设备无应答，程序传送失败")),
                 qPrintable(s->messages.join(QLatin1Char('|'))));
        CDeviceInfo& d = *s->system.GetDevice(0, 0);
        QVERIFY(d.m_queue.empty());
        TileModel* tile = s->dlg->Tiles()->Tile(0, 0);
        QVERIFY(tile && tile->m_nTransferState == kTileIdle);
        QCOMPARE(s->dlg->m_ledStrip->Label(1083)->Caption(), QStringLiteral("程序传送失败"));
        s->sim->SetAnswering(true);
        s->messages.clear();
        s->dlg->OnControlClick(ID_BTN_DIRECT_SEND);
        QVERIFY2(!s->messages.contains(QStringLiteral("设备正在传送程序。")),
                 qPrintable(s->messages.join(QLatin1Char('|'))));
        s->dlg->OnExit();
    }

    // A programming controller takes the program of the file list as a
    // task: command 130 reaches it with its working pair filled.
    void fileProgramGoesAsATaskToAProgrammingController() {
        auto s = Start({kTransferControllerA, kTransferControllerA});
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(s->dlg->LinkUp(), 60000);
        s->system.GetDevice(0, 1)->m_bOffline = 1;
        s->dlg->m_editFolder->setText(m_programs.path() + QLatin1Char('/'));
        s->dlg->RelistShownFolder();
        s->dlg->OnFileSelected("P1.3B");
        s->system.m_arrSelected = {CSystemInfo::SelectedPair(0, 0), CSystemInfo::SelectedPair(0, 1)};
        s->dlg->OnControlClick(ID_BTN_DIRECT_SEND);
        QTRY_COMPARE_WITH_TIMEOUT(Framed(*s->sim, 130), 1, 60000);
        QVERIFY2(s->messages.isEmpty(), qPrintable(s->messages.join(QLatin1Char('|'))));
        QCOMPARE(s->system.GetDevice(0, 0)->m_workTop.m_arrElements.size(), size_t{3});
        // The controller reads the program back and the indicator strip
        // tells the operator that it matched.
        QTRY_COMPARE_WITH_TIMEOUT(s->dlg->m_ledStrip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"), 60000);
        QVERIFY(Framed(*s->sim, CMD_READ_BACK) >= 3);
        // The offline one alone: its reason.
        s->system.m_arrSelected = {CSystemInfo::SelectedPair(0, 1)};
        s->dlg->OnControlClick(ID_BTN_DIRECT_SEND);
        QCOMPARE(s->messages, QStringList{QStringLiteral("USB通讯离线状态不能完成该操作。")});
        QCOMPARE(Framed(*s->sim, 130), 1);
        s->dlg->OnExit();
    }

    void closedPortStopsTheWholeCommand() {
        auto s = Start({1, 7});
        QVERIFY(s);
        s->dlg->m_editFolder->setText(m_programs.path() + QLatin1Char('/'));
        s->dlg->RelistShownFolder();
        s->dlg->OnFileSelected("P1.3B");
        s->system.m_arrSelected = {CSystemInfo::SelectedPair(0, 0), CSystemInfo::SelectedPair(0, 1)};
        s->dlg->OnControlClick(ID_BTN_DIRECT_SEND);
        QCOMPARE(s->messages, QStringList{QStringLiteral("所选设备串口未能正确打开。")});
        QVERIFY(s->system.GetDevice(0, 0)->m_queue.empty());
        s->dlg->OnExit();
    }

    // The "移点" lamp reads the move under way from the device's tile: a
    // device moving to a point lights it only once its tile counts a move.
    void moveLampFollowsTheTilesMoveSequence() {
        auto s = Start({1, 1});
        QVERIFY(s);
        s->dlg->m_modeSelector->m_nLayout = 0;
        s->dlg->m_modeSelector->m_nDevice = 1;
        CDeviceInfo& d = *s->system.GetDevice(0, 1);
        TileModel& tile = d.m_pPanel->Model();
        s->system.GetDevice(0, 0)->m_pPanel->Model().m_nMoveSequence = 5;  // another device's move
        d.m_nRunState = 4;
        const CiSwitchLedX* lamp = s->dlg->m_machinePanel->Lamp(1119);
        struct Row {
            uint8_t t, sequence;
            int lit;
        };
        for (const Row& r : {Row{4, 0, 0}, Row{4, 2, 1}, Row{0, 2, 0}, Row{4, 0, 0}}) {
            d.m_nRunState = r.t;
            tile.m_nMoveSequence = r.sequence;
            s->dlg->m_machinePanel->UpdateFromDevice();
            QCOMPARE(lamp->State(), r.lit);
        }
        s->dlg->OnExit();
    }

    // Under xvfb: the device area with an offline, an idle, a storing, a
    // local-serial and an FTP device, saved where SPARVIK_SCREENSHOT_DIR says.
    void layoutScreenshot() {
        auto s = Start({1, 1, 1, 7, 6});
        QVERIFY(s);
        CSystemInfo& sys = s->system;
        sys.GetDevice(0, 0)->m_bOffline = 1;
        for (int i = 0; i < 3; ++i) {
            CDeviceInfo& d = *sys.GetDevice(0, i);
            const double pts[5][2] = {{0, 0}, {20000, 0}, {20000, 10000}, {0, 10000}, {0, 0}};
            for (int k = 0; k < 4; ++k) {
                PathElement e{};
                e.kind = 1;
                e.start = {pts[k][0], pts[k][1], 0};
                e.end = {pts[k + 1][0], pts[k + 1][1], 0};
                d.m_taskTop.m_arrElements.push_back(e);
            }
        }
        sys.GetDevice(0, 1)->m_nRunState = 1;
        sys.GetDevice(0, 1)->m_bStoreDone = 1;
        sys.GetDevice(0, 1)->m_pPanel->Model().m_nCurrentElement = 2;
        sys.GetDevice(0, 1)->m_pPanel->Model().m_strRunTime = "01:02:03";
        for (int i = 0; i < 3; ++i) sys.GetDevice(0, i)->m_pPanel->RepaintNow();
        CDevicePanel* storing = sys.GetDevice(0, 2)->m_pPanel;
        storing->Model().m_nTransferState = kTileStore;
        storing->Logic().SetProgress(40);
        CDevicePanel* serial = sys.GetDevice(0, 3)->m_pPanel;
        serial->Model().m_nTransferState = kTileSerialDownload;
        serial->Model().progressTick = 3;
        serial->Model().m_strRemaining = " 12sec";
        serial->Logic().SetProgress(65);
        CDevicePanel* ftp = sys.GetDevice(0, 4)->m_pPanel;
        ftp->Model().m_nTransferState = kTileFtpUpload;
        ftp->Model().progressTick = 2;
        sys.GetDevice(0, 1)->m_bSelected = 1;
        const QByteArray dir = qgetenv("SPARVIK_SCREENSHOT_DIR");
        const Rect area = s->dlg->Layout().deviceArea;
        const QImage img = s->dlg->grab(QRect(area.left, area.top, 400, 350)).toImage();
        QVERIFY(!img.isNull());
        if (!dir.isEmpty()) img.save(QString::fromUtf8(dir) + QStringLiteral("/device_tiles.png"));
        s->dlg->OnExit();
    }
};

QTEST_MAIN(MainTilesTest)
#include "main_tiles_uitest.moc"
