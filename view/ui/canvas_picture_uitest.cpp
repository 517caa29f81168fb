// The canvas's drawing picture made by its worker: the same pixels as drawn
// within the paint, the last picture standing in while the worker draws, and
// no edit lost to a picture that was on its way.
#include <QApplication>
#include <QThread>
#include <QWheelEvent>
#include <QtTest>

#include <limits>
#include <memory>

#include "cam/tests/shapes.h"
#include "config/system_info.h"
#include "view/tests/quiet_canvas_host.h"
#include "view/ui/track_canvas.h"
#include "widgets/qt_painter.h"

namespace sparvik {

using PictureHost = test::QuietCanvasHost;

namespace {

using test::Arc;
using test::Circle;
using test::Line;

PathElement Coloured(PathElement e, uint8_t colour) {
    e.colour = colour;
    return e;
}

// 13,000 elements of every kind: slanted lines in seven colours, lines
// within a pixel, arcs both ways, circles, and long lines crossing the rest.
std::vector<PathElement> Mixed() {
    std::vector<PathElement> v;
    for (int i = 0; v.size() < 13000; ++i) {
        const double x = (i % 60) * 9.7, y = (i / 60) * 4.3;
        v.push_back(Coloured(Line(x, y, x + 13.1, y + 2.2), static_cast<uint8_t>(i % 7)));
        v.push_back(Line(x + 13.1, y + 2.2, x + 13.4, y + 2.5));
        v.push_back(Arc(x + 13.4, y + 6.5, 4.0, -90, i % 2 ? -90 : 135));
        if (i % 4 == 0) v.push_back(Circle(x + 3, y + 1, 1.5, i % 8 == 0));
        if (i % 9 == 0) v.push_back(Line(x - 30, y + 50, x + 40, y - 20));
    }
    v.resize(13000);
    return v;
}

// Squares of 4 mm on a 5 mm grid, 250 a row.
std::vector<PathElement> Grid(int elements) {
    std::vector<PathElement> v;
    v.reserve(static_cast<size_t>(elements));
    for (int k = 0; static_cast<int>(v.size()) < elements; ++k) {
        const double x = (k % 250) * 5.0, y = (k / 250) * 5.0;
        v.push_back(Line(x, y, x + 4, y));
        v.push_back(Line(x + 4, y, x + 4, y + 4));
        v.push_back(Line(x + 4, y + 4, x, y + 4));
        v.push_back(Line(x, y + 4, x, y));
    }
    v.resize(static_cast<size_t>(elements));
    return v;
}

void Wheel(QWidget& w, QPoint at, int notches) {
    QWheelEvent e(QPointF(at), w.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

void Pan(QWidget& w, QPoint from, QPoint to) {
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), w.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, to, Qt::MiddleButton, Qt::NoButton);
}

int PixelsNotOf(const QImage& image, QColor background) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background.rgb() & 0xFFFFFF)) ++n;
    return n;
}

}  // namespace

struct PictureRig {
    CSystemInfo system;
    PictureHost host;
    TrackCanvas canvas;
    CTrackView view{host, &system, nullptr};
    explicit PictureRig(std::vector<PathElement> elements, QSize size = {640, 420}) {
        host.m_canvas = &canvas;
        canvas.resize(size);
        view.m_drawing.m_arrElements = std::move(elements);
        view.OnDrawingReplaced();
        canvas.SetView(&view);
        canvas.show();
    }
    // The canvas with its picture drawn within the paint.
    QImage Direct() {
        canvas.m_workerFrom = std::numeric_limits<size_t>::max();
        view.DrawingChanged();
        return canvas.grab().toImage();
    }
    // The canvas once its worker has drawn the picture.
    QImage ByWorker() {
        canvas.m_workerFrom = 0;
        view.DrawingChanged();
        canvas.grab();
        if (!QTest::qWaitFor([&] { return canvas.DrawingPictureCurrent(); }, 10000)) return {};
        return canvas.grab().toImage();
    }
};

