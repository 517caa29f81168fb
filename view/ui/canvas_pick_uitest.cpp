// Picking on the canvas widget driven by Qt mouse and key events: a line
// chain with its prompts, the hover chain and snap marker as painted, and
// the context menu built from the model. With SPARVIK_SCREENSHOT_DIR set
// (run under xvfb-run) the canvas with its menu open is saved as a PNG.
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <cmath>

#include "cam/track_attribute.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "view/tests/without_main_window.h"
#include "view/ui/canvas_menu.h"
#include "view/ui/track_canvas.h"

namespace sparvik {

namespace {

class PickHost : public test::WithoutMainWindow<CanvasWindowHost>, public CodeBoxSink {
public:
    void SetPrompt(const std::string& t) override { prompt = Cp936ToUtf8(t); }
    void SetCoordinates(const std::string&, const std::string&) override {}
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string&, const std::string&, Icon) override {}
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box, const std::string&, bool) override {}
    std::string prompt;
};

PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(p), w.mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &ev);
}

void Click(QWidget& w, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(w, QEvent::MouseMove, p + QPoint(1, 1));
    Mouse(w, QEvent::MouseMove, p);
    Mouse(w, QEvent::MouseButtonPress, p, button);
    Mouse(w, QEvent::MouseButtonRelease, p, button);
}

}  // namespace

struct PickRig {
    CSystemInfo system;
    PickHost host;
    TrackCanvas canvas;
    CTrackView view{host, &system, nullptr};
    PickRig() {
        host.m_canvas = &canvas;
        canvas.resize(640, 420);
        // A plate with a slot and a hole, and a loose line.
        view.m_drawing.m_arrElements = {Line(0, 0, 120, 0),   Line(120, 0, 120, 80), Line(120, 80, 0, 80),
                                        Line(0, 80, 0, 0),    Line(20, 20, 60, 20),  Line(60, 20, 60, 40),
                                        Line(60, 40, 20, 40), Line(20, 40, 20, 20),  Line(80, 50, 110, 70)};
        view.OnDrawingReplaced();
        canvas.SetView(&view);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas, 60000));
    }
    QPoint At(double x, double y) const {
        const IntPoint p = view.WorldToScreen({x, y, 0});
        return {p.x, p.y};
    }
};

class CanvasPickTest : public QObject {
    Q_OBJECT
private slots:
    void lineChainByMouse() {
        PickRig rig;
        rig.view.EnterEditMode(2);
        QCOMPARE(rig.host.prompt, std::string("拾取或输入线条的起点: "));
        Click(rig.canvas, rig.At(30, 60));
        QCOMPARE(rig.host.prompt, std::string("继续拾取或输入线条终点: "));
        Click(rig.canvas, rig.At(50, 70));
        Click(rig.canvas, rig.At(50, 70));  // to its own start: nothing
        QCOMPARE(rig.view.m_drawing.m_arrElements.size(), size_t(10));
        QTest::keyClicks(&rig.canvas, "10,0");
        QTest::keyClick(&rig.canvas, Qt::Key_Return);
        QCOMPARE(rig.view.m_drawing.m_arrElements.size(), size_t(11));
        const PathElement& typed = rig.view.m_drawing.m_arrElements.back();
        QCOMPARE(typed.end.x - typed.start.x, 10.0);
        // The right button ends the command.
        Click(rig.canvas, rig.At(90, 30), Qt::RightButton);
        QCOMPARE(int(rig.view.m_pickState), 0);
    }

    // Typed points: the prompt line shows the step's prompt and what is
    // typed so far, "/" included; a part after "/" is absolute, any other
    // part relative to the line's start.
    void typedPointsShowOnThePromptLineAbsoluteAfterSlash() {
        PickRig rig;
        rig.view.EnterEditMode(2);
        Click(rig.canvas, rig.At(30, 60));
        const std::string prompt = "继续拾取或输入线条终点: ";
        QCOMPARE(rig.host.prompt, prompt);
        QTest::keyClicks(&rig.canvas, "/100,/5");
        QCOMPARE(rig.host.prompt, prompt + "/100,/5");
        QTest::keyClick(&rig.canvas, Qt::Key_Return);
        QCOMPARE(rig.host.prompt, prompt);
        const PathElement absolute = rig.view.m_drawing.m_arrElements.back();
        QVERIFY(std::fabs(absolute.end.x - 100) < 1e-9 && std::fabs(absolute.end.y - 5) < 1e-9);
        // Relative to the new start; a mixed pair takes x absolute, y relative.
        QTest::keyClicks(&rig.canvas, "-10,5");
        QCOMPARE(rig.host.prompt, prompt + "-10,5");
        QTest::keyClick(&rig.canvas, Qt::Key_Return);
        const PathElement relative = rig.view.m_drawing.m_arrElements.back();
        QVERIFY(std::fabs(relative.end.x - 90) < 1e-9 && std::fabs(relative.end.y - 10) < 1e-9);
        QTest::keyClicks(&rig.canvas, "/50,-2");
        QTest::keyClick(&rig.canvas, Qt::Key_Return);
        const PathElement mixed = rig.view.m_drawing.m_arrElements.back();
        QVERIFY(std::fabs(mixed.end.x - 50) < 1e-9 && std::fabs(mixed.end.y - 8) < 1e-9);
        // Backspace takes back what was typed, on the prompt line too.
        QTest::keyClicks(&rig.canvas, "/7");
        QTest::keyClick(&rig.canvas, Qt::Key_Backspace);
        QCOMPARE(rig.host.prompt, prompt + "/");
    }

