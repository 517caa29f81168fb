/*
 * Lays a dotted frame with eight handles over a rectangle of the parent and turns left-button
 * drags into new rectangles. A press stores the hit code, the point and the rectangle; each move
 * computes a new rectangle from these, passes it through AdjustRect and lays the widget out again;
 * the release calls OnChangedRect if the rectangle differs. m_rect and the drag points are in the
 * parent's coordinates, while painting, the mask and HandleRect use the widget's own.
 */
#include "app/tile_tracker.h"

#include <QMouseEvent>
#include <QPainter>

namespace sparvik {

TileTracker::TileTracker(QWidget* parent, const Rect& r, int layout, int device)
    : QWidget(parent), m_rect(r), m_nLayout(layout), m_nDevice(device) {
    setObjectName(QStringLiteral("tileTracker"));
    // Without tracking, moves arrive only while a button is held, and the hover cursors would not
    // change.
    setMouseTracking(true);
    Place();
    show();
    raise();
}

void TileTracker::SetRect(Rect r) {
    // -1 stands for no handle; r is a copy, so the caller's rectangle stays as it was.
    AdjustRect(-1, r);
    m_rect = r;
    Place();
    update();
}

void TileTracker::AdjustRect(int, Rect&) {}

void TileTracker::OnChangedRect(const Rect&) {}

void TileTracker::Place() {
    // The widget covers the frame and the handles outside it; its inside
    // lets the mouse through to the tile.
    const int k = kHandle;
    setGeometry(m_rect.left - k, m_rect.top - k, m_rect.Width() + 2 * k, m_rect.Height() + 2 * k);
    QRegion region(rect());
    // The hole leaves a ring one pixel wide for the frame. A 100 x 50 tile gives a 112 x 62 widget
    // with a 98 x 48 hole at (7, 7); max keeps a tiny tile from giving a negative size.
    region -= QRegion(k + 1, k + 1, std::max(0, m_rect.Width() - 2), std::max(0, m_rect.Height() - 2));
    setMask(region);
}

QRect TileTracker::HandleRect(int i) const {
    const int k = kHandle;
    // At width 100 the right handles start at x = 106 and fill the last six columns of the 112.
    const int l = 0, t = 0, r = m_rect.Width() + k, b = m_rect.Height() + k;
    const int mx = (l + r) / 2, my = (t + b) / 2;
    const QPoint at[8] = {{l, t}, {mx, t}, {r, t}, {r, my}, {r, b}, {mx, b}, {l, b}, {l, my}};
    return QRect(at[i], QSize(k, k));
}

int TileTracker::HitTest(QPoint parentPoint) const {
    const QPoint p = parentPoint - pos();
    // On a small tile handles can overlap; the lower index wins.
    for (int i = 0; i < 8; ++i)
        if (HandleRect(i).contains(p)) return i;
    return m_rect.Contains(parentPoint.x(), parentPoint.y()) ? 8 : -1;
}

bool TileTracker::CursorFor(int hit, Qt::CursorShape& shape) {
    static const Qt::CursorShape shapes[9] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor,   Qt::SizeAllCursor};
    if (hit < 0 || hit > 8) return false;
    shape = shapes[hit];
    return true;
}

void TileTracker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int k = kHandle;
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // A one-pixel outline covers one pixel more than the size given: 99 from x = 6 reaches 105,
    // the tile's last column.
    p.drawRect(QRect(k, k, m_rect.Width() - 1, m_rect.Height() - 1));
    for (int i = 0; i < 8; ++i) p.fillRect(HandleRect(i), Qt::black);
}

void TileTracker::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The widget receives the frame and its handles only: a press on the
    // frame between the handles moves the tile.
    const QPoint at = mapToParent(e->position().toPoint());
    const int hit = HitTest(at);
    // The margin between two handles belongs to the mask but gives -1; it counts as a move too.
    m_nDragHit = hit < 0 ? 8 : hit;
    m_ptDragStart = at;
    m_rcDragStart = m_rect;
    e->accept();
}

void TileTracker::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || m_nDragHit < 0) return;
    // Cleared before the call, so OnChangedRect finds no drag under way.
    m_nDragHit = -1;
    if (!(m_rect == m_rcDragStart)) OnChangedRect(m_rect);
    e->accept();
}

void TileTracker::mouseMoveEvent(QMouseEvent* e) {
    if (m_nDragHit >= 0 && (e->buttons() & Qt::LeftButton)) {
        // Place moves the widget during the drag, so only parent coordinates are steady. Measuring
        // from the press keeps AdjustRect's corrections from adding up.
        const QPoint d = mapToParent(e->position().toPoint()) - m_ptDragStart;
        Rect r = m_rcDragStart;
        // Handles 0..7 clockwise from the top-left corner.
        const int h = m_nDragHit;
        if (h == 8) {
            r = {r.left + d.x(), r.top + d.y(), r.right + d.x(), r.bottom + d.y()};
        } else {
            if (h == 0 || h == 6 || h == 7) r.left += d.x();
            if (h == 2 || h == 3 || h == 4) r.right += d.x();
            if (h == 0 || h == 1 || h == 2) r.top += d.y();
            if (h == 4 || h == 5 || h == 6) r.bottom += d.y();
        }
        if (h == 8) {
            // A move keeps the size: the rules may shift it, never squeeze it.
            Rect moved = r;
            AdjustRect(h, moved);
            const int w = m_rcDragStart.Width(), ht = m_rcDragStart.Height();
            // The edge that AdjustRect changed stays and the other follows. With width 100,
            // -20..80 cut to 0..80 becomes 0..100; 950..1050 cut to 950..1000 becomes 900..1000.
            if (moved.Width() < w) moved.left == r.left ? moved.left = moved.right - w : moved.right = moved.left + w;
            if (moved.Height() < ht) moved.top == r.top ? moved.top = moved.bottom - ht : moved.bottom = moved.top + ht;
            r = moved;
        } else {
            AdjustRect(h, r);
        }
        m_rect = r;
        Place();
        update();
        e->accept();
        return;
    }
    Qt::CursorShape shape;
    if (CursorFor(HitTest(mapToParent(e->position().toPoint())), shape)) setCursor(shape);
    else unsetCursor();
}

}  // namespace sparvik
