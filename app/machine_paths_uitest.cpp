// The machine side's paths as the running program takes them: the main
// window's timers, the file list's send with its checks, the read-back
// that survives a lost answer, the HF panel's process pick, the trace
// view's taper calculation and the machine panel's exit from a PC
// simulation. Each station starts from an empty program folder with the
// simulated controller.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QTreeView>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "comm/ui/device_panel.h"
#include "comm/ui/serial_port.h"
#include "comm/ui/serial_ports.h"
#include "comm/ui/pty_peer_test.h"
#include "comm/sim_machine.h"
#include "comm/status_report.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "config/ui/sys_param_dlg.h"
#include "core/tests/nc_test_elements.h"
#include "programming/track_file.h"
#include "widgets/edit_ex.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/hf_param_panel.h"
#include "control/ui/machine_panel.h"
#include "control/ui/program_panel.h"
#include "widgets/menu_button.h"
#include "control/ui/status_strips.h"
#include "platform/codepage.h"
#include "widgets/analog_display.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
using namespace sparvik::road;
namespace fs = std::filesystem;

namespace {

// A 10 mm square as a machine programmer writes it in 3B.
constexpr const char* kSquare =
    "B10000B0B10000GXL1\r\nB0B10000B10000GYL2\r\nB10000B0B10000GXL3\r\nB0B10000B10000GYL4\r\nDD\r\n";

// The title of the next modal dialog that opens; it is closed with Cancel.
struct DialogWatch {
    QString title;
    void Arm() {
        QTimer::singleShot(50, [this] { Poll(); });
    }
    void Poll() {
        if (QWidget* w = QApplication::activeModalWidget()) {
            title = w->windowTitle();
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            return;
        }
        QTimer::singleShot(50, [this] { Poll(); });
    }
};

QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

PathElement Line(double x0, double y0, double x1, double y1, uint8_t flags = 5) {
    return testing::MakeLine(x0, y0, x1, y1, 0, flags);
}

}  // namespace

class MachinePathsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home, m_runtime, m_files;
    std::unique_ptr<Station> m_station;
    QStringList m_questions;

    Station& S() { return *m_station; }
    fs::path Files() const { return fs::path(m_files.path().toStdString()); }

    // The folder of the test's files, linked and shown in details.
    void ShowFiles() {
        CSystemInfo& system = S().System();
        system.m_arrFolderLinks = {{"jobs", Files().string(), 0}};
        system.m_nFileViewMode = kViewDetails;
        S().Dlg().m_fileList->SetViewMode(kViewDetails);
        S().Dlg().m_folderTree->InitTree();
        S().Dlg().m_folderTree->setCurrentItem(S().Dlg().m_folderTree->LinkItem(0));
        QCOMPARE(S().Dlg().ShownFolder(), Files().string() + "/");
    }

    // A click on the file's row of the list.
    void ChooseFile(const QString& name) {
        CFileListCtrl& list = *S().Dlg().m_fileList;
        QTRY_VERIFY_WITH_TIMEOUT(list.Core().RowOf(ToCp936(name)) >= 0, 60000);
        QTreeView* view = list.DetailsView();
        const QRect r = view->visualRect(view->model()->index(list.Core().RowOf(ToCp936(name)), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(S().Dlg().m_editFileName->text(), name);
    }

    // Device 0 at address 1 behind the controller, selected; a programming
    // controller (mode 4) unless another mode is given.
    CDeviceInfo& ProgrammingController(uint8_t mode = kTransferControllerB) {
        CDeviceInfo& device = S().Device(0);
        device.m_nTransferMode = mode;
        device.m_nAddress = 1;
        device.m_bOffline = 0;
        device.m_bSettingsSent = 1;
        device.m_nCodeType = 0;
        S().Sim().AddDevice(1);
        S().Dlg().ArrangeDevicePanels(0);
        S().System().m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
        return device;
    }

    size_t FramesOf(uint8_t code) {
        size_t n = 0;
        for (const std::string& f : S().Sim().Frames())
            if (!f.empty() && static_cast<uint8_t>(f[0]) == code) ++n;
        return n;
    }

    // The program of the file list sent to device 0 and read back.
    void SendSquare() {
        ShowFiles();
        ChooseFile(QStringLiteral("sq.3B"));
        QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(S().Dlg().m_ledStrip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"), 60000);
        QCOMPARE(S().Device(0).m_taskTop.m_arrElements.size(), size_t{4});
    }

    // Position reports of the running machine until done() holds; every
    // report waits for the previous one to be taken.
    template <typename Done>
    bool ReportPositionsUntil(Done done, int ms = 30000) {
        CDevicePanel* tile = S().Dlg().Tiles()->TileOf(0, 0);
        if (!tile) return false;
        tile->ArmTimer(1, 100);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && !done()) {
            QTest::qWait(20);
            S().Sim().WithMachine(1, [](SimMachine& m) {
                if (m.eventFlags == 0) m.eventFlags = kEventPositions;
            });
        }
        return done();
    }

private slots:
    void initTestCase() { Station::Environment(m_home, m_runtime); }

    void init() {
        fs::remove(CSystemInfo::MainFilePath());
        fs::remove(CSystemInfo::BackupFilePath());
        std::ofstream(Files() / "sq.3B", std::ios::binary) << kSquare;
        m_questions.clear();
        m_station = std::make_unique<Station>();
        QVERIFY(S().Start());
        S().Dlg().m_questionHook = [this](const QString& text, const QString&) {
            m_questions << text;
            return true;
        };
    }
    void cleanup() { m_station.reset(); }

    // The controller's identification arms timer 1; each of its ticks
    // writes the configuration, so a crash loses at most ten minutes.
    void timerOneSavesTheConfiguration() {
        CMainDlg& dlg = S().Dlg();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.TimerArmed(1), 60000);
        QCOMPARE(dlg.TimerPeriod(1), 600000);
        QVERIFY(!fs::exists(CSystemInfo::MainFilePath()));
        S().System().m_nFileViewMode = kViewDetails;
        dlg.OnTimer(1);
        S().System().WaitForBackgroundSave();
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(CSystemInfo::MainFilePath()), 60000);
        CSystemInfo back;
        QCOMPARE(back.Load(), 1);
        QCOMPARE(back.m_nFileViewMode, kViewDetails);
    }

    // A program sent from the file list to a programming controller is
    // read back; the first segment's answer is lost and timer 10 asks for
    // it again. After the direct send the window shows "辅控面板".
    void readBackSurvivesALostSegmentAndShowsTheMachinePanel() {
        ProgrammingController();
        ShowFiles();
        ChooseFile(QStringLiteral("sq.3B"));
        S().Dlg().m_modeSelector->SelectMode({}, kModeProgramPanel);
        S().Sim().DropAnswersTo(10, 1);
        QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        CLedStripPanel* strip = S().Dlg().m_ledStrip;
        QTRY_COMPARE_WITH_TIMEOUT(strip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"), 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        // Four segments and the repeated first one.
        QVERIFY(FramesOf(10) >= 5);
        QVERIFY(!S().Dlg().TimerArmed(kTimerReadBack));
        QCOMPARE(S().Dlg().m_modeSelector->m_nMode, kModeMachinePanel);
    }

    // No device selected while the virtual device is the current one: the
    // program is offered for a simulated cut, which "退出" ends again.
    void unselectedSendOffersASimulationThatExitEnds() {
        ShowFiles();
        // The layout's only device is deleted in the layout's edit mode:
        // the virtual device is the current one.
        S().System().m_bLayoutEditMode = 1;
        S().System().m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
        S().Dlg().DeleteSelectedDevices();
        S().System().m_bLayoutEditMode = 0;
        QVERIFY(S().Dlg().m_modeSelector->GetCurrentDevice() == &S().System().m_virtualDevice);
        QVERIFY(S().System().m_arrSelected.empty());
        m_questions.clear();
        ChooseFile(QStringLiteral("sq.3B"));
        QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 60000);
        QCOMPARE(m_questions[0], QStringLiteral("请选择需要操作的设备，点“是”将加载程序到虚拟设备仿真切割，点“否”直接退出。"));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        CDeviceInfo& virtualDevice = S().System().m_virtualDevice;
        QCOMPARE(virtualDevice.m_taskTop.m_arrElements.size(), size_t{4});
        QCOMPARE(S().Dlg().m_modeSelector->m_nMode, kModeMachinePanel);
        QVERIFY(virtualDevice.m_bSimulating);
        S().Shot("paths-simulating.png");
        QTest::mouseClick(S().Dlg().m_machinePanel->Control(1136), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!virtualDevice.m_bSimulating, 60000);
    }

    // A mode-4 machine numbers its HF settings in groups: the status
    // strip's wire-speed caption says so when it becomes the current one.
    void groupCaptionFollowsTheCurrentDevice() {
        ProgrammingController();
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        QCOMPARE(S().Dlg().m_statusBar->Label(1142)->Caption(), QStringLiteral("组号"));
        S().Device(0).m_nTransferMode = kTransferAnswerBack;
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        QCOMPARE(S().Dlg().m_statusBar->Label(1142)->Caption(), QStringLiteral("丝速"));
    }

    // Colours chosen in the system settings reach their windows at once:
    // the file list, the folder tree, the code boxes and the trace view.
    void settingsColoursApplyAtOnce() {
        constexpr COLORREF kChosen = 0x123456;
        bool seen = false;
        QTimer::singleShot(100, [&] {
            auto* dlg = qobject_cast<CSysParamDlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            seen = true;
            dlg->m_pickColourHook = [](COLORREF) { return std::optional<COLORREF>(COLORREF{0x123456}); };
            for (const char* id : {"id1325", "id1326", "id1327", "id1328", "id1329"})
                QTest::mouseClick(dlg->findChild<CiLabelX*>(id), Qt::LeftButton);
            QTest::mouseClick(dlg->findChild<QPushButton*>("IDOK"), Qt::LeftButton);
        });
        CMainDlg& dlg = S().Dlg();
        dlg.OnSystemSettings();
        QVERIFY(seen);
        const QColor chosen(0x56, 0x34, 0x12);
        QCOMPARE(dlg.m_fileList->palette().color(QPalette::Base), chosen);
        QCOMPARE(dlg.m_folderTree->palette().color(QPalette::Base), chosen);
        for (CEditEx* box : dlg.m_editCode) QCOMPARE(box->BkColor(), kChosen);
        QCOMPARE(dlg.m_traceHost->Background(), Colour{kChosen});
    }

    // "请求上传程序" on the tile of a serial-DNC receiver asks it for the
    // machine's program (command 135).
    void uploadRequestReachesTheReceiver() {
        CDeviceInfo& device = ProgrammingController(kTransferSerialDnc);
        device.m_nControllerVersion = 2;
        device.m_bRecvSendXon = 1;
        const QPoint onTile((device.m_rcPanel.left + device.m_rcPanel.right) / 2,
                            (device.m_rcPanel.top + device.m_rcPanel.bottom) / 2);
        const size_t before = FramesOf(135);
        ChooseMenuItem(QStringLiteral("请求上传程序"));
        S().Dlg().OnContextMenu(onTile);
        QTRY_VERIFY_WITH_TIMEOUT(FramesOf(135) == before + 1, 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // "请求上传程序" on the tile of a machine on a local COM port sends it
    // the receive start characters and XON set in the device dialog; the
    // program it answers with is received as an upload.
    void uploadRequestAsksALocalSerialMachine() {
        test::PtyPeer peer;
        QVERIFY(!peer.path.empty());
        std::ofstream(fs::path(m_home.path().toStdString()) / "serial_ports.txt") << "COM5=" << peer.path << "\n";
        CDeviceInfo& device = S().Device(0);
        S().Dlg().ArrangeDevicePanels(0);
        QVERIFY(device.m_pPanel);
        QTest::mouseClick(device.m_pPanel, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(S().System().m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 0)});
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferLocalSerial, false, [](QDialog& dlg) {
            SetPageEdit(dlg, "id1045", QStringLiteral("5"));
            SetPageEdit(dlg, "id1084", QStringLiteral("%"));
            SetPageEdit(dlg, "id1086", QStringLiteral("1"));
            QCheckBox* xon = nullptr;
            for (QCheckBox* c : dlg.findChildren<QCheckBox*>(QStringLiteral("id1081")))
                if (c->text() == QStringLiteral("发送XON")) xon = c;
            QVERIFY(xon);
            xon->setChecked(true);
        });
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && device.m_nTransferMode == kTransferLocalSerial, 60000);
        QCOMPARE(device.m_strRecvStartChars, std::string("%"));
        QCOMPARE(int(device.m_bRecvSendXon), 1);
        TileModel* tile = S().Dlg().Tiles()->Tile(0, 0);
        QVERIFY(tile);
        QTRY_COMPARE_WITH_TIMEOUT(int(tile->m_nTransferState), int(kTilePortOpen), 60000);
        QVERIFY(S().Activate());

        const QPoint onTile((device.m_rcPanel.left + device.m_rcPanel.right) / 2,
                            (device.m_rcPanel.top + device.m_rcPanel.bottom) / 2);
        ChooseMenuItem(QStringLiteral("请求上传程序"));
        S().Dlg().OnContextMenu(onTile);
        std::string asked;
        QVERIFY(QTest::qWaitFor([&] {
            asked += peer.ReadAvailable();
            return asked.size() >= 2;
        }, 60000));
        QCOMPARE(QByteArray::fromStdString(asked), QByteArray("%\x11"));
        peer.Send("B1000B0B1000GXL1\r\nB0B1000B1000GYL2\r\nDD\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(int(tile->m_nTransferState), 9, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(int(tile->m_nTransferState), int(kTilePortOpen), 60000);
        QVERIFY(tile->m_nBytesReceived > 0);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // The machine on a local COM port starts sending a program just as the
    // operator sends one, before its tile has heard of the reception: the
    // send is refused with words, nothing goes out on the line, and the
    // machine's program is received whole.
    void aSendDuringASerialReceptionIsRefused() {
        test::PtyPeer peer;
        QVERIFY(!peer.path.empty());
        std::ofstream(fs::path(m_home.path().toStdString()) / "serial_ports.txt") << "COM5=" << peer.path << "\n";
        CDeviceInfo& device = S().Device(0);
        S().Dlg().ArrangeDevicePanels(0);
        QVERIFY(device.m_pPanel);
        QTest::mouseClick(device.m_pPanel, Qt::LeftButton, {}, QPoint(20, 20));
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferLocalSerial, false, [](QDialog& dlg) {
            SetPageEdit(dlg, "id1045", QStringLiteral("5"));
        });
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && device.m_nTransferMode == kTransferLocalSerial, 60000);
        TileModel* tile = S().Dlg().Tiles()->Tile(0, 0);
        QVERIFY(tile);
        QTRY_COMPARE_WITH_TIMEOUT(int(tile->m_nTransferState), int(kTilePortOpen), 60000);
        QVERIFY(S().Activate());
        ShowFiles();
        ChooseFile(QStringLiteral("sq.3B"));
        S().System().m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};

        CComPort* port = S().Dlg().Tiles()->m_serial->Port(0, 0);
        QVERIFY(port);
        std::string program = "B1000B0B1000GXL1\r\n";
        while (program.size() < 3000) program += "B0B1000B1000GYL2\r\nB1000B0B1000GXL3\r\n";
        peer.Send(program.substr(0, 500));
        QElapsedTimer clock;
        clock.start();
        while (port->State() != SerialTransfer::kUpload && clock.elapsed() < 30000) QThread::msleep(1);
        QCOMPARE(int(port->State()), int(SerialTransfer::kUpload));
        QCOMPARE(int(tile->m_nTransferState), int(kTilePortOpen));
        S().messages.clear();
        S().Dlg().Tiles()->OnSendDirect(false, false);
        QCOMPARE(S().messages, QStringList{QStringLiteral("设备正在接收程序。")});
        peer.Send(program.substr(500) + "DD\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(int(tile->m_nTransferState), 9, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(int(tile->m_nTransferState), int(kTilePortOpen), 60000);
        QCOMPARE(tile->m_nBytesReceived, int64_t(program.size() + 4));
        QVERIFY(peer.ReadAvailable().empty());
        QCOMPARE(S().messages.size(), 1);
    }

    // The controller pulled out: the device is offline and its tile stops
    // polling it.
    void lostLinkStopsTheTilesPolling() {
        ProgrammingController();
        CDevicePanel* tile = S().Dlg().Tiles()->TileOf(0, 0);
        QVERIFY(tile);
        // Polling as the replies arm it, the link box running.
        tile->ArmTimer(1, 500);
        tile->ArmTimer(2, 500);
        S().Sim().Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(S().Device(0).m_bOffline != 0, 60000);
        QVERIFY(!tile->TimerArmed(1));
        QVERIFY(!tile->TimerArmed(2));
        QVERIFY(!tile->TimerArmed(3));
    }

    // A taper program from the file list is checked before it goes out:
    // recognised with the panel's angle it is sent; with the angle cleared
    // the send stops with the check's message and the machine gets nothing.
    void taperProgramIsCheckedBeforeTheSend() {
        // A 10 mm square behind a 5 mm lead-in, and the lead-out back.
        std::ofstream(Files() / "taper.3B", std::ios::binary)
            << "B0B5000B5000GYL2\r\nB10000B0B10000GXL1\r\nB0B10000B10000GYL2\r\nB10000B0B10000GXL3\r\n"
               "B0B10000B10000GYL4\r\nB0B5000B5000GYL4\r\nDD\r\n";
        CDeviceInfo& device = ProgrammingController();
        ShowFiles();
        ChooseFile(QStringLiteral("taper.3B"));
        CEntityData* listed = S().Dlg().m_fileList->Core().EntryByName("taper.3B");
        QVERIFY(listed);
        QTRY_VERIFY_WITH_TIMEOUT(listed->IsLoaded() && !listed->m_arrElements.empty(), 60000);
        S().Dlg().m_modeSelector->SelectMode({}, kModeProgramPanel);
        CProgramPanel* panel = S().Dlg().m_programPanel;
        QTest::mouseClick(panel->Lamp(1121), Qt::LeftButton);
        QVERIFY(panel->Lamp(1121)->State());
        panel->Edit(1150)->setPlainText(QStringLiteral("1.5"));
        QVERIFY(panel->Button(1188)->isVisible());
        QTest::mouseClick(panel->Button(1188), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QTest::qWait(200);
        QCOMPARE(int(listed->m_nTrackMode), 1);

        panel->Edit(1150)->setPlainText(QStringLiteral("0"));
        QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(S().messages, QStringList{QStringLiteral("没有设定锥度。")}, 60000);
        QTest::qWait(300);
        QVERIFY(device.m_taskTop.m_arrElements.empty());
        QCOMPARE(FramesOf(10), size_t{0});

        S().messages.clear();
        panel->Edit(1150)->setPlainText(QStringLiteral("1.5"));
        QTest::mouseClick(panel->Button(1188), Qt::LeftButton);
        QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(S().Dlg().m_ledStrip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"), 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QVERIFY(!device.m_taskTop.m_arrElements.empty());
    }

    // A taper program set in the program panel leaves the machine a bottom
    // profile (the device's offset of the top) and run lengths over it,
    // however it is sent: from the taper switch's menu, from the list, and
    // from the list through the worker that lays out long programs.
    void taperProgramGivesTheDeviceItsBottom_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("panel menu") << 0;
        QTest::newRow("list") << 1;
        QTest::newRow("list, worker") << 2;
    }
    void taperProgramGivesTheDeviceItsBottom() {
        QFETCH(int, way);
        std::ofstream(Files() / "taper.3B", std::ios::binary)
            << "B0B5000B5000GYL2\r\nB10000B0B10000GXL1\r\nB0B10000B10000GYL2\r\nB10000B0B10000GXL3\r\n"
               "B0B10000B10000GYL4\r\nB0B5000B5000GYL4\r\nDD\r\n";
        CDeviceInfo& device = ProgrammingController();
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        ShowFiles();
        ChooseFile(QStringLiteral("taper.3B"));
        CEntityData* listed = S().Dlg().m_fileList->Core().EntryByName("taper.3B");
        QVERIFY(listed);
        QTRY_VERIFY_WITH_TIMEOUT(listed->IsLoaded() && !listed->m_arrElements.empty(), 60000);
        S().Dlg().m_modeSelector->SelectMode({}, kModeProgramPanel);
        CProgramPanel* panel = S().Dlg().m_programPanel;
        QTest::mouseClick(panel->Lamp(1121), Qt::LeftButton);
        panel->Edit(1150)->setPlainText(QStringLiteral("1.5"));
        panel->Edit(1156)->setPlainText(QStringLiteral("20"));
        QTest::mouseClick(panel->Button(1188), Qt::LeftButton);
        QCOMPARE(int(listed->m_nTrackMode), 1);
        const size_t n = listed->m_arrElements.size();

        if (way == 0) {
            ChooseMenuItem(U(u8"发送锥度程序到当前设备"));
            QWidget* lamp = panel->Lamp(1121);
            // The switch's menu comes with the right button's release.
            const QPoint c = lamp->rect().center();
            QMouseEvent release(QEvent::MouseButtonRelease, c, lamp->mapToGlobal(c), Qt::RightButton, Qt::NoButton, {});
            QApplication::sendEvent(lamp, &release);
        } else {
            if (way == 2) S().Dlg().Tiles()->m_nBackgroundLoadBytes = 0;
            QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(device.m_workTop.m_arrElements.size() == n, 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        // Every element has its bottom; the contour lies 20 mm x tan 1.5 deg
        // away from the top's.
        QCOMPARE(device.m_workBottom.m_arrElements.size(), n);
        double topX = 0, bottomX = 0;
        for (size_t i = 0; i < n; ++i) {
            topX = std::max(topX, device.m_workTop.m_arrElements[i].end.x);
            bottomX = std::max(bottomX, device.m_workBottom.m_arrElements[i].end.x);
        }
        QVERIFY2(std::fabs(std::fabs(bottomX - topX) - 20000 * std::tan(1.5 * M_PI / 180)) < 5,
                 qPrintable(QStringLiteral("%1 %2").arg(topX).arg(bottomX)));
        // The run lengths behind the remaining time and percentage.
        QVERIFY2(device.m_workTop.m_dTotalLength > 40000 && device.m_workTop.m_dLength2 > 40000,
                 qPrintable(QStringLiteral("%1 %2").arg(device.m_workTop.m_dTotalLength)
                                .arg(device.m_workTop.m_dLength2)));
        QCOMPARE(device.m_workBottom.m_dTotalLength, device.m_workTop.m_dTotalLength);
    }

    // A taper program recognised before the list's own parse of the file
    // came back keeps its recognition: the late parse does not turn it
    // into a plain program, so a send at once still runs the taper check.
    void taperRecognisedBeforeTheParseKeepsItsCheck() {
        std::ofstream(Files() / "taper.3B", std::ios::binary)
            << "B0B5000B5000GYL2\r\nB10000B0B10000GXL1\r\nB0B10000B10000GYL2\r\nB10000B0B10000GXL3\r\n"
               "B0B10000B10000GYL4\r\nB0B5000B5000GYL4\r\nDD\r\n";
        CDeviceInfo& device = ProgrammingController();
        S().Dlg().m_modeSelector->SelectMode({}, kModeProgramPanel);
        CProgramPanel* panel = S().Dlg().m_programPanel;
        QTest::mouseClick(panel->Lamp(1121), Qt::LeftButton);
        QVERIFY(panel->Lamp(1121)->State());
        panel->Edit(1150)->setPlainText(QStringLiteral("0"));
        ShowFiles();
        // Chosen, and recognised before the event loop had a turn.
        ChooseFile(QStringLiteral("taper.3B"));
        QTest::mouseClick(panel->Button(1188), Qt::LeftButton);
        CEntityData* listed = S().Dlg().m_fileList->Core().EntryByName("taper.3B");
        QVERIFY(listed);
        QCOMPARE(int(listed->m_nTrackMode), 1);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        // The list's parse reports meanwhile.
        QTest::qWait(300);
        QCOMPARE(int(listed->m_nTrackMode), 1);
        QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(S().messages, QStringList{QStringLiteral("没有设定锥度。")}, 60000);
        QTest::qWait(300);
        QVERIFY(device.m_taskTop.m_arrElements.empty());
        QCOMPARE(FramesOf(10), size_t{0});
    }

    // "回退" during a run: the machine backs off and the station follows
    // it (the "回退" lamp lit); "暂停" then leaves the back-off into a pause
    // and the next "暂停" resumes the run.
    void backOffDuringARunThenPauseAndResume() {
        CDeviceInfo& device = ProgrammingController();
        SendSquare();
        S().Sim().WithMachine(1, [](SimMachine& m) { m.SetSpeed(500); });
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        S().Dlg().m_modeSelector->SelectMode({}, kModeMachinePanel);
        CMachinePanel& machine = *S().Dlg().m_machinePanel;
        QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        AnswerStartDialog();
        ClickPanel(machine, 1135);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_nRunState == 1 && Lit(machine, 1135), 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));

        ClickPanel(machine, 1138);
        QTRY_VERIFY_WITH_TIMEOUT(FramesOf(23) == 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_nRunState == 33 && Lit(machine, 1138), 60000);
        TileModel* tile = S().Dlg().Tiles()->Tile(0, 0);
        QVERIFY(tile);
        QCOMPARE(int(tile->backOffAcked), 1);
        // Still backing off a while later: the polls keep the state.
        QTest::qWait(600);
        QCOMPARE(int(device.m_nRunState), 33);

        ClickPanel(machine, 1123);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_nRunState == 17 && Lit(machine, 1123), 60000);
        QVERIFY(!Lit(machine, 1138));
        QCOMPARE(int(tile->backOffAcked), 0);
        ClickPanel(machine, 1123);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_nRunState == 1 && !Lit(machine, 1123), 60000);
        // The tracking level raised on the way (a machine option the
        // machine acknowledges): the station still follows the machine.
        ClickPanel(machine, 1192);
        QTRY_VERIFY_WITH_TIMEOUT(FramesOf(143) == 1, 60000);
        QTest::qWait(600);
        QCOMPARE(int(device.m_nRunState), 1);
        ClickPanel(machine, 1123);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_nRunState == 17 && Lit(machine, 1123), 60000);
        ClickPanel(machine, 1123);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_nRunState == 1 && !Lit(machine, 1123), 60000);
        int simState = -1;
        S().Sim().WithMachine(1, [&](SimMachine& m) { simState = m.runState; });
        QCOMPARE(simState, 1);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // A two-profile track file from the list, sent while the controller is
    // pulled out, is loaded into a programming-controller machine that has
    // no wireless address: both profiles become its task. The send comes
    // right after the choice, before the file's program text is rebuilt.
    void twoProfileProgramIsLoadedIntoAnUnaddressedMachine() {
        {
            CEntityData a, b, drawing;
            a.m_arrElements = {Line(-5, -5, 0, 0, 1), Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 0)};
            b.m_arrElements = {Line(-5, -5, 0, 0, 1), Line(0, 0, 9, 0), Line(9, 0, 9, 9), Line(9, 9, 0, 0)};
            a.m_nTrackMode = 2;
            a.m_fThickness = 30.0f;
            const std::vector<uint8_t> bytes = EncodeTrackFile(a, b, drawing, true);
            std::ofstream(Files() / "faces.QTK", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        CDeviceInfo& device = ProgrammingController();
        device.m_nAddress = kNoAddress;
        S().Sim().Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!S().Dlg().Link()->IsOpen(), 60000);
        ShowFiles();
        ChooseFile(QStringLiteral("faces.QTK"));
        QTest::mouseClick(S().Dlg().m_btnDirectSend, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_taskTop.m_arrElements.size() >= 4, 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QVERIFY(device.m_taskBottom.m_arrElements.size() >= 4);
        // The bottom profile is the 9 mm square, not a copy of the top.
        double top = 0, bottom = 0;
        for (const PathElement& e : device.m_taskTop.m_arrElements)
            if (e.IsMotion()) top = std::max(top, e.end.x);
        for (const PathElement& e : device.m_taskBottom.m_arrElements)
            if (e.IsMotion()) bottom = std::max(bottom, e.end.x);
        QVERIFY2(std::fabs((top - bottom) - 1.0) < 1e-6, qPrintable(QStringLiteral("%1 %2").arg(top).arg(bottom)));
    }

    // The run is found again after the track was lost: the machine reports
    // a position two elements beyond the one the tile follows. The tile
    // takes the element that holds it and follows on from there; the run
    // keeps the range it was started with.
    void lostTrackIsFoundAgain() {
        CDeviceInfo& device = ProgrammingController();
        SendSquare();
        CDevicePanel* tile = S().Dlg().Tiles()->TileOf(0, 0);
        QVERIFY(tile);
        const std::vector<PathElement>& top = device.m_taskTop.m_arrElements;
        // Half-way along the third side (from 10,10 back to 0,10), in the
        // controller's micrometres from the program's start.
        const double k = device.m_taskTop.m_bUnitMM ? 1000.0 : 1.0;
        const Point3 mid{(top[2].start.x + top[2].end.x) / 2 - device.m_taskTop.m_ptOrigin.x,
                         (top[2].start.y + top[2].end.y) / 2 - device.m_taskTop.m_ptOrigin.y, 0};
        const int32_t x = static_cast<int32_t>(std::lround(mid.x * k)), y = static_cast<int32_t>(std::lround(mid.y * k));
        S().Sim().WithMachine(1, [&](SimMachine& m) {
            m.runState = 1;
            m.status = 0x07;  // cutting, forward, HF on
            m.axes = {x, y, x, y};
            m.eventFlags = kEventRefresh;
        });
        const int rangeStart = device.m_nRunStartSegment, rangeEnd = device.m_nRunEndSegment;
        QVERIFY(ReportPositionsUntil([&] { return device.m_nRunState == 1 && tile->Model().m_nCurrentElement == 2; }));
        // The run still ends where it was started to end.
        QCOMPARE(device.m_nRunStartSegment, std::min(rangeStart, rangeEnd));
        QCOMPARE(device.m_nRunEndSegment, std::max(rangeStart, rangeEnd));
        QCOMPARE(device.m_bRunReverse, 0);
        TileModel& m = tile->Model();
        // The check goes on from the element found: half of it is cut.
        QVERIFY(std::fabs(device.m_dElementDistance - top[2].length / 2) < 1e-6);
        QCOMPARE(int(m.m_nDeviationCount), 0);

        // The current device's tile writes its run time and, every five
        // seconds, the speed the wire makes along the program.
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        CStatusBarPanel* strip = S().Dlg().m_statusBar;
        QElapsedTimer along;
        along.start();
        QVERIFY(ReportPositionsUntil([&] {
            // From the middle of the side on at 1 mm a second.
            const double t = std::min(along.elapsed(), qint64(4000)) * 0.001;
            const Point3 at{mid.x - t, mid.y, 0};
            const int32_t ax = static_cast<int32_t>(std::lround(at.x * k)), ay = static_cast<int32_t>(std::lround(at.y * k));
            S().Sim().WithMachine(1, [&](SimMachine& sm) { sm.axes = {ax, ay, ax, ay}; });
            return along.elapsed() > 2000 && strip->Label(1033)->Caption() != QStringLiteral("00:00") &&
                   !strip->Label(1037)->Caption().isEmpty();
        }, 20000));
        QCOMPARE(strip->Label(1033)->Caption(), FromCp936(m.m_strRunTime));
        bool number = false;
        const double speed = strip->Label(1037)->Caption().toDouble(&number);
        QVERIFY2(number && speed > 0, qPrintable(strip->Label(1037)->Caption()));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // A segment stop set in its dialog: the machine's answer lights the
    // panel's lamp and the trace is drawn again with the stop's mark.
    void segmentStopIsMarkedOnTheTrace() {
        CDeviceInfo& device = ProgrammingController();
        SendSquare();
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        S().Dlg().m_modeSelector->SelectMode({}, kModeMachinePanel);
        CDeviceTraceView* trace = S().Dlg().m_deviceTrace;
        QTRY_VERIFY_WITH_TIMEOUT(trace->isVisible(), 60000);
        const QImage before = trace->grab().toImage();
        bool set = false;
        QTimer::singleShot(100, [&] {
            QWidget* w = QApplication::activeModalWidget();
            auto* dlg = qobject_cast<QDialog*>(w);
            QVERIFY(dlg);
            auto* number = dlg->findChild<QLineEdit*>(QStringLiteral("id1042"));
            QVERIFY(number);
            number->setText(QStringLiteral("2"));
            auto* button = dlg->findChild<QPushButton*>(QStringLiteral("id5"));
            QVERIFY(button && button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
            set = true;
            dlg->reject();
        });
        QTest::mouseClick(S().Dlg().m_machinePanel->Control(1130), Qt::LeftButton);
        QVERIFY(set);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_nCurSegmentMark != 0xFFFF, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(S().Dlg().m_machinePanel->Lamp(1130)->State(), 1, 60000);
        QVERIFY(trace->grab().toImage() != before);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // A jog: while the axis moves, the cross's title on the program side
    // panel shows the moving axis's coordinate as the readout shows it.
    void jogShowsTheMovingAxis() {
        CDeviceInfo& device = ProgrammingController();
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        S().Dlg().m_modeSelector->SelectMode({}, kModeProgramPanel);
        S().Sim().WithMachine(1, [](SimMachine& m) {
            m.SetReportLayout(140);
            m.SetSpeed(1000);  // 1 mm a second: the move lasts
        });
        S().Sim().SetRealTimeMachines(true);
        CProgramPanel* panel = S().Dlg().m_programPanel;
        panel->Edit(1151)->setPlainText(QStringLiteral("5"));
        QTest::mouseClick(panel->Arrow(1132), Qt::LeftButton);
        QString shown;
        QVERIFY(ReportPositionsUntil([&] {
            shown = panel->Label(1144)->Caption();
            return (device.m_nRunState & 0x0F) == 4 && device.m_nPosX > 500 && !shown.isEmpty() &&
                   shown != QStringLiteral("0.000");
        }));
        bool number = false;
        const double x = shown.toDouble(&number);
        QVERIFY2(number && x > 0.0 && x <= 5.0, qPrintable(shown));
        QCOMPARE(shown, QString::number(x, 'f', 3));
    }

    // The level the running machine reports shows in the status strip's
    // "跟踪" label and the machine page's display; another device made
    // current shows its own, and back again the machine's.
    void levelLabelsFollowTheCurrentDevice() {
        CDeviceInfo& device = ProgrammingController();
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        S().Sim().WithMachine(1, [](SimMachine& m) {
            m.runState = 1;
            m.status = 0x07;
            m.tracking = 42;
            m.eventFlags = kEventRefresh;
        });
        QVERIFY(ReportPositionsUntil([&] { return device.m_nTrackingValue == 42; }));
        CStatusBarPanel* strip = S().Dlg().m_statusBar;
        CiAnalogDisplayX* display = S().Dlg().m_machinePanel->Display(1368);
        QTRY_COMPARE_WITH_TIMEOUT(strip->Label(1141)->Caption(), QStringLiteral("42"), 60000);
        S().Dlg().m_modeSelector->ShowDeviceState(-1, -1);
        QCOMPARE(strip->Label(1141)->Caption(), QStringLiteral("0"));
        QCOMPARE(display->Text(), QStringLiteral("0"));
        S().Dlg().m_modeSelector->ShowDeviceState(0, 0);
        QCOMPARE(strip->Label(1141)->Caption(), QStringLiteral("42"));
        QCOMPARE(display->Text(), QStringLiteral("42"));
        QCOMPARE(S().Dlg().m_hfPanel->Edit(1176)->text(), QStringLiteral("42"));
    }

    // "选择工艺" of the HF panel opens the process settings.
    void hfPanelSelectsAProcess() {
        ProgrammingController();
        S().Dlg().m_modeSelector->SelectMode({}, kModeHfPanel);
        DialogWatch watch;
        watch.Arm();
        QTest::mouseClick(S().Dlg().m_hfPanel->Control(1155), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!watch.title.isEmpty(), 60000);
        QVERIFY2(watch.title.startsWith(QStringLiteral("工艺设置")), qPrintable(watch.title));
    }

    // "锥度参数及调整计算" of the trace view opens the taper calculation.
    void traceViewOpensTheTaperCalculation() {
        DialogWatch watch;
        watch.Arm();
        PostCommand(S().Dlg().m_deviceTrace, ID_TRACE_TAPER_CALC);
        QTRY_VERIFY_WITH_TIMEOUT(!watch.title.isEmpty(), 60000);
    }
};

QTEST_MAIN(MachinePathsTest)
#include "machine_paths_uitest.moc"
