/*
 * Draws lines, end dots, frames, polygons and text through a QPainter, keeping its own pen
 * position and a record of pen, brush and exclusive-or state. Small opaque dots on a plain image
 * are rendered once, kept as a list of pixels and then written straight into the image's memory.
 * StampReady decides whether that is possible and prepares the stamp and image pointer that the
 * writing methods rely on, so it has to succeed before them. Run chooses between single lines,
 * batched lines and RunWithDots, which holds dots back until a line touches one or the run ends.
 */
#include "widgets/qt_painter.h"

#include <QFont>
#include <QImage>
#include <QPen>
#include <QPolygon>
#include <QRect>

#include <algorithm>
#include <cmath>

#include "platform/codepage.h"

namespace sparvik {

namespace {
// The right and bottom edges are exclusive, so their differences are the width and height QRect
// takes: 2 to 7 gives 5 pixels, 2 to 6.
QRect ToQRect(const IntRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
}  // namespace

// Changes the caller's QPainter and does not put its settings back. No brush is set here, and
// m_solidBrush stays false until SetBrush, so no dot is stamped before both a pen and a brush are
// chosen.
QtPainter::QtPainter(QPainter& painter, const IntRect& bounds) : m_painter(painter), m_bounds(bounds) {
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setBrush(Qt::NoBrush);
    m_plainPen = false;  // the pen is the QPainter's until SetPen
}

// A width of 0 or less is drawn as 1 and still counts as plain. The colour is kept in m_pen
// because a stamp is valid only for the pen and brush it was made with.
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

// The flag has to follow the composition mode: stamping overwrites pixels and batching changes how
// often a shared pixel is inverted, so both are refused while it is set.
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
    // Only a run with at least one dot pays for the stamp check, which also builds the stamp. The
    // box at the origin serves for its size alone.
    bool dots = false;
    for (size_t i = 0; i < count && !dots; ++i) dots = steps[i].dot;
    const IntRect box = EndDotBox(0, 0);
    if (dots && StampReady(box.Width(), box.Height())) {
        RunWithDots(steps, count);
        return;
    }
    m_lines.clear();
    m_lines.reserve(count);
    // Empties the batch even when nothing was sent, so each batch starts afresh after a dot.
    auto sendLines = [&] {
        if (!m_lines.empty()) m_painter.drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
        m_lines.clear();
    };
    for (size_t i = 0; i < count; ++i) {
        const PenStep& s = steps[i];
        if (s.dot) {
            // Earlier lines must reach the device before the dot, or they would be painted over
            // it. The dot itself leaves the pen position alone, so the next line starts where the
            // last line or move ended.
            sendLines();
            Ellipse(EndDotBox(s.x, s.y));
            continue;
        }
        const QPoint to(s.x, s.y);
        // A line of no length paints its one pixel; the same again right
        // after it paints nothing new (a long program seen whole sends
        // thousands of them to one pixel).
        if (s.line && !(to == m_at && !m_lines.empty() && m_lines.back().p1() == to && m_lines.back().p2() == to))
            m_lines.emplace_back(m_at, to);
        m_at = to;
    }
    sendLines();
}

namespace {
// Side of the tiles that pending dots are kept by.
constexpr int kDotTile = 16;
}  // namespace

// Needs a successful StampReady for this dot size just before. The first pass finds hidden dots,
// the second walks the steps in order, drawing lines at once and collecting dots.
void QtPainter::RunWithDots(const PenStep* steps, size_t count) {
    // A dot that a later dot of the run covers at the same place leaves no
    // pixel of its own (the stamp is the same set of pixels whatever the
    // colours): it is not drawn at all, and lines before the later one may
    // cross it.
    // Read from the end: a dot whose place a later dot already took is hidden.
    size_t places = 64;
    while (places < 2 * count) places *= 2;
    // The table size is a power of two and at least twice the step count, so masking works as
    // modulo and probing always finds a free slot: 100 steps give 256 places.
    if (m_dotSlots.size() != places) {
        m_dotSlots.assign(places, {0, 0});
        m_dotStamp = 0;
    }
    // A slot counts as taken only if it carries this run's stamp, which spares clearing the table
    // on each run. When the counter wraps to 0, old entries could look current, so they are wiped
    // and counting restarts at 1.
    if (++m_dotStamp == 0) {
        std::fill(m_dotSlots.begin(), m_dotSlots.end(), std::pair<uint64_t, uint32_t>{0, 0});
        m_dotStamp = 1;
    }
    m_dotHidden.assign(count, 0);
    for (size_t i = count; i-- > 0;) {
        if (!steps[i].dot) continue;
        // Both halves pass through uint32_t first; a negative y would otherwise spread its sign
        // bits over x.
        const uint64_t key =
            (static_cast<uint64_t>(static_cast<uint32_t>(steps[i].x)) << 32) | static_cast<uint32_t>(steps[i].y);
        size_t h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (places - 1);
        while (m_dotSlots[h].second == m_dotStamp && m_dotSlots[h].first != key) h = (h + 1) & (places - 1);
        // Probing stopped either at this same place, taken by a later dot, or at a free slot,
        // which this dot now claims.
        if (m_dotSlots[h].second == m_dotStamp) {
            m_dotHidden[i] = 1;
        } else {
            m_dotSlots[h] = {key, m_dotStamp};
        }
    }

    QImage* image = m_stampImage;
    const int iw = image->width(), ih = image->height();
    // Rounded up so that a partial tile at the edge counts: 100 pixels make 7 tiles of 16.
    const int tx = (iw + kDotTile - 1) / kDotTile, ty = (ih + kDotTile - 1) / kDotTile;
    if (tx != m_tilesX || ty != m_tilesY || m_tileHead.empty()) {
        m_tilesX = std::max(tx, 1);
        m_tilesY = std::max(ty, 1);
        const size_t tiles = static_cast<size_t>(m_tilesX) * static_cast<size_t>(m_tilesY);
        m_tileHead.assign(tiles, -1);
        m_tileEpoch.assign(tiles, 0);
        // All tiles hold epoch 0 here, so starting at 1 makes each of them read as empty.
        m_epoch = 1;
    }
    m_dots.clear();
    m_tileEntries.clear();
    const IntRect box = EndDotBox(0, 0);
    for (size_t i = 0; i < count; ++i) {
        const PenStep& s = steps[i];
        if (s.dot) {
            if (m_dotHidden[i]) continue;
            const int left = s.x + box.left, top = s.y + box.top;
            const int32_t index = static_cast<int32_t>(m_dots.size());
            m_dots.push_back({left, top});
            // A dot is entered in each tile its pixels touch: pixels 14 to 18 fall in tiles 0 and
            // 1. Dots and lines beyond the image are clamped alike to the edge tiles, so two that
            // overlap out there still share a tile.
            const int cx0 = std::clamp((left + m_stampX0) / kDotTile, 0, m_tilesX - 1);
            const int cx1 = std::clamp((left + m_stampX1) / kDotTile, 0, m_tilesX - 1);
            const int cy0 = std::clamp((top + m_stampY0) / kDotTile, 0, m_tilesY - 1);
            const int cy1 = std::clamp((top + m_stampY1) / kDotTile, 0, m_tilesY - 1);
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx) {
                    const size_t t = static_cast<size_t>(cy) * m_tilesX + cx;
                    // The head left from an earlier epoch points into entries since cleared, so it
                    // is reset on the tile's first use.
                    if (m_tileEpoch[t] != m_epoch) {
                        m_tileEpoch[t] = m_epoch;
                        m_tileHead[t] = -1;
                    }
                    // Each tile is a linked list through m_tileEntries: the new entry points to
                    // the old head and becomes the head, and -1 ends the list.
                    m_tileEntries.push_back({index, m_tileHead[t]});
                    m_tileHead[t] = static_cast<int32_t>(m_tileEntries.size() - 1);
                }
            continue;
        }
        const QPoint to(s.x, s.y);
        if (s.line) {
            // The pending dots come earlier in the run, so they must be in the image before a line
            // that crosses them is painted on top.
            if (!m_dots.empty() && LineMeetsPendingDot(m_at, to)) FlushDots();
            // A line inside one pixel whose dot follows there: the dot
            // covers that pixel, so the line is not sent.
            const bool covered = to == m_at && i + 1 < count && steps[i + 1].dot && steps[i + 1].x == to.x() &&
                                 steps[i + 1].y == to.y();
            // Each line its own call, as when every dot ended a run: the
            // device joins lines sent together and then sets some end
            // pixels otherwise.
            if (!covered) m_painter.drawLine(m_at, to);
        }
        m_at = to;
    }
    // No dot may stay pending after the run: later calls draw directly, and a new pen or brush
    // would replace the stamp.
    FlushDots();
}