    // Lines drawn into an empty canvas, then a double click: the drawing
    // fills the canvas with its margin, every edge inside it; before, the
    // fit framed the empty view's extents the lines had only grown.
    void doubleClickFitsWhatWasDrawnIntoAnEmptyCanvas() {
        PickRig rig;
        rig.view.m_drawing.m_arrElements.clear();
        rig.view.OnDrawingReplaced();
        rig.view.EnterEditMode(2);
        for (const char* p : {"/0,/0", "/20,/0", "/20,/9", "/30,/9", "/30,/0", "/50,/0", "/50,/20", "/30,/20",
                              "/30,/11", "/20,/11", "/20,/20", "/0,/20", "/0,/0"}) {
            QTest::keyClicks(&rig.canvas, p);
            QTest::keyClick(&rig.canvas, Qt::Key_Return);
        }
        QCOMPARE(rig.view.m_drawing.m_arrElements.size(), size_t(12));
        Click(rig.canvas, rig.At(25, 30), Qt::RightButton);
        QCOMPARE(int(rig.view.m_pickState), 0);
        QTest::mouseDClick(&rig.canvas, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        // The canvas is 640 x 420; the fit keeps 2 + 5 + 2 px at the edges.
        const QPoint bottomLeft = rig.At(0, 0), topRight = rig.At(50, 20);
        QVERIFY2(bottomLeft.x() >= 7 && bottomLeft.x() <= 12, qPrintable(QString::number(bottomLeft.x())));
        QVERIFY2(topRight.x() >= 627 && topRight.x() <= 633, qPrintable(QString::number(topRight.x())));
        // The limiting width leaves the height centred, both edges inside.
        QVERIFY2(topRight.y() > 7 && bottomLeft.y() < 413, qPrintable(QString("%1 %2").arg(topRight.y()).arg(bottomLeft.y())));
        QVERIFY(std::abs((topRight.y() + bottomLeft.y()) / 2 - 210) <= 2);
    }

    void hoverChainSnapAndMenu() {
        PickRig rig;
        rig.view.m_programming = 1;
        rig.view.SetPickStep(1, 0);
        // Near a corner of the slot: the slot lights up and its corner snaps.
        const QPoint corner = rig.At(60, 20);
        Mouse(rig.canvas, QEvent::MouseMove, corner + QPoint(-8, -1));
        Mouse(rig.canvas, QEvent::MouseMove, corner + QPoint(-6, -1));
        QCOMPARE(rig.view.m_hoverChain.size(), size_t(4));
        QVERIFY(rig.view.m_snapShown);
        QCOMPARE(rig.view.m_snapPoint.x, 60.0);
        rig.canvas.repaint();
        const QImage shot = rig.canvas.grab().toImage();
        // The slot's top edge is drawn in the hover colour (palette entry 3).
        const QPoint mid = rig.At(40, 40);
        bool red = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = shot.pixelColor(mid + QPoint(dx, dy));
                red = red || (c.red() > 150 && c.green() < 60 && c.blue() < 60);
            }
        QVERIFY(red);

        // The menu as the right button shows it when the canvas is idle.
        rig.view.SetPickStep(0, 0);
        rig.view.PushUndoRecord({CEditUndoRecord::kAdded, 8, 1, 0, rig.view.m_drawing.m_arrElements[8]});
        QMenu* menu = BuildCanvasMenu(rig.view.ContextMenuItems(), &rig.canvas);
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->data().toInt() == 32875) undo = a;
            if (a->data().toInt() == 32873) redo = a;
        }
        QVERIFY(undo && redo);
        QVERIFY(undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        QCOMPARE(undo->text(), QString::fromUtf8("撤消操作  (Ctrl+Z)"));
        const QByteArray dir = qgetenv("SPARVIK_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            rig.view.SetPickStep(1, 0);
            Mouse(rig.canvas, QEvent::MouseMove, corner + QPoint(-8, -1));
            Mouse(rig.canvas, QEvent::MouseMove, corner + QPoint(-6, -1));
            rig.canvas.repaint();
            menu->popup(rig.canvas.mapToGlobal(rig.At(90, 60)));
            QTest::qWait(300);
            QScreen* screen = QGuiApplication::primaryScreen();
            const QPoint tl = rig.canvas.mapToGlobal(QPoint(0, 0));
            const QRect area = QRect(tl, rig.canvas.size()).united(menu->geometry());
            const QPixmap all = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            QVERIFY(all.save(QString::fromUtf8(dir) + "/canvas_pick_menu.png"));
            rig.canvas.grab().save(QString::fromUtf8(dir) + "/canvas_pick_hover.png");
            menu->hide();
        }
        delete menu;
        // Choosing an item runs its command through the model.
        rig.view.SetPickStep(0, 0);
        QVERIFY(rig.view.OnCommand(32878));
        QCOMPARE(int(rig.view.m_pickState), 7);
    }

    void trackTooltipInQueryMode() {
        PickRig rig;
        // The plate programmed by hand: a lead-in carrying its settings,
        // then the four sides, each with its code line.
        auto& track = rig.view.m_trackA;
        PathElement in = Line(30, 15, 30, 0);
        in.moveFlags = 5;
        in.segmentKind = kSegLeadIn;
        in.sideBits = 4;
        TrackAttributeRecord r;
        r.tag = kTrackAttributeTag;
        r.offset = 0.1f;
        r.cutCount = 3;
        r.closed = 0x81;
        r.ccw = 1;
        r.cutIndex = 1;
        r.WriteAt(in, 72);
        track.m_arrElements.push_back(in);
        const double p[5][2] = {{30, 0}, {120, 0}, {120, 80}, {0, 80}, {0, 0}};
        for (int k = 0; k < 4; ++k) {
            PathElement e = Line(p[k][0], p[k][1], p[k + 1][0], p[k + 1][1]);
            e.moveFlags = 5;
            e.sideBits = 1;
            e.sourceId = k;
            track.m_arrElements.push_back(e);
        }
        track.m_arrLines = {"B0B15000B15000GYL4", "B90000B0B90000GXL1", "B0B80000B80000GYL2", "B120000B0B120000GXL3",
                            "B0B80000B80000GYL4"};
        rig.view.m_engine.m_historyA.push_back({0, 5, 5, {}});
        rig.view.m_engine.m_committedCount = 5;
        rig.view.TracksChanged();
        rig.view.OnQueryTrack();
        QCOMPARE(int(rig.view.m_trackEditCmd), 255);
        const QPoint onBottom = rig.At(80, 0);
        Mouse(rig.canvas, QEvent::MouseMove, onBottom + QPoint(0, -3));
        Mouse(rig.canvas, QEvent::MouseMove, onBottom + QPoint(0, -1));
        QCOMPARE(rig.view.m_trackHover, 1);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 60000);
        const QString tip = QToolTip::text();
        QVERIFY(tip.startsWith(QStringLiteral("B90000B0B90000GXL1")));
        QVERIFY(tip.contains(QString::fromUtf8("偏移量值: 0.1")));
        QVERIFY(tip.contains(QString::fromUtf8("切割旋向: 逆时针")));
        QVERIFY(tip.contains(QString::fromUtf8("切割次数: 3[2]")));
        QVERIFY(!tip.contains(QLatin1Char('\r')));
        const QByteArray dir = qgetenv("SPARVIK_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            rig.canvas.repaint();
            QTest::qWait(300);
            QScreen* screen = QGuiApplication::primaryScreen();
            const QPoint tl = rig.canvas.mapToGlobal(QPoint(0, 0));
            const QPixmap all = screen->grabWindow(0, tl.x(), tl.y(), rig.canvas.width() + 200, rig.canvas.height() + 260);
            QVERIFY(all.save(QString::fromUtf8(dir) + "/track_query_tooltip.png"));
        }
        // Off the track the tip goes.
        Mouse(rig.canvas, QEvent::MouseMove, rig.At(60, 60));
        QCOMPARE(rig.view.m_trackHover, -1);
    }
};

}  // namespace sparvik

QTEST_MAIN(sparvik::CanvasPickTest)
#include "canvas_pick_uitest.moc"
