#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "core/draw_elements.h"
#include "core/geometry.h"
#include "widgets/element_set_view.h"
#include "widgets/qt_painter.h"

using namespace sparvik;

namespace {

PathElement Line(double x1, double y1, double x2, double y2, uint8_t moveFlags) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x1, y1, 0};
    e.end = {x2, y2, 0};
    e.moveFlags = moveFlags;
    return UpdateElementLength(e);
}

void Load(CEntityData& set, std::vector<PathElement> elements) {
    set.ResetBounds();
    set.m_arrElements = std::move(elements);
    for (const PathElement& e : set.m_arrElements) set.ExtendBounds(e);
    set.m_bLoaded = 1;
}

// Plan view with one drawing unit per pixel, drawing (0, 0) at pixel (ox, oy).
void PlanView(CEntityData& set, double ox, double oy) {
    BuildViewMatrix(set, 1, ViewPresets{});
    set.m_dScale = 1;
    set.m_dOffsetX = ox;
    set.m_dOffsetY = oy;
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }
QColor Q(Colour c) { return ToQColor(c); }

// Hands every pen step to the Qt painter one by one and every dot to the
// QPainter: the picture a set drew before its lines were sent in runs and its
// end marks stamped.
class OneByOne : public Painter {
public:
    OneByOne(QtPainter& p, QPainter& qp) : m_p(p), m_qp(qp) {}
    IntRect Bounds() const override { return m_p.Bounds(); }
    void SetPen(Colour c, int w, PenStyle s) override { m_p.SetPen(c, w, s); }
    void SetBrush(Colour c) override { m_p.SetBrush(c); }
    void SetXor(bool on) override { m_p.SetXor(on); }
    void MoveTo(int x, int y) override { m_p.MoveTo(x, y); }
    void LineTo(int x, int y) override { m_p.LineTo(x, y); }
    void Ellipse(const IntRect& r) override {
        m_qp.drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    }
    void FillRect(const IntRect& r, Colour c) override { m_p.FillRect(r, c); }
    void Frame3D(const IntRect& r, Colour a, Colour b) override { m_p.Frame3D(r, a, b); }
    void DrawTextCentred(const IntRect& r, const std::string& t, const std::string& f, int h, int w,
                         Colour c) override {
        m_p.DrawTextCentred(r, t, f, h, w, c);
    }

private:
    QtPainter& m_p;
    QPainter& m_qp;
};

}  // namespace

