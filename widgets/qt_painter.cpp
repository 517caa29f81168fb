#include "widgets/qt_painter.h"

#include <QFont>
#include <QImage>
#include <QPen>
#include <QPolygon>
#include <QRect>

#include <algorithm>

#include "platform/codepage.h"

namespace sparvik {

namespace {
QRect ToQRect(const IntRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
}  // namespace

QtPainter::QtPainter(QPainter& painter, const IntRect& bounds) : m_painter(painter), m_bounds(bounds) {
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setBrush(Qt::NoBrush);
    m_plainPen = false;  // the pen is the QPainter's until SetPen
}

void QtPainter::SetPen(Colour colour, int width, PenStyle style) {
    QPen pen(ToQColor(colour));
    pen.setWidth(std::max(1, width));
    pen.setStyle(style == PenStyle::Dash ? Qt::DashLine : style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    m_painter.setPen(pen);
    m_plainPen = width <= 1 && style == PenStyle::Solid;
    m_pen = pen.color();
}

void QtPainter::SetBrush(Colour colour) {
    m_brush = ToQColor(colour);
    m_solidBrush = true;
    m_painter.setBrush(m_brush);
}

void QtPainter::SetXor(bool on) {
    m_xor = on;
    m_painter.setCompositionMode(on ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_SourceOver);
}

void QtPainter::MoveTo(int x, int y) { m_at = QPoint(x, y); }

void QtPainter::LineTo(int x, int y) {
    const QPoint to(x, y);
    m_painter.drawLine(m_at, to);
    m_at = to;
}

void QtPainter::Run(const PenStep* steps, size_t count) {
    if (!m_plainPen || m_xor) {
        // A dash pattern runs on across lines sent together, and lines
        // meeting in one pixel erase it in exclusive-or: one by one here.
        Painter::Run(steps, count);
        return;
    }
    m_lines.clear();
    m_lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const QPoint to(steps[i].x, steps[i].y);
        // A line of no length paints its one pixel; the same again right
        // after it paints nothing new (a long program seen whole sends
        // thousands of them to one pixel).
        if (steps[i].line && !(to == m_at && !m_lines.empty() && m_lines.back().p1() == to && m_lines.back().p2() == to))
            m_lines.emplace_back(m_at, to);
        m_at = to;
    }
    m_painter.drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
}

bool QtPainter::StampEllipse(const IntRect& r) {
    constexpr int kMaxStamp = 16;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (!m_plainPen || m_xor || !m_solidBrush || w <= 0 || h <= 0 || w > kMaxStamp || h > kMaxStamp) return false;
    if (m_painter.device() != m_stampDevice) {
        m_stampDevice = m_painter.device();
        m_stampImage = dynamic_cast<QImage*>(m_stampDevice);
    }
    QImage* image = m_stampImage;
    if (!image || !image->isDetached() || m_painter.hasClipping() || m_painter.viewTransformEnabled() ||
        m_painter.worldTransform().type() != QTransform::TxNone || m_painter.testRenderHint(QPainter::Antialiasing) ||
        m_painter.brush().style() != Qt::SolidPattern ||
        m_painter.compositionMode() != QPainter::CompositionMode_SourceOver || m_pen.alpha() != 255 ||
        m_brush.alpha() != 255)
        return false;
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (m_stamp.w != w || m_stamp.h != h || m_stamp.pen != m_pen || m_stamp.brush != m_brush) {
        // The painter's own dot on a clear ground, two pixels of margin round it.
        QImage dot(w + 4, h + 4, QImage::Format_ARGB32_Premultiplied);
        dot.fill(Qt::transparent);
        {
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(m_painter.pen());
            p.setBrush(m_painter.brush());
            p.drawEllipse(QRect(2, 2, w - 1, h - 1));
        }
        m_stamp = Stamp{m_pen, m_brush, w, h, {}, {}};
        for (int y = 0; y < dot.height(); ++y)
            for (int x = 0; x < dot.width(); ++x) {
                const QRgb px = dot.pixel(x, y);
                if (qAlpha(px) == 0) continue;
                if (qAlpha(px) != 255) return m_stamp.w = -1, false;  // not a plain dot: the painter draws it
                m_stamp.at.emplace_back(x - 2, y - 2);
                m_stamp.rgb.push_back(px);
            }
    }
    const int iw = image->width(), ih = image->height();
    uchar* bits = image->bits();
    const qsizetype line = image->bytesPerLine();
    for (size_t i = 0; i < m_stamp.at.size(); ++i) {
        const int x = r.left + m_stamp.at[i].x(), y = r.top + m_stamp.at[i].y();
        if (x < 0 || y < 0 || x >= iw || y >= ih) continue;
        reinterpret_cast<QRgb*>(bits + line * y)[x] = m_stamp.rgb[i];
    }
    return true;
}

void QtPainter::Ellipse(const IntRect& r) {
    if (StampEllipse(r)) return;
    m_painter.drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

void QtPainter::FillRect(const IntRect& r, Colour colour) { m_painter.fillRect(ToQRect(r), ToQColor(colour)); }

void QtPainter::Frame3D(const IntRect& r, Colour topLeft, Colour bottomRight) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    m_painter.fillRect(QRect(r.left, r.top, w - 1, 1), ToQColor(topLeft));
    m_painter.fillRect(QRect(r.left, r.top, 1, h - 1), ToQColor(topLeft));
    m_painter.fillRect(QRect(r.right - 1, r.top, 1, h), ToQColor(bottomRight));
    m_painter.fillRect(QRect(r.left, r.bottom - 1, w, 1), ToQColor(bottomRight));
}

void QtPainter::DrawTextCentred(const IntRect& r, const std::string& text, const std::string& face, int height,
                                int weight, Colour colour) {
    QFont font(FromCp936(face));
    font.setPixelSize(std::max(1, height));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    m_painter.save();
    m_painter.setFont(font);
    m_painter.setPen(ToQColor(colour));
    m_painter.setBackgroundMode(Qt::TransparentMode);
    m_painter.drawText(ToQRect(r), Qt::AlignCenter, FromCp936(text));
    m_painter.restore();
}

void QtPainter::Polygon(const IntPoint* points, int count) {
    if (count < 2) return;
    QPolygon poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
    m_painter.drawPolygon(poly);
}

void QtPainter::DrawTextAt(int x, int y, const std::string& text, const std::string& face, int height, int width,
                           int weight, Colour colour) {
    QFont font(FromCp936(face));
    font.setPixelSize(std::max(1, height));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    // A width asked for is the average character width of the face: the
    // stretch that makes a CJK cell (one em wide) that wide.
    if (width > 0 && height > 0) font.setStretch(std::clamp(width * 200 / height, 1, 4000));
    m_painter.save();
    m_painter.setFont(font);
    m_painter.setPen(ToQColor(colour));
    m_painter.setBackgroundMode(Qt::TransparentMode);
    m_painter.drawText(QRect(x, y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, FromCp936(text));
    m_painter.restore();
}

}  // namespace sparvik
