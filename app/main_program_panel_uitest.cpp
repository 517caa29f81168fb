// The program side panel inside the main window: it takes the page of the
// first mode, its commands reach the simulated controller through the real
// send engine, its check simulation runs in the window's trace view, and
// (with SPARVIK_PROGRAM_PANEL_SHOT set) a picture of the window with it.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <fstream>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_dlg_panel.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "comm/ui/device_panel.h"
#include "control/ui/start_services.h"
#include "app/mode_placement.h"
#include "comm/sim_machine.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_panel.h"
#include "control/ui/program_panel.h"
#include "widgets/instrument_extra.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"

using namespace sparvik;

namespace {

QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    e.segmentKind = kSegContour;
    return e;
}

CEntityData Square() {
    CEntityData p;
    p.m_arrElements = {Line(-5000, 0, 0, 0),         Line(0, 0, 10000, 0),      Line(10000, 0, 10000, 10000),
                       Line(10000, 10000, 0, 10000), Line(0, 10000, 0, 0),      Line(0, 0, -5000, 0)};
    for (size_t i = 0; i < p.m_arrElements.size(); ++i) p.m_arrLines.push_back("B" + std::to_string(i));
    return p;
}

CDeviceInfo& EnsureDevice(CSystemInfo& s, int index) {
    if (s.m_arrLayouts.empty()) s.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
    auto& devices = s.m_arrLayouts[0]->m_arrDevices;
    while (static_cast<int>(devices.size()) <= index) devices.push_back(std::make_unique<CDeviceInfo>());
    return *devices[static_cast<size_t>(index)];
}

// The frames the controller received since `from`, each as code and payload.
std::vector<std::string> FramesSince(SimulatedController& sim, size_t from) {
    std::vector<std::string> out;
    const std::vector<std::string> all = sim.Frames();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].size() >= 5) out.push_back(all[i].substr(0, 1) + all[i].substr(5));
    return out;
}

std::string B(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}

}  // namespace

class MainProgramPanelTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime;

    struct Window {
        CMainApp app;
        CSystemInfo system;
        std::unique_ptr<CMainDlg> dlg;
        QStringList messages;
        SimulatedController* sim = nullptr;
        bool Open() {
            app.m_nSplashMs = 0;
            app.m_bWantVoice = false;
            if (app.InitInstance({QStringLiteral("Sparvik")}) != CMainApp::Start::Run) return false;
            dlg = std::make_unique<CMainDlg>(app, system);
            dlg->m_messageBoxHook = [this](const QString& t, const QString&) { messages << t; };
            return dlg->OnInitDialog();
        }
        // The simulated controller once the link is up; null when it never comes.
        SimulatedController* LinkedSim() {
            if (!QTest::qWaitFor([this] { return dlg->LinkUp(); }, 30000)) return nullptr;
            return dynamic_cast<SimulatedController*>(&dlg->Link()->Usb());
        }
    };

