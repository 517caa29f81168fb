// The track-programming panel inside the main window: tasks through the
// real send engine to the simulated controller, the cut simulation's
// return, and (with SPARVIK_PANEL_SHOT set, under a real display) a picture
// of the panel beside the canvas with a menu open.
#include <QApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/file_list_ctrl.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_dlg_panel.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "comm/request_encoding.h"
#include "comm/usb_link_sim.h"
#include "comm/ui/device_panel.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_panel.h"
#include "control/ui/status_strips.h"
#include "widgets/instrument_widgets.h"
#include "config/system_info.h"
#include "core/program_text.h"
#include "platform/messages.h"
#include "programming/track_file.h"
#include "programming/ui/dialog_kit.h"
#include "programming/ui/track_edit_dlgs.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"
#include "widgets/menu_button.h"

using namespace sparvik;

namespace {

PathElement Line(double x0, double y0, double x1, double y1, uint8_t flags = 5) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.moveFlags = flags;
    e.sourceId = -1;
    return UpdateElementLength(e);
}

// One contour written into the current track's text and committed.
void CommitContour(CTrackView& v, double x) {
    auto& temp = v.m_tempTrack.m_arrElements;
    temp = {Line(x - 5, -5, x, 0, 1), Line(x, 0, x + 10, 0), Line(x + 10, 0, x + 10, 10), Line(x + 10, 10, x, 0)};
    const CodeWriterDevice dev = v.WriterDevice();
    bool pause = false;
    for (size_t j = 0; j < temp.size(); ++j)
        pause = FormatElementCode(*v.m_engine.m_pCurTrack, v.m_engine.m_committedCount + int(j), pause, false,
                                  v.m_writer, dev, &temp);
    v.m_tempTrackValid = 1;
    v.CommitTempTrack();
}

// Runs fn on the dialog of type D once it is the modal window.
template <class D>
void WhenModal(std::function<void(D*)> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            fn(d);
        }
    });
    timer->start(10);
}

CDeviceInfo& EnsureDevice(CSystemInfo& s, int index) {
    if (s.m_arrLayouts.empty()) s.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
    auto& devices = s.m_arrLayouts[0]->m_arrDevices;
    while (static_cast<int>(devices.size()) <= index) devices.push_back(std::make_unique<CDeviceInfo>());
    return *devices[static_cast<size_t>(index)];
}

}  // namespace

class MainDlgPanelTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime;

