// A first job walked through the whole main window as an operator does:
// a drawing on disk imported from the programming panel, a contour picked
// on the canvas with its cut-in and threading points, the track generated,
// the code saved to disk and sent to a device behind the simulated
// controller, the run started from the machine control panel and cut to its
// end, then stopped and started again at a chosen segment. Each hand-over
// between the parts is checked where the user would see it. With SPARVIK_ROAD_SHOT
// set to a folder (under xvfb-run) the window is saved there at the end.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ranges>
#include <sstream>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_dlg_canvas.h"
#include "app/main_dlg_panel.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "app/road_support.h"
#include "comm/device_tile.h"
#include "comm/program_conversion.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "config/ui/device_param_dlg.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_panel.h"
#include "control/ui/start_machining_dlg.h"
#include "control/ui/status_strips.h"
#include "widgets/instrument_widgets.h"
#include "platform/codepage.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

using road::AnswerDeviceDialog;
using road::AnswerStartDialog;
using road::ClickPanel;
using road::Lit;
using road::AnswerFileDialog;
using road::ChooseMenuItem;
using road::RightClickWindow;
using road::Click;
using road::Mouse;
using road::PressOk;
using road::ReadAll;

// A plate 60 x 40 drawn as four lines, with a hole of radius 8 in it.
void WritePlateDxf(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    const double p[5][2] = {{0, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        out << "0\r\nLINE\r\n8\r\n0\r\n10\r\n" << p[i][0] << "\r\n20\r\n" << p[i][1] << "\r\n30\r\n0\r\n11\r\n"
            << p[i + 1][0] << "\r\n21\r\n" << p[i + 1][1] << "\r\n31\r\n0\r\n";
    out << "0\r\nCIRCLE\r\n8\r\n0\r\n10\r\n30\r\n20\r\n20\r\n30\r\n0\r\n40\r\n8\r\n";
    out << "0\r\nENDSEC\r\n0\r\nEOF\r\n";
}



}  // namespace

class RoadTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;

    void Shot(QWidget& w, const char* name) {
        const QByteArray dir = qgetenv("SPARVIK_ROAD_SHOT");
        if (dir.isEmpty()) return;
        QTest::qWait(100);
        QVERIFY(w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name)));
    }