private slots:
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    void panelTakesThePageAndItsCommandsReachTheController() {
        Window w;
        QVERIFY(w.Open());
        CMainDlg& dlg = *w.dlg;
        SimulatedController* sim = w.LinkedSim();
        QVERIFY(sim);
        CProgramPanel* panel = dlg.m_programPanel;
        QVERIFY(panel);
        QCOMPARE(dlg.PageOfMode(kModeProgramPanel), static_cast<QWidget*>(panel));
        dlg.m_modeSelector->SelectMode({}, kModeProgramPanel);
        dlg.show();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 60000);
        QVERIFY(!dlg.m_machinePanel->isVisible());
        QCOMPARE(panel->geometry(), dlg.PageOfMode(kModeMachinePanel)->geometry());

        CDeviceInfo& d = EnsureDevice(w.system, 0);
        d.m_nAddress = 1;
        d.m_bOffline = 0;
        d.m_nRunState = 0;
        dlg.m_modeSelector->ShowDeviceState(0, 0);

        // "初始化控制器" on an idle device, then a one-step click on the right
        // arrow with the panel's move distance of 0.0125 mm.
        size_t from = sim->Frames().size();
        QTest::mouseClick(panel->Lamp(1324), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!FramesSince(*sim, from).empty(), 60000);
        QCOMPARE(FramesSince(*sim, from).back(), B({24, 99, 1}));

        panel->Edit(1151)->setPlainText(QStringLiteral("0.0125"));
        from = sim->Frames().size();
        QTest::mouseClick(panel->Arrow(1132), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!FramesSince(*sim, from).empty(), 60000);
        QCOMPARE(FramesSince(*sim, from).back(), B({26, 102, 1, 1, 20, 13, 0, 0, 1}));
        // The controller's answer to the move empties the cross's title (it
        // shows the moving axis's coordinate from then on).
        QTRY_COMPARE_WITH_TIMEOUT(panel->Label(1144)->Caption(), QString(), 60000);

        // On a window too low for the program area, the wheel over the page
        // brings its buttons into view.
        w.dlg->resize(1600, 620);
        QTRY_VERIFY_WITH_TIMEOUT(panel->height() < panel->property("contentHeight").toInt(), 60000);
        QWidget* lowest = panel->Button(1188);
        for (int i = 0; i < 20; ++i) {
            const QPoint local(panel->width() / 2, panel->height() / 2);
            QWheelEvent wheel(local, panel->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(panel, &wheel);
        }
        QVERIFY(panel->property("scrollOffset").toInt() < 0);
        QVERIFY2(lowest->geometry().bottom() <= panel->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(lowest->geometry().bottom()).arg(panel->height())));

        // An executing device is refused with the panel's own message and
        // nothing reaches the controller.
        d.m_nRunState = 1;
        from = sim->Frames().size();
        QTest::mouseClick(panel->Lamp(1324), Qt::LeftButton);
        QCOMPARE(w.messages.back(), U(u8"不能初始化操作，只能在非执行状态才能完成该操作。"));
        QTest::qWait(50);
        QVERIFY(FramesSince(*sim, from).empty());
    }

    void checkSimulationRunsInTheTraceViewOnTheVirtualDevice() {
        Window w;
        QVERIFY(w.Open());
        CMainDlg& dlg = *w.dlg;
        CProgramPanel* panel = dlg.m_programPanel;
        EnsureDevice(w.system, 0);
        CDeviceInfo& d = EnsureDevice(w.system, 1);
        d.m_nAddress = 1;
        dlg.m_modeSelector->ShowDeviceState(0, 1);
        dlg.m_modeSelector->SelectMode({}, kModeMachinePanel);
        dlg.show();
        QTest::mouseClick(panel->Lamp(789), Qt::LeftButton);
        d.m_workTop = Square();
        d.m_workTop.SetCutMode(2);
        d.m_workBottom = Square();
        QTest::mouseClick(panel->Button(1189), Qt::LeftButton);
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('|')));
        // The pair went to the virtual device, whose run the trace view
        // steps. The operator speeds it up with the wheel over the view; at
        // its end the view returns to the device it remembered, in the first
        // mode.
        QCOMPARE(w.system.m_virtualDevice.m_taskTop.m_arrElements.size(), size_t(6));
        QCOMPARE(dlg.m_deviceTrace->m_nRestoreDevice, 1);
        for (int i = 0; i < 30 && dlg.m_deviceTrace->m_bRestoreSelection; ++i) {
            const QPoint at(dlg.m_deviceTrace->width() / 2, dlg.m_deviceTrace->height() / 2);
            QWheelEvent wheel(at, dlg.m_deviceTrace->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(dlg.m_deviceTrace, &wheel);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_deviceTrace->m_bRestoreSelection, 0, 60000);
        QCOMPARE(dlg.m_modeSelector->GetCurrentDevice(), &d);
        QCOMPARE(dlg.m_modeSelector->m_nMode, kModeProgramPanel);
    }

    // The run's totals reach the device's tile, the remaining time is
    // estimated from them, and a stop leaves its alarm code on the tile.
    void runTotalsAndLastAlarmOnTheTile() {
        Window w;
        QVERIFY(w.Open());
        CMainDlg& dlg = *w.dlg;
        QVERIFY(dlg.Tiles());
        CDevicePanel* tile = dlg.Tiles()->TileOf(0, 0);
        QVERIFY(tile);
        CDeviceInfo& d = *w.system.GetDevice(0, 0);
        dlg.m_modeSelector->ShowDeviceState(0, 0);
        TileModel& m = tile->Model();
        m.linkSpeed = 1.0;  // a millimetre a second
        m.linkSpeedValid = true;
        d.m_bSimulating = 1;
        d.m_dElementDistance = d.m_dCutDone = 0.0;
        dlg.m_deviceTrace->ShowRemainingTime({0, 0});
        QCOMPARE(m.m_strRemaining, std::string("00:00s"));  // the empty program's own totals
        dlg.m_startServices->SetRunLengths({0, 0}, 7200.0, 7000.0);
        QVERIFY(m.runLengthsSet);
        QCOMPARE(m.runCuttingLength, 7000.0);
        dlg.m_deviceTrace->ShowRemainingTime({0, 0});
        QCOMPARE(m.m_strRemaining, std::string("02:00"));

        d.m_bSimulating = 0;
        tile->ArmTimer(14, 1000);
        tile->ArmTimer(15, 1000);
        m.displayMode = 3;
        dlg.m_machinePanel->OnExecutionStopped({0, 0}, 0x120);
        QCOMPARE(int(m.lastAlarmCode), 0x20);
        QVERIFY(!tile->TimerArmed(14) && !tile->TimerArmed(15));
        QCOMPARE(int(m.displayMode), 0);
        QCOMPARE(int(d.m_nRunState), int(kRunPaused));
    }

    // The machine's state reaches the panel's mode lamps through the state
    // replies: locating (2), then returning to zero with a refresh (18).
    void stateRepliesLightTheModeSwitches() {
        Window w;
        QVERIFY(w.Open());
        CMainDlg& dlg = *w.dlg;
        SimulatedController* sim = w.LinkedSim();
        QVERIFY(sim);
        CProgramPanel* panel = dlg.m_programPanel;
        CDeviceInfo& d = EnsureDevice(w.system, 0);
        d.m_nAddress = 1;
        d.m_bOffline = 0;
        d.m_nRunState = 0;
        dlg.m_modeSelector->ShowDeviceState(0, 0);
        dlg.m_modeSelector->SelectMode({}, kModeProgramPanel);
        dlg.show();
        QCOMPARE(panel->Lamp(1145)->State(), 0);

        sim->WithMachine(1, [](SimMachine& m) { m.runState = 2; });
        CDevicePanel* tile = dlg.Tiles()->TileOf(0, 0);
        QVERIFY(tile);
        tile->ArmTimer(1, 10);
        QTRY_COMPARE_WITH_TIMEOUT(panel->Lamp(1145)->State(), 1, 60000);
        QCOMPARE(panel->Lamp(1146)->State(), 0);

        sim->WithMachine(1, [](SimMachine& m) {
            m.runState = 18;
            m.eventFlags |= kEventRefresh;
        });
        tile->ArmTimer(1, 10);
        QTRY_COMPARE_WITH_TIMEOUT(panel->Lamp(1146)->State(), 1, 60000);
        QCOMPARE(panel->Lamp(1145)->State(), 0);
        QCOMPARE(panel->Lamp(1162)->State(), 0);
    }

    // Edited code in the code window: with the main window's option set the
    // panel takes the edited text without asking; without it the operator is
    // asked, and Yes takes the edited text as well.
    void editedCodeIsTakenWithoutAskingWhenTheOptionIsSet() {
        const std::string path = (m_home.path() + QStringLiteral("/edited.3B")).toStdString();
        {
            std::ofstream(path, std::ios::binary) << "B1000B0B1000GXL1\r\n";
        }
        for (const int option : {0, 1}) {
            Window w;
            QVERIFY(w.Open());
            CMainDlg& dlg = *w.dlg;
            int questions = 0;
            dlg.m_questionHook = [&](const QString&, const QString&) {
                ++questions;
                return true;
            };
            dlg.m_bSendEditedWithoutAsking = option;
            CProgramPanel* panel = dlg.m_programPanel;
            CDeviceInfo& d = EnsureDevice(w.system, 0);
            dlg.m_modeSelector->ShowDeviceState(0, 0);
            dlg.m_editFileName->setText(QString::fromStdString(path));
            dlg.m_editCode[0]->setPlainText(QStringLiteral("B1000B0B1000GXL1\nB0B1000B1000GYL2\n"));
            dlg.m_editCode[0]->document()->setModified(true);
            QTest::mouseClick(panel->Lamp(789), Qt::LeftButton);
            QTest::mouseClick(panel->Button(1188), Qt::LeftButton);
            QVERIFY2(w.messages.contains(U(u8"顶面程序加载完成")), qPrintable(w.messages.join('|')));
            QCOMPARE(questions, option ? 0 : 1);
            QCOMPARE(d.m_workTop.m_arrElements.size(), size_t(2));
        }
    }

    void screenshot() {
        const QByteArray shot = qgetenv("SPARVIK_PROGRAM_PANEL_SHOT");
        if (shot.isEmpty()) QSKIP("SPARVIK_PROGRAM_PANEL_SHOT names the picture to take");
        Window w;
        QVERIFY(w.Open());
        CMainDlg& dlg = *w.dlg;
        dlg.m_modeSelector->SelectMode({}, kModeProgramPanel);
        dlg.resize(1600, 1000);
        dlg.show();
        QTest::qWait(300);
        QVERIFY(dlg.grab().save(QString::fromLocal8Bit(shot)));
        CProgramPanel* panel = dlg.m_programPanel;
        dlg.SetPageScroll(panel, panel->height() - panel->property("contentHeight").toInt());
        QTest::mouseClick(panel->Lamp(1121), Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY(panel->grab().save(QString::fromLocal8Bit(shot).replace(".png", "-taper.png")));
        QTest::mouseClick(panel->Lamp(789), Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY(dlg.m_programPanel->grab().save(QString::fromLocal8Bit(shot).replace(".png", "-special.png")));
    }
};

QTEST_MAIN(MainProgramPanelTest)
#include "main_program_panel_uitest.moc"
