// The mode strip, the current device and the main window's arrangement,
// driven as a user would: clicks on the strip's tabs, the code tab and the
// title buttons of a started main window.
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include <QTreeView>
#include <QTreeWidget>
#include <fstream>

#include "app/main_app.h"
#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/mode_selector.h"
#include "app/tile_tracker.h"
#include "platform/messages.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"

using namespace sparvik;

namespace {

// Records what the strip tells the displays, in order.
struct RecordingSink : ModeSelectorSink {
    // The call log that tests compare as plain text, so both the order and the arguments of the
    // calls are checked. Overrides that return an answer (ProgrammingDrawingPath, TileRun) and
    // SetAllDevicesFlag, which has its own counter, add no entry.
    QStringList steps;
    // The prepared answer TileRun gives for whatever layout and device it is asked about. A test
    // must fill it before ShowDeviceState, which reads it during the call.
    TileRunState run;
    void SetProgramCaption(const QString& t) override { steps << "caption " + t; }
    // The strip hands names over as code page 936 bytes. Converting them here lets expected
    // entries be written as ordinary literals.
    void SetCadDrawingName(const std::string& n) override { steps << "drawing " + FromCp936(n); }
    std::string ProgrammingDrawingPath() override { return "/cad/part.dxf"; }
    void ShowPage(int m) override { steps << QString("page %1").arg(m); }
    void RequestHfParameters() override { steps << "hf request"; }
    void SyncPreviewLamp() override { steps << "preview lamp"; }
    void ArrangeControls() override { steps << "arrange"; }
    void ArrangePanels() override { steps << "panels"; }
    int allDevicesFlags = 0;
    void SetAllDevicesFlag() override { ++allDevicesFlags; }
    void KillRunClock(int l, int d) override { steps << QString("kill clock %1 %2").arg(l).arg(d); }
    void SetDeviceName(const QString& n) override { steps << "name " + n; }
    void LoadPagesFromDevice(CDeviceInfo&) override { steps << "pages"; }
    void ResetTraceBackBuffer() override { steps << "reset back buffer"; }
    // Both faces go into one entry with a bar between them, so a swapped or missing face changes
    // the entry. An empty bottom text would leave the bar at the end.
    void SetDeviceCode(const std::string& t, const std::string& b) override {
        steps << "code " + FromCp936(t) + "|" + FromCp936(b);
    }
    void LocateTraceLine(CDeviceInfo&) override { steps << "locate"; }
    void ShowCoordinates(CDeviceInfo&) override { steps << "coordinates"; }
    void FormatElapsed(CDeviceInfo&) override { steps << "elapsed"; }
    void SetRunTexts(const QString& a, const QString& b) override { steps << "run texts " + a + "|" + b; }
    void SetTrackValueText(const QString& t) override { steps << "track value " + t; }
    void SetWireSpeedCaption(const QString& t) override { steps << "wire caption " + t; }
    void FormatStatus(CDeviceInfo&) override { steps << "status"; }
    TileRunState TileRun(int, int) override { return run; }
    void ShowRateText(CDeviceInfo&) override { steps << "rate"; }
    void SetSpeedText(const QString& t) override { steps << "speed " + t; }
    void SetEfficiencyText(const QString& t) override { steps << "efficiency " + t; }
    // The unnamed uint32_t argument is left out of the entry, so comparisons cover the layout, the
    // device and the base, but not that value.
    void StartRunClock(int l, int d, uint32_t, double base) override {
        steps << QString("start clock %1 %2 base %3").arg(l).arg(d).arg(base);
    }
    void SetHfLevel(int v) override { steps << QString("hf level %1").arg(v); }
    void InvalidateTraceView() override { steps << "invalidate trace"; }
};

// Splits the strip into four equal tabs stacked from the top, below a one pixel edge, for k from 0
// to 3. Multiplying before dividing keeps the rounding small. With a height of 400, tab 2 gives 1
// + 200 + 50 = 251.
QPoint TabCentre(const QWidget* strip, int k) {
    const int h = strip->height();
    return {strip->width() / 2, 1 + k * h / 4 + h / 8};
}

}  // namespace

// Every test makes its own CSystemInfo, so devices, modes and selections do not carry over. The
// application object is the costly part and is shared: it is made once in initTestCase and
// released in cleanupTestCase. Tests of the strip alone use RecordingSink in place of a window.
class ModeSelectorTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime;
    // Declared after the temporary directories, so even without cleanupTestCase it would be
    // destroyed before the folders it was pointed at are removed.
    std::unique_ptr<CMainApp> m_app;

    // The window is built on the caller's system, so that object has to outlive it; callers
    // declare system first and the window second, which destroys them in the right order. The
    // empty message hook goes in before OnInitDialog so that it is already in place during
    // start-up.
    std::unique_ptr<CMainDlg> Started(CSystemInfo& system) {
        auto dlg = std::make_unique<CMainDlg>(*m_app, system);
        dlg->m_messageBoxHook = [](const QString&, const QString&) {};
        dlg->OnInitDialog();
        return dlg;
    }

