// The numeric readout of the machine windows (axis positions, tracking
// value, speed limit): a text in a sunken dark face. The owner writes the
// text; a click or a double-click is reported and changes nothing.
#pragma once

#include <QString>
#include <QWidget>

#include "widgets/edit_ex.h"  // COLORREF

namespace sparvik {

class CiAnalogDisplayX : public QWidget {
    Q_OBJECT
public:
    explicit CiAnalogDisplayX(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return m_strText; }
    // The value as "%d" (decimals 0) or with that many decimals, written
    // without the user's locale.
    void SetValue(double value, int decimals = 0);
    void SetColors(COLORREF back, COLORREF text);
    COLORREF BackColor() const { return m_clrBack; }
    COLORREF TextColor() const { return m_clrText; }
    void SetAlignment(Qt::Alignment a);
    QSize sizeHint() const override;

signals:
    void mouseDown(QPoint pos);
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QString m_strText;
    COLORREF m_clrBack = 0x000000;
    COLORREF m_clrText = 0x00FF00;
    Qt::Alignment m_align = Qt::AlignRight | Qt::AlignVCenter;
    bool m_bDown = false;
};

}  // namespace sparvik