// Errs towards true: a needless flush only costs time, while a missed contact would put a dot over
// a line that belongs above it.
bool QtPainter::LineMeetsPendingDot(QPoint a, QPoint b) {
    // The line's pixels lie in the box of its ends; a pixel of margin for
    // how the device rounds. A dot counts when its pixel box meets that
    // box and lies near the line itself.
    constexpr int kMargin = 1;
    const int lx0 = std::min(a.x(), b.x()) - kMargin, lx1 = std::max(a.x(), b.x()) + kMargin;
    const int ly0 = std::min(a.y(), b.y()) - kMargin, ly1 = std::max(a.y(), b.y()) + kMargin;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    const double reach2 = m_stampReach2;
    auto meets = [&](const PendingDot& d) {
        const int x0 = d.x + m_stampX0, x1 = d.x + m_stampX1, y0 = d.y + m_stampY0, y1 = d.y + m_stampY1;
        if (x1 < lx0 || x0 > lx1 || y1 < ly0 || y0 > ly1) return false;
        const double px = 0.5 * (x0 + x1) - a.x(), py = 0.5 * (y0 + y1) - a.y();
        // Nearest point of the line to the dot's middle, with t held between the two ends; a line
        // of no length uses its start. For (0,0) to (10,10) and a 5 x 5 dot centred on (10,0) the
        // boxes overlap, but t is 0.5 and the squared distance 50 exceeds the reach of about 25.4,
        // so they do not meet.
        double t = len2 > 0.0 ? (px * dx + py * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ox = px - t * dx, oy = py - t * dy;
        return ox * ox + oy * oy <= reach2;
    };
    const int cx0 = std::clamp(lx0 / kDotTile, 0, m_tilesX - 1), cx1 = std::clamp(lx1 / kDotTile, 0, m_tilesX - 1);
    const int cy0 = std::clamp(ly0 / kDotTile, 0, m_tilesY - 1), cy1 = std::clamp(ly1 / kDotTile, 0, m_tilesY - 1);
    // A long diagonal may span more tiles than there are dots; testing each dot is then the
    // shorter way.
    const long tiles = static_cast<long>(cx1 - cx0 + 1) * (cy1 - cy0 + 1);
    if (tiles > static_cast<long>(m_dots.size())) {
        for (const PendingDot& d : m_dots)
            if (meets(d)) return true;
        return false;
    }
    for (int cy = cy0; cy <= cy1; ++cy)
        for (int cx = cx0; cx <= cx1; ++cx) {
            const size_t t = static_cast<size_t>(cy) * m_tilesX + cx;
            // A tile from an older epoch has no pending dots, and its stale head must not be
            // followed.
            if (m_tileEpoch[t] != m_epoch) continue;
            for (int32_t e = m_tileHead[t]; e >= 0; e = m_tileEntries[static_cast<size_t>(e)].next)
                if (meets(m_dots[static_cast<size_t>(m_tileEntries[static_cast<size_t>(e)].dot)])) return true;
        }
    return false;
}

void QtPainter::FlushDots() {
    if (!m_dots.empty()) {
        QImage* image = m_stampImage;
        const int iw = image->width(), ih = image->height();
        uchar* bits = image->bits();
        const qsizetype line = image->bytesPerLine();
        const size_t n = m_stamp.at.size();
        for (const PendingDot& d : m_dots) {
            // A dot wholly within the image skips the bounds test for each pixel.
            const bool inside = d.x + m_stampX0 >= 0 && d.y + m_stampY0 >= 0 && d.x + m_stampX1 < iw && d.y + m_stampY1 < ih;
            for (size_t i = 0; i < n; ++i) {
                const int x = d.x + m_stamp.at[i].x(), y = d.y + m_stamp.at[i].y();
                if (!inside && (x < 0 || y < 0 || x >= iw || y >= ih)) continue;
                // Plain overwriting equals source-over here, since StampReady admits only opaque
                // pixels and 32-bit formats.
                reinterpret_cast<QRgb*>(bits + line * y)[x] = m_stamp.rgb[i];
            }
        }
    }
    m_dots.clear();
    m_tileEntries.clear();
    // Raising the epoch empties all tiles at once, which is needed because their heads still index
    // the entries just cleared. On wrapping to 0 the tiles are reset so that no old epoch matches
    // again.
    if (++m_epoch == 0) {
        std::fill(m_tileEpoch.begin(), m_tileEpoch.end(), 0);
        m_epoch = 1;
    }
}

bool QtPainter::StampEllipse(const IntRect& r) {
    if (!StampReady(r.right - r.left, r.bottom - r.top)) return false;
    WriteStamp(r.left, r.top);
    return true;
}

// Returns true only if copying pixels gives what the painter would draw. The stamp is rebuilt when
// size, pen or brush colour differ from the last one.
bool QtPainter::StampReady(int w, int h) {
    constexpr int kMaxStamp = 16;
    if (!m_plainPen || m_xor || !m_solidBrush || w <= 0 || h <= 0 || w > kMaxStamp || h > kMaxStamp) return false;
    if (m_painter.device() != m_stampDevice) {
        m_stampDevice = m_painter.device();
        m_stampImage = dynamic_cast<QImage*>(m_stampDevice);
    }
    QImage* image = m_stampImage;
    // Direct writes bypass the painter, so clipping, transforms and blending must be out of play.
    // The image must not share its data either: bits() would then detach it to a copy.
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
            // One less than the box each way, as in Ellipse, because a one-pixel outline adds a
            // pixel to the right and below.
            p.drawEllipse(QRect(2, 2, w - 1, h - 1));
        }
        m_stamp = Stamp{m_pen, m_brush, w, h, {}, {}};
        m_stampX0 = m_stampY0 = 0;
        m_stampX1 = m_stampY1 = -1;
        for (int y = 0; y < dot.height(); ++y)
            for (int x = 0; x < dot.width(); ++x) {
                const QRgb px = dot.pixel(x, y);
                if (qAlpha(px) == 0) continue;
                // Setting the width to -1 marks the half-built stamp as invalid, so the next call
                // cannot take it for a finished one.
                if (qAlpha(px) != 255) return m_stamp.w = -1, false;  // not a plain dot: the painter draws it
                const int ox = x - 2, oy = y - 2;
                if (m_stamp.at.empty()) {
                    m_stampX0 = m_stampX1 = ox;
                    m_stampY0 = m_stampY1 = oy;
                }
                m_stampX0 = std::min(m_stampX0, ox), m_stampX1 = std::max(m_stampX1, ox);
                m_stampY0 = std::min(m_stampY0, oy), m_stampY1 = std::max(m_stampY1, oy);
                m_stamp.at.emplace_back(ox, oy);
                m_stamp.rgb.push_back(px);
            }
    }
    // Half the diagonal of the pixel box plus 1.5 pixels of slack. For 5 x 5 pixels that is about
    // 5.04, squared about 25.4.
    const double reach = 0.5 * std::hypot(m_stampX1 - m_stampX0 + 1, m_stampY1 - m_stampY0 + 1) + 1.5;
    m_stampReach2 = reach * reach;
    return m_stamp.w == w;
}