class ElementSetViewTest : public QObject {
    Q_OBJECT
private slots:
    // A dense set (crossing lines, arcs, runs of one pixel, several colours,
    // end marks cut at the border, moves between pieces) comes out the same
    // whether its lines reach the device in runs or one by one and its dots
    // are stamped or drawn; so does a run drawn with a dashed or wide pen or
    // in exclusive-or.
    void linesInRunsPaintAsOneByOne() {
        CEntityData set;
        std::vector<PathElement> elements;
        for (int i = 0; i < 400; ++i) {
            const double x = (i % 20) * 9.7, y = (i / 20) * 4.3;
            elements.push_back(Line(x, y, x + 13.1, y + 2.2, static_cast<uint8_t>(i % 3 == 0 ? 0 : 3)));
            elements.back().colour = static_cast<uint8_t>(i % 7);
            elements.push_back(Line(x + 13.1, y + 2.2, x + 13.4, y + 2.5, 3));  // within a pixel
            PathElement arc = ZeroElement();
            arc.kind = kKindArc;
            arc.centre = {x + 13.4, y + 6.5, 0};
            arc.radius = 4.0;
            arc.start = {x + 13.4, y + 2.5, 0};
            arc.end = {x + 9.4, y + 6.5, 0};
            arc.startAngle = -1.5707963267948966;
            arc.sweep = -1.5707963267948966;
            elements.push_back(UpdateElementLength(arc));
            if (i % 5 == 0) elements.push_back(Line(x - 30, y + 50, x + 40, y - 20, 1));  // apart, crossing
        }
        Load(set, std::move(elements));
        PlanView(set, 5, 95);
        auto draw = [&](bool runs, bool endPoints, PenStyle style, int width, bool xorMode) {
            QImage image(240, 100, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter qp(&image);
            QtPainter painter(qp, {0, 0, 240, 100});
            OneByOne single(painter, qp);
            Painter& p = runs ? static_cast<Painter&>(painter) : single;
            set.m_bShowEndPoints = endPoints ? 1 : 0;
            EntityDrawer drawer(p, set);
            drawer.DrawThumbnail({0, 0, 240, 100}, &set, false, false);
            // A run sent straight to the painter with another pen.
            p.SetXor(xorMode);
            p.SetPen(Rgb(0, 200, 90), width, style);
            // Lines of no length, alone and repeated (a whole program within
            // a few pixels sends thousands of them).
            const PenStep run[] = {{3, 3, false},    {200, 90, true}, {200, 10, true}, {3, 90, true},
                                   {3, 90, true},    {3, 90, true},   {3, 90, true},   {50, 50, false},
                                   {120, 50, true},  {120, 51, true}, {60, 60, false}, {60, 60, true},
                                   {60, 60, true},   {61, 60, true},  {61, 60, true},  {61, 60, false},
                                   {61, 60, true},   {90, 20, false}, {90, 20, true},  {90, 20, true}};
            p.Run(run, std::size(run));
            p.SetXor(false);
            qp.end();
            return image;
        };
        struct Case {
            bool endPoints;
            PenStyle style;
            int width;
            bool xorMode;
        } cases[] = {{false, PenStyle::Solid, 1, false}, {true, PenStyle::Solid, 1, false},
                     {false, PenStyle::Dash, 1, false},  {false, PenStyle::Dot, 1, false},
                     {false, PenStyle::Solid, 2, false}, {false, PenStyle::Solid, 1, true}};
        for (const Case& c : cases) {
            const QImage runs = draw(true, c.endPoints, c.style, c.width, c.xorMode);
            QCOMPARE(runs, draw(false, c.endPoints, c.style, c.width, c.xorMode));
            QVERIFY(runs.pixelColor(100, 50) != QColor(Qt::black) || runs.pixelColor(60, 50) != QColor(Qt::black));
        }
    }

    // End dots go with the lines of a run and are stamped after them; where
    // a later line would cross an earlier dot, or a later dot takes an
    // earlier one's place, the picture must still be the one drawn call by
    // call: closed squares packed closer than a dot (their corners touch
    // their neighbours' dots), lines within a pixel, colours changing inside
    // a contour, lines crossing many dots, at several scales.
    void endDotsInRunsPaintAsOneByOne() {
        CEntityData set;
        std::vector<PathElement> elements;
        for (int k = 0; k < 600; ++k) {
            const double x = (k % 30) * 5.0, y = (k / 30) * 5.0, w = 4.0 - (k % 3) * 1.3;
            const uint8_t flags = static_cast<uint8_t>(k % 9 == 0 ? 1 : 0);
            const double corners[5][2] = {{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}, {x, y}};
            // Odd rows change colour inside each square; even rows keep one.
            const bool oneColour = (k / 30) % 2 == 0;
            for (int c = 0; c < 4; ++c) {
                elements.push_back(Line(corners[c][0], corners[c][1], corners[c + 1][0], corners[c + 1][1], flags));
                elements.back().colour = static_cast<uint8_t>(oneColour ? 1 : (k + c) % 5 + 1);
            }
            if (k % 7 == 0) elements.push_back(Line(x + w, y, x + w, y + 0.01, 0));  // a line within a pixel
            if (k % 37 == 0) elements.push_back(Line(x - 40, y - 25, x + 60, y + 45, 3));  // across many dots
            if (k % 30 == 29 && oneColour) {
                // Through the corners of the row drawn before, in their colour.
                elements.push_back(Line(-2, y, x + 8, y, 0));
                elements.back().colour = 1;
                elements.push_back(Line(x + 8, y + 1, -2, y + w + 1, 0));
                elements.back().colour = 1;
            }
        }
        Load(set, std::move(elements));
        set.m_bShowEndPoints = 1;
        for (const double scale : {0.4, 0.9, 1.6, 3.0}) {
            BuildViewMatrix(set, 1, ViewPresets{});
            set.m_dScale = scale;
            for (int i = 0; i < 6; ++i) set.m_matView[i] /= scale;
            set.m_dOffsetX = 3;
            set.m_dOffsetY = 150;
            auto draw = [&](bool runs) {
                QImage image(320, 160, QImage::Format_RGB32);
                image.fill(Qt::black);
                QPainter qp(&image);
                QtPainter painter(qp, {0, 0, 320, 160});
                OneByOne single(painter, qp);
                Painter& p = runs ? static_cast<Painter&>(painter) : single;
                EntityDrawer(p, set).DrawThumbnail({0, 0, 320, 160}, &set, true, true);
                qp.end();
                return image;
            };
            const QImage runs = draw(true);
            QCOMPARE(runs, draw(false));
        }
    }

    void thumbnailColoursInAnImage() {
        CEntityData set;
        Load(set, {Line(10, 20, 150, 20, 3), Line(150, 20, 150, 60, 1), Line(150, 60, 10, 60, 0x10),
                   Line(10, 60, 10, 20, 3)});
        PlanView(set, 0, 100);  // y up: drawing y 20 is pixel row 80
        set.m_nHighlightIndex = 3;
        QImage image(200, 100, QImage::Format_RGB32);
        {
            QPainter qp(&image);
            QtPainter painter(qp, {0, 0, 200, 100});
            DisplayColours colours;
            colours.monitorBack = Rgb(0, 0, 0);
            EntityDrawer(painter, set, colours).DrawThumbnail({0, 0, 200, 100}, &set, false, true);
        }
        const DisplayColours c;
        QCOMPARE(At(image, 80, 80), Q(c.paletteA[3]));   // cutting move
        QCOMPARE(At(image, 150, 60), Q(c.paletteA[1]));  // jump
        QCOMPARE(At(image, 80, 40), Q(c.paletteA[4]));   // display state 0x10
        QCOMPARE(At(image, 10, 50), Q(c.paletteA[4]));   // highlighted
        QCOMPARE(At(image, 80, 50), QColor(0, 0, 0));    // background
    }

    void listItemFillsAndFrame() {
        CEntityData set;
        Load(set, {Line(0, 0, 10, 0, 5)});
        PlanView(set, 20, 20);
        QImage image(64, 48, QImage::Format_RGB32);
        {
            QPainter qp(&image);
            QtPainter painter(qp, {0, 0, 64, 48});
            EntityDrawer(painter, set).DrawListItem({0, 0, 64, 48}, false);
        }
        QCOMPARE(At(image, 0, 0), QColor(200, 0, 0));
        QCOMPARE(At(image, 63, 47), QColor(200, 0, 0));
        QCOMPARE(At(image, 5, 40), QColor(144, 192, 130));
        QCOMPARE(At(image, 25, 20), Q(DisplayColours().track));  // entry 5: the track colour
        {
            QPainter qp(&image);
            QtPainter painter(qp, {0, 0, 64, 48});
            EntityDrawer(painter, set).DrawListItem({0, 0, 64, 48}, true);
        }
        QCOMPARE(At(image, 0, 0), QColor(153, 168, 220));
    }

    void captionWhileLoading() {
        if (QFontDatabase::families().isEmpty()) QSKIP("no fonts on this system");
        CEntityData set;
        set.m_arrElements = {Line(0, 0, 1, 1, 0)};
        set.m_bLoaded = 0;
        QImage image(160, 80, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            QPainter qp(&image);
            QtPainter painter(qp, {0, 0, 160, 80});
            EntityDrawer(painter, set).DrawThumbnail({0, 0, 160, 80}, &set, false, false);
        }
        int white = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x)
                if (image.pixel(x, y) != QColor(Qt::black).rgb()) ++white;
        QVERIFY(white > 20);
    }