class CanvasPictureTest : public QObject {
    Q_OBJECT
private slots:
    void theWorkersPictureIsTheDirectOneInSixteenViews_data() {
        QTest::addColumn<int>("elements");
        QTest::newRow("13,000 elements of every kind") << 13000;
        QTest::newRow("the 200,000-element grid") << 200000;
    }
    void theWorkersPictureIsTheDirectOneInSixteenViews() {
        QFETCH(int, elements);
        PictureRig rig(elements == 13000 ? Mixed() : Grid(elements));
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        // Fitted, zoomed in and out about several points, panned.
        const std::vector<std::function<void()>> views = {
            [] {},
            [&] { Wheel(rig.canvas, {320, 210}, 1); },
            [&] { Wheel(rig.canvas, {100, 80}, 2); },
            [&] { Pan(rig.canvas, {300, 200}, {340, 170}); },
            [&] { Wheel(rig.canvas, {600, 400}, 3); },
            [&] { Pan(rig.canvas, {300, 200}, {120, 330}); },
            [&] { Wheel(rig.canvas, {10, 10}, -1); },
            [&] { Wheel(rig.canvas, {500, 100}, 4); },
            [&] { Pan(rig.canvas, {50, 50}, {51, 49}); },
            [&] { Wheel(rig.canvas, {320, 210}, -3); },
            [&] { Wheel(rig.canvas, {320, 210}, -3); },
            [&] { Pan(rig.canvas, {320, 210}, {600, 20}); },
            [&] { Wheel(rig.canvas, {630, 410}, 2); },
            [&] { Pan(rig.canvas, {600, 20}, {20, 400}); },
            [&] { Wheel(rig.canvas, {200, 300}, 6); },
            [&] { rig.view.ResetView(); },
        };
        const QColor back = ToQColor(rig.view.Colours().trackViewBack);
        for (size_t i = 0; i < views.size(); ++i) {
            views[i]();
            const QImage direct = rig.Direct();
            const QImage byWorker = rig.ByWorker();
            const QByteArray which = QByteArray::number(static_cast<int>(i));
            QVERIFY2(!byWorker.isNull(), which);
            QVERIFY2(PixelsNotOf(direct, back) > 0 || i == 14, which);
            QVERIFY2(byWorker == direct, which);
        }
    }