private slots:
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    void fromADrawingToTheMachine() {
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        // Pictures for people are taken at the size the README shows.
        dlg.resize(qEnvironmentVariableIsSet("SPARVIK_ROAD_SHOT") ? QSize(1600, 1000) : QSize(1500, 950));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
        // The operator works in this window: the canvas follows the
        // pointer only while it is the active one.
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.LinkUp(), 60000);
        auto* sim = dynamic_cast<SimulatedController*>(&dlg.Link()->Usb());
        QVERIFY(sim);

        // The fresh station has one device, "1号设备", that no machine
        // answers yet: nothing of it was prepared behind the windows.
        QCOMPARE(system.m_arrLayouts.size(), size_t(1));
        QCOMPARE(system.m_arrLayouts[0]->m_arrDevices.size(), size_t(1));
        CDeviceInfo& device = *system.GetDevice(0, 0);
        QCOMPARE(QString::fromStdString(Cp936ToUtf8(device.m_strName)), QStringLiteral("1号设备"));
        QVERIFY(device.m_bOffline && device.m_nAddress != 1);
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 0)});

        // 0. The device set up as the README says: a right click on the
        // window, "设置设备参数...", "分配地址" (the machine's receiver waits
        // for one), the mode "编控B系统—无线网络", "确认".
        const QPoint free = [&] {
            for (int x = dlg.width() / 2; x > 0; x -= 10)
                if (!dlg.childAt(x, 12)) return QPoint(x, 12);
            return QPoint(-1, -1);
        }();
        QVERIFY(free.x() >= 0);
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferControllerB, true, [&](QDialog& d) { Shot(d, "road-device.png"); });
        RightClickWindow(dlg, free);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && device.m_nTransferMode == kTransferControllerB &&
                                     device.m_nAddress == 1 && !device.m_bOffline, 60000);
        QCOMPARE(int(system.m_nNetworkNo), int(kSimNetworkNumber));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        // Opened again, the dialog asks the machine for its parameters and
        // shows them when they come (the simulated machine answers at once,
        // so the waiting note is gone by the time it is looked at).
        const size_t framesAsked = sim->Frames().size();
        bool seen = false, arrived = false;
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferControllerB, false, [&](QDialog& d) {
            seen = true;
            auto* dev = qobject_cast<CDeviceParamDlg*>(&d);
            arrived = dev && QTest::qWaitFor([dev] {
                return dev->MachineParamState() == CDeviceParamDlg::MachineParams::Read;
            }, 60000);
        });
        RightClickWindow(dlg, free);
        QTRY_VERIFY_WITH_TIMEOUT(seen && !QApplication::activeModalWidget(), 60000);
        QVERIFY(arrived);
        QVERIFY(std::ranges::any_of(sim->Frames() | std::views::drop(framesAsked),
                                    [](const std::string& f) { return uint8_t(f[0]) == 167 && uint8_t(f[2]) == 1; }));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        // Nothing of the simulated machine is told how the station was set
        // up: it reads the codes as its own controller does.

        // 1. The drawing from disk, through the panel's import button.
        const fs::path dxf = fs::path(m_files.path().toStdString()) / "plate.dxf";
        WritePlateDxf(dxf);
        dlg.m_modeSelector->SelectMode({}, 3);
        CTrackProgPanel* panel = dlg.m_trackProgPanel;
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 60000);
        CTrackView& v = *dlg.m_pTrackView;
        AnswerFileDialog(m_files.filePath(QStringLiteral("plate.dxf")));
        QTest::mouseClick(panel->Control(IDC_IMPORT), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.ImportBusy() && v.m_drawing.m_arrElements.size() == 5, 60000);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        Shot(dlg, "road-drawing.png");

        // 2. Programming: the parameters confirmed, then the plate's outline,
        // a cut-in point on its lower side, a threading point below it and
        // the direction along the side.
        PressOk();
        QTest::mouseClick(panel->Control(IDC_GENERATE), Qt::LeftButton);
        QCOMPARE(int(v.m_pickState), 1);
        // The offscreen platform gives the focus back to no window when a
        // dialog closes; a window manager gives it to the main window.
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg, 60000));
        QWidget& canvas = *dlg.m_canvas;
        // One notch out with the wheel: room round the plate for the
        // threading point.
        {
            const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
            QWheelEvent wheel(centre, canvas.mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&canvas, &wheel);
        }
        auto at = [&](double x, double y) {
            const IntPoint p = v.WorldToScreen({x, y, 0});
            return QPoint(p.x, p.y);
        };
        Click(canvas, at(20, 0));
        QVERIFY2(v.m_pickState == 2, Cp936ToUtf8(v.m_prompt).c_str());
        QCOMPARE(v.m_pickList.size(), size_t(4));
        Click(canvas, at(60, 0));  // the corner
        QVERIFY2(v.m_pickState == 3, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, at(65, -5));
        QVERIFY2(v.m_pickState == 4, Cp936ToUtf8(v.m_prompt).c_str());
        Mouse(canvas, QEvent::MouseMove, at(62, 3));
        Shot(dlg, "road-pick.png");
        Click(canvas, at(60, 3));
        QVERIFY2(v.m_pickState == 1, Cp936ToUtf8(v.m_prompt).c_str());
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        // The right button ends the programming; the code shows.
        Click(canvas, at(30, 60), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.m_trackA.m_arrElements.empty(), 60000);
        const std::string code = v.m_trackA.m_strText;
        QVERIFY(!code.empty());
        QVERIFY2(code.ends_with("DD\r\n") || code.find("GX") != std::string::npos, code.c_str());
        QVERIFY(dlg.m_editCode[1]->toPlainText().contains(QStringLiteral("GX")) ||
                dlg.m_editCode[1]->toPlainText().contains(QStringLiteral("GY")));
        // "代码窗口" shows it beside the canvas.
        QTest::mouseClick(dlg.m_tabCode, Qt::LeftButton, {}, dlg.m_tabCode->tabRect(1).center());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.m_editCode[1]->isVisible(), 60000);
        Shot(dlg, "road-track.png");

        // 3. The code saved as a 3B file, named by the user.
        AnswerFileDialog(m_files.filePath(QStringLiteral("plate")));
        QTest::mouseClick(panel->Control(IDC_SAVE_CODE), Qt::LeftButton);
        const fs::path saved = fs::path(m_files.path().toStdString()) / "plate.3B";
        QVERIFY(fs::exists(saved));
        const std::string text = ReadAll(saved);
        QVERIFY2(text.find("Tolvane_EDM---Version 3.2 , FileName : " + saved.string() + "\r\n") != std::string::npos,
                 text.c_str());
        QVERIFY(text.ends_with("DD\r\n"));
        QCOMPARE(int(v.m_trackUnsaved), 0);

        // ... and sent to the device: its frames go out and its tile learns
        // that the transfer ended.
        TileModel* tile = dlg.Tiles()->Tile(0, 0);
        QVERIFY(tile);
        const auto held = [&] {
            size_t segments = 0;
            sim->WithProgramDevice(1, [&](SimProgramDevice& p) {
                if (p.HasProgram()) segments = p.Program().segments.size();
            });
            return segments;
        };
        QCOMPARE(held(), size_t(0));
        const size_t before = sim->Frames().size();
        QTest::mouseClick(panel->Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(sim->Frames().size() > before, 60000);
        // The whole program went: the queue is empty, no transfer is under
        // way and the tile's bar stands at its end.
        // The tile is idle, or already shows the task the controller
        // confirmed by its read-back (state 9).
        QTRY_VERIFY_WITH_TIMEOUT(device.m_queue.empty() &&
                                     (tile->m_nTransferState == kTileIdle || tile->m_nTransferState == 9) &&
                                     tile->percent == 100 && tile->m_nBytesTotal > 0, 60000);
        QVERIFY(!device.m_workTop.m_arrElements.empty());
        QVERIFY(held() > 0);
        // "辅控面板": the machine's side, its program in the trace view.
        QTest::mouseClick(dlg.m_modeSelector, Qt::LeftButton, {},
                          QPoint(dlg.m_modeSelector->width() / 2, dlg.m_modeSelector->height() * 3 / 8));
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_modeSelector->m_nMode, 1, 60000);
        Shot(dlg, "road-sent.png");

        // 4. The machine cuts it, started from the machine control panel as
        // the operator starts it: "执行 F9", then "执 行" in the start dialog.
        // The wire goes at 40 mm/s so that the run takes seconds.
        sim->WithMachine(1, [](SimMachine& m) { m.SetSpeed(40000); });
        dlg.m_modeSelector->SelectMode({}, kModeMachinePanel);
        CMachinePanel& machine = *dlg.m_machinePanel;
        QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        if (!Lit(machine, 1127)) ClickPanel(machine, 1127);  // "图形": the trace instead of the code
        CDeviceTraceView& trace = *dlg.m_deviceTrace;
        QTRY_VERIFY_WITH_TIMEOUT(trace.isVisible(), 60000);
        // The trace shows the device's program fitted into the view.
        {
            const CEntityData& t = device.m_taskTop;
            const double w = (t.m_dMaxX - t.m_dMinX) / t.m_dScale, h = (t.m_dMaxY - t.m_dMinY) / t.m_dScale;
            QVERIFY2(w > trace.width() / 2 || h > trace.height() / 2,
                     qPrintable(QStringLiteral("%1 x %2 pixels in %3 x %4").arg(w).arg(h).arg(trace.width()).arg(trace.height())));
        }
        const int n = static_cast<int>(device.m_taskTop.m_arrElements.size());
        QVERIFY(n > 2);
        QVERIFY(Lit(machine, 1136));  // "退出" red: idle
        const size_t framesBefore = sim->Frames().size();
        AnswerStartDialog();
        QElapsedTimer runClock;
        runClock.start();
        ClickPanel(machine, 1135);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        // The block went out: a forward run of the whole program.
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(sim->Frames() | std::views::drop(framesBefore), [&](const std::string& f) {
            return f[0] == 11 && f.substr(6) == std::string{0, 0, 1, 0, static_cast<char>(n), static_cast<char>(n >> 8)};
        }), 60000);
        // The panel and the tile learn that the machine runs; the trace
        // follows it segment by segment and the wire marker shows.
        QTRY_VERIFY_WITH_TIMEOUT(Lit(machine, 1135) && !Lit(machine, 1136), 60000);
        CStatusBarPanel& strip = *dlg.m_statusBar;
        QTRY_VERIFY_WITH_TIMEOUT(strip.Caption(1130).section(QLatin1Char('/'), 0, 0).toInt() >= 3, 60000);
        QCOMPARE(strip.Caption(1130).section(QLatin1Char('/'), 1), QString::number(n));
        QTRY_VERIFY_WITH_TIMEOUT(trace.HasMarker(), 60000);
        // The code window marks the line under way from its start: its
        // counts are in view.
        if (QPlainTextEdit* box = dlg.m_editCode[3]; box && box->isVisible() && box->textCursor().hasSelection())
            QCOMPARE(box->horizontalScrollBar()->value(), box->horizontalScrollBar()->minimum());
        Shot(dlg, "road-cutting.png");
        Shot(machine, "road-panel-cutting.png");
        // The end: the machine stops idle, the trace went through the whole
        // program, and the tile and the lamps say the run is complete.
        QTRY_VERIFY2_WITH_TIMEOUT(tile->percent == 100 && tile->m_strRemaining == "00:00s",
                                  qPrintable(QStringLiteral("tile %1%, remaining \"%2\"")
                                                 .arg(tile->percent)
                                                 .arg(QString::fromStdString(tile->m_strRemaining))), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!Lit(machine, 1135) && Lit(machine, 1136), 60000);
        QCOMPARE(int(tile->lastAlarmCode), 1);  // the finished run's alert was given
        bool running = true;
        sim->WithMachine(1, [&](SimMachine& m) { running = m.Running(); });
        QVERIFY(!running);
        double cut = 0;
        for (int i = 0; i + 1 < n; ++i)
            if (device.m_taskTop.m_arrElements[static_cast<size_t>(i)].IsMotion())
                cut += device.m_taskTop.m_arrElements[static_cast<size_t>(i)].length;
        QVERIFY2(device.m_dCutDone + device.m_dJumpDone >= cut - 1e-6,
                 qPrintable(QStringLiteral("%1 of %2").arg(device.m_dCutDone + device.m_dJumpDone).arg(cut)));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        // The strip's "时间" holds the run's machining time, and the trace
        // of the finished run stays drawn as cut.
        const qint64 runMs = runClock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(strip.Caption(1033), QString::fromStdString(FormatRunTime(device.m_nJobSeconds)), 60000);
        if (runMs > 2500) QVERIFY2(device.m_nJobSeconds >= 1, qPrintable(QString::number(runMs)));
        auto cutPixels = [&] {
            const QImage img = trace.grab().toImage();
            int count = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixelColor(x, y) == QColor(0, 180, 180)) ++count;
            return count;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(cutPixels() > 50, "the finished run's trace is drawn as cut", 60000);
        QTest::qWait(500);
        QVERIFY2(cutPixels() > 50, "the finished run's trace stays");
        Shot(dlg, "road-trace-end.png");

        // 5. Started again, stopped on the way ("停机", then "退出" confirmed),
        // and started at a chosen segment: the machine goes on from there.
        const QString lastRun = strip.Caption(1033);
        QVERIFY2(lastRun != QStringLiteral("00:00"), qPrintable(lastRun));
        AnswerStartDialog();
        ClickPanel(machine, 1135);
        // "时间" counts the new run from its start: 00:00 the moment the
        // station sees it run, on the strip and on the tile.
        QTRY_VERIFY_WITH_TIMEOUT((device.m_nRunState & 0x0F) == 1, 60000);
        QCOMPARE(strip.Caption(1033), QStringLiteral("00:00"));
        QCOMPARE(QString::fromStdString(tile->m_strRunTime), QStringLiteral("00:00"));
        QTRY_VERIFY_WITH_TIMEOUT(strip.Caption(1130).section(QLatin1Char('/'), 0, 0).toInt() >= 2, 60000);
        ClickPanel(machine, 1146);
        QTRY_VERIFY_WITH_TIMEOUT(Lit(machine, 1123), 60000);  // "暂停" lit: the machine holds
        QStringList questions;
        dlg.m_questionHook = [&](const QString& t, const QString&) {
            questions << t;
            return true;
        };
        ClickPanel(machine, 1136);
        QCOMPARE(questions.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!Lit(machine, 1135) && Lit(machine, 1136), 60000);
        QVERIFY(questions[0].contains(QStringLiteral("退出执行程序")));
        // The chosen segment typed into the start dialog goes out in the
        // block, the machine starts there, and the trace shows it cutting
        // that segment, then the rest to the end.
        const int chosen = n - 1;
        // Slower now, so that the strip can show the chosen segment under
        // way however short it is.
        sim->WithMachine(1, [](SimMachine& m) { m.SetSpeed(2000); });
        const size_t framesAgain = sim->Frames().size();
        AnswerStartDialog(chosen);
        ClickPanel(machine, 1135);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(sim->Frames() | std::views::drop(framesAgain), [&](const std::string& f) {
            return f[0] == 11 &&
                   f.substr(6) == std::string{0, 0, static_cast<char>(chosen), 0, static_cast<char>(n), static_cast<char>(n >> 8)};
        }), 60000);
        int firstSegment = 0;
        sim->WithMachine(1, [&](SimMachine& m) { firstSegment = m.currentSegment; });
        QCOMPARE(firstSegment, chosen);
        // The strip counts the segment under way: the chosen one, while the
        // machine cuts it (after the HF settings and the start were
        // answered, the status reports still read true).
        QTRY_COMPARE_WITH_TIMEOUT(strip.Caption(1130), QStringLiteral("%1/%2").arg(chosen).arg(n), 60000);
        sim->WithMachine(1, [&](SimMachine& m) {
            firstSegment = m.currentSegment;
            m.SetSpeed(40000);  // seen: the rest goes quickly
        });
        QCOMPARE(firstSegment, chosen);
        QTRY_VERIFY_WITH_TIMEOUT(tile->percent == 100 && !Lit(machine, 1135) && Lit(machine, 1136), 60000);
        QCOMPARE(int(tile->lastAlarmCode), 1);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));

        // "加载程序" with no program chosen in the file list says so.
        ClickPanel(machine, 1147);
        QTRY_COMPARE_WITH_TIMEOUT(messages, QStringList{QStringLiteral("请在程序管理的文件列表区选择需操作的程序")}, 60000);
        messages.clear();
        g_closing = 1;
    }
};

QTEST_MAIN(RoadTest)
#include "road_uitest.moc"