// Writes one dot at once, cutting off pixels outside the image. Like FlushDots, it relies on a
// stamp that StampReady has just accepted.
void QtPainter::WriteStamp(int left, int top) {
    QImage* image = m_stampImage;
    const int iw = image->width(), ih = image->height();
    uchar* bits = image->bits();
    const qsizetype line = image->bytesPerLine();
    for (size_t i = 0; i < m_stamp.at.size(); ++i) {
        const int x = left + m_stamp.at[i].x(), y = top + m_stamp.at[i].y();
        if (x < 0 || y < 0 || x >= iw || y >= ih) continue;
        reinterpret_cast<QRgb*>(bits + line * y)[x] = m_stamp.rgb[i];
    }
}

void QtPainter::Ellipse(const IntRect& r) {
    if (StampEllipse(r)) return;
    m_painter.drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

void QtPainter::FillRect(const IntRect& r, Colour colour) { m_painter.fillRect(ToQRect(r), ToQColor(colour)); }

// The second colour owns the top-right and bottom-left corners: the first two strips stop one
// pixel short of them. An empty or inverted rectangle draws nothing.
void QtPainter::Frame3D(const IntRect& r, Colour topLeft, Colour bottomRight) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    m_painter.fillRect(QRect(r.left, r.top, w - 1, 1), ToQColor(topLeft));
    m_painter.fillRect(QRect(r.left, r.top, 1, h - 1), ToQColor(topLeft));
    m_painter.fillRect(QRect(r.right - 1, r.top, 1, h), ToQColor(bottomRight));
    m_painter.fillRect(QRect(r.left, r.bottom - 1, w, 1), ToQColor(bottomRight));
}

// Face and text arrive as code page 936 bytes. The save and restore keep the text's pen from
// replacing the drawing pen that m_pen and m_plainPen describe.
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

// Closes the outline from the last point to the first and fills it with the current brush. The pen
// position does not move.
void QtPainter::Polygon(const IntPoint* points, int count) {
    if (count < 2) return;
    QPolygon poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
    m_painter.drawPolygon(poly);
}

// Anchors the text by its top-left corner. With height 16, a width of 8 gives stretch 100 and a
// width of 6 gives 75; a width of 0 or less keeps the face's own proportions.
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
    // The huge rectangle merely gives the alignment its corner; the text is neither wrapped at a
    // near edge nor clipped.
    m_painter.drawText(QRect(x, y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, FromCp936(text));
    m_painter.restore();
}

}  // namespace sparvik