    // A zoom or pan of a large drawing: the paint right after it shows the
    // last picture moved to the new view (the worker's picture can only
    // arrive through the event loop), then the finished picture replaces it.
    void theLastPictureStandsInUntilTheWorkersComes() {
        PictureRig rig(Grid(200000), {800, 500});
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        Wheel(rig.canvas, {400, 250}, 2);
        rig.canvas.grab();
        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        const QImage before = rig.canvas.grab().toImage();

        const QPoint shift(37, -23);
        Pan(rig.canvas, {400, 250}, QPoint(400, 250) + shift);
        QVERIFY(!rig.canvas.DrawingPictureCurrent());
        const QImage standIn = rig.canvas.grab().toImage();
        QVERIFY(!rig.canvas.DrawingPictureCurrent());
        // Away from the crosshair the pan left at the pointer.
        const QPoint pointer = QPoint(400, 250) + shift;
        for (int y = 40; y < 460; y += 7)
            for (int x = 40; x < 760; x += 5) {
                const QPoint to(x + shift.x(), y + shift.y());
                if (std::abs(to.x() - pointer.x()) < 10 || std::abs(to.y() - pointer.y()) < 10) continue;
                QCOMPARE(standIn.pixel(to), before.pixel(x, y));
            }
        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        const QImage finished = rig.canvas.grab().toImage();
        QCOMPARE(finished, rig.Direct());

        // Zoomed out about the middle: the picture shrinks about it, its
        // border shows the background and its middle the drawing (left of
        // the crosshair the pan left).
        rig.canvas.m_workerFrom = 0;
        rig.view.ResetView();
        rig.canvas.grab();
        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        const QImage fitted = rig.canvas.grab().toImage();
        Wheel(rig.canvas, {400, 250}, -1);
        const QImage zoomed = rig.canvas.grab().toImage();
        QVERIFY(!rig.canvas.DrawingPictureCurrent());
        const QColor back = ToQColor(rig.view.Colours().trackViewBack);
        QVERIFY(PixelsNotOf(fitted.copy(0, 0, 400, 20), back) > 0);
        QCOMPARE(PixelsNotOf(zoomed.copy(0, 0, 400, 20), back), 0);
        QVERIFY(PixelsNotOf(zoomed.copy(300, 150, 200, 200), back) > 1000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        const QImage settled = rig.canvas.grab().toImage();
        QCOMPARE(settled, rig.Direct());

        // Another drawing in its place: the last picture, of the drawing
        // before, stands in for nothing.
        rig.canvas.m_workerFrom = 0;
        rig.view.m_drawing.m_arrElements = Grid(120000);
        rig.view.OnDrawingReplaced();
        const QImage replaced = rig.canvas.grab().toImage();
        QVERIFY(!rig.canvas.DrawingPictureCurrent());
        QCOMPARE(PixelsNotOf(replaced.copy(0, 0, 400, 200), back), 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        const QImage newDrawing = rig.canvas.grab().toImage();
        QVERIFY(PixelsNotOf(newDrawing.copy(0, 0, 400, 200), back) > 0);
        QCOMPARE(newDrawing, rig.Direct());
    }

    // The canvas closed, or its model taken away, while the worker draws:
    // the picture on its way goes nowhere and nothing waits for it.
    void closingWhileTheWorkerDrawsLeavesNothingBehind() {
        std::vector<PathElement> grid = Grid(200000);
        for (bool detachFirst : {false, true}) {
            auto rig = std::make_unique<PictureRig>(grid, QSize(800, 500));
            QVERIFY(QTest::qWaitForWindowExposed(&rig->canvas, 60000));
            Wheel(rig->canvas, {400, 250}, 2);
            rig->canvas.grab();
            QVERIFY(!rig->canvas.DrawingPictureCurrent());
            if (detachFirst) {
                rig->canvas.SetView(nullptr);
                QTest::qWait(200);
                QVERIFY(!rig->canvas.DrawingPictureCurrent());
            }
            rig.reset();
            QTest::qWait(200);
        }
    }

    // An edit while the worker draws the picture of the drawing before it:
    // that picture is dropped or replaced, and the canvas settles on the
    // drawing with the edit. Either the worker's picture comes before the
    // edit's repaint (kept until then) or after it (dropped).
    void anEditWhileTheWorkerDrawsIsNotLost_data() {
        QTest::addColumn<bool>("pictureFirst");
        QTest::newRow("the old picture arrives before the edit's repaint") << true;
        QTest::newRow("the edit's repaint comes first") << false;
    }
    void anEditWhileTheWorkerDrawsIsNotLost() {
        QFETCH(bool, pictureFirst);
        PictureRig rig(Grid(200000), {800, 500});
        QVERIFY(QTest::qWaitForWindowExposed(&rig.canvas, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        Wheel(rig.canvas, {400, 250}, 1);
        rig.canvas.grab();  // the worker starts on the zoomed picture
        QVERIFY(!rig.canvas.DrawingPictureCurrent());
        if (pictureFirst) QThread::msleep(1500);  // its picture waits in the event queue

        // A long red line across the view, as an edit adds it.
        const Point3 a = rig.view.ScreenToWorld({60, 60}), b = rig.view.ScreenToWorld({740, 440});
        rig.view.m_drawing.m_arrElements.push_back(Coloured(Line(a.x, a.y, b.x, b.y), 1));
        rig.view.InvalidateEndDots(rig.view.m_drawing.m_arrElements.back());
        if (!pictureFirst) rig.canvas.grab();

        QTRY_VERIFY_WITH_TIMEOUT(rig.canvas.DrawingPictureCurrent(), 60000);
        const QImage shown = rig.canvas.grab().toImage();
        QCOMPARE(shown, rig.Direct());
        // The line's middle is on the picture.
        const QImage withoutLine = [&] {
            rig.view.m_drawing.m_arrElements.pop_back();
            return rig.Direct();
        }();
        QVERIFY(shown.pixel(400, 250) != withoutLine.pixel(400, 250) ||
                shown.pixel(401, 250) != withoutLine.pixel(401, 250) ||
                shown.pixel(400, 251) != withoutLine.pixel(400, 251));
    }
};

}  // namespace sparvik

QTEST_MAIN(sparvik::CanvasPictureTest)
#include "canvas_picture_uitest.moc"
