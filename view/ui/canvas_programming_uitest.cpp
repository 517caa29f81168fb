// Programming and drawing on the canvas widget with the mouse and the keys
// alone: an open contour finished with the right button, a plate with a
// hole, the fillet, the default circle, and Esc out of every pick state.
#include <QApplication>
#include <QContextMenuEvent>
#include <QtTest>

#include <cmath>

#include "config/system_info.h"
#include "platform/codepage.h"
#include "view/tests/without_main_window.h"
#include "view/ui/track_canvas.h"

namespace sparvik {

namespace {

class ProgHost : public test::WithoutMainWindow<CanvasWindowHost>, public CodeBoxSink {
public:
    void SetPrompt(const std::string& t) override { prompt = Cp936ToUtf8(t); }
    void SetCoordinates(const std::string& x, const std::string& y) override {
        coordX = x;
        coordY = y;
    }
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string& text, const std::string&, Icon) override {
        messages.push_back(Cp936ToUtf8(text));
    }
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box box, const std::string& text, bool) override { code[box] = text; }
    std::string prompt, coordX, coordY;
    std::vector<std::string> messages;
    std::map<int, std::string> code;
};

PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(p), w.mapToGlobal(QPointF(p)), button, buttons, mods);
    QApplication::sendEvent(&w, &ev);
}

void Click(QWidget& w, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(w, QEvent::MouseMove, p + QPoint(1, 1));
    Mouse(w, QEvent::MouseMove, p);
    Mouse(w, QEvent::MouseButtonPress, p, button);
    Mouse(w, QEvent::MouseButtonRelease, p, button);
}

// The high nibble of an element's drawing bits marks a pick.
bool AnyPicked(const CEntityData& d) {
    for (const PathElement& e : d.m_arrElements)
        if (e.moveFlags & 0xF0) return true;
    return false;
}

bool SameElements(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].segmentKind != b[i].segmentKind) return false;
        for (auto [p, q] : {std::pair{a[i].start, b[i].start}, std::pair{a[i].end, b[i].end}})
            if (p.x != q.x || p.y != q.y) return false;
    }
    return true;
}

}  // namespace

struct Rig {
    CSystemInfo system;
    ProgHost host;
    TrackCanvas canvas;
    CTrackView view{host, &system, nullptr};
    explicit Rig(std::vector<PathElement> drawing) {
        host.m_canvas = &canvas;
        canvas.resize(700, 500);
        CDeviceInfo& d = system.m_virtualDevice;
        d.m_fWireDiameter = 0.2f;
        d.m_nCutCount = 1;
        view.m_drawing.m_arrElements = std::move(drawing);
        view.OnDrawingReplaced();
        canvas.SetView(&view);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas, 60000));
        canvas.setFocus();
    }
    QPoint At(double x, double y) const {
        const IntPoint p = view.WorldToScreen({x, y, 0});
        return {p.x, p.y};
    }
    // A place on the canvas away from every element.
    QPoint Off() const { return At(115, 50); }
    void Key(char c) { QTest::keyClick(&canvas, c); }
    void Esc() { QTest::keyClick(&canvas, Qt::Key_Escape); }
    // "G" then the right button: the programming pass starts.
    void StartProgramming() {
        Key('g');
        Click(canvas, At(150, 150), Qt::RightButton);
    }
    int State() const { return view.m_pickState; }
    size_t TrackSize() const { return view.m_trackA.m_arrElements.size(); }
};

// A plate 0..100 with a square hole 30..70, and an open L-shaped path to
// its right.
std::vector<PathElement> PlateWithHoleAndPath() {
    return {Line(0, 0, 100, 0),     Line(100, 0, 100, 100),  Line(100, 100, 0, 100),  Line(0, 100, 0, 0),
            Line(30, 30, 70, 30),   Line(70, 30, 70, 70),    Line(70, 70, 30, 70),    Line(30, 70, 30, 30),
            Line(130, 10, 130, 80), Line(130, 80, 180, 80)};
}

