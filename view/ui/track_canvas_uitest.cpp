// The canvas widget driven by Qt events: overlays, cached pictures, keys,
// wheel and posted commands.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

#include "config/system_info.h"
#include "view/tests/without_main_window.h"
#include "view/ui/code_box_text.h"
#include "view/ui/track_canvas.h"
#include <QPlainTextEdit>

namespace sparvik {

// Stands in for the main window and is its own code box sink, since CodeBoxes returns the object
// itself. Prompts and x coordinates land in public fields that the tests read back; the other
// calls do nothing or give a fixed answer, so no message box can block a test.
class TestHost : public test::WithoutMainWindow<CanvasWindowHost>, public CodeBoxSink {
public:
    void SetPrompt(const std::string& t) override { prompt = t; }
    void SetCoordinates(const std::string& x, const std::string&) override { coordX = x; }
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string&, const std::string&, Icon) override {}
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box, const std::string&, bool) override {}
    std::string prompt, coordX;
};

namespace {

// A flat line at z 0. Both ends are set before UpdateElementLength gets the element, because the
// length has to follow from finished geometry.
PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

// Angles are in radians and the ends are derived from the centre, so they cannot disagree with it.
// Arc(170.4, 40, 10, 0, M_PI) starts at (180.4, 40) and ends at (160.4, 40). With a sweep of 2 pi,
// start and end coincide up to rounding.
PathElement Arc(double cx, double cy, double r, double a0, double sweep, uint8_t kind = kKindArc) {
    PathElement e = ZeroElement();
    e.kind = kind;
    e.centre = {cx, cy, 0};
    e.radius = r;
    e.startAngle = a0;
    e.sweep = sweep;
    e.start = {cx + r * std::cos(a0), cy + r * std::sin(a0), 0};
    e.end = {cx + r * std::cos(a0 + sweep), cy + r * std::sin(a0 + sweep), 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

// sendEvent delivers synchronously, so the canvas has handled the move when this returns. The held
// buttons go in the state argument; the button argument stays NoButton, as Qt expects for a move.
void SendMove(QWidget& w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent ev(QEvent::MouseMove, QPointF(p), w.mapToGlobal(QPointF(p)), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &ev);
}

}  // namespace

// Member order matters: the view's initialiser takes host and system, so both are declared before
// it. Destruction runs in reverse, so the view goes while they still exist.
struct CanvasRig {
    CSystemInfo system;
    TestHost host;
    TrackCanvas canvas;
    CTrackView view{host, &system, nullptr};
    explicit CanvasRig(QSize size = {400, 300}) {
        // The host must know the canvas before OnDrawingReplaced runs, because the view reaches
        // the window through its host.
        host.m_canvas = &canvas;
        canvas.resize(size);
        // A closed rectangle of 100 by 60 with a circle of radius 12 at its centre (50, 30).
        view.m_drawing.m_arrElements = {Line(0, 0, 100, 0), Line(100, 0, 100, 60), Line(100, 60, 0, 60),
                                        Line(0, 60, 0, 0), Arc(50, 30, 12, 0, 2 * M_PI, kKindCircle)};
        view.OnDrawingReplaced();
        canvas.SetView(&view);
        canvas.show();
    }
};

class TrackCanvasTest : public QObject {
    Q_OBJECT
private slots:
    // Compares whole pictures: each overlay must change the pixels when shown and leave none
    // behind when hidden.
    void OverlaysShownThenHiddenLeaveIdenticalPixels() {
        CanvasRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        CTrackView& v = rig.view;
        const QImage before = rig.canvas.grab().toImage();
        struct Overlay {
            const char* name;
            std::function<void()> show, hide;
        };
        const IntPoint at{150, 120};
        std::vector<Overlay> overlays = {
            {"crosshair", [&] { v.DrawCrosshair(&at, true, false); }, [&] { v.DrawCrosshair(nullptr, false, true); }},
            {"gap boxes",
             [&] {
                 // The marks are filled in before the toggle, otherwise there would be nothing to
                 // draw and the shown check would fail.
                 v.m_gapMarks = {{60, 60}, {200, 90}};
                 v.ToggleGapMarks(true);
             },
             [&] { v.ToggleGapMarks(false); }},
            {"selection", [&] {
                 const IntRect r{40, 40, 220, 180};
                 v.DrawSelectionRect(&r);
             },
             [&] { v.DrawSelectionRect(nullptr); }},
        };
        for (int kind = 0; kind <= 6; ++kind) {
            overlays.push_back({"snap marker",
                                [&, kind] {
                                    // kind is captured by value because this runs after the loop
                                    // that made it has ended; the other captures outlive the
                                    // overlays.
                                    v.m_newMarkKind = kind;
                                    v.DrawPointMarker(&at, true, false);
                                },
                                [&] { v.DrawPointMarker(nullptr, false, true); }});
        }
        for (const Overlay& o : overlays) {
            o.show();
            const QImage shown = rig.canvas.grab().toImage();
            // Without this check an overlay that draws nothing would pass the hidden comparison
            // below.
            QVERIFY2(shown != before, o.name);
            o.hide();
            const QImage hidden = rig.canvas.grab().toImage();
            QVERIFY2(hidden == before, o.name);
        }
    }

    void MouseMovesDoNotRedrawThePictures() {
        CanvasRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        // The first grab renders both pictures, so the counters read next are settled values and
        // not those of a canvas still to be drawn.
        rig.canvas.grab();
        const int drawing = rig.canvas.m_drawingRenders, tracks = rig.canvas.m_tracksRenders;
        for (int i = 0; i < 20; ++i) {
            // The path ends at (183, 135), well inside the 400 by 300 canvas, and each step is
            // painted so that a needless redraw would be counted.
            SendMove(rig.canvas, QPoint(50 + 7 * i, 40 + 5 * i));
            rig.canvas.grab();
        }
        QCOMPARE(rig.canvas.m_drawingRenders, drawing);
        QCOMPARE(rig.canvas.m_tracksRenders, tracks);
        QVERIFY(!rig.host.coordX.empty());
        QCOMPARE(rig.canvas.cursor().shape(), Qt::BlankCursor);
        // A zoom changes the picture.
        QWheelEvent wheel(QPointF(100, 100), rig.canvas.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        const double scale = rig.view.m_drawing.m_dScale;
        QApplication::sendEvent(&rig.canvas, &wheel);
        // One wheel notch of 120 multiplies the scale by 2/3. The ratio is compared, so the test
        // does not depend on the scale the drawing was fitted to.
        QVERIFY(std::fabs(rig.view.m_drawing.m_dScale / scale - 2.0 / 3.0) < 1e-9);
        rig.canvas.grab();
        // Exactly one more render shows that the zoom invalidated the cached drawing once.
        QCOMPARE(rig.canvas.m_drawingRenders, drawing + 1);
    }

    void MiddleButtonShowsTheClosedHand() {
        CanvasRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        QTest::mousePress(&rig.canvas, Qt::MiddleButton, {}, QPoint(100, 100));
        QCOMPARE(rig.canvas.cursor().shape(), Qt::ClosedHandCursor);
        // The button is passed as held so that the canvas sees a drag and not a plain hover.
        SendMove(rig.canvas, QPoint(130, 110), Qt::MiddleButton);
        QTest::mouseRelease(&rig.canvas, Qt::MiddleButton, {}, QPoint(130, 110));
        QCOMPARE(rig.canvas.cursor().shape(), Qt::BlankCursor);
    }

    void KeysReachTheCanvasAndNeverCloseTheWindow() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        CSystemInfo system;
        TestHost host;
        auto* canvas = new TrackCanvas(&dialog);
        auto* ok = new QPushButton(QStringLiteral("确定"), &dialog);
        // Enter in a dialog presses the default button, here wired to accept, and Esc rejects. A
        // canvas that let either key through would therefore close the dialog, which is what the
        // checks below would catch.
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        layout->addWidget(canvas);
        layout->addWidget(ok);
        host.m_canvas = canvas;
        CTrackView view(host, &system, nullptr);
        view.m_drawing.m_arrElements = {Line(0, 0, 10, 0)};
        view.OnDrawingReplaced();
        canvas->SetView(&view);
        dialog.resize(300, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, 60000));
        canvas->setFocus();
        // Esc and Enter in pick state 6 go to the typed input and the window stays.
        view.m_pickState = 6;
        view.m_prompt.assign(1, 'P');
        QTest::keyClick(canvas, Qt::Key_1);
        // The typed digit is shown after the prompt text, so P and 1 give P1.
        QCOMPARE(host.prompt, std::string("P1"));
        QTest::keyClick(canvas, Qt::Key_Return);  // the typed exit point is taken
        QVERIFY(view.m_typedText.empty());
        QTest::keyClick(canvas, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // A result of 0 is also what a rejected dialog has, so the visibility check covers Esc and
        // this one covers an accept through the button.
        QCOMPARE(dialog.result(), 0);
        // Ctrl+Z and Ctrl+Y undo and redo the drawing.
        view.m_pickState = 0;
        view.m_drawing.m_arrElements.push_back(Line(10, 0, 10, 10));
        // The element is added by hand, so the matching record must be pushed as well. Undo then
        // takes the count from 2 to 1 and redo brings it back to 2.
        view.PushUndoRecord({CEditUndoRecord::kAdded, 1, 1, 0, Line(10, 0, 10, 10)});
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view.m_drawing.m_arrElements.size(), size_t(1));
        QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(view.m_drawing.m_arrElements.size(), size_t(2));
    }

    void LetterRThenRightClickPostsTheReorderCommand() {
        CanvasRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        int runs = 0;
        rig.view.RegisterCommand(kCmdReorderJumps, [&] { ++runs; });
        rig.canvas.setFocus();
        QTest::keyClick(&rig.canvas, Qt::Key_R, Qt::ShiftModifier);
        // The letter alone runs nothing; it arms a timer, and the right click has to come while
        // that is pending.
        QVERIFY(rig.canvas.CanvasTimerArmed(kCanvasTimerShortcut));
        QTest::mouseClick(&rig.canvas, Qt::RightButton, {}, QPoint(50, 50));
        QCOMPARE(runs, 0);  // posted, not run inside the click
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        // Without a letter the idle canvas opens its context menu: closed unchosen.
        QTimer::singleShot(50, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        // The timer that closes the popup is set before this click, because a menu with its own
        // event loop would hold the click until it is closed.
        QTest::mouseClick(&rig.canvas, Qt::RightButton, {}, QPoint(50, 50));
        QCoreApplication::processEvents();
        // Still 1: the letter was used up by the first click, so this one does not post the
        // command again.
        QCOMPARE(runs, 1);
    }

    void CodeBoxAppendsGrowthAndReplacesEverythingElse() {
        QPlainTextEdit box;
        ShownCode shown;
        ShowCodeText(box, shown, "N1\r\n", true);
        // Code comes with CR LF line ends, while the text box reports a single newline for each.
        QCOMPARE(box.toPlainText(), QStringLiteral("N1\n"));
        ShowCodeText(box, shown, "N1\r\nN2\r\n", true);
        QCOMPARE(box.toPlainText(), QStringLiteral("N1\nN2\n"));
        // characterCount includes the closing paragraph mark. The six characters of N1, N2 and
        // their newlines give a count of 7, so 6 is the very end, where the cursor must follow
        // growing code.
        QCOMPARE(box.textCursor().position(), box.document()->characterCount() - 1);
        ShowCodeText(box, shown, "N1\r\n", false);  // a step back
        QCOMPARE(box.toPlainText(), QStringLiteral("N1\n"));
        box.insertPlainText(QStringLiteral("typed"));  // the user wrote into it
        // The new code extends what was last shown, yet appending would keep the typed word. The
        // box has to be compared with its record before growth is trusted.
        ShowCodeText(box, shown, "N1\r\nN3\r\n", true);
        QCOMPARE(box.toPlainText(), QStringLiteral("N1\nN3\n"));
        ShowCodeText(box, shown, "", true);
        QVERIFY(box.toPlainText().isEmpty());
    }

    // The picture for the eye: a drawing, a picked contour with its markers
    // and gap boxes, track A and the crosshair. Written only when asked.
    void Screenshot() {
        const QByteArray path = qgetenv("SPARVIK_CANVAS_SHOT");
        if (path.isEmpty()) QSKIP("set SPARVIK_CANVAS_SHOT to write the picture");
        CanvasRig rig({900, 600});
        CTrackView& v = rig.view;
        // Set before LoadEngineParams, which passes it to the engine. The second contour has gaps
        // of 0.4 at (180, 0) and 0.3 at (130, 40) and (130, 0), all within 0.5, so it still
        // chains.
        rig.system.m_dJoinGap = 0.5;
        v.LoadEngineParams();
        auto& d = v.m_drawing.m_arrElements;
        d = {Line(0, 0, 100, 0),     Line(100, 0, 100, 60),  Line(100, 60, 0, 60),    Line(0, 60, 0, 0),
             Arc(50, 30, 12, 0, 2 * M_PI, kKindCircle),
             Line(130, 0, 180, 0),   Line(180.4, 0, 180.4, 40), Arc(170.4, 40, 10, 0, M_PI),
             Line(160.4, 40, 130, 40), Line(130, 40.3, 130, 0.3)};
        d[3].colour = 3;
        v.OnDrawingReplaced();
        v.m_engine.m_contourClosed = false;
        // Index 5 is the first line of the second contour; the four sides and the circle take 0 to
        // 4.
        v.ChainContour(5, v.m_pickList, false, false, true);
        v.UpdateContourMarkers(false);
        v.ToggleGapMarks(true);
        // Track A: the square offset by 0.1 with its lead line.
        auto track = [](double x0, double y0, double x1, double y1, uint8_t flags) {
            PathElement e = Line(x0, y0, x1, y1);
            e.moveFlags = flags;
            return e;
        };
        v.m_trackA.m_arrElements = {track(-8, -8, -0.1, -0.1, 1), track(-0.1, -0.1, 100.1, -0.1, 5),
                                    track(100.1, -0.1, 100.1, 60.1, 5), track(100.1, 60.1, -0.1, 60.1, 5),
                                    track(-0.1, 60.1, -0.1, -0.1, 5)};
        // The track was written straight into the array, so the view has to be told before the
        // next grab.
        v.TracksChanged();
        // The crosshair follows the mouse, so a move is needed for it to appear in the picture.
        SendMove(rig.canvas, QPoint(600, 200));
        const QImage shot = rig.canvas.grab().toImage();
        QVERIFY(shot.save(QString::fromLocal8Bit(path)));
    }
};

}  // namespace sparvik

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(sparvik::TrackCanvasTest)
#include "track_canvas_uitest.moc"
