// The 50 by 50 axis widget over a program view: it shows the view's three
// axes (X red, Y green, Z yellow), turns the view when an axis is dragged,
// switches between the isometric and front view on a double click and
// offers the 25 standard views in its menu. It edits one view-angle triple
// and tells its view with command 1125 after every change.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "control/axis_triad_model.h"

class QMenu;
class QTimer;

namespace sparvik {

class CAxisTriad : public QWidget {
    Q_OBJECT
public:
    // angles: the configuration's triple (x, y, z in radians) the widget edits.
    CAxisTriad(std::array<double, 3>* angles, int controlId, QWidget* parent = nullptr);

    // The view's notification (WM_COMMAND 1125 to the view).
    std::function<void()> m_notify;
    // The programming widget follows posted commands only.
    bool m_bCommandsOnly = false;

    // One of the 25 view commands (posted by other windows or chosen in the menu).
    void OnViewCommand(int command);
    // Menu 167's first popup with the check mark on the current view (caller owns it).
    QMenu* BuildMenu();
    // The decision timer's tick (every 200 ms while a drag is undecided).
    void OnDecisionTimer();
    int SelectedAxis() const { return m_drag.axis; }
    const std::array<Vec3, 3>& AxisEnds() const { return m_axisEnd; }
    ViewAngles Angles() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QPoint ToWidget(QPoint p) const { return {p.x() - 25, 25 - p.y()}; }
    void Recompute();
    void SetAngles(const ViewAngles& a);
    void NotifyView();

    std::array<double, 3>* m_pAngles;
    std::array<Vec3, 3> m_axisEnd{};
    TriadDrag m_drag;
    QPoint m_ptLast;
    QPoint m_ptCursor;  // the last cursor point seen, widget coordinates
    QTimer* m_timer;
    bool m_deciding = false;
};

}  // namespace sparvik