    void wireMarkIsExclusiveOr() {
        CEntityData set;
        PlanView(set, 100, 100);
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::black);
        WireMarkOverlay overlay;
        overlay.visible = true;
        overlay.point = {0, 0, 0};
        overlay.viewPlane = 2;  // along x: pixels 105..200 of row 100
        overlay.colour = Rgb(0, 0, 0) ^ Rgb(70, 70, 70);
        auto draw = [&] {
            QPainter qp(&image);
            QtPainter painter(qp, {0, 0, 200, 200});
            EntityDrawer(painter, set).DrawWireMark(overlay);
        };
        draw();
        int grey = 0;
        for (int x = 100; x < 200; ++x)
            for (int y = 99; y <= 101; ++y)
                if (At(image, x, y) == QColor(70, 70, 70)) ++grey;
        QVERIFY(grey > 20);
        QCOMPARE(At(image, 102, 100), QColor(0, 0, 0));  // the gap at the point
        draw();  // twice erases
        for (int x = 100; x < 200; ++x)
            for (int y = 99; y <= 101; ++y) QCOMPARE(At(image, x, y), QColor(0, 0, 0));
    }

    void widgetPaintsZoomsHoversAndSimulates() {
        CEntityData set;
        Load(set, {Line(0, 0, 100, 0, 3), Line(100, 0, 100, 50, 3)});
        DisplayColours colours;
        ElementSetView view;
        view.SetColours(&colours);
        view.resize(304, 204);
        view.SetElementSet(&set);
        view.SetViewMode(1, ViewPresets{});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 60000));
        view.FitToWindow();

        double sx, sy;
        ScreenPoint(set, {50, 0, 0}, sx, sy);
        const QImage shot = view.grab().toImage();
        QCOMPARE(shot.pixelColor(int(sx), int(sy)), Q(colours.paletteA[3]));

        // The wheel zooms about the pointer: the drawing point there stays.
        const QPoint at(200, 120);
        const double scale = set.m_dScale;
        const Point3 under{(at.x() - set.m_dOffsetX) * scale, (set.m_dOffsetY - at.y()) * scale, 0};
        QWheelEvent wheel(QPointF(at), view.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        QCOMPARE(set.m_dScale, scale * 2.0 / 3.0);
        ScreenPoint(set, under, sx, sy);
        QVERIFY(std::abs(sx - at.x()) < 1e-6 && std::abs(sy - at.y()) < 1e-6);

        // Hovering the vertical line picks it.
        view.FitToWindow();
        ScreenPoint(set, {100, 25, 0}, sx, sy);
        QSignalSpy hover(&view, &ElementSetView::HoverChanged);
        QTest::mouseMove(&view, QPoint(int(sx) + 2, int(sy)));
        QTRY_COMPARE_WITH_TIMEOUT(view.HoverIndex(), 1, 60000);
        QVERIFY(!hover.isEmpty());

        // The simulation runs to the end and leaves the red pen there.
        QSignalSpy ended(&view, &ElementSetView::SimulationEnded);
        view.StartSimulation(20, 1, 1);
        QVERIFY(view.SimulationRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!view.SimulationRunning(), 60000);
        QCOMPARE(ended.count(), 1);
        ScreenPoint(set, {100, 50, 0}, sx, sy);
        QCOMPARE(view.Picture().pixelColor(int(sx), int(sy)), QColor(255, 0, 0));
    }
};

QTEST_MAIN(ElementSetViewTest)
#include "element_set_view_uitest.moc"