class CanvasProgrammingTest : public QObject {
    Q_OBJECT
private slots:
    void openContourWithTheRightButton() {
        Rig r(PlateWithHoleAndPath());
        r.StartProgramming();
        QCOMPARE(r.State(), 1);
        QCOMPARE(r.view.m_programming, 1);
        // The path, picked in the middle of its first side: open, so the
        // pick waits for the right button.
        Click(r.canvas, r.At(130, 30));
        QCOMPARE(r.State(), 1);
        QCOMPARE(r.view.m_pickList.size(), size_t(2));
        Click(r.canvas, r.Off(), Qt::RightButton);
        QCOMPARE(r.State(), 2);
        QCOMPARE(r.view.m_wantExitPoint, 1);
        QCOMPARE(r.host.prompt, std::string("拾取加工切入点或引导线或穿丝起点: "));
        // The cut-in point at the path's free end.
        Click(r.canvas, r.At(130, 10));
        QCOMPARE(r.State(), 3);
        QVERIFY(r.host.prompt.starts_with("拾取穿丝起点或引导线(右键与切入点相同"));
        // Right button: the threading point is the cut-in point.
        Click(r.canvas, r.Off(), Qt::RightButton);
        QCOMPARE(r.State(), 5);
        // The compensation side, then the exit point: the right button
        // means no exit line.
        Click(r.canvas, r.At(140, 30));
        QCOMPARE(r.State(), 6);
        QVERIFY(r.host.prompt.starts_with("拾取退出点(右键表示无退出线"));
        Click(r.canvas, r.Off(), Qt::RightButton);
        QCOMPARE(r.State(), 1);
        QVERIFY(r.TrackSize() >= 2);
        QVERIFY(!r.view.m_trackA.m_strText.empty());
        QVERIFY(r.view.m_pickList.empty());
        QVERIFY(!AnyPicked(r.view.m_drawing));
        // Its contour elements lie 0.1 mm beside the path.
        int beside = 0;
        for (const PathElement& e : r.view.m_trackA.m_arrElements)
            if (e.segmentKind == kSegContour && e.kind == kKindLine && std::fabs(e.start.x - e.end.x) < 1e-9)
                beside += std::fabs(std::fabs(e.start.x - 130) - 0.1) < 1e-6;
        QCOMPARE(beside, 1);
        // With nothing picked the right button ends the pass.
        Click(r.canvas, r.Off(), Qt::RightButton);
        QCOMPARE(r.State(), 0);
    }

    void plateWithAHoleByMouse() {
        Rig r(PlateWithHoleAndPath());
        r.StartProgramming();
        // The hole: the contour, a threading point in its middle, the cut-in
        // corner, then the direction.
        Click(r.canvas, r.At(40, 30));
        QCOMPARE(r.State(), 2);
        Click(r.canvas, r.At(50, 50));
        QCOMPARE(r.State(), 3);
        Click(r.canvas, r.At(30, 30));
        QCOMPARE(r.State(), 4);
        Click(r.canvas, r.At(30, 40));
        if (r.State() == 5) Click(r.canvas, r.At(35, 35));
        QCOMPARE(r.State(), 1);
        const size_t hole = r.TrackSize();
        QVERIFY(hole > 4);
        // The plate: contour, cut-in corner, right button (threading point at
        // the cut-in point), direction and side.
        Click(r.canvas, r.At(60, 0));
        QCOMPARE(r.State(), 2);
        Click(r.canvas, r.At(100, 0));
        QCOMPARE(r.State(), 3);
        Click(r.canvas, r.Off(), Qt::RightButton);
        QCOMPARE(r.State(), 4);
        Click(r.canvas, r.At(100, 10));
        if (r.State() == 5) Click(r.canvas, r.At(105, 50));
        QCOMPARE(r.State(), 1);
        QVERIFY(r.TrackSize() > hole + 4);
        QVERIFY(r.host.messages.empty());
        // The code follows both contours.
        QVERIFY(r.view.m_trackA.m_strText.size() > 20);
    }

