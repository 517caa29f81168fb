// The monitor view and the trace picks inside the real main window: a file
// chosen in the file list appears in the monitor view, the wheel zooms it
// through the main window, its axis widget turns it, typed code is parsed
// again on a click, and a pick on the trace reopens the real start dialog
// with the check values it had when it asked for the pick. With
// SPARVIK_SHOT_DIR set, pictures of the window with the monitor's tooltip
// and of the trace with a picked contour are saved there.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/mode_placement.h"
#include "config/system_info.h"
#include "control/trace_fixture.h"
#include "control/trace_model.h"
#include "control/ui/axis_triad.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_panel.h"
#include "control/ui/monitor_view.h"
#include "control/ui/start_machining_dlg.h"
#include "platform/codepage.h"
#include "view/ui/track_prog_panel.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
namespace fs = std::filesystem;
namespace tf = trace_fixture;

namespace {

// A 10 mm square in micrometre counts, and a millimetre program with feeds.
const char* const kSquare3B = "B10000B0B10000GXL1\r\nB0B10000B10000GYL2\r\nB10000B0B10000GXL3\r\nB0B10000B10000GYL4\r\nDD\r\n";
const char* const kSquareIso = "%\r\nG92X0Y0\r\nG01X20.Y0.F100\r\nG01X20.Y20.\r\nG01X0.Y20.\r\nG01X0.Y0.\r\nM02\r\n";

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

QString ShotDir() { return QString::fromLocal8Bit(qgetenv("SPARVIK_SHOT_DIR")); }

void MoveOver(QWidget* w, QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QPoint OnScreen(const CEntityData& view, const Point3& p) {
    double x, y;
    ScreenPoint(view, p, x, y);
    return {int(std::lround(x)), int(std::lround(y))};
}

Point3 Mid(const PathElement& e) { return {(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0}; }

// Pixels of the monitor's picture that are not its background.
int DrawnPixels(CMonitorView* v) {
    const QImage img = v->grab().toImage();
    const QColor back = img.pixelColor(1, 1);
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) n += img.pixelColor(x, y) != back;
    return n;
}

}  // namespace

class MainMonitorTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;
    std::unique_ptr<CMainApp> m_app;
    std::unique_ptr<CSystemInfo> m_system;
    std::unique_ptr<CMainDlg> m_dlg;

    fs::path Progs() const { return fs::path(m_files.path().toStdString()) / "progs"; }
    fs::path Other() const { return fs::path(m_files.path().toStdString()) / "other"; }

    void ClickRow(const std::string& name) {
        QTreeView* view = m_dlg->m_fileList->DetailsView();
        const int row = m_dlg->m_fileList->Core().RowOf(name);
        QVERIFY(row >= 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    }
    // The monitor shows the named file, parsed and fitted.
    bool Shows(const std::string& name) {
        const CEntityData* e = m_dlg->m_monitor->Shown();
        return e && e->m_strFileName == name && e->IsLoaded() && !e->m_arrElements.empty() &&
               m_dlg->m_monitor->m_data.m_dScale > 0;
    }

private slots:
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    void init() {
        for (const auto& e : fs::directory_iterator(m_files.path().toStdString())) fs::remove_all(e.path());
        fs::create_directories(Progs());
        fs::create_directories(Other());
        Write(Progs() / "square.3B", kSquare3B);
        Write(Progs() / "feed.NC", kSquareIso);
        g_closing = 0;
        m_app = std::make_unique<CMainApp>();
        m_app->m_nSplashMs = 0;
        m_app->m_bWantVoice = false;
        QVERIFY(m_app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
        m_system = std::make_unique<CSystemInfo>();
        m_dlg = std::make_unique<CMainDlg>(*m_app, *m_system);
        m_dlg->m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(m_dlg->OnInitDialog());
        m_system->m_arrFolderLinks = {{"progs", Progs().string(), 0}, {"other", Other().string(), 0}};
        m_system->m_bShowGraphics = 1;
        m_system->m_nFileViewMode = kViewDetails;
        m_dlg->m_fileList->SetViewMode(kViewDetails);
        m_dlg->m_folderTree->InitTree();
        m_dlg->m_folderTree->setCurrentItem(m_dlg->m_folderTree->LinkItem(0));
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get(), 60000));
    }

    void cleanup() {
        m_dlg.reset();
        m_system.reset();
        m_app.reset();
    }

