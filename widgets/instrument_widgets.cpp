/*
 * Draws a lamp, a push button and a text label from stored colours, captions and flags. Setters
 * store a value and call update(), so the picture follows with the next paint event. Mouse
 * handlers report through signals; the button alone also tracks whether it is held down or
 * hovered. SetLedState and SetLedStateRed sit on top of the lamp and write its colour together
 * with its state.
 */
#include "widgets/instrument_widgets.h"

#include <QMouseEvent>
#include <QPainter>

namespace sparvik {

// ---- switch lamp ------------------------------------------------------------

CiSwitchLedX::CiSwitchLedX(QWidget* parent) : QWidget(parent) {}

// Stored before the signal goes out, so a directly connected slot already reads the new value from
// State().
void CiSwitchLedX::SetState(int state) {
    m_nState = state;
    emit stateWritten(state);
    update();
}

void CiSwitchLedX::SetColor(COLORREF colour) {
    m_clrActive = colour;
    update();
}

void CiSwitchLedX::SetCaption(const QString& caption) {
    m_strCaption = caption;
    update();
}

void CiSwitchLedX::SetButtonFace(bool face) {
    m_bFace = face;
    update();
}

void CiSwitchLedX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_bFace) {
        const QRect r = rect().adjusted(0, 0, -1, -1);
        p.fillRect(r, QColor(212, 208, 200));
        p.setPen(Qt::white);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(QColor(105, 105, 105));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        // Turned on only after the bevel, so its one-pixel lines stay sharp while the round lamp
        // is smoothed.
        p.setRenderHint(QPainter::Antialiasing);
        // At a height of 22 the lamp is 10 across and starts at y 6; below a height of 16 it
        // shrinks to keep 3 pixels free above and below.
        const int d = std::min(10, height() - 6);
        const QRect lamp(4, (height() - d) / 2, d, d);
        p.setPen(QPen(QColor(96, 96, 96), 1));
        p.setBrush(m_nState ? ColorFromRef(m_clrActive) : QColor(Qt::white));
        p.drawEllipse(lamp);
        p.setPen(isEnabled() ? QColor(Qt::black) : QColor(128, 128, 128));
        p.drawText(QRect(lamp.right() + 2, 0, width() - lamp.right() - 4, height()), Qt::AlignCenter, m_strCaption);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const int d = std::min(width(), height()) - 2;
    const QRect lamp(1, (height() - d) / 2, d, d);
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(m_nState ? ColorFromRef(m_clrActive) : QColor(Qt::white));
    p.drawEllipse(lamp);
    if (!m_strCaption.isEmpty()) {
        p.setPen(Qt::black);
        p.drawText(QRect(lamp.right() + 4, 0, width() - lamp.right() - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_strCaption);
    }
}

void CiSwitchLedX::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

int SetLedState(CiSwitchLedX* lamp, int state, bool force) {
    if (!lamp) return 0;
    if (state != lamp->State() || force) {
        // The colour goes first, so a slot on stateWritten finds colour and state in agreement.
        lamp->SetColor(state ? 0xFF5000 : 0xFFFFFF);
        lamp->SetState(state);
    }
    return 0;
}

// Any nonzero state counts as on but is stored as given, so going from 1 to 2 writes again. A
// COLORREF keeps red in its low byte, which makes 0x0000FF pure red.
int SetLedStateRed(CiSwitchLedX* lamp, int state) {
    if (!lamp || state == lamp->State()) return 0;
    if (state) {
        lamp->SetColor(0x0000FF);
        lamp->SetState(state);
    } else {
        lamp->SetColor(0xFFFFFF);
        lamp->SetState(0);
    }
    return 0;
}

// ---- picture button ---------------------------------------------------------

CAresButton::CAresButton(QWidget* parent, int id) : QWidget(parent), m_nId(id) {
    setAttribute(Qt::WA_Hover);
}

void CAresButton::SetCaption(const QString& caption) {
    m_strCaption = caption;
    update();
}

void CAresButton::SetColors(COLORREF face, COLORREF text) {
    m_clrFace = face;
    m_clrText = text;
    update();
}

void CAresButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    QColor face = ColorFromRef(m_clrFace);
    if (m_bHover && isEnabled()) face = face.lighter(110);
    p.fillRect(r, face);
    const QColor light(Qt::white), dark(105, 105, 105);
    // Swapping the light and dark edges makes the face look sunken while held; the caption shifts
    // by one pixel with it.
    p.setPen(m_bDown ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(m_bDown ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(isEnabled() ? ColorFromRef(m_clrText) : QColor(128, 128, 128));
    p.drawText(r.translated(m_bDown ? 1 : 0, m_bDown ? 1 : 0), Qt::AlignCenter | Qt::TextWordWrap, m_strCaption);
}

void CAresButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_bDown = true;
    update();
}

void CAresButton::mouseReleaseEvent(QMouseEvent* e) {
    // A release counts only after a left press on this button. m_bDown is cleared before the
    // signal, so slots run with the button already up, and a release outside the widget merely
    // lifts it.
    if (e->button() != Qt::LeftButton || !m_bDown) return;
    m_bDown = false;
    update();
    if (rect().contains(e->position().toPoint())) emit clicked(m_nId);
}

void CAresButton::enterEvent(QEnterEvent*) {
    m_bHover = true;
    update();
}

void CAresButton::leaveEvent(QEvent*) {
    m_bHover = false;
    update();
}

// ---- label --------------------------------------------------------------------

CiLabelX::CiLabelX(QWidget* parent) : QWidget(parent) {}

void CiLabelX::SetCaption(const QString& caption) {
    m_strCaption = caption;
    // sizeHint() depends on the caption, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// The back colour shows only after SetTransparent(false), since a label starts out transparent.
void CiLabelX::SetColors(COLORREF back, COLORREF text) {
    m_clrBack = back;
    m_clrText = text;
    update();
}

void CiLabelX::SetTransparent(bool transparent) {
    m_bTransparent = transparent;
    update();
}

void CiLabelX::SetAlignment(Qt::Alignment a) {
    m_align = a;
    update();
}

QSize CiLabelX::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_strCaption) + 8, fm.height() + 4};
}

void CiLabelX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_bTransparent) p.fillRect(rect(), ColorFromRef(m_clrBack));
    p.setPen(ColorFromRef(m_clrText));
    // A caption wider than the label ends in an ellipsis rather than being
    // cut at both ends of a centred line.
    // The margins may take a caption that only just fits.
    const QRect r = rect().adjusted(2, 0, -2, 0);
    // The test uses the full width, the shortening the width less the margins: in a label 100 wide
    // a caption of 98 stays whole, and one of 101 is cut to fit 96.
    const QString shown = p.fontMetrics().horizontalAdvance(m_strCaption) <= width()
                              ? m_strCaption
                              : p.fontMetrics().elidedText(m_strCaption, Qt::ElideRight, r.width());
    Qt::Alignment align = m_align;
    // Shortened text goes to the left edge and keeps only the vertical part of the chosen
    // alignment, so its beginning stays in place.
    if (shown != m_strCaption) align = (align & Qt::AlignVertical_Mask) | Qt::AlignLeft;
    p.drawText(r, static_cast<int>(align), shown);
}

void CiLabelX::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit mouseDown(e->position().toPoint());
}

}  // namespace sparvik