    void escapeLeavesEveryPickStateWithNothingHalfMade() {
        struct Case {
            const char* what;
            std::function<void(Rig&)> reach;
            int state;   // where the steps above lead
            int after;   // where Esc leads
        };
        const std::vector<Case> cases = {
            {"line, first point", [](Rig& r) { r.Key('l'), Click(r.canvas, r.At(150, 150), Qt::RightButton); }, 2, 0},
            {"line, second point",
             [](Rig& r) {
                 r.Key('l'), Click(r.canvas, r.At(150, 150), Qt::RightButton);
                 Click(r.canvas, r.At(150, 20));
             },
             3, 0},
            {"circle, radius",
             [](Rig& r) {
                 r.Key('c'), Click(r.canvas, r.At(150, 150), Qt::RightButton);
                 Click(r.canvas, r.At(150, 20));
             },
             3, 0},
            {"fillet, first side",
             [](Rig& r) {
                 r.Key('f'), Click(r.canvas, r.At(150, 150), Qt::RightButton);
                 Click(r.canvas, r.At(60, 0));
             },
             7, 0},
            {"delete", [](Rig& r) { r.Key('e'), Click(r.canvas, r.At(150, 150), Qt::RightButton); }, 7, 0},
            {"open path picked", [](Rig& r) { r.StartProgramming(), Click(r.canvas, r.At(130, 30)); }, 1, 1},
            {"cut-in point",
             [](Rig& r) {
                 r.StartProgramming(), Click(r.canvas, r.At(130, 30));
                 Click(r.canvas, r.Off(), Qt::RightButton);
             },
             2, 1},
            {"threading point",
             [](Rig& r) {
                 r.StartProgramming(), Click(r.canvas, r.At(60, 0));
                 Click(r.canvas, r.At(100, 0));
             },
             3, 1},
            {"direction",
             [](Rig& r) {
                 r.StartProgramming(), Click(r.canvas, r.At(60, 0));
                 Click(r.canvas, r.At(100, 0));
                 Click(r.canvas, r.Off(), Qt::RightButton);
             },
             4, 1},
            {"side",
             [](Rig& r) {
                 r.StartProgramming(), Click(r.canvas, r.At(130, 30));
                 Click(r.canvas, r.Off(), Qt::RightButton);
                 Click(r.canvas, r.At(130, 10));
                 Click(r.canvas, r.Off(), Qt::RightButton);
             },
             5, 1},
            {"exit point",
             [](Rig& r) {
                 r.StartProgramming(), Click(r.canvas, r.At(130, 30));
                 Click(r.canvas, r.Off(), Qt::RightButton);
                 Click(r.canvas, r.At(130, 10));
                 Click(r.canvas, r.Off(), Qt::RightButton);
                 Click(r.canvas, r.At(140, 30));
             },
             6, 1},
        };
        for (const Case& c : cases) {
            Rig r(PlateWithHoleAndPath());
            const std::vector<PathElement> drawing = r.view.m_drawing.m_arrElements;
            c.reach(r);
            QVERIFY2(r.State() == c.state, c.what);
            r.Esc();
            QVERIFY2(r.State() == c.after, c.what);
            QVERIFY2(r.view.m_pickList.empty(), c.what);
            QVERIFY2(!AnyPicked(r.view.m_drawing), c.what);
            QVERIFY2(SameElements(r.view.m_drawing.m_arrElements, drawing), c.what);
            QVERIFY2(r.TrackSize() == 0, c.what);
            QVERIFY2(r.view.m_tempTrackValid == 0, c.what);
            // A click after Esc starts nothing half made either.
            Click(r.canvas, r.At(150, 150));
            QVERIFY2(r.State() == c.after, c.what);
            QVERIFY2(SameElements(r.view.m_drawing.m_arrElements, drawing), c.what);
        }
        // A bare contour pick: Esc ends the pass.
        Rig r(PlateWithHoleAndPath());
        r.StartProgramming();
        r.Esc();
        QCOMPARE(r.State(), 0);
    }

