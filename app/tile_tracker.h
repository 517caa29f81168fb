// The rubber frame round one device tile in the layout edit mode: a dotted
// frame with eight resize handles outside it, drawn as an overlay over the
// main window. AdjustRect keeps a rectangle the tracker is given within the
// rules of its owner.
#pragma once

#include <QWidget>

#include "app/main_layout.h"

namespace sparvik {

class TileTracker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHandle = 6;

    // r is the tile's rectangle in the parent's client coordinates.
    TileTracker(QWidget* parent, const Rect& r, int layout, int device);

    Rect TrueRect() const { return m_rect; }
    void SetRect(Rect r);
    int Layout() const { return m_nLayout; }
    int Device() const { return m_nDevice; }

    // The handle under a point of the parent: 0..7 clockwise from the
    // top-left corner, 8 inside the frame, -1 elsewhere.
    int HitTest(QPoint parentPoint) const;
    // The cursor for a hit code; false where the tracker sets none.
    static bool CursorFor(int hit, Qt::CursorShape& shape);

    // Keeps a rectangle within the owner's rules; the frame takes it as it is.
    virtual void AdjustRect(int handle, Rect& r);
    // A drag of the frame or of a handle ended on r.
    virtual void OnChangedRect(const Rect& r);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QRect HandleRect(int i) const;
    void Place();

    Rect m_rect;
    int m_nLayout, m_nDevice;
    // The drag under way: the handle (8 moves the frame), where it began
    // and the rectangle then; -1 when none.
    int m_nDragHit = -1;
    QPoint m_ptDragStart;
    Rect m_rcDragStart;
};

}  // namespace sparvik
