/*
 * Draws an arrow lamp, a bar gauge and a two-position slider from stored members, and wraps a
 * combo box. In the painted controls a setter stores the value and calls update(), and paintEvent
 * draws it later. Their mouse handlers only emit signals, so the picture changes once the owner
 * writes a value back. The combo box leaves its index to QComboBox and mutes its signals while the
 * owner writes.
 */
#include "widgets/instrument_extra.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <algorithm>

namespace sparvik {

// ---- LED arrow ----------------------------------------------------------------

CiLedArrowX::CiLedArrowX(QWidget* parent, bool pointsLeft) : QWidget(parent), m_bLeft(pointsLeft) {}

void CiLedArrowX::SetActive(bool active) {
    if (active == m_bActive) return;
    m_bActive = active;
    update();
}

void CiLedArrowX::SetColor(COLORREF colour) {
    m_clrActive = colour;
    update();
}

void CiLedArrowX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width() - 2, h = height() - 2;
    const double shaft = h * 0.3;
    QPainterPath path;
    // Pointing right; mirrored for the left arrow.
    path.moveTo(1, 1 + h / 2 - shaft / 2);
    path.lineTo(1 + w * 0.55, 1 + h / 2 - shaft / 2);
    path.lineTo(1 + w * 0.55, 1);
    path.lineTo(1 + w, 1 + h / 2);
    path.lineTo(1 + w * 0.55, 1 + h);
    path.lineTo(1 + w * 0.55, 1 + h / 2 + shaft / 2);
    path.lineTo(1, 1 + h / 2 + shaft / 2);
    path.closeSubpath();
    if (m_bLeft) {
        // Maps x to width() - x: in a widget 22 wide the tip at x 21 lands at x 1.
        QTransform t;
        t.translate(width(), 0);
        t.scale(-1, 1);
        path = t.map(path);
    }
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(m_bActive ? ColorFromRef(m_clrActive) : QColor(70, 70, 70));
    p.drawPath(path);
}

// ---- linear gauge -------------------------------------------------------------

CiLinearGaugeX::CiLinearGaugeX(QWidget* parent) : QWidget(parent) {}

// Cut to the range as it stands now, so a larger maximum must be set with SetMax first.
void CiLinearGaugeX::SetPosition(int pos) {
    pos = std::clamp(pos, 0, m_nMax);
    if (pos == m_nPos) return;
    m_nPos = pos;
    update();
}

// The lower limit of 1 keeps the clamp range in SetPosition valid and the divisor in paintEvent
// above zero.
void CiLinearGaugeX::SetMax(int max) {
    m_nMax = std::max(1, max);
    m_nPos = std::min(m_nPos, m_nMax);
    update();
}

void CiLinearGaugeX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(32, 32, 32));
    // The scale runs from x 10 over 308 pixels, as the click mapping reads it.
    const int x0 = 10, span = std::max(1, width() - 20);
    // Multiplied before dividing to keep integer precision: position 40 of 255 on a span of 308
    // fills 48 pixels.
    const int fill = span * m_nPos / m_nMax;
    p.fillRect(QRect(x0, 4, fill, height() - 8), QColor(0, 200, 80));
    p.setPen(QColor(150, 150, 150));
    for (int i = 0; i <= 10; ++i) {
        const int x = x0 + span * i / 10;
        p.drawLine(x, height() - 4, x, height() - (i % 5 == 0 ? 10 : 7));
    }
    p.drawRect(r);
}

void CiLinearGaugeX::mousePressEvent(QMouseEvent* e) {
    // Buttons other than left and right are reported as 4. The point is a raw widget coordinate,
    // so x still includes the scale's inset of 10 pixels.
    const int button = e->button() == Qt::LeftButton ? 1 : e->button() == Qt::RightButton ? 2 : 4;
    const int shift = (e->modifiers() & Qt::ShiftModifier) ? 1 : 0;
    const QPoint pt = e->position().toPoint();
    emit mouseDown(button, shift, pt.x(), pt.y());
}

// ---- switch slider --------------------------------------------------------------

CiSwitchSliderX::CiSwitchSliderX(QWidget* parent) : QWidget(parent) {}

void CiSwitchSliderX::SetPosition(int pos) {
    pos = pos ? 1 : 0;
    if (pos == m_nPos) return;
    m_nPos = pos;
    update();
}

void CiSwitchSliderX::SetLabels(const QString& left, const QString& right) {
    m_strLeft = left;
    m_strRight = right;
    update();
}

void CiSwitchSliderX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int lw = fm.horizontalAdvance(m_strLeft) + 4, rw = fm.horizontalAdvance(m_strRight) + 4;
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, lw, height()), Qt::AlignCenter, m_strLeft);
    p.drawText(QRect(width() - rw, 0, rw, height()), Qt::AlignCenter, m_strRight);
    // With a width of 90 and both label widths at 12, the track covers x 14 to 75 and the knob is
    // 20 wide; position 1 puts it at x 56, flush with the track's right end.
    const QRect track(lw + 2, height() / 2 - 4, width() - lw - rw - 4, 8);
    p.fillRect(track, QColor(90, 90, 90));
    const int kw = std::max(10, track.width() / 3);
    const QRect knob(m_nPos ? track.right() - kw + 1 : track.left(), 2, kw, height() - 4);
    p.fillRect(knob, QColor(200, 200, 200));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(knob.adjusted(0, 0, -1, -1));
}

// A release outside the widget emits nothing, so dragging off cancels the click.
void CiSwitchSliderX::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

// ---- mode combo box -----------------------------------------------------------------

CiModeComboBoxX::CiModeComboBoxX(QWidget* parent) : QComboBox(parent) {
    // Qt sends activated only for a choice made by the user, even when the same item is picked
    // again.
    connect(this, &QComboBox::activated, this, &CiModeComboBoxX::itemChanged);
}

void CiModeComboBoxX::SetItems(const QStringList& items) {
    // clear() and addItems() move the current index, which listeners must not take for a choice.
    const QSignalBlocker block(this);
    clear();
    addItems(items);
}

void CiModeComboBoxX::SetItemIndex(int index) {
    const QSignalBlocker block(this);
    setCurrentIndex(index);
}

}  // namespace sparvik