    void filletByKeyAndUndoRedo() {
        Rig r(PlateWithHoleAndPath());
        const std::vector<PathElement> before = r.view.m_drawing.m_arrElements;
        r.Key('f');
        Click(r.canvas, r.At(150, 150), Qt::RightButton);
        QCOMPARE(r.State(), 7);
        // A default radius of 0: the corner of the path's two sides is kept
        // as it is when they meet; with Shift the radius is asked for.
        QCOMPARE(r.view.m_filletRadius, 0.0);
        r.view.m_filletRadius = 10.0;
        Click(r.canvas, r.At(130, 40));
        QCOMPARE(r.view.m_pickList.size(), size_t(1));
        Click(r.canvas, r.At(160, 80));
        QCOMPARE(r.State(), 7);
        QVERIFY(r.view.m_pickList.empty());
        const std::vector<PathElement> after = r.view.m_drawing.m_arrElements;
        QCOMPARE(after.size(), before.size() + 1);
        const PathElement& arc = after.back();
        QCOMPARE(int(arc.kind), int(kKindArc));
        QVERIFY(std::fabs(arc.radius - 10.0) < 1e-9);
        QVERIFY(std::fabs(after[8].end.y - 70.0) < 1e-9);
        QVERIFY(std::fabs(after[9].start.x - 140.0) < 1e-9);
        QVERIFY(r.host.prompt.starts_with("拾取倒圆角的第一边"));
        // Undo takes the arc, then the trims; redo brings them back exactly.
        r.Esc();
        QTest::keyClick(&r.canvas, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&r.canvas, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(SameElements(r.view.m_drawing.m_arrElements, before) ||
                (r.view.m_drawing.m_arrElements.size() == before.size() + 1 &&
                 r.view.m_drawing.m_arrElements.back().segmentKind == 255 &&
                 SameElements({r.view.m_drawing.m_arrElements.begin(), r.view.m_drawing.m_arrElements.end() - 1},
                              before)));
        QTest::keyClick(&r.canvas, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(&r.canvas, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(SameElements(r.view.m_drawing.m_arrElements, after));
    }

    // The right button's context-menu event stays with the canvas: a menu
    // of the window around would open and eat the next click.
    void rightButtonOpensNoMenuAroundTheCanvas() {
        struct Around : QWidget {
            int menus = 0;
            void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
        } around;
        CSystemInfo system;
        ProgHost host;
        auto* canvas = new TrackCanvas(&around);
        host.m_canvas = canvas;
        CTrackView view{host, &system, nullptr};
        canvas->SetView(&view);
        around.resize(300, 200);
        canvas->resize(300, 200);
        around.show();
        QVERIFY(QTest::qWaitForWindowExposed(&around, 60000));
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(50, 50), canvas->mapToGlobal(QPoint(50, 50)));
        QApplication::sendEvent(canvas, &ev);
        QCOMPARE(around.menus, 0);
        canvas->SetView(nullptr);
    }

    void circleRightClickDrawsTheDefaultCircle() {
        Rig r(PlateWithHoleAndPath());
        QCOMPARE(r.view.m_circleRadius, 5.0);
        r.Key('c');
        Click(r.canvas, r.At(150, 150), Qt::RightButton);
        QCOMPARE(r.State(), 2);
        QVERIFY(r.host.prompt.starts_with("拾取圆的中心点"));
        Click(r.canvas, r.At(150, 20));
        QCOMPARE(r.State(), 3);
        QVERIFY(r.host.prompt.ends_with("(默认半径:5):"));
        Click(r.canvas, r.Off(), Qt::RightButton);
        QCOMPARE(r.view.m_drawing.m_arrElements.size(), size_t(11));
        const PathElement& c = r.view.m_drawing.m_arrElements.back();
        QCOMPARE(int(c.kind), int(kKindCircle));
        QCOMPARE(c.radius, 5.0);
        QCOMPARE(r.State(), 2);
    }
};

}  // namespace sparvik

QTEST_MAIN(sparvik::CanvasProgrammingTest)
#include "canvas_programming_uitest.moc"
