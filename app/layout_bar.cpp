/*
 * Draws a column of layout names, one cell for each entry of the system's layout list, and lets
 * the mouse switch between them or rename one. Painting, hit testing and repainting share the same
 * cell geometry, 50 wide and 20 high. A double-click opens an edit box over the current cell as a
 * child of the bar's parent. When that box loses focus it sends the parent a commit command, and
 * CommitLayoutRename stores the text and disposes of the box.
 */
#include "app/layout_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/messages.h"

namespace sparvik {

// Returns the cell index, or -1 outside the cells. Cell 0 ends at y 19 and cell 1 covers 21 to 39,
// so y 20 hits neither. These bounds must agree with CellRect.
int LayoutCellAt(int w, int h, int count, int x, int y) {
    // The tests use the client rectangle without its left column and its
    // top and bottom rows.
    if (x < 1 || x >= w || y < 1 || y >= h - 1) return -1;
    if (x >= 50) return -1;
    for (int i = 0; i < count; ++i) {
        const int top = 20 * i + (i > 0 ? 1 : 0), bottom = 20 * i + 20;
        if (y >= top && y < bottom) return i;
    }
    return -1;
}

// ---- rename box ---------------------------------------------------------------

CRenameEdit::CRenameEdit(QWidget* parent) : CEditEx(parent) {
    setObjectName(QStringLiteral("renameEdit"));
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextOption o = document()->defaultTextOption();
    o.setAlignment(Qt::AlignHCenter);
    document()->setDefaultTextOption(o);
    document()->setDocumentMargin(1);
}

void CRenameEdit::focusOutEvent(QFocusEvent* e) {
    CEditEx::focusOutEvent(e);
    // Leaving the box is what commits the name; no key does.
    if (QWidget* parent = parentWidget()) SendAppMessage(parent, WM_COMMAND, ID_COMMIT_LAYOUT_RENAME);
}

void CRenameEdit::keyPressEvent(QKeyEvent* e) {
    // A name is one line.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter is swallowed, so it neither adds a line nor reaches the parent.
        e->accept();
        return;
    }
    CEditEx::keyPressEvent(e);
}

// ---- bar ------------------------------------------------------------------------

CLayoutBar::CLayoutBar(CSystemInfo& system, QWidget* parent) : QWidget(parent), m_system(system) {
    setObjectName(QStringLiteral("layoutBar"));
    // Without tracking, moves arrive only while a button is held and the hover colour would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    f.setWeight(QFont::Black);
    setFont(f);
}

CLayoutBar::~CLayoutBar() = default;

int CLayoutBar::LayoutCount() const { return static_cast<int>(m_system.m_arrLayouts.size()); }

// Cells after the first start one pixel lower to leave room for the separator: cell 2 has top 41
// and height 19.
QRect CLayoutBar::CellRect(int i) const {
    const int top = 20 * i + (i > 0 ? 1 : 0);
    return QRect(0, top, 50, 20 * i + 20 - top);
}

void CLayoutBar::UpdateCell(int i) {
    // Accepts -1 for no cell. The margin of two pixels takes in the lines around the cell.
    if (i >= 0) update(CellRect(i).adjusted(-2, -2, 2, 2));
}

void CLayoutBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r(1, 1, width() - 1, height() - 2);
    p.fillRect(r, QColor(153, 168, 200));
    p.setPen(QPen(QColor(192, 192, 192), 1));
    const int cells = m_nHeight / 20;
    for (int k = 1; k <= cells; ++k) p.drawLine(r.left(), r.top() + 20 * k, r.left() + 49, r.top() + 20 * k);
    const QRect cur = CellRect(m_nCurrent);
    const int x = r.left() + 48;
    // The line on the right is drawn in two parts that leave a gap beside the current cell.
    p.drawLine(x, r.top(), x, cur.top() + 1);
    p.drawLine(x, cur.bottom() + 1, x, r.bottom());
    p.fillRect(cur.adjusted(1, 1, 0, 0).intersected(r), ColorFromRef(m_clrCurrent));
    // The current cell keeps its own colour under the mouse.
    if (m_nHover >= 0 && m_nHover != m_nCurrent)
        p.fillRect(CellRect(m_nHover).adjusted(1, 1, 0, 0).intersected(r), QColor(173, 188, 150));
    const QFontMetrics fm(font());
    for (int i = 0; i < LayoutCount(); ++i) {
        const QString name = FromCp936(m_system.m_arrLayouts[i]->m_strName);
        const int tw = fm.horizontalAdvance(name);
        p.setPen(i == m_nCurrent ? QColor(184, 188, 37) : QColor(120, 120, 120));
        // Centred in a box of 54 by 22: a name 30 wide starts 12 in from the left edge, at x 13.
        p.drawText(QPoint(r.left() + (54 - tw) / 2, r.top() + 20 * i + (22 - fm.height()) / 2 + fm.ascent()), name);
    }
}

