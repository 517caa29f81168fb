/*
 * Draws a small three-axis picture and turns left-button drags, double clicks and menu choices
 * into changes of an angle triple owned elsewhere. A press only starts a timer; its tick picks the
 * axis once the cursor has travelled far enough, and later moves feed ApplyTriadMove until the
 * release ends the drag. Commands take the shorter road through OnViewCommand and NotifyView.
 * m_axisEnd is a cache derived from the angles, read by both the painting and the axis decision.
 */
#include "control/ui/axis_triad.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace sparvik {

// The triple is kept by pointer and not owned, so it must outlive the widget or be null.
CAxisTriad::CAxisTriad(std::array<double, 3>* angles, int controlId, QWidget* parent)
    : QWidget(parent), m_pAngles(angles), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("id%1").arg(controlId));
    setFixedSize(50, 50);
    setMouseTracking(false);
    setToolTip(QStringLiteral("三维座标指示：X轴红色,Y轴绿色,Z轴黄色\n鼠标可拖动座标轴旋转,右键弹出视图菜单"));
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &CAxisTriad::OnDecisionTimer);
    Recompute();
}

ViewAngles CAxisTriad::Angles() const {
    // With a null pointer the default angles are shown and SetAngles drops the change.
    return m_pAngles ? ViewAngles{(*m_pAngles)[0], (*m_pAngles)[1], (*m_pAngles)[2]} : ViewAngles{};
}

void CAxisTriad::SetAngles(const ViewAngles& a) {
    if (!m_pAngles) return;
    *m_pAngles = {a.x, a.y, a.z};
}

void CAxisTriad::Recompute() { m_axisEnd = TriadAxisEnds(TriadMatrix(Angles())); }

void CAxisTriad::NotifyView() {
    if (m_notify) m_notify();
    Recompute();
    update();
}

void CAxisTriad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The axes drawn back to front, so that the nearer one shows.
    static const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(255, 255, 0)};
    static const char* names[3] = {"X", "Y", "Z"};
    int order[3] = {0, 1, 2};
    // Ascending depth: the axis with the largest third component is drawn last and covers the
    // others.
    std::sort(order, order + 3, [&](int a, int b) { return m_axisEnd[a][2] < m_axisEnd[b][2]; });
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    for (int i : order) {
        // Screen y grows downwards, hence the minus: an end of (10, 8) lands at pixel (35, 17).
        const QPointF end(25 + m_axisEnd[i][0], 25 - m_axisEnd[i][1]);
        QPen pen(colours[i], i == m_drag.axis ? 3 : 2);
        p.setPen(pen);
        p.drawLine(QPointF(25, 25), end);
        const double len = std::hypot(m_axisEnd[i][0], m_axisEnd[i][1]);
        if (len > 6) {
            const QPointF label(25 + m_axisEnd[i][0] * 0.8 - 3, 25 - m_axisEnd[i][1] * 0.8 + 4);
            p.drawText(label + QPointF(m_axisEnd[i][1] > 0 ? 5 : -7, 0), QString::fromLatin1(names[i]));
        }
    }
}

void CAxisTriad::mousePressEvent(QMouseEvent* e) {
    if (m_bCommandsOnly) return QWidget::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) {
        m_timer->start();
        m_deciding = true;
        m_ptLast = m_ptCursor = ToWidget(e->position().toPoint());
        m_drag.axis = -1;
    }
    QWidget::mousePressEvent(e);
}

void CAxisTriad::OnDecisionTimer() {
    if (!m_deciding) return;
    // Moves leave m_ptLast alone while no axis is chosen, so this is the whole travel since the
    // press. More than 5 pixels are needed: (3, 4) gives 25 and waits for the next tick, (4, 4)
    // gives 32 and decides.
    const QPoint d = m_ptCursor - m_ptLast;
    m_drag.dragX = d.x();
    m_drag.dragY = d.y();
    if (d.x() * d.x() + d.y() * d.y() <= 25) return;
    m_timer->stop();
    m_deciding = false;
    DecideTriadDrag(m_axisEnd, d.x(), d.y(), m_drag);
    // The travel spent on the decision is dropped, so that the first move does not jump by it.
    m_ptLast = m_ptCursor;
    update();
}

void CAxisTriad::mouseMoveEvent(QMouseEvent* e) {
    if (m_bCommandsOnly) return QWidget::mouseMoveEvent(e);
    const QPoint p = ToWidget(e->position().toPoint());
    m_ptCursor = p;
    if (m_drag.axis >= 0 && p != m_ptLast) {
        const QPoint d = p - m_ptLast;
        m_ptLast = p;
        ViewAngles a = Angles();
        ApplyTriadMove(m_drag, d.x(), d.y(), a);
        SetAngles(a);
        if (m_notify) m_notify();
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void CAxisTriad::mouseReleaseEvent(QMouseEvent* e) {
    if (m_bCommandsOnly) return QWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) {
        m_timer->stop();
        m_deciding = false;
        m_drag.axis = -1;
        // Moves changed the angles but not the cached ends, so these are rebuilt now.
        Recompute();
        update();
    } else if (e->button() == Qt::RightButton) {
        QMenu* menu = BuildMenu();
        menu->exec(mapToGlobal(e->position().toPoint()));
        delete menu;
    }
    QWidget::mouseReleaseEvent(e);
}

void CAxisTriad::mouseDoubleClickEvent(QMouseEvent* e) {
    if (m_bCommandsOnly) return QWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) OnViewCommand(TriadDoubleClickCommand(Angles()));
    // The base handler calls mousePressEvent, so the second press of a double click also starts
    // the timer; the release that follows stops it.
    QWidget::mouseDoubleClickEvent(e);
}

QMenu* CAxisTriad::BuildMenu() {
    auto* menu = new QMenu(this);
    menu->setTitle(QStringLiteral("ROTATEVIEW"));
    const int checked = TriadCheckedRow(Angles());
    const auto& rows = TriadViews();
    for (size_t i = 0; i < rows.size(); ++i) {
        QAction* a = menu->addAction(QString::fromUtf8(rows[i].text));
        a->setData(rows[i].command);
        a->setCheckable(true);
        a->setChecked(static_cast<int>(i) == checked);
        const int id = rows[i].command;
        connect(a, &QAction::triggered, this, [this, id] { OnViewCommand(id); });
        if (rows[i].separatorAfter) menu->addSeparator();
    }
    return menu;
}

void CAxisTriad::OnViewCommand(int command) {
    ViewAngles a;
    // A command that TriadViewAngles refuses changes nothing, and the view is not told.
    if (!TriadViewAngles(command, a)) return;
    SetAngles(a);
    NotifyView();
}

}  // namespace sparvik
