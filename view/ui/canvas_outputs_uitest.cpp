// The canvas's simulation on its real timers and a cutting template fitted
// into the canvas, as the user sees them.
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include "config/system_info.h"
#include "view/tests/quiet_canvas_host.h"
#include "view/ui/track_canvas.h"

namespace sparvik {

using OutputsHost = test::QuietCanvasHost;

namespace {

PathElement Track(double x0, double y0, double x1, double y1, uint8_t flags = 5) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.moveFlags = flags;
    // The length is updated last, once both ends are set.
    return UpdateElementLength(e);
}

// The view is built from the host and the system settings, so it is declared after them and
// destroyed before them.
struct Rig {
    CSystemInfo system;
    OutputsHost host;
    TrackCanvas canvas;
    CTrackView view{host, &system, nullptr};
    Rig() {
        host.m_canvas = &canvas;
        canvas.resize(640, 420);
        canvas.SetView(&view);
        canvas.show();
    }
    void Shot(const char* name) {
        const QByteArray dir = qgetenv("SPARVIK_SCREENSHOT_DIR");
        // Without the environment variable no picture is taken. A failed QVERIFY records the
        // failure but returns from Shot alone, so the calling test runs on.
        if (!dir.isEmpty()) QVERIFY(canvas.grab().save(QString::fromUtf8(dir) + "/" + name));
    }
};

}  // namespace

class CanvasOutputsTest : public QObject {
    Q_OBJECT
private slots:
    void simulationRunsOnTheCanvasTimers() {
        Rig rig;
        // An approach move with flags 1, then a closed rectangle of 100 by 60.
        rig.view.m_trackA.m_arrElements = {Track(-10, -10, 0, 0, 1), Track(0, 0, 100, 0), Track(100, 0, 100, 60),
                                           Track(100, 60, 0, 60), Track(0, 60, 0, 0)};
        rig.view.m_drawing.m_arrElements = rig.view.m_trackA.m_arrElements;
        rig.view.OnDrawingReplaced();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        rig.view.OnCommand(kCmdSimulate);
        QVERIFY(rig.canvas.CanvasTimerArmed(kCanvasTimerSimulation));
        // Real time has to pass for the timer to tick: long enough to reach index 1, yet short
        // enough that the simulation is still running.
        QTest::qWait(400);
        QVERIFY(rig.view.m_simRunning);
        QVERIFY(rig.view.m_drawing.m_nSimIndex >= 1);
        rig.canvas.repaint();
        rig.Shot("canvas_simulation.png");
        // Speed it up to the end; the end's repaint comes from a single-shot
        // timer while the event loop keeps running.
        rig.view.m_drawing.m_dSimSpeed = 60;
        QTRY_VERIFY_WITH_TIMEOUT(!rig.view.m_simRunning, 60000);
        // At the end one timer replaces the other: the simulation timer is off and the end timer
        // waits to hide the mark.
        QVERIFY(!rig.canvas.CanvasTimerArmed(kCanvasTimerSimulation));
        QVERIFY(rig.canvas.CanvasTimerArmed(kCanvasTimerSimEnd));
        bool loopRan = false;
        // A zero-delay timer fires from the event loop alone, so loopRan shows that the loop isn't
        // blocked.
        QTimer::singleShot(0, [&] { loopRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(loopRan, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.view.m_simMark.visible, 60000);
        QVERIFY(!rig.canvas.CanvasTimerArmed(kCanvasTimerSimEnd));
    }

    void templateIsFittedIntoTheCanvas() {
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        // Fills in the values in place of the user; returning true accepts them.
        rig.view.m_outputs.templateDialog = [](TemplateValues& v) {
            v.tab = 2;
            v.rectWidth = 40;
            v.rectHeight = 25;
            v.rectLead = 5;
            v.rectLeadPos = 1;
            return true;
        };
        rig.view.OnCommand(kCmdTemplates);
        QCOMPARE(rig.view.m_trackA.m_arrElements.size(), size_t{7});
        // The lead starts 5 mm below the bottom side; with 5 mm to spare the
        // shape spans the canvas less 5 pixels a side, in one direction.
        const IntPoint low = rig.view.WorldToScreen({-5, -10, 0});
        // The 40 by 25 rectangle with its lead reaches from y = -5 to 25. Adding 5 mm all round
        // gives the corners (-5,-10) and (45,30), an area of 50 by 40.
        const IntPoint high = rig.view.WorldToScreen({45, 30, 0});
        const bool fitsWide = std::abs((high.x - low.x) - (rig.canvas.width() - 14)) <= 8;
        // Screen y grows downwards, hence low minus high. At 640 by 420 the height is the limit:
        // 406 / 40 is about 10.2 pixels per mm, against 626 / 50, about 12.5, for the width.
        const bool fitsHigh = std::abs((low.y - high.y) - (rig.canvas.height() - 14)) <= 8;
        QVERIFY(fitsWide || fitsHigh);
        QVERIFY(low.x >= 0 && high.x <= rig.canvas.width() && high.y >= 0 && low.y <= rig.canvas.height());
        rig.canvas.repaint();
        rig.Shot("canvas_template.png");
    }
};

}  // namespace sparvik

QTEST_MAIN(sparvik::CanvasOutputsTest)
#include "canvas_outputs_uitest.moc"
