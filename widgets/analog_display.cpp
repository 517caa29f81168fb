/*
 * Shows one line of text and reports clicks on it. The setters store text, colours or alignment
 * and ask for a repaint, and paintEvent reads them when Qt gets to it; SetValue formats the number
 * and goes through SetText. m_bDown joins a press to its release.
 */
#include "widgets/analog_display.h"

#include <QMouseEvent>
#include <QPainter>
#include <charconv>
#include <cmath>

namespace sparvik {

CiAnalogDisplayX::CiAnalogDisplayX(QWidget* parent) : QWidget(parent) {
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void CiAnalogDisplayX::SetText(const QString& text) {
    // A readout set to the text it already shows costs no repaint.
    if (text == m_strText) return;
    m_strText = text;
    update();
}

void CiAnalogDisplayX::SetValue(double value, int decimals) {
    // Infinity and NaN blank the readout; the cast to long long below is undefined for them.
    if (!std::isfinite(value)) {
        SetText(QString());
        return;
    }
    char buf[64];
    // With no decimals the fraction is cut off, not rounded: 3.9 gives 3 and -3.9 gives -3. With 2
    // decimals, 3.14159 gives 3.14.
    const auto r = decimals <= 0 ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::trunc(value)))
                                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // to_chars writes no closing zero, so the length comes from r.ptr.
    SetText(QString::fromLatin1(buf, static_cast<int>(r.ptr - buf)));
}

void CiAnalogDisplayX::SetColors(COLORREF back, COLORREF text) {
    m_clrBack = back;
    m_clrText = text;
    update();
}

void CiAnalogDisplayX::SetAlignment(Qt::Alignment a) {
    m_align = a;
    update();
}

QSize CiAnalogDisplayX::sizeHint() const {
    const QFontMetrics fm(font());
    return {std::max(40, fm.horizontalAdvance(m_strText) + 10), fm.height() + 6};
}

void CiAnalogDisplayX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, ColorFromRef(m_clrBack));
    // A sunken frame: dark above and left, light below and right.
    p.setPen(QColor(64, 64, 64));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(230, 230, 230));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(isEnabled() ? ColorFromRef(m_clrText) : QColor(128, 128, 128));
    p.drawText(r.adjusted(3, 1, -3, -1), static_cast<int>(m_align), m_strText);
}

void CiAnalogDisplayX::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_bDown = true;
    emit mouseDown(e->position().toPoint());
}

void CiAnalogDisplayX::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_bDown) return;
    m_bDown = false;
    // Letting go outside the widget cancels the click, as with a push button.
    if (rect().contains(e->position().toPoint())) emit clicked();
}

void CiAnalogDisplayX::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit doubleClicked();
}

}  // namespace sparvik