    // Track programming with the monitor switched on: the monitor stands in
    // the canvas's place above the code box, the file list beside it.
    void aChosenFileAppearsZoomsTurnsAndIsClearedWithItsFolder() {
        CMainDlg& dlg = *m_dlg;
        CMonitorView* mon = dlg.m_monitor;
        dlg.m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTest::mouseClick(dlg.m_trackProgPanel->MonitorLed(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(mon->isVisible(), 60000);
        QVERIFY(dlg.m_fileList->isVisible());
        QCOMPARE(DrawnPixels(mon), 0);

        // A click on the row: the program is parsed in the background and
        // then drawn fitted into the view.
        ClickRow("square.3B");
        QTRY_VERIFY_WITH_TIMEOUT(Shows("square.3B"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(DrawnPixels(mon) > 20, 60000);

        // One wheel step away from the user over the view zooms in once, by
        // the main window's routing (the view does not zoom a second time).
        const double fitted = mon->m_data.m_dScale;
        const QPoint centre = mon->rect().center();
        QWheelEvent wheel(centre, mon->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(mon, &wheel);
        QCOMPARE(mon->m_data.m_dScale, fitted * 2.0 / 3.0);

        // Middle-button pan moves the drawing off the centre; the axis
        // widget's isometric view turns it and centres it again.
        const CEntityData* shown = mon->Shown();
        const Point3 mid{(shown->m_dMinX + shown->m_dMaxX) / 2, (shown->m_dMinY + shown->m_dMaxY) / 2, 0};
        QTest::mousePress(mon, Qt::MiddleButton, {}, centre);
        QMouseEvent drag(QEvent::MouseMove, centre + QPoint(40, 25), mon->mapToGlobal(centre + QPoint(40, 25)),
                         Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(mon, &drag);
        QTest::mouseRelease(mon, Qt::MiddleButton, {}, centre + QPoint(40, 25));
        QVERIFY((OnScreen(mon->m_data, mid) - centre).manhattanLength() > 30);
        dlg.m_monitorAxis->OnViewCommand(32809);
        QVERIFY(m_system->m_dViewAnglesA[0] != 0.0);
        QTRY_VERIFY_WITH_TIMEOUT((OnScreen(mon->m_data, mid) - centre).manhattanLength() <= 2, 60000);
        QVERIFY(mon->m_data.m_matView[1] != 0.0);  // no longer the plan view
        dlg.m_monitorAxis->OnViewCommand(32812);
        QTRY_VERIFY_WITH_TIMEOUT(mon->m_data.m_matView[1] == 0.0, 60000);

        // The other file: its feeds make the tooltip give the points, in
        // millimetres, only for the axes the program spans.
        ClickRow("feed.NC");
        QTRY_VERIFY_WITH_TIMEOUT(Shows("feed.NC"), 60000);
        const CEntityData& iso = *mon->Shown();
        int side = -1;
        for (size_t i = 0; i < iso.m_arrElements.size(); ++i)
            if (iso.m_arrElements[i].start.x == 20.0 && iso.m_arrElements[i].start.y == 0.0 &&
                iso.m_arrElements[i].end.y == 20.0)
                side = int(i);
        QVERIFY(side >= 0);
        const QPoint p = OnScreen(mon->m_data, Mid(iso.m_arrElements[size_t(side)]));
        MoveOver(mon, p);
        QTRY_COMPARE_WITH_TIMEOUT(mon->m_nHovered, side, 60000);
        QCOMPARE(mon->HoverTipText(), QStringLiteral("代码: G01X20.Y20.\r\n起点: X=20. Y=0.\r\n终点: X=20. Y=20."));
        if (!ShotDir().isEmpty()) {
            QTest::qWait(800);  // the tooltip shows after 300 ms
            QGuiApplication::primaryScreen()->grabWindow(0).save(ShotDir() + "/main_monitor_hover.png");
            mon->grab().save(ShotDir() + "/main_monitor_view.png");
        }

        // A right click on the view offers the demonstration, which replays
        // the shown program.
        QContextMenuEvent menuAt(QContextMenuEvent::Mouse, centre, mon->mapToGlobal(centre));
        QApplication::sendEvent(mon, &menuAt);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.m_pContextMenu, 60000);
        QAction* demo = nullptr;
        for (QAction* a : dlg.m_pContextMenu->actions())
            if (a->text() == QStringLiteral("刀路轨迹演示")) demo = a;
        QVERIFY(demo);
        demo->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(mon->m_bReplay, 60000);

        // Another folder: the view shows nothing.
        dlg.m_folderTree->setCurrentItem(dlg.m_folderTree->LinkItem(1));
        QVERIFY(!mon->Shown());
        QVERIFY(mon->m_strShown.empty());
        QTRY_COMPARE_WITH_TIMEOUT(DrawnPixels(mon), 0, 60000);
    }

    // Typing into the code window marks the code edited; the next click on
    // the monitor parses the typed text into the file's entry.
    void typedCodeIsParsedAgainOnTheNextClick() {
        CMainDlg& dlg = *m_dlg;
        CMonitorView* mon = dlg.m_monitor;
        dlg.m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTest::mouseClick(dlg.m_trackProgPanel->MonitorLed(), Qt::LeftButton);
        ClickRow("square.3B");
        QTRY_VERIFY_WITH_TIMEOUT(Shows("square.3B"), 60000);
        QVERIFY(!mon->m_bCodeEdited);  // the window's own text is no edit
        QCOMPARE(mon->Shown()->m_arrElements.size(), size_t(4));

        QPlainTextEdit* code = dlg.m_editCode[0];
        code->setFocus();
        QTextCursor c = code->textCursor();
        c.movePosition(QTextCursor::Start);
        code->setTextCursor(c);
        QTest::keyClicks(code, "B5000B0B5000GXL3");
        QTest::keyClick(code, Qt::Key_Return);
        QVERIFY(mon->m_bCodeEdited);

        QTest::mouseClick(mon, Qt::LeftButton, {}, {3, 3});
        QVERIFY(!mon->m_bCodeEdited);
        QTRY_VERIFY_WITH_TIMEOUT(Shows("square.3B") && mon->Shown()->m_arrElements.size() == 5, 60000);
        QVERIFY(mon->Shown()->m_strText.rfind("B5000B0B5000GXL3\r\n", 0) == 0);
    }

    // Mode 1 and mode 4 picks through the real start dialog: the operator
    // sets the check boxes, asks for a pick, points at the trace and clicks;
    // the dialog opens again with the picked element and the same checks.
    void aPickReopensTheStartDialogWithItsChecks_data() {
        QTest::addColumn<bool>("hole");
        QTest::addColumn<bool>("simulate");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<int>("segment");
        // The hovered element is the second square's second side (index 6).
        QTest::newRow("segment, simulated") << false << true << false << 7;
        QTest::newRow("segment, backward") << false << false << true << 7;
        QTest::newRow("hole: its first element") << true << true << false << 6;
        QTest::newRow("hole backward: its last element") << true << true << true << 9;
    }
    void aPickReopensTheStartDialogWithItsChecks() {
        QFETCH(bool, hole);
        QFETCH(bool, simulate);
        QFETCH(bool, backward);
        QFETCH(int, segment);
        CMainDlg& dlg = *m_dlg;
        dlg.m_modeSelector->SelectMode({}, kModeMachinePanel);
        CDeviceTraceView* trace = dlg.m_deviceTrace;
        QTRY_VERIFY_WITH_TIMEOUT(trace->isVisible(), 60000);
        CDeviceInfo* d = dlg.m_modeSelector->GetCurrentDevice();
        QVERIFY(d);
        tf::Load(*d, tf::TwoSquares(10.0));
        d->m_workTop = d->m_taskTop;
        d->m_workBottom = d->m_taskBottom;
        trace->ResetBackBuffer();
        trace->grab();

        struct Seen {
            bool simulate, backward;
            QString start;
        };
        std::vector<Seen> seen;
        dlg.m_machinePanel->m_runStartDialog = [&](CStartMachiningDlg& start) {
            seen.push_back({start.Check(1223)->isChecked(), start.Check(1224)->isChecked(), start.Edit(1042)->text()});
            if (seen.size() == 1) {
                // As the operator: the checks, then the pick button.
                if (start.Check(1223)->isChecked() != simulate) QTest::mouseClick(start.Check(1223), Qt::LeftButton);
                if (start.Check(1224)->isChecked() != backward) QTest::mouseClick(start.Check(1224), Qt::LeftButton);
                QTest::mouseClick(start.Button(hole ? 1369 : 1331), Qt::LeftButton);
            } else {
                QTest::mouseClick(start.Button(2), Qt::LeftButton);  // cancel
            }
            return start.result();
        };
        const DeviceKey key{dlg.m_modeSelector->m_nLayout, dlg.m_modeSelector->m_nDevice};
        QVERIFY(!dlg.m_machinePanel->StartMachining(key));
        QCOMPARE(seen.size(), size_t(1));

        const auto& t = d->m_taskTop;
        const QPoint p = [&] {
            const IntPoint q = TraceScreenPoint(t, Mid(t.m_arrElements[6]));
            return QPoint(q.x, q.y);
        }();
        QTRY_VERIFY_WITH_TIMEOUT(!trace->HoverRunning(), 60000);
        MoveOver(trace, p);
        QTRY_COMPARE_WITH_TIMEOUT(trace->HoverIndex(), 6, 60000);
        if (hole) QCOMPARE(trace->m_rangeHighlight, (std::vector<int>{5, 6, 7, 8}));
        if (hole && !backward && !ShotDir().isEmpty()) trace->grab().save(ShotDir() + "/main_trace_hole_pick.png");
        QTest::mouseClick(trace, Qt::LeftButton, {}, p);

        QCOMPARE(seen.size(), size_t(2));
        QCOMPARE(seen[1].simulate, simulate);
        QCOMPARE(seen[1].backward, backward);
        QCOMPARE(seen[1].start, QString::number(segment));
        // Closed: the pick and its highlight are gone.
        QCOMPARE(trace->HoverIndex(), -1);
        QVERIFY(trace->m_rangeHighlight.empty());
    }
};

QTEST_MAIN(MainMonitorTest)
#include "main_monitor_uitest.moc"