void CLayoutBar::mouseMoveEvent(QMouseEvent* e) {
    // The hover stays frozen while a name is being edited.
    if (m_pRenameEdit) return;
    const QPoint pt = e->position().toPoint();
    const int cell = LayoutCellAt(width(), height(), LayoutCount(), pt.x(), pt.y());
    if (cell != m_nHover) {
        UpdateCell(m_nHover);
        UpdateCell(cell);
        m_nHover = cell;
    }
}

void CLayoutBar::leaveEvent(QEvent*) {
    if (m_pRenameEdit) return;
    if (m_nHover >= 0) {
        UpdateCell(m_nHover);
        m_nHover = -1;
    }
}

void CLayoutBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pt = e->position().toPoint();
    const int cell = LayoutCellAt(width(), height(), LayoutCount(), pt.x(), pt.y());
    if (cell < 0 || cell == m_nCurrent) return;
    const int old = m_nCurrent;
    m_nCurrent = cell;
    // Taking the focus makes the rename box send its commit before the other layout is shown.
    if (m_pRenameEdit) setFocus(Qt::MouseFocusReason);
    if (m_onShowLayout) m_onShowLayout(cell);
    UpdateCell(old);
    UpdateCell(cell);
}

void CLayoutBar::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || m_pRenameEdit || !m_system.m_bLayoutEditMode || LayoutCount() == 0) return;
    const QPoint pt = e->position().toPoint();
    // The first click of a double-click has already made its cell current on release, so any cell
    // can be renamed this way.
    if (LayoutCellAt(width(), height(), LayoutCount(), pt.x(), pt.y()) != m_nCurrent) return;
    QWidget* main = parentWidget();
    if (!main || m_nCurrent >= LayoutCount()) return;
    const QRect cell = CellRect(m_nCurrent).adjusted(1, 1, 0, -1);
    auto* box = new CRenameEdit(main);
    // The box is a child of the parent, so the cell is mapped to the parent's coordinates.
    box->setGeometry(QRect(mapTo(main, cell.topLeft()), cell.size()));
    box->SetBkColor(0xC0C0C0);
    box->SetTextColor(0x0000C8);
    box->SetFontFace(-15, 900, 0, QStringLiteral("MS Sans Serif"));
    box->setPlainText(FromCp936(m_system.m_arrLayouts[m_nCurrent]->m_strName));
    box->selectAll();
    box->ensureCursorVisible();
    // Kept in the box because m_nCurrent may already name another cell when the commit comes:
    // mouseReleaseEvent changes it before it takes the focus.
    box->m_nLayout = m_nCurrent;
    m_pRenameEdit = box;
    box->raise();
    box->show();
    box->setFocus(Qt::MouseFocusReason);
}

void CLayoutBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) return;
    // Done first, so an open rename box loses the focus before the parent's message is posted.
    setFocus(Qt::MouseFocusReason);
    if (QWidget* main = parentWidget()) PostAppMessage(main, WM_RBUTTONUP, 0, 0, mapTo(main, e->position().toPoint()));
}

void CLayoutBar::CommitLayoutRename() {
    CRenameEdit* box = m_pRenameEdit;
    if (!box) return;
    // Cleared before the box is hidden: hiding it can take its focus and ask for a commit again,
    // and that second call must find nothing to do.
    m_pRenameEdit = nullptr;
    // The layout list may have shrunk while the box was open; the text is then dropped.
    if (box->m_nLayout >= 0 && box->m_nLayout < LayoutCount())
        m_system.m_arrLayouts[box->m_nLayout]->m_strName = ToCp936(box->toPlainText());
    box->hide();
    // The call can come from the box's own focusOutEvent, so deleting it at once would destroy an
    // object whose handler is still running.
    box->deleteLater();
    update();
}

}  // namespace sparvik