private slots:
    // The environment is set before CMainApp is constructed, so that both the constructor and
    // InitInstance find the temporary folders instead of the user's own. A failure here makes Qt
    // Test skip all the test functions.
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
        m_app = std::make_unique<CMainApp>();
        // These two settings have to stand between construction and InitInstance: start-up then
        // runs without a splash delay and without voice.
        m_app->m_nSplashMs = 0;
        m_app->m_bWantVoice = false;
        QVERIFY(m_app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
    }
    void cleanupTestCase() { m_app.reset(); }
    // Qt Test calls this before each test function. g_closing is global, so a value left behind by
    // one test's window would otherwise be seen by the next.
    void init() { g_closing = 0; }

    // A fresh window starts in mode 1. Each click is then checked against all four pages, so a
    // page that stays up beside the right one fails as well as a page that does not appear.
    void theTabsShowTheirPages() {
        CSystemInfo system;
        auto dlg = Started(system);
        CModeSelector* strip = dlg->m_modeSelector;
        QCOMPARE(strip->m_nMode, 1);
        QVERIFY(dlg->findChild<QWidget*>("machinePanel")->isVisible());
        const struct {
            int tab;
            const char* page;
        } cases[] = {{0, "programPanel"}, {1, "machinePanel"}, {2, "hfParamPanel"}, {3, "trackProgPanel"}};
        const char* pages[] = {"programPanel", "machinePanel", "hfParamPanel", "trackProgPanel"};
        // The order matters for the end of the test: the last case leaves the window in mode 3,
        // and the check of the programming view further down relies on that.
        for (const auto& c : cases) {
            QTest::mouseClick(strip, Qt::LeftButton, {}, TabCentre(strip, c.tab));
            QCOMPARE(strip->m_nMode, c.tab);
            // strcmp compares the names themselves, as two equal literals need not share an
            // address. isVisible also needs the parents to be shown, so this holds only with the
            // window on screen.
            for (const char* p : pages) QCOMPARE(dlg->findChild<QWidget*>(p)->isVisible(), std::strcmp(p, c.page) == 0);
        }
        // Hovering marks the tab under the pointer until the pointer leaves.
        QMouseEvent move(QEvent::MouseMove, TabCentre(strip, 1), strip->mapToGlobal(TabCentre(strip, 1)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so m_nHover can be read on the next
        // line, and the real pointer's position plays no part.
        QApplication::sendEvent(strip, &move);
        QCOMPARE(strip->m_nHover, 1);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(strip, &leave);
        // -1 stands for no tab; 0 would be the first one.
        QCOMPARE(strip->m_nHover, -1);
        // The programming mode shows the programming view, the others the trace view.
        QVERIFY(dlg->m_trackView->isVisible());
        QVERIFY(!dlg->m_traceView->isVisible());
        // Leaves the programming mode by way of tab 0, to see the two views change places again.
        QTest::mouseClick(strip, Qt::LeftButton, {}, TabCentre(strip, 0));
        QVERIFY(!dlg->m_trackView->isVisible());
        QVERIFY(dlg->m_traceView->isVisible());
    }

    // The transfer mode is changed after start-up and the strip is not told, so the refusal
    // depends on what the device holds at the moment of the click. A refused click leaves both the
    // mode and the page as they were; once the device is a kTransferControllerB one, the same
    // click is accepted.
    void powerControlIsRefusedForAModeThreeDevice() {
        CSystemInfo system;
        auto dlg = Started(system);
        system.GetDevice(0, 0)->m_nTransferMode = kTransferControllerA;
        CModeSelector* strip = dlg->m_modeSelector;
        QTest::mouseClick(strip, Qt::LeftButton, {}, TabCentre(strip, 2));
        QCOMPARE(strip->m_nMode, 1);
        QVERIFY(dlg->findChild<QWidget*>("machinePanel")->isVisible());
        QVERIFY(!dlg->findChild<QWidget*>("hfParamPanel")->isVisible());
        system.GetDevice(0, 0)->m_nTransferMode = kTransferControllerB;
        QTest::mouseClick(strip, Qt::LeftButton, {}, TabCentre(strip, 2));
        QCOMPARE(strip->m_nMode, 2);
    }

    // The second identical call must add nothing: the expected list holds a single set of steps.
    // It also pins where the drawing name comes from: in mode 3 from the sink's
    // ProgrammingDrawingPath, in mode 2 from the current device's task file.
    void selectingAModeTwiceArrangesOnce() {
        CSystemInfo system;
        // No window is started here, so the test fills the system itself before it asks for device
        // 0, 0.
        system.SetDefaults();
        CModeSelector strip(system);
        RecordingSink sink;
        strip.SetSink(&sink);
        strip.SelectMode({}, 3);
        strip.SelectMode({}, 3);
        QCOMPARE(sink.steps, (QStringList{"caption 图纸", "drawing /cad/part.dxf", "page 3", "preview lamp", "arrange"}));
        sink.steps.clear();
        system.GetDevice(0, 0)->m_taskTop.m_strTaskFileName = "/nc/a.3b";
        // Makes device 0, 0 the strip's current one, so that the next mode change has its task
        // file to show. The steps of this call are dropped right after, leaving only those of
        // SelectMode to compare.
        strip.ShowDeviceState(0, 0);
        sink.steps.clear();
        strip.SelectMode({}, 2);
        QCOMPARE(sink.steps, (QStringList{"caption 程序", "drawing /nc/a.3b", "page 2", "hf request", "arrange"}));
    }

    // Builds the window directly instead of through Started, because the state before OnInitDialog
    // is what is being checked.
    void theCurrentDeviceIsVirtualUntilStartUp() {
        CSystemInfo system;
        CMainDlg dlg(*m_app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QCOMPARE(dlg.m_modeSelector->GetCurrentDevice()->m_strName, Cp936(u8"虚拟设备"));
        dlg.OnInitDialog();
        QCOMPARE(dlg.m_modeSelector->m_nLayout, 0);
        QCOMPARE(dlg.m_modeSelector->m_nDevice, 0);
        // Compares pointers: the strip returns the system's own device object, so a change made
        // through one is seen through the other.
        QCOMPARE(dlg.m_modeSelector->GetCurrentDevice(), system.GetDevice(0, 0));
        QCOMPARE(dlg.m_modeSelector->GetCurrentDevice()->m_strName, Cp936(u8"1号设备"));
    }

    // The first part compares the complete list, so an added, missing or moved step fails. The
    // later parts reuse the same strip and device and look only for the entries that should
    // differ.
    void showDeviceStateTellsTheDisplaysInOrder() {
        CSystemInfo system;
        system.SetDefaults();
        CDeviceInfo& d = *system.GetDevice(0, 0);
        d.m_strName = Cp936(u8"线切1");
        d.m_taskTop.m_strText = "B1000B0B1000GXL1\r\n";
        d.m_taskTop.m_strTaskFileName = "/nc/a.3b";
        d.m_taskTop.m_bUnitMM = 1;
        d.m_taskTop.m_dSimDistance = 2.5;
        d.m_taskBottom.m_strText = "B2";
        // Shown with one decimal: the expected entry is 40.2, so the exact tie of 40.25 goes down
        // and not up to 40.3.
        d.m_fEfficiencyHeight = 40.25f;
        d.m_nTransferMode = kTransferControllerB;
        d.m_nRunState = 0x21;  // cutting (low nibble 1), paused bits above
        d.m_nTrackingValue = 7;
        // A one-time request: the flag is back at 0 after the first ShowDeviceState, and the log
        // of the next call has no back buffer reset.
        d.m_bViewFitPending = 1;
        CModeSelector strip(system);
        RecordingSink sink;
        // The expected figures match these values: speed 12.5 is 0.0125 times 1000, and the
        // clock's base 12.5 is 10.0 plus the 2.5 of m_dSimDistance. The two strings come back as
        // the run texts.
        sink.run = {true, 0.0125, 10.0, "a", "b"};
        strip.SetSink(&sink);
        strip.ShowDeviceState(0, 0);
        // The first step stops the clock of the device that was current until now. A new strip has
        // no real one yet, hence layout -1.
        const QStringList expected{"kill clock -1 0",
                                   "name 线切1",
                                   "drawing /nc/a.3b",
                                   "pages",
                                   "reset back buffer",
                                   "code B1000B0B1000GXL1\r\n|B2",
                                   "locate",
                                   "coordinates",
                                   "run texts a|b",
                                   "track value 40.2",
                                   "wire caption 组号",
                                   "status",
                                   "rate",
                                   "speed 12.5",
                                   "start clock 0 0 base 12.5",
                                   "hf level 7",
                                   "invalidate trace",
                                   "arrange"};
        QCOMPARE(sink.steps, expected);
        QCOMPARE(d.m_bViewFitPending, 0);
        // An idle, simulating device in programming mode: no drawing name,
        // the elapsed time, empty speed and efficiency, no clock.
        sink.steps.clear();
        // The low nibble is 0, so the device counts as idle although a higher bit is set.
        d.m_nRunState = 0x10;
        d.m_bSimulating = 1;
        d.m_nTransferMode = kTransferAnswerBack;
        // Written straight into the field, since SelectMode would put its own steps into the log.
        strip.m_nMode = 3;
        strip.ShowDeviceState(0, 0);
        QVERIFY(!sink.steps.contains("drawing /nc/a.3b"));
        QVERIFY(sink.steps.contains("elapsed"));
        QVERIFY(sink.steps.contains("wire caption 丝速"));
        // The entries end in a space because the text after it is empty. QStringList::contains
        // compares whole entries, so "speed 12.5" would not satisfy this.
        QVERIFY(sink.steps.contains("speed ") && sink.steps.contains("efficiency "));
        // filter matches part of an entry, so this rules out a clock start for any layout, device
        // or base.
        QVERIFY(!sink.steps.filter("start clock").size());
        QVERIFY(!sink.steps.contains("reset back buffer"));
        // A cutting device whose tile has no valid speed empties both labels.
        sink.steps.clear();
        d.m_nRunState = 1;
        sink.run.speedValid = false;
        strip.ShowDeviceState(0, 0);
        QVERIFY(sink.steps.contains("speed ") && sink.steps.contains("efficiency "));
        QVERIFY(!sink.steps.contains("rate"));
        // The clock depends on the run state and not on the speed: it is started once even though
        // the tile has no valid speed to show.
        QCOMPARE(sink.steps.filter("start clock").size(), 1);
    }

    void aCuttingDeviceRunsItsTileClockAndShowsItsProgram() {
        CSystemInfo system;
        auto dlg = Started(system);
        // The layout owns the new device, which becomes number 1. References are taken only
        // afterwards; the vector holds pointers, so the devices themselves stay where they are if
        // it grows.
        system.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
        CDeviceInfo& a = *system.GetDevice(0, 0);
        CDeviceInfo& b = *system.GetDevice(0, 1);
        a.m_nRunState = 1;
        a.m_taskTop.m_strText = "N1 G01 X1\r\nN2 M02\r\n";
        b.m_taskTop.m_strText = "B1B1B1GXL1\r\n";
        b.m_taskBottom.m_strText = "B2B2B2GYL2\r\n";
        b.m_taskTop.m_nTrackMode = 2;
        dlg->m_modeSelector->ShowDeviceState(0, 0);
        // Only a has a run state of 1. Showing b later must therefore stop this clock without
        // starting one of its own.
        QVERIFY(dlg->RunClockArmed(0, 0));
        QVERIFY(dlg->m_editCode[3]->toPlainText().startsWith("N1 G01 X1"));
        // The code tab shows one box for a one-face program ...
        dlg->m_tabCode->setCurrentIndex(1);
        QVERIFY(dlg->m_editCode[3]->isVisible());
        QVERIFY(!dlg->m_editCode[4]->isVisible());
        QVERIFY(!dlg->m_fileList->isVisible());
        // The area of the single box is the measure for the split view: the upper box must keep
        // its top and the lower one its bottom.
        const QRect whole = dlg->m_editCode[3]->geometry();
        // ... and two meeting at the middle for a two-face one; the clock of
        // the device that was current stops.
        dlg->m_modeSelector->ShowDeviceState(0, 1);
        QVERIFY(!dlg->RunClockArmed(0, 0));
        QVERIFY(!dlg->RunClockArmed(0, 1));
        QVERIFY(dlg->m_editCode[4]->isVisible());
        QCOMPARE(dlg->m_editCode[3]->geometry().top(), whole.top());
        // QRect::bottom() is the last row inside, so one is added. A box with top 100 and height
        // 50 ends at 149 and the next must begin at 150, with neither gap nor overlap.
        QCOMPARE(dlg->m_editCode[3]->geometry().bottom() + 1, dlg->m_editCode[4]->geometry().top());
        QCOMPARE(dlg->m_editCode[4]->geometry().bottom(), whole.bottom());
        QCOMPARE(dlg->m_editCode[4]->toPlainText(), QStringLiteral("B2B2B2GYL2\n"));
        // Switching back to a device whose program did not change shows its
        // kept document; a changed or edited program is laid out anew.
        QTextDocument* kept = dlg->m_editCode[3]->document();
        dlg->m_modeSelector->ShowDeviceState(0, 0);
        QTextDocument* first = dlg->m_editCode[3]->document();
        dlg->m_modeSelector->ShowDeviceState(0, 1);
        // Comparing document pointers shows that the kept document itself came back, and not a new
        // one with equal text.
        QCOMPARE(dlg->m_editCode[3]->document(), kept);
        // Changed while b is on screen and without telling the window. The new text has to be
        // noticed when b is next shown, so the test goes to a and back.
        b.m_taskTop.m_strText = "B3B3B3GXL3\r\n";
        dlg->m_modeSelector->ShowDeviceState(0, 0);
        QCOMPARE(dlg->m_editCode[3]->document(), first);
        // Typing alters only the box's document, not the device's program. On the return to a, the
        // program's own text must be shown again.
        dlg->m_editCode[3]->insertPlainText(QStringLiteral("typed "));
        dlg->m_modeSelector->ShowDeviceState(0, 1);
        QCOMPARE(dlg->m_editCode[3]->toPlainText(), QStringLiteral("B3B3B3GXL3\n"));
        dlg->m_modeSelector->ShowDeviceState(0, 0);
        QVERIFY(dlg->m_editCode[3]->toPlainText().startsWith(QStringLiteral("N1 G01 X1")));
        // Text handed over by a worker reaches the shown box.
        CEditEx::PostText(dlg->m_editCode[3], "N9 M30");
        // PostText hands the text over for later, so the box is polled instead of being read at
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->m_editCode[3]->toPlainText(), QStringLiteral("N9 M30"), 60000);
        // Brings up the two-face program first, so that both boxes are in use when the file tab
        // has to hide them.
        dlg->m_modeSelector->ShowDeviceState(0, 1);
        // Back on the file tab, the file panes replace the boxes.
        dlg->m_tabCode->setCurrentIndex(0);
        QVERIFY(dlg->m_fileList->isVisible() && dlg->m_folderTree->isVisible());
        QVERIFY(!dlg->m_editCode[3]->isVisible() && !dlg->m_editCode[4]->isVisible());
        // The boxes of the device's program ignore the mouse: a click selects nothing.
        dlg->m_tabCode->setCurrentIndex(1);
        // A double click would normally select the word beneath it, so an empty selection shows
        // the click was ignored. It goes to the viewport, which is the widget that receives mouse
        // events in a scrolling editor.
        QTest::mouseDClick(dlg->m_editCode[3]->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(!dlg->m_editCode[3]->textCursor().hasSelection());
    }

    // Expected positions are worked out from the window's own Layout(), so the test does not
    // depend on the size of the screen.
    void theArrangementPlacesPagesStripAndTabs() {
        CSystemInfo system;
        auto dlg = Started(system);
        const MainLayout& m = dlg->Layout();
        const QWidget* page = dlg->findChild<QWidget*>("machinePanel");
        QCOMPARE(page->geometry(), QRect(m.pages.left, m.pages.top, m.pages.Width(), m.pages.Height()));
        QCOMPARE(m.pages.right, m.work.right);
        // As wide as the panels at least, wider where a whole code line needs it.
        QVERIFY(m.pages.Width() >= 332);
        // The code's need is capped first and then raised to 332 if smaller. With work.right 1920
        // the cap is 1917 / 2 - 31 = 927: a need of 200 gives 332, 400 stays 400, and 1200 gives
        // 927.
        QCOMPARE(m.pages.Width(), std::max(332, std::min(dlg->RightColumnNeeds().codeWidth, (m.work.right - 3) / 2 - 31)));
        // QRect::right() is the last column inside, so with one added the strip ends exactly 3
        // pixels before the pages.
        QCOMPARE(dlg->m_modeSelector->geometry().right() + 1, m.pages.left - 3);
        QCOMPARE(dlg->m_tabCode->geometry().top(), m.pages.bottom + 3);
        QVERIFY(!dlg->m_layoutBar->isVisible());
        QVERIFY(!dlg->m_btnDeviceParams->isVisible());
        QVERIFY(dlg->m_btnTray->isVisible() && dlg->m_btnMinimise->isVisible() && dlg->m_btnHelp->isVisible());
        // The exit button takes the title band's right end.
        QVERIFY(dlg->m_btnExit->isVisible());
        // Counted from the right edge: this button ends 8 pixels before it, and the tray button
        // ends 2 pixels before this one begins.
        QCOMPARE(dlg->m_btnExit->geometry(), QRect(m.width - 28, 5, 20, 20));
        QCOMPARE(dlg->m_btnTray->geometry(), QRect(m.width - 50, 5, 20, 20));
        // Checks nothing; it runs only when the variable is set and saves three pictures, the
        // second and third under the given name with an ending added. The two-face program makes
        // both code boxes appear, and m_nHover is set by hand so that a marked tab is in the
        // picture without a pointer.
        if (qEnvironmentVariableIsSet("SPARVIK_SHOT")) {
            CDeviceInfo& d = *system.GetDevice(0, 0);
            d.m_taskTop.m_strText = Cp936(u8"; 上表面 凹模\r\nB0B0B5000GYL2\r\nB5000B0B5000GXL1\r\n");
            d.m_taskBottom.m_strText = Cp936(u8"; 下表面\r\nB0B0B5000GYL2\r\n");
            d.m_taskTop.m_nTrackMode = 2;
            dlg->m_modeSelector->ShowDeviceState(0, 0);
            dlg->m_tabCode->setCurrentIndex(1);
            dlg->m_modeSelector->m_nHover = 2;
            dlg->grab().save(qEnvironmentVariable("SPARVIK_SHOT"));
            dlg->m_modeSelector->SelectMode({}, 3);
            dlg->m_tabCode->setCurrentIndex(0);
            dlg->grab().save(qEnvironmentVariable("SPARVIK_SHOT") + ".mode3.png");
            dlg->m_modeSelector->grab().scaled(dlg->m_modeSelector->size() * 3).save(
                qEnvironmentVariable("SPARVIK_SHOT") + ".strip.png");
        }
    }

    // A covering window that gets smaller than the work area (or larger
    // again) is laid out for the size it has: the programming page and the
    // canvas stay inside it, and the user stays in his mode.
    void aResizedWindowIsLaidOutForItsOwnSize() {
        CSystemInfo system;
        auto dlg = Started(system);
        dlg->m_modeSelector->SelectMode({}, kModeTrackProgram);
        const QWidget* page = dlg->m_trackProgPanel;
        QVERIFY(page);
        // A plate of 60 x 40 on the canvas.
        CTrackView& v = *dlg->m_pTrackView;
        // Five points for four edges: the first corner is repeated at the end, so that edge i can
        // run from i to i + 1 and the outline closes.
        const double corner[5][2] = {{0, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            // Starting from a zeroed element gives the fields not set here a known value. The
            // length is worked out last, once both ends are in place.
            PathElement e = ZeroElement();
            e.kind = kKindLine;
            e.start = {corner[i][0], corner[i][1], 0};
            e.end = {corner[i + 1][0], corner[i + 1][1], 0};
            e.sourceId = -2;
            v.m_drawing.m_arrElements.push_back(UpdateElementLength(e));
        }
        // The elements were put straight into the drawing's array, so the view has to be told
        // before it can fit them.
        v.OnDrawingReplaced();
        // One smaller size in the middle, so that the window is seen both shrinking and growing.
        const QSize sizes[] = {{1500, 950}, {1024, 740}, {1800, 1000}};
        for (const QSize& size : sizes) {
            dlg->resize(size);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get(), 60000));
            // The window system may apply a new size only after resize() has returned, so the
            // layout is read once the size has arrived.
            QTRY_COMPARE_WITH_TIMEOUT(dlg->size(), size, 60000);
            const MainLayout& m = dlg->Layout();
            QCOMPARE(QSize(m.width, m.height), size);
            QCOMPARE(dlg->m_modeSelector->m_nMode, kModeTrackProgram);
            QVERIFY(page->isVisible());
            const QRect inside(0, 0, size.width(), size.height());
            for (const QWidget* w : {page, static_cast<const QWidget*>(dlg->m_canvas),
                                     static_cast<const QWidget*>(dlg->m_modeSelector)}) {
                // A widget's geometry is relative to its parent, and these may sit at different
                // depths. mapTo brings all three into the window's coordinates.
                const QRect g(w->mapTo(dlg.get(), QPoint(0, 0)), w->size());
                QVERIFY2(inside.contains(g), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                                            .arg(w->objectName())
                                                            .arg(g.x())
                                                            .arg(g.y())
                                                            .arg(g.width())
                                                            .arg(g.height())
                                                            .arg(size.width())
                                                            .arg(size.height())));
            }
            // The plate fills the canvas it can see, inside the fit's margin:
            // the view is the canvas less 2 pixels, the drawing is fitted 5
            // pixels inside that, and the fit keeps 2 more on its limiting side.
            const QWidget& canvas = *dlg->m_canvas;
            // Screen y grows downwards, so the plate's lower left corner has the larger y. That is
            // why the top margin comes from hi and the bottom one from lo.
            const IntPoint lo = v.WorldToScreen({0, 0, 0}), hi = v.WorldToScreen({60, 40, 0});
            const int left = lo.x, right = canvas.width() - 1 - hi.x, top = hi.y, bottom = canvas.height() - 1 - lo.y;
            QVERIFY2(std::min({left, right, top, bottom}) >= 8,
                     qPrintable(QStringLiteral("margins %1 %2 %3 %4").arg(left).arg(right).arg(top).arg(bottom)));
            // Only the tighter direction is limited from above. A 60 x 40 plate leaves spare room
            // in the other one unless the canvas happens to have the same proportions.
            QVERIFY(std::min(left + right, top + bottom) <= 2 * 10);
            // The page keeps at least the panels' width at the window's right edge.
            QVERIFY(page->geometry().width() >= 332);
            QCOMPARE(page->mapTo(dlg.get(), QPoint(0, 0)).x() + page->geometry().width(), m.work.right);
        }
    }

    // Both buttons must end in the same minimised state. The window is brought back in between, so
    // the second check cannot pass on the strength of the first click.
    void trayButtonMinimisesWithoutATray() {
        CSystemInfo system;
        auto dlg = Started(system);
        QTest::mouseClick(dlg->m_btnTray, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isMinimized(), 60000);
        dlg->showNormal();
        QTest::mouseClick(dlg->m_btnMinimise, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isMinimized(), 60000);
    }

    void trayMenuAndRestore() {
        CSystemInfo system;
        auto dlg = Started(system);
        // The caller owns the returned menu. Its texts are settled when it is made, so the changed
        // name below needs a second menu.
        std::unique_ptr<QMenu> menu(dlg->CreateTrayMenu());
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("打开主窗口"));
        QCOMPARE(menu->actions()[1]->text(), QStringLiteral("退出"));
        system.m_strReserved3 = Cp936(u8"张&李");
        menu.reset(dlg->CreateTrayMenu());
        // In a menu text a single & marks a shortcut letter, so the one in the name has to be
        // doubled to be displayed.
        QCOMPARE(menu->actions()[1]->text(), QStringLiteral("退出张&&李"));
        // An icon number other than kTrayIconId is answered with 1, meaning it was not taken; the
        // window's own icon gets 0 further down.
        QCOMPARE(dlg->OnTrayNotify(7, 0x0202), intptr_t{1});
        // A window in front is left alone: no hide, no show.
        dlg->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isActiveWindow(), 60000);
        // Watches the window's events and returns false so that they still take effect. A window
        // hidden and shown again would look unchanged at the end; the counted Hide event gives it
        // away.
        struct Counter : QObject {
            int hides = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Hide) ++hides;
                return false;
            }
        } counter;
        dlg->installEventFilter(&counter);
        QCOMPARE(dlg->OnTrayNotify(kTrayIconId, 0x0202), intptr_t{0});
        QCOMPARE(counter.hides, 0);
        // A minimised one comes back.
        dlg->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isMinimized(), 60000);
        dlg->OnRestore();
        QVERIFY(!dlg->isMinimized());
        QVERIFY(dlg->isVisible());
        dlg->removeEventFilter(&counter);
    }

    void tileTrackerAndNudgingInTheLayoutEditMode() {
        CSystemInfo system;
        auto dlg = Started(system);
        system.GetDevice(0, 0)->m_rcPanel = {120, 100, 180, 140};
        // The last argument has two halves, one multiplied by 65536 and one added. Both are 0
        // here, and the frame lands on device 0, 0.
        PostAppMessage(dlg.get(), WM_PANEL_TRACKER, 0 * 65536 + 0);
        // That nothing happens cannot be waited for, so pending events are processed once before
        // the tracker is checked.
        QCoreApplication::processEvents();
        QVERIFY(!dlg->m_pTracker);  // only in the layout edit mode
        system.m_bLayoutEditMode = 1;
        PostAppMessage(dlg.get(), WM_PANEL_TRACKER, 0 * 65536 + 0);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->m_pTracker, 60000);
        QCOMPARE(dlg->m_pTracker->TrueRect(), (Rect{120, 100, 180, 140}));
        QVERIFY(dlg->m_pTracker->isVisible());
        const struct {
            QPoint p;
            int hit;
        } hits[] = {{{117, 97}, 0}, {{150, 97}, 1}, {{183, 143}, 4}, {{117, 120}, 7}, {{150, 120}, 8}, {{300, 300}, -1}};
        // The frame can be gripped a little outside the tile: 117, 97 is 3 pixels beyond the
        // corner at 120, 100 and gives 0. The middles of the top and left edges give 1 and 7, the
        // lower right corner 4, the inside 8, and a distant point -1.
        for (const auto& h : hits) QCOMPARE(dlg->m_pTracker->HitTest(h.p), h.hit);
        // A nudge removes the frame and moves the selected tile.
        PostAppMessage(dlg.get(), WM_NUDGE_TILES, Qt::Key_Right, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->m_pTracker, 60000);
        // Left and right both grow by one, so the tile moves one pixel and keeps its size of 60 x
        // 40.
        QCOMPARE(system.GetDevice(0, 0)->m_rcPanel, (DeviceRect{121, 100, 181, 140}));
    }

    void contextMenuOnTheFileList() {
        CSystemInfo system;
        auto dlg = Started(system);
        QVERIFY(dlg->m_fileList->isVisible());
        const QPoint p = dlg->m_fileList->geometry().center();
        dlg->OnContextMenu(p);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->m_pContextMenu, 60000);
        QStringList texts;
        for (QAction* a : dlg->m_pContextMenu->actions()) texts << a->text();
        QVERIFY(texts.contains(QStringLiteral("粘贴文件")));
        // No row has been picked, so there is nothing to copy and only pasting is offered.
        QVERIFY(!texts.contains(QStringLiteral("复制文件")));
        dlg->m_pContextMenu->close();
        QCOMPARE(dlg->m_bMenuOnMonitor, 0);
        // A right click on a code box reaches the main window's menu.
        dlg->m_tabCode->setCurrentIndex(1);
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), dlg->m_editCode[3]->viewport()->mapToGlobal(QPoint(5, 5)));
        // Waits until the first menu is gone; otherwise the next check could be met by the old
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->m_pContextMenu, 60000);
        // The context menu event is sent directly because a QTest click on a widget produces mouse
        // events only.
        QApplication::sendEvent(dlg->m_editCode[3]->viewport(), &e);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->m_pContextMenu && dlg->m_pContextMenu->isVisible(), 60000);
        QVERIFY(!dlg->IsSelectionBusy());
        system.m_arrSelected.clear();
        // With nothing selected the selection counts as busy, although no device has changed its
        // state.
        QVERIFY(dlg->IsSelectionBusy());
        dlg->m_pContextMenu->close();
    }

    // The right button on a row of the list offers the file commands; on
    // the list's empty part, pasting.
    void rightButtonOnTheFileListOpensTheMainMenu() {
        CSystemInfo system;
        auto dlg = Started(system);
        QVERIFY(dlg->m_fileList->isVisible());
        dlg->m_fileList->SetViewMode(kViewDetails);
        QTemporaryDir dir;
        // A reference to the list's live suffixes, not a copy: an entry added here takes part in
        // the filling below, and the file gets a suffix the list knows.
        auto& suffixes = dlg->m_fileList->Core().m_suffixes.m_arr3BSuffixes;
        if (suffixes.empty()) suffixes.push_back("3B");
        const QString name = QStringLiteral("a.") + QString::fromStdString(suffixes.front());
        // The unnamed stream is destroyed at the end of the statement, which closes the file, so
        // its contents are complete before the folder is read.
        std::ofstream(dir.filePath(name).toStdString()) << "B1000B0B1000GXL1\r\nB1000B0B1000GYL2\r\n";
        QVERIFY(QFileInfo::exists(dir.filePath(name)));
        dlg->m_fileList->FillFromFolder(ToCp936(dir.path()) + "/");
        QTRY_VERIFY_WITH_TIMEOUT(dlg->m_fileList->Model()->rowCount() > 0, 60000);
        QTreeView* view = dlg->m_fileList->DetailsView();
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 60000);
        // Follows m_pContextMenu at each call, so it may be used only while a menu is open; the
        // waits before each use see to that.
        const auto menuTexts = [&] {
            QStringList texts;
            for (QAction* a : dlg->m_pContextMenu->actions()) texts << a->text();
            return texts;
        };
        const QPoint onRow = view->visualRect(dlg->m_fileList->Model()->index(0, 0)).center();
        // The release alone is enough to open the menu, and it also selects the row under the
        // pointer, as the check of SelectedRow shows.
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, onRow);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->m_pContextMenu && dlg->m_pContextMenu->isVisible(), 60000);
        QVERIFY(menuTexts().contains(QStringLiteral("复制文件")));
        QVERIFY(!menuTexts().contains(QStringLiteral("粘贴文件")));
        QCOMPARE(dlg->m_fileList->SelectedRow(), 0);
        dlg->m_pContextMenu->close();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->m_pContextMenu, 60000);

        const QPoint below(5, view->viewport()->height() - 5);
        // Guards the test itself: if the rows reached this far down, the click would land on a
        // file and the pasting menu would not be the one to expect.
        QVERIFY(!view->indexAt(below).isValid());
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, below);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->m_pContextMenu && dlg->m_pContextMenu->isVisible(), 60000);
        QVERIFY(menuTexts().contains(QStringLiteral("粘贴文件")));
        QVERIFY(!menuTexts().contains(QStringLiteral("复制文件")));
        dlg->m_pContextMenu->close();
    }
};

// Supplies main() with a QApplication and runs the private slots in the order they are declared.
// The moc include after it is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(ModeSelectorTest)
#include "mode_selector_uitest.moc"