private slots:
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    void taskReachesTheSimulatedControllerAndSimulationReturns() {
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.LinkUp(), 60000);
        auto* sim = dynamic_cast<SimulatedController*>(&dlg.Link()->Usb());
        QVERIFY(sim);
        CTrackProgPanel* panel = dlg.m_trackProgPanel;
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget(), dlg.PageOfMode(3));
        // In its page of the shown window no caption is cut off.
        dlg.m_modeSelector->SelectMode({}, 3);
        dlg.show();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 60000);
        for (CMenuButton* b : panel->findChildren<CMenuButton*>())
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 6 <= b->width() &&
                         b->fontMetrics().height() <= b->height(),
                     qPrintable(QStringLiteral("%1 %2x%3").arg(b->text()).arg(b->width()).arg(b->height())));

        // Two programming controllers: address 1 answers, the second one is
        // offline behind an address nobody has.
        CDeviceInfo& d1 = EnsureDevice(system, 0);
        CDeviceInfo& d2 = EnsureDevice(system, 1);
        d1.m_nTransferMode = kTransferControllerA;
        d1.m_nAddress = 1;
        d1.m_bOffline = 0;
        d2.m_nTransferMode = kTransferControllerA;
        d2.m_nAddress = 9;
        d2.m_bOffline = 1;
        system.m_arrSelected = {CSystemInfo::SelectedPair(0, 0), CSystemInfo::SelectedPair(0, 1)};
        dlg.m_modeSelector->SelectMode({}, 3);
        CTrackView& v = *dlg.m_pTrackView;
        CommitContour(v, 0);

        const size_t framesBefore = sim->Frames().size();
        QTest::mouseClick(panel->Control(IDC_SEND_TASK), Qt::LeftButton);
        auto sentTo = [&](uint8_t address) {
            const std::vector<std::string> frames = sim->Frames();
            for (size_t i = framesBefore; i < frames.size(); ++i)
                if (frames[i].size() > 2 && uint8_t(frames[i][0]) == 130 && uint8_t(frames[i][2]) == address)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentTo(1), 60000);
        QVERIFY(!sentTo(9));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QVERIFY(d1.m_workTop.m_strText.ends_with("DD\r\n"));
        QCOMPARE(dlg.m_panelHost->m_transferLabel, Cp936(u8"开始传送"));

        // One offline device selected alone: the reason is said.
        system.m_arrSelected = {CSystemInfo::SelectedPair(0, 1)};
        QTest::mouseClick(panel->Control(IDC_SEND_TASK), Qt::LeftButton);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.back(), QStringLiteral("USB通讯离线状态不能完成该操作。"));

        // The cut simulation runs on the virtual device in mode 1 and its
        // end brings back the device and the programming mode.
        dlg.m_modeSelector->ShowDeviceState(0, 0);
        PostCommand(panel, ID_CUT_SIMULATION);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.m_modeSelector->m_nMode, 1);
        QCOMPARE(dlg.m_modeSelector->GetCurrentDevice(), &system.m_virtualDevice);
        QCOMPARE(system.m_virtualDevice.m_taskTop.m_arrElements.size(), v.m_trackA.m_arrElements.size());
        dlg.m_panelHost->StopSimulation(system.m_virtualDevice);
        QCOMPARE(dlg.m_modeSelector->m_nMode, 3);
        QCOMPARE(dlg.m_modeSelector->GetCurrentDevice(), &d1);
    }

    // The panel's code sends take the device tiles' road: a direct send puts
    // the program's frames on the wire for the selected wireless device and
    // clears the unsaved mark; with nothing selected the reason is shown,
    // nothing goes out and the mark stays.
    void codeSendFromThePanelReachesTheSelectedDevice() {
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.LinkUp(), 60000);
        auto* sim = dynamic_cast<SimulatedController*>(&dlg.Link()->Usb());
        QVERIFY(sim);
        CDeviceInfo& d1 = EnsureDevice(system, 0);
        CDeviceInfo& d2 = EnsureDevice(system, 1);
        for (CDeviceInfo* d : {&d1, &d2}) {
            d->m_nTransferMode = kTransferAnswerBack;
            d->m_bOffline = 0;
            d->m_bSettingsSent = 1;
        }
        d1.m_nAddress = 1;
        d2.m_nAddress = 2;
        sim->AddDevice(1);
        sim->AddDevice(2);
        dlg.m_modeSelector->SelectMode({}, 3);
        CTrackView& v = *dlg.m_pTrackView;
        v.m_trackA.m_strFileName = "/jobs/part.dxf";
        CommitContour(v, 0);
        QVERIFY(!v.m_trackA.m_strText.empty());
        v.m_trackA.m_fThickness = 25.5f;
        CTrackProgPanel* panel = dlg.m_trackProgPanel;

        auto framedFor = [&](size_t from, uint8_t address) {
            int n = 0;
            const std::vector<std::string> frames = sim->Frames();
            for (size_t i = from; i < frames.size(); ++i)
                n += frames[i].size() > 2 && uint8_t(frames[i][0]) == CMD_DIRECT_SEND &&
                     uint8_t(frames[i][2]) == address;
            return n;
        };

        // Nothing selected: the tiles' message, nothing queued, still unsaved.
        system.m_arrSelected.clear();
        v.m_trackUnsaved = 1;
        size_t before = sim->Frames().size();
        QTest::mouseClick(panel->Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QCOMPARE(messages, QStringList{QStringLiteral("请选择需要发送程序的设备")});
        QVERIFY(d1.m_queue.empty() && d2.m_queue.empty());
        QCOMPARE(int(v.m_trackUnsaved), 1);

        // The second device selected: its frames go out, the first one's not.
        messages.clear();
        system.m_arrSelected = {CSystemInfo::SelectedPair(0, 1)};
        before = sim->Frames().size();
        QTest::mouseClick(panel->Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(framedFor(before, 2) > 0, 60000);
        QCOMPARE(framedFor(before, 1), 0);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QCOMPARE(int(v.m_trackUnsaved), 1);  // sent is not saved: only a file on disk is
        // The device converts the view's task.
        QVERIFY(!d2.m_workTop.m_arrElements.empty());
        QVERIFY(d1.m_workTop.m_arrElements.empty());

        // The comm layer's read-back verdict reaches the panel by the
        // device's place: the device takes its task and the segment; a
        // place without a device changes nothing.
        system.m_nFtpPort = 4321;
        // What the confirmation clears: the run's values on the status strip
        // and the machine panel's indicator lamp, lit and filled here as a
        // run before would leave them.
        CStatusBarPanel& strip = *dlg.m_statusBar;
        for (int id : {1035, 1036, 1037}) strip.SetCaption(id, QStringLiteral("9.9"));
        strip.SetCaption(1033, QStringLiteral("12:34"));
        dlg.ArrangeDevicePanels(0);  // the layout's tiles, as its button shows them
        QVERIFY(dlg.m_machinePanel);
        CiSwitchLedX* lamp = dlg.m_machinePanel->Lamp(1130);
        QVERIFY(lamp);
        SetLedState(lamp, 1);
        QCOMPARE(lamp->State(), 1);
        CDevicePanel* tile = dlg.Tiles()->TileOf(0, 1);
        QVERIFY(tile);
        dlg.Tiles()->ReadBackVerified(0, 1, 42);
        dlg.Tiles()->ReadBackVerified(0, 7, 43);
        QTRY_COMPARE_WITH_TIMEOUT(int(d2.m_taskVerified), 1, 60000);
        QCOMPARE(int(d2.m_lastSegment), 42);
        QCOMPARE(d2.m_taskTop.m_arrElements.size(), d2.m_workTop.m_arrElements.size());
        // The tile shows the task taken (state 9, its 500 ms timer armed)
        // with its time reset; the three value labels are blank, the time
        // label "00:00", the thickness label the program's thickness; the
        // lamp is off.
        QCOMPARE(int(tile->Model().m_nTransferState), 9);
        QVERIFY(tile->TimerArmed(16));
        QCOMPARE(QString::fromStdString(tile->Model().m_strRunTime), QStringLiteral("00:00"));
        for (int id : {1035, 1036, 1037}) QCOMPARE(strip.Caption(id), QStringLiteral(" "));
        QCOMPARE(strip.Caption(1033), QStringLiteral("00:00"));
        QCOMPARE(strip.Caption(1148), QStringLiteral("25.5"));
        QCOMPARE(lamp->State(), 0);
        // The configuration is saved off this thread; the file holds the
        // state of the confirmation once the worker is done.
        system.WaitForBackgroundSave();
        {
            CSystemInfo reread;
            QCOMPARE(reread.Load(), 1);
            QCOMPARE(reread.m_nFtpPort, 4321);
        }
        // A finished store does the same at once, from segment 0.
        dlg.Tiles()->UpdateTaskTime(0, 1, 0);
        QCOMPARE(int(d2.m_lastSegment), 0);

        // A bottom profile not cached yet is added and is not there this
        // time; the next lookup finds the entry.
        QVERIFY(!dlg.m_panelHost->ListedBottomProfile("T1.QTK"));
        const CEntityData* bottom = dlg.m_panelHost->ListedBottomProfile("T1.QTK");
        QVERIFY(bottom);
        QCOMPARE(bottom->m_strFileName, std::string("T1.QTK"));
    }

    // The panel's code send as the tiles carry it: a device that takes no
    // item gets the tracks as its task; a two-profile program travels with
    // both profiles; profiles that do not pair stop the send with the
    // message, and nothing is loaded.
    void codeSendCarriesTasksAndBothProfiles() {
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.LinkUp(), 60000);
        auto* sim = dynamic_cast<SimulatedController*>(&dlg.Link()->Usb());
        QVERIFY(sim);
        CDeviceInfo& ftp = EnsureDevice(system, 0);
        CDeviceInfo& radio = EnsureDevice(system, 1);
        ftp.m_nTransferMode = kTransferFtp;
        ftp.m_nAddress = kNoAddress;
        radio.m_nTransferMode = kTransferAnswerBack;
        radio.m_nAddress = 2;
        radio.m_bOffline = 0;
        radio.m_bSettingsSent = 1;
        sim->AddDevice(2);
        dlg.m_modeSelector->SelectMode({}, 3);
        CTrackView& v = *dlg.m_pTrackView;
        v.m_trackA.m_strFileName = "/jobs/part.dxf";
        CommitContour(v, 0);
        CTrackProgPanel* panel = dlg.m_trackProgPanel;

        // The FTP device fetches files itself: it is loaded with the task.
        system.m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
        QTest::mouseClick(panel->Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QCOMPARE(ftp.m_taskTop.m_arrElements.size(), v.m_trackA.m_arrElements.size());
        QCOMPARE(ftp.m_workTop.m_arrElements.size(), v.m_trackA.m_arrElements.size());
        QVERIFY(ftp.m_taskTop.m_strText.ends_with("DD\r\n"));

        // A taper program held as two profiles whose bottom is missing.
        v.m_trackA.SetCutMode(1);
        v.m_trackA.SetTaperTwoProfiles(1);
        v.m_trackB.m_arrElements.clear();
        v.m_trackB.m_arrLines.clear();
        system.m_arrSelected = {CSystemInfo::SelectedPair(0, 0), CSystemInfo::SelectedPair(0, 1)};
        ftp.m_taskTop.Reset();
        radio.m_queue.clear();
        v.m_trackUnsaved = 1;
        QTest::mouseClick(panel->Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QCOMPARE(messages, QStringList{QStringLiteral("无轨迹数据或者锥度及异型轨迹不完整。")});
        QVERIFY(ftp.m_taskTop.m_arrElements.empty());
        QVERIFY(radio.m_queue.empty());
        QCOMPARE(int(v.m_trackUnsaved), 1);

        // With its bottom face both devices get both faces' texts.
        messages.clear();
        v.m_trackB.m_arrElements = v.m_trackA.m_arrElements;
        v.m_trackB.m_arrLines = v.m_trackA.m_arrLines;
        const size_t before = sim->Frames().size();
        QTest::mouseClick(panel->Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(sim->Frames().size() > before, 60000);
        const std::string& firstLine = v.m_trackB.m_arrLines[1];
        const std::string body = firstLine.substr(firstLine.find(':'));
        QVERIFY2(radio.m_workBottom.m_strText.find(body) != std::string::npos, radio.m_workBottom.m_strText.c_str());
        QVERIFY(radio.m_workBottom.m_strText.ends_with("DD\r\n"));
        QVERIFY(ftp.m_taskBottom.m_strText.find(body) != std::string::npos);
    }

    // "选择" in the rotation and array dialogs: the dialog closes, a click on
    // the canvas picks the base point or centre, and the dialog opens again
    // with that point and the values typed before.
    void transformDialogsPickTheirPointOnTheCanvas() {
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        dlg.m_modeSelector->SelectMode({}, 3);
        CTrackView& v = *dlg.m_pTrackView;
        v.m_drawing.m_arrElements = {Line(0, 0, 100, 0, 0), Line(100, 0, 100, 60, 0), Line(100, 60, 0, 60, 0),
                                     Line(0, 60, 0, 0, 0)};
        v.OnDrawingReplaced();
        CommitContour(v, 20);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
        CTrackProgPanel* panel = dlg.m_trackProgPanel;
        auto field = [](QDialog* d, int id) { return Named<QLineEdit>(d, id)->text().toDouble(); };
        auto clickCanvasAt = [&](double x, double y) {
            const IntPoint s = v.WorldToScreen({x, y, 0});
            QTest::mouseClick(dlg.m_canvas, Qt::LeftButton, {}, QPoint(s.x, s.y));
            return v.ScreenToWorld(s);
        };

        // Rotation: 90 clockwise typed, then 选择.
        const std::vector<PathElement> before = v.m_trackA.m_arrElements;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CRotateTrackDlg*>(QApplication::activeModalWidget());
            QVERIFY(d);
            Named<QLineEdit>(d, 1042)->setText(QStringLiteral("90"));
            Named<QRadioButton>(d, 1248)->setChecked(true);
            QTest::mouseClick(Named<QPushButton>(d, 1249), Qt::LeftButton);
            seen = true;
        });
        QTest::mouseClick(panel->Control(IDC_ROTATE), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(v.m_pickState, 2);
        QCOMPARE(int(v.m_engine.m_editCmd), 3);
        QCOMPARE(v.m_trackA.m_arrElements[1].start.x, before[1].start.x);
        double baseX = 1e9, baseY = 1e9;
        bool clockwise = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CRotateTrackDlg*>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(field(d, 1042), 90.0);
            clockwise = Named<QRadioButton>(d, 1248)->isChecked();
            baseX = field(d, 1043);
            baseY = field(d, 1044);
            static_cast<QDialog*>(d)->accept();
        });
        const Point3 base = clickCanvasAt(50, 30);
        // The widget's click may land a pixel from where the view maps it.
        const double pixel = 1.5 * std::max(v.m_drawing.m_dScale, v.m_drawing.m_dScaleY) + 1e-3;
        QVERIFY(std::abs(baseX - base.x) < pixel && std::abs(baseY - base.y) < pixel);
        QVERIFY(clockwise);
        const Point3 p = before[1].start, q = v.m_trackA.m_arrElements[1].start;
        QVERIFY2(std::abs(q.x - (baseX + (p.y - baseY))) < 1e-6 && std::abs(q.y - (baseY - (p.x - baseX))) < 1e-6,
                 qPrintable(QStringLiteral("%1 %2").arg(q.x).arg(q.y)));
        QCOMPARE(v.m_pickState, 0);

        // Circular array: two copies over 180 degrees about a picked centre.
        const size_t n = v.m_trackA.m_arrElements.size();
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CTrackArrayDlg*>(QApplication::activeModalWidget());
            QVERIFY(d);
            Named<QRadioButton>(d, 1251)->setChecked(true);
            Named<QLineEdit>(d, 1046)->setText(QStringLiteral("2"));
            Named<QLineEdit>(d, 1047)->setText(QStringLiteral("180"));
            QTest::mouseClick(Named<QPushButton>(d, 1263), Qt::LeftButton);
        });
        QTest::mouseClick(panel->Control(IDC_ARRAY), Qt::LeftButton);
        QCOMPARE(v.m_pickState, 2);
        QCOMPARE(int(v.m_engine.m_editCmd), 4);
        QCOMPARE(v.m_trackA.m_arrElements.size(), n);
        double cx = 1e9, cy = 1e9;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CTrackArrayDlg*>(QApplication::activeModalWidget());
            QVERIFY(d);
            QVERIFY(Named<QRadioButton>(d, 1251)->isChecked());
            QCOMPARE(field(d, 1046), 2.0);
            QCOMPARE(field(d, 1047), 180.0);
            cx = field(d, 1048);
            cy = field(d, 1049);
            static_cast<QDialog*>(d)->accept();
        });
        const Point3 centre = clickCanvasAt(60, 20);
        QVERIFY2(std::abs(cx - centre.x) < pixel && std::abs(cy - centre.y) < pixel,
                 qPrintable(QStringLiteral("%1 %2 / %3 %4").arg(cx).arg(cy).arg(centre.x).arg(centre.y)));
        QVERIFY(v.m_trackA.m_arrElements.size() > n);
        QCOMPARE(v.m_pickState, 0);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }

    // A contour programmed with the mouse on the window's canvas, then its
    // wire and thickness changed through "修改整体轨迹参数" and its offset
    // through "修改": the track and its code follow each time. Then
    // "切割仿真" runs on the virtual device to its end and comes back.
    void finishedTrackChangedFromTheWindowAndSimulated() {
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        dlg.m_modeSelector->SelectMode({}, 3);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
        dlg.activateWindow();
        CTrackView& v = *dlg.m_pTrackView;
        QVERIFY(v.m_pDevice);
        CDeviceInfo& dev = *v.m_pDevice;
        dev.m_fWireDiameter = 0.2f;
        dev.m_nCutCount = 1;
        dev.m_nCutKind = 0;
        dev.m_nCodeType = 0;
        v.m_drawing.m_arrElements = {Line(0, 0, 40, 0, 0), Line(40, 0, 40, 30, 0), Line(40, 30, 0, 30, 0),
                                     Line(0, 30, 0, 0, 0)};
        for (PathElement& e : v.m_drawing.m_arrElements) e.sourceId = -2;
        v.OnDrawingReplaced();
        TrackCanvas* canvas = dlg.m_canvas;
        auto at = [&](double x, double y) {
            const IntPoint s = v.WorldToScreen({x, y, 0});
            return QPoint(s.x, s.y);
        };
        auto click = [&](QPoint p, Qt::MouseButton b = Qt::LeftButton) {
            QTest::mouseMove(canvas, p + QPoint(1, 0));
            QTest::mouseMove(canvas, p);
            QTest::mouseClick(canvas, b, {}, p);
        };
        canvas->setFocus();
        QTest::keyClick(canvas, 'g');
        click(at(20, 15), Qt::RightButton);
        QCOMPARE(v.m_pickState, 1);
        click(at(15, 0));
        QCOMPARE(v.m_pickState, 2);
        click(at(40, 0));
        QCOMPARE(v.m_pickState, 3);
        click(at(20, 15), Qt::RightButton);
        QCOMPARE(v.m_pickState, 4);
        click(at(40, 8));
        if (v.m_pickState == 5) click(at(45, 15));
        QCOMPARE(v.m_pickState, 1);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QVERIFY(!v.m_trackA.m_strText.empty());
        auto contourOffset = [&] {
            for (const PathElement& e : v.m_trackA.m_arrElements)
                if (e.segmentKind == kSegContour && e.kind == kKindLine && std::abs(e.start.y - e.end.y) < 1e-9 &&
                    e.start.y < 15)
                    return e.start.y;
            return -1.0;
        };
        // Inside the contour the track runs at +y of the bottom side.
        const double side = contourOffset() > 0 ? 1.0 : -1.0;
        QVERIFY(std::abs(contourOffset() - 0.1 * side) < 1e-6);
        // The "X=" and "Y=" fields under the canvas follow the pointer.
        QTest::mouseMove(canvas, at(10, 20));
        QTest::mouseMove(canvas, at(10, 20) + QPoint(1, 1));
        QVERIFY(!dlg.m_ledStrip->Label(1022)->Caption().isEmpty());
        QVERIFY(!dlg.m_ledStrip->Label(1023)->Caption().isEmpty());
        // The track information: the first cut's compensation and one cut.
        QString info;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { info = t; };
        PostCommand(canvas, kCmdQueryTrack);
        QTRY_VERIFY_WITH_TIMEOUT(!info.isEmpty(), 60000);
        QVERIFY2(info.startsWith(QString::fromUtf8("补   偿：   0.100\r\n")), qPrintable(info));
        QVERIFY(info.endsWith(QString::fromUtf8("单次切割")));
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QTest::keyClick(canvas, Qt::Key_Escape);
        const size_t elements = v.m_trackA.m_arrElements.size();

        // 修改整体轨迹参数: a 0.3 mm wire and a 50 mm plate.
        const std::string before = v.m_trackA.m_strText;
        bool seen = false;
        double wireBefore = 0;
        WhenModal<CTrackChangeDlg>([&](CTrackChangeDlg* d) {
            wireBefore = Named<QLineEdit>(d, 1213)->text().toDouble();
            Named<QLineEdit>(d, 1214)->setText(QStringLiteral("0.3"));
            Named<QLineEdit>(d, 1216)->setText(QStringLiteral("50"));
            static_cast<QDialog*>(d)->accept();
            seen = true;
        });
        PostCommand(canvas, kCmdWholeTrack);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 60000);
        QCOMPARE(wireBefore, 0.2);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 60000);
        QCOMPARE(messages.back(), QString::fromUtf8("轨迹重新计算成功！重新生成代码成功！"));
        QVERIFY(std::abs(contourOffset() - 0.15 * side) < 1e-6);
        QVERIFY(v.m_trackA.m_strText != before);
        QCOMPARE(dev.m_fThickness, 50.0f);
        QCOMPARE(v.m_trackA.m_arrElements.size(), elements);

        // 修改 (1199): the size 0.02 mm larger for the contour picked next (a
        // cavity's wire moves out, a shape's too).
        const std::string widened = v.m_trackA.m_strText;
        seen = false;
        WhenModal<CLocalOffsetDlg>([&](CLocalOffsetDlg* d) {
            Named<QLineEdit>(d, 1042)->setText(QStringLiteral("0.02"));
            static_cast<QDialog*>(d)->accept();
            seen = true;
        });
        QTest::mouseClick(dlg.m_trackProgPanel->Control(IDC_MODIFY), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(v.m_trackEditMode, 1);
        click(at(25, 30));
        QVERIFY2(std::abs(contourOffset() - (0.15 * side - 0.02)) < 1e-6, qPrintable(QString::number(contourOffset())));
        QVERIFY(v.m_trackA.m_strText != widened);
        // The contour's track is replaced, not added once more.
        QCOMPARE(v.m_trackA.m_arrElements.size(), elements);
        click(at(20, 15), Qt::RightButton);
        QCOMPARE(v.m_trackEditMode, 0);

        // 切割仿真: the trace runs the track on the virtual device; turned
        // faster with the wheel it reaches the end and the programming mode
        // comes back.
        PostCommand(dlg.m_trackProgPanel, ID_CUT_SIMULATION);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_modeSelector->m_nMode, 1, 60000);
        QCOMPARE(system.m_virtualDevice.m_bSimulating, 1);
        for (int i = 0; i < 20; ++i) dlg.m_deviceTrace->WheelTurn(120, QPoint(10, 10), false);
        QTRY_VERIFY_WITH_TIMEOUT(system.m_virtualDevice.m_bSimulating == 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_modeSelector->m_nMode, 3, 60000);
        QCOMPARE(messages.size(), 1);
    }

    // Changes of a finished track toward the part, as a user makes them: a
    // square hole cut at 0.1 whose offset is changed by 0.15 toward the part
    // through "修改" (dialog 277) and a click on the canvas would put the
    // wire into the part and is refused with the marks and a message naming
    // how far; the track, its code and the device's wire stay as they were.
    // A change by 0.05 is built. A hole with 0.1 fillets cut with a 0.27 wire
    // (the fillets vanish) changed to a 0.10 wire through "修改整体轨迹参数"
    // is rebuilt from the drawing: its corners come back as arcs at the new
    // offset; a 0.3 wire then takes them out again.
    void changesTowardThePartAreRebuiltOrRefused() {
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        // Each change on a window of its own.
        for (int part = 0; part < 2; ++part) {
        CSystemInfo system;
        CMainDlg dlg(app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        dlg.m_modeSelector->SelectMode({}, 3);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
        dlg.activateWindow();
        CTrackView& v = *dlg.m_pTrackView;
        QVERIFY(v.m_pDevice);
        CDeviceInfo& dev = *v.m_pDevice;
        dev.m_nCutCount = 1;
        dev.m_nCutKind = 0;
        dev.m_nCodeType = 0;
        TrackCanvas* canvas = dlg.m_canvas;
        auto at = [&](double x, double y) {
            const IntPoint s = v.WorldToScreen({x, y, 0});
            return QPoint(s.x, s.y);
        };
        auto click = [&](QPoint p, Qt::MouseButton b = Qt::LeftButton) {
            QTest::mouseMove(canvas, p + QPoint(1, 0));
            QTest::mouseMove(canvas, p);
            QTest::mouseClick(canvas, b, {}, p);
        };
        // A 10 x 10 hole whose bottom side is split at x = 5 (the cut-in
        // point), its corners rounded by rc (0: sharp), cut inside with the
        // wire given.
        auto programHole = [&](double rc, float wire) {
            dev.m_fWireDiameter = wire;
            auto arc = [](double cx, double cy, double r, double a0, double sweep) {
                PathElement e = ZeroElement();
                e.kind = kKindArc;
                e.centre = {cx, cy, 0};
                e.radius = r;
                e.startAngle = a0;
                e.sweep = sweep;
                e.start = {cx + r * std::cos(a0), cy + r * std::sin(a0), 0};
                e.end = {cx + r * std::cos(a0 + sweep), cy + r * std::sin(a0 + sweep), 0};
                e.moveFlags = 0;
                return UpdateElementLength(e);
            };
            const double h = 1.5707963267948966;
            std::vector<PathElement> d;
            d.push_back(Line(5, 0, 10 - rc, 0, 0));
            if (rc > 0) d.push_back(arc(10 - rc, rc, rc, 3 * h, h));
            d.push_back(Line(10, rc, 10, 10 - rc, 0));
            if (rc > 0) d.push_back(arc(10 - rc, 10 - rc, rc, 0, h));
            d.push_back(Line(10 - rc, 10, rc, 10, 0));
            if (rc > 0) d.push_back(arc(rc, 10 - rc, rc, h, h));
            d.push_back(Line(0, 10 - rc, 0, rc, 0));
            if (rc > 0) d.push_back(arc(rc, rc, rc, 2 * h, h));
            d.push_back(Line(rc, 0, 5, 0, 0));
            v.m_drawing.m_arrElements = d;
            for (PathElement& e : v.m_drawing.m_arrElements) e.sourceId = -2;
            v.OnDrawingReplaced();
            canvas->setFocus();
            QTest::keyClick(canvas, 'g');
            click(at(5, 5), Qt::RightButton);
            QCOMPARE(v.m_pickState, 1);
            click(at(3, 0));
            QCOMPARE(v.m_pickState, 2);
            click(at(5, 0));
            QCOMPARE(v.m_pickState, 3);
            click(at(5, 5), Qt::RightButton);
            QCOMPARE(v.m_pickState, 4);
            click(at(5, 3));
            if (v.m_pickState == 5) click(at(5, 6));
            QCOMPARE(v.m_pickState, 1);
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
            QTest::keyClick(canvas, Qt::Key_Escape);
        };
        // The track's distance from the bottom side, inside the hole.
        auto bottomOffset = [&] {
            for (const PathElement& e : v.m_trackA.m_arrElements)
                if (e.segmentKind == kSegContour && e.kind == kKindLine && std::abs(e.start.y - e.end.y) < 1e-9 &&
                    e.start.y < 5)
                    return e.start.y;
            return -1.0;
        };

        auto same = [](const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
            return a.size() == b.size() &&
                   std::equal(a.begin(), a.end(), b.begin(), [](const PathElement& x, const PathElement& y) {
                       return std::memcmp(x.Bytes(), y.Bytes(), sizeof x) == 0;
                   });
        };
        if (part == 0) {
        // The square at 0.1, changed by 0.15 toward the part.
        programHole(0, 0.2f);
        QVERIFY(std::abs(bottomOffset() - 0.1) < 1e-6);
        const std::vector<PathElement> square = v.m_trackA.m_arrElements;
        const std::string squareText = v.m_trackA.m_strText;
        bool seen = false;
        WhenModal<CLocalOffsetDlg>([&](CLocalOffsetDlg* d) {
            Named<QLineEdit>(d, 1042)->setText(QStringLiteral("0.15"));
            static_cast<QDialog*>(d)->accept();
            seen = true;
        });
        QTest::mouseClick(dlg.m_trackProgPanel->Control(IDC_MODIFY), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(v.m_trackEditMode, 1);
        v.m_engine.m_breakMarks.clear();
        click(at(3, 10));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 60000);
        QVERIFY2(messages[0].contains(QString::fromUtf8("进入工件 0.050 mm")), qPrintable(messages[0]));
        QVERIFY(v.m_engine.m_breakMarks.size() >= 4);
        QVERIFY(same(v.m_trackA.m_arrElements, square));
        QCOMPARE(v.m_trackA.m_strText, squareText);
        QVERIFY(std::abs(bottomOffset() - 0.1) < 1e-6);
        // The refusal ends the editing.
        QCOMPARE(v.m_trackEditMode, 0);
        // 0.05 toward the part is built.
        messages.clear();
        WhenModal<CLocalOffsetDlg>([&](CLocalOffsetDlg* d) {
            Named<QLineEdit>(d, 1042)->setText(QStringLiteral("0.05"));
            static_cast<QDialog*>(d)->accept();
        });
        QTest::mouseClick(dlg.m_trackProgPanel->Control(IDC_MODIFY), Qt::LeftButton);
        QCOMPARE(v.m_trackEditMode, 1);
        click(at(10, 4));
        QTRY_VERIFY2_WITH_TIMEOUT(std::abs(bottomOffset() - 0.05) < 1e-6, qPrintable(QString::number(bottomOffset())),
                                  60000);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QVERIFY(v.m_trackA.m_strText != squareText);
        click(at(5, 5), Qt::RightButton);
        QCOMPARE(v.m_trackEditMode, 0);
        continue;
        }

        // The fillet hole cut with a 0.27 wire, changed to a 0.10 wire.
        programHole(0.1, 0.27f);
        QVERIFY(std::abs(bottomOffset() - 0.135) < 1e-6);
        const std::vector<PathElement> fillets = v.m_trackA.m_arrElements;
        const std::string filletText = v.m_trackA.m_strText;
        bool seen = false;
        WhenModal<CTrackChangeDlg>([&](CTrackChangeDlg* d) {
            Named<QLineEdit>(d, 1214)->setText(QStringLiteral("0.1"));
            static_cast<QDialog*>(d)->accept();
            seen = true;
        });
        v.m_engine.m_breakMarks.clear();
        PostCommand(canvas, kCmdWholeTrack);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 60000);
        QCOMPARE(messages.back(), QString::fromUtf8("轨迹重新计算成功！重新生成代码成功！"));
        QVERIFY(v.m_engine.m_breakMarks.empty());
        QVERIFY(std::abs(bottomOffset() - 0.05) < 1e-6);
        QVERIFY2(std::abs(dev.m_fWireDiameter - 0.1f) < 1e-6f, qPrintable(QString::number(dev.m_fWireDiameter, 'g', 9)));
        QVERIFY(v.m_trackA.m_strText != filletText);
        // The corners are arcs about the fillets' centres, 0.05 inside them.
        auto cornerArcs = [&] {
            int arcs = 0;
            for (const PathElement& e : v.m_trackA.m_arrElements)
                if (e.segmentKind == kSegContour && e.kind == kKindArc) {
                    if (std::abs(e.radius - 0.05) > 1e-9) return -1;
                    const double cx = e.centre.x < 5 ? 0.1 : 9.9, cy = e.centre.y < 5 ? 0.1 : 9.9;
                    if (std::hypot(e.centre.x - cx, e.centre.y - cy) > 1e-9) return -1;
                    ++arcs;
                }
            return arcs;
        };
        QCOMPARE(cornerArcs(), 4);
        QVERIFY(v.m_trackA.m_arrElements.size() > fillets.size());
        // A thicker wire moves away from the part: the arcs collapse and go.
        messages.clear();
        WhenModal<CTrackChangeDlg>([&](CTrackChangeDlg* d) {
            Named<QLineEdit>(d, 1214)->setText(QStringLiteral("0.3"));
            static_cast<QDialog*>(d)->accept();
        });
        PostCommand(canvas, kCmdWholeTrack);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 60000);
        QCOMPARE(messages.back(), QString::fromUtf8("轨迹重新计算成功！重新生成代码成功！"));
        QVERIFY(std::abs(bottomOffset() - 0.15) < 1e-6);
        QCOMPARE(cornerArcs(), 0);
        QCOMPARE(v.m_trackA.m_arrElements.size(), fillets.size());
        g_closing = 1;
        }
    }

    // "读取图形列表区程序文件" on a file just chosen in the list: the list
    // has read its text only; the drawing comes once it is parsed.
    void aChosenListProgramBecomesTheDrawing() {
        QTemporaryDir folder;
        std::ofstream(std::filesystem::path(folder.path().toStdString()) / "P1.3B", std::ios::binary)
            << "N    1: B   1000 B      0 B   1000 GX   L1\r\n"
               "N    2: B      0 B   2000 B   2000 GY   L2\r\n"
               "N    3: B   1000 B   1000 B   1000 GY  NR1\r\n"
               "DD\r\n";
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        dlg.m_modeSelector->SelectMode({}, 3);
        dlg.m_editFolder->setText(folder.path() + QLatin1Char('/'));
        dlg.RelistShownFolder();
        dlg.OnFileSelected("P1.3B");
        CTrackView& v = *dlg.m_pTrackView;
        PostCommand(dlg.m_trackProgPanel, kCmdLoadListFile);
        QTRY_COMPARE_WITH_TIMEOUT(v.m_drawing.m_arrElements.size(), size_t{3}, 60000);
        QCOMPARE(v.m_trackA.m_strFileName, dlg.ShownFolder() + "P1.3B");
        // Micrometres become millimetres; the arc keeps its centre.
        QCOMPARE(v.m_drawing.m_arrElements[1].end.y, 2.0);
        QCOMPARE(v.m_drawing.m_arrElements[2].kind, uint8_t{kKindArc});
        // A second request reads the program again.
        v.m_drawing.m_arrElements.clear();
        SendAppMessage(dlg.m_trackProgPanel, WM_COMMAND, kCmdLoadListFile);
        QTRY_COMPARE_WITH_TIMEOUT(v.m_drawing.m_arrElements.size(), size_t{3}, 60000);
        g_closing = 1;
    }

    // The program the configuration names comes up shortly after start-up,
    // with its folder in the folder box. The list shows that folder too, so
    // another program chosen in it reads into the canvas ("读取图形列表区
    // 程序文件" reads the folder box's folder). The list stayed where it
    // was: empty at start-up, and a read of a row it offered missed.
    void theStartUpFileBringsItsFolderIntoTheList() {
        QTemporaryDir home;
        const QByteArray homeBefore = qgetenv("SPARVIK_HOME");
        qputenv("SPARVIK_HOME", home.path().toUtf8());
        struct Restore {
            QByteArray value;
            ~Restore() { qputenv("SPARVIK_HOME", value); }
        } restore{homeBefore};
        // An empty home names 111.3b in itself as the current file.
        const std::filesystem::path folder = home.path().toStdString();
        std::ofstream(folder / "111.3b", std::ios::binary) << "B1000B0B1000GXL1\r\nDD\r\n";
        std::ofstream(folder / "P2.3B", std::ios::binary)
            << "B1000B0B1000GXL1\r\nB0B2000B2000GYL2\r\nB1000B1000B1000GYNR1\r\nDD\r\n";
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        dlg.m_modeSelector->SelectMode({}, 3);
        const std::string shown = folder.string() + "/";
        QTRY_COMPARE_WITH_TIMEOUT(dlg.ShownFolder(), shown, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_editFileName->text(), QStringLiteral("111.3b"), 60000);
        QCOMPARE(dlg.m_fileList->Core().Folder(), shown);
        QVERIFY(dlg.m_fileList->Core().RowOf("111.3b") >= 0);
        QCOMPARE(dlg.m_fileList->SelectedRow(), dlg.m_fileList->Core().RowOf("111.3b"));
        const int row = dlg.m_fileList->Core().RowOf("P2.3B");
        QVERIFY(row >= 0);
        dlg.m_fileList->SelectRow(row);
        QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("P2.3B"));
        CTrackView& v = *dlg.m_pTrackView;
        PostCommand(dlg.m_trackProgPanel, kCmdLoadListFile);
        QTRY_COMPARE_WITH_TIMEOUT(v.m_drawing.m_arrElements.size(), size_t{3}, 60000);
        QCOMPARE(v.m_trackA.m_strFileName, shown + "P2.3B");
        g_closing = 1;
    }

    // A special-shape track file opened from the panel brings the bottom
    // face's code window up beside the top face's, through the chooser.
    void openingATwoProfileTrackShowsTheSecondCodeWindow() {
        QTemporaryDir folder;
        const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "faces.QTK";
        {
            CEntityData a, b, drawing;
            a.m_arrElements = {Line(-5, -5, 0, 0, 1), Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 0)};
            b.m_arrElements = {Line(-5, -5, 0, 0, 1), Line(0, 0, 9, 0), Line(9, 0, 9, 9), Line(9, 9, 0, 0)};
            a.m_nTrackMode = 2;
            a.m_fThickness = 30.0f;
            const std::vector<uint8_t> bytes = EncodeTrackFile(a, b, drawing, true);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        dlg.m_modeSelector->SelectMode({}, 3);
        dlg.show();
        QTest::mouseClick(dlg.m_tabCode, Qt::LeftButton, {}, dlg.m_tabCode->tabRect(1).center());
        QCOMPARE(dlg.m_tabCode->currentIndex(), 1);
        QVERIFY(!dlg.m_editCode[1]->isHidden());
        QVERIFY(dlg.m_editCode[2]->isHidden());

        // The name is typed into the dialog's name box: selectFile leaves the
        // box alone once it has the focus, which a loaded machine gives it
        // before the dialog is answered (the dialog then stayed open).
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(QString::fromStdString(file.string()));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(dlg.m_trackProgPanel->Control(IDC_OPEN_TRACK), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_pTrackView->m_trackB.m_arrElements.size(), size_t{4}, 60000);
        QVERIFY(!dlg.m_editCode[2]->isHidden());
        QVERIFY(dlg.m_editCode[2]->isVisible());
        QVERIFY(!dlg.m_editCode[1]->toPlainText().isEmpty());
        QVERIFY(!dlg.m_editCode[2]->toPlainText().isEmpty());
        // The two windows share the code area, one above the other.
        QVERIFY(dlg.m_editCode[1]->geometry().bottom() <= dlg.m_editCode[2]->geometry().top());
        g_closing = 1;
    }

    void screenshotOfThePanelBesideTheCanvas() {
        const QByteArray shot = qgetenv("SPARVIK_PANEL_SHOT");
        if (shot.isEmpty()) QSKIP("SPARVIK_PANEL_SHOT names the picture to take");
        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        dlg.m_modeSelector->SelectMode({}, 3);
        CTrackView& v = *dlg.m_pTrackView;
        v.m_drawing.m_arrElements = {Line(0, 0, 100, 0, 0), Line(100, 0, 100, 60, 0), Line(100, 60, 0, 60, 0),
                                     Line(0, 60, 0, 0, 0)};
        v.OnDrawingReplaced();
        CommitContour(v, 20);
        dlg.show();
        QTest::qWait(300);
        CMenuButton* save = dlg.m_trackProgPanel->Button(IDC_SAVE_CODE);
        QMenu* menu = save->CreateMenu();
        menu->popup(save->mapToGlobal(QPoint(save->width() / 2, save->height() / 2)));
        QTest::qWait(300);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shot)));
        QVERIFY(dlg.m_trackProgPanel->grab().save(QString::fromLocal8Bit(shot).replace(".png", "-panel.png")));
        menu->close();
        delete menu;
    }
};

QTEST_MAIN(MainDlgPanelTest)
#include "main_dlg_panel_uitest.moc"
