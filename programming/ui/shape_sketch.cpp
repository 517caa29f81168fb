/*
 * Paints a labelled outline of one of four shapes, chosen by the kind fixed at construction.
 * paintEvent clears and frames the widget, then one case works out its geometry from the current
 * width and height, so nothing is kept between paints. Text centres a label on a point, and
 * Dimension draws a dashed line and passes its label on to Text. The painter's pen is shared
 * state: each case sets it before drawing, and a label takes the colour set last.
 */
#include "programming/ui/shape_sketch.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace sparvik {

CShapeSketch::CShapeSketch(Kind kind, int id, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setObjectName(QString::number(id));
}

namespace {
// The point is the centre of the label, not its baseline start. drawText clips to the rectangle,
// hence a spare pixel on each side: a 10 pixel text at x = 50 gets 44 to 56.
void Text(QPainter& p, QPointF at, const QString& s) {
    const QFontMetricsF fm(p.font());
    const QRectF r(at.x() - fm.horizontalAdvance(s) / 2 - 1, at.y() - fm.height() / 2, fm.horizontalAdvance(s) + 2,
                   fm.height());
    p.drawText(r, Qt::AlignCenter, s);
}

void Dimension(QPainter& p, QPointF a, QPointF b, const QString& s, QPointF textOffset) {
    p.save();
    p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
    p.drawLine(a, b);
    // Restoring before the label is drawn gives it the caller's pen, so "D" is black in the circle
    // but blue in the polygon.
    p.restore();
    Text(p, (a + b) / 2 + textOffset, s);
}
}  // namespace

void CShapeSketch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(Qt::gray, 1));
    // A one pixel outline reaches one pixel past its rectangle, so without the -1 the right and
    // bottom edges would fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QPen shape(Qt::black, 2);
    const QPen lead(QColor(200, 0, 0), 2);
    const double w = width(), h = height();
    switch (m_kind) {
        case Circle: {
            const QPointF c(w * 0.58, h / 2);
            const double r = std::min(w, h) * 0.32;
            p.setPen(shape);
            p.drawEllipse(c, r, r);
            // 0.7 is about 1/√2, so both ends of this diagonal land on the circle.
            Dimension(p, c + QPointF(-r * 0.7, r * 0.7), c + QPointF(r * 0.7, -r * 0.7), "D", {10, 6});
            p.setPen(lead);
            p.drawLine(c - QPointF(r, 0), c - QPointF(r + 35, 0));
            p.setPen(Qt::black);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock, so this is the upper half.
            p.drawArc(QRectF(c.x() - 22, c.y() - 22, 44, 44), 0, 180 * 16);
            Text(p, c + QPointF(0, -30), "A");
            Text(p, c - QPointF(r + 20, 12), "L");
            break;
        }
        case Rectangle: {
            // Margins are fixed pixels that hold the labels, so only the rectangle scales: 230 x
            // 190 gives 120 x 115.
            const QRectF rc(55, 35, w - 110, h - 75);
            p.setPen(shape);
            p.drawRect(rc);
            p.setPen(Qt::black);
            Text(p, QPointF(rc.center().x(), rc.bottom() + 28), "B");
            Text(p, QPointF(rc.right() + 40, rc.center().y() - 18), "H");
            // Lead positions as the template builds them (y up: the drawing's
            // (0, 0) is the bottom-left corner).
            const double l = rc.left(), r = rc.right(), t = rc.top(), b = rc.bottom(), mx = rc.center().x(),
                         my = rc.center().y();
            // Numbers run counter-clockwise from the bottom left, and each corner has two, one per
            // adjoining side, such as 3 below and 4 to the right.
            const struct { QPointF at; const char* n; } pos[] = {
                {{l, b + 12}, "1"},      {{mx, b + 12}, "2"},      {{r, b + 12}, "3"},  {{r + 14, b}, "4"},
                {{r + 14, my}, "5"},     {{r + 14, t}, "6"},       {{r, t - 12}, "7"},  {{mx, t - 12}, "8"},
                {{l, t - 12}, "9"},      {{l - 16, t}, "10"},      {{l - 16, my}, "11"}, {{l - 16, b}, "12"},
            };
            for (const auto& q : pos) Text(p, q.at, QString::fromLatin1(q.n));
            break;
        }
        case Polygon: {
            const int n = 6;
            const double s = std::min(w, h) * 0.36;
            QPointF pt(w / 2 - s / 2, h - 35);
            QPainterPath path(pt);
            QPointF corners[n];
            for (int k = 0; k < n; ++k) {
                corners[k] = pt;
                const double a = k * 2 * std::numbers::pi / n;
                // The sine is negated because widget y grows downwards; the walk starts along the
                // bottom edge and turns 60 degrees per side.
                pt += QPointF(s * std::cos(a), -s * std::sin(a));
                path.lineTo(pt);
            }
            p.setPen(shape);
            p.drawPath(path);
            // Distance between opposite sides, so the dashed circle touches every side: s = 68.4
            // gives about 118.5.
            const double d = s / std::tan(std::numbers::pi / n);
            const QPointF centre(w / 2, h - 35 - d / 2);
            p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
            p.drawEllipse(centre, d / 2, d / 2);
            Dimension(p, centre - QPointF(d / 2, 0), centre + QPointF(d / 2, 0), "D", {0, -10});
            p.setPen(Qt::black);
            Text(p, corners[0] + QPointF(-6, 14), "1");
            Text(p, (corners[0] + corners[1]) / 2 + QPointF(0, 14), "2");
            Text(p, corners[1] + QPointF(6, 14), "3");
            break;
        }
        case Serpentine: {
            // Three rounds make six runs joined by five risers, hence the fifth of the height.
            const double a = w * 0.45, b = (h - 50) / 5;
            const QPointF o(w * 0.25, h - 25);
            QPainterPath path(o);
            QPointF pt = o;
            for (int j = 0; j < 3; ++j) {
                for (QPointF step : {QPointF(a, 0), QPointF(0, -b), QPointF(-a, 0), QPointF(0, -b)}) {
                    // The third round ends after its left run, once the pen is back at the start
                    // x, as a sixth riser would lead nowhere.
                    if (j == 2 && step == QPointF(0, -b) && pt.x() == o.x()) break;
                    pt += step;
                    path.lineTo(pt);
                }
            }
            p.setPen(shape);
            p.drawPath(path);
            p.setPen(Qt::black);
            Dimension(p, o + QPointF(0, 12), o + QPointF(a, 12), "A", {0, 10});
            Dimension(p, o + QPointF(a + 14, 0), o + QPointF(a + 14, -b), "B", {12, 0});
            Text(p, QPointF(o.x() - 20, o.y() - 2.5 * b), "N");
            break;
        }
    }
}

}  // namespace sparvik
