// More painted stand-ins for the instrument controls: the LED arrow, the
// linear gauge, the two-position switch slider and the mode combo box. Like
// the lamps, they show what their owner writes and report the user's
// clicks; none changes its own state on a click.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "widgets/edit_ex.h"  // COLORREF

namespace sparvik {

// A lamp in the shape of an arrow pointing right (or left).
class CiLedArrowX : public QWidget {
    Q_OBJECT
public:
    explicit CiLedArrowX(QWidget* parent = nullptr, bool pointsLeft = false);
    bool Active() const { return m_bActive; }
    void SetActive(bool active);
    void SetColor(COLORREF colour);
    COLORREF Color() const { return m_clrActive; }
    QSize sizeHint() const override { return {22, 14}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_bActive = false;
    bool m_bLeft;
    COLORREF m_clrActive = 0x00C000;
};

// A horizontal bar gauge: a position in 0..max drawn as a filled bar; a
// press reports the point (the owner maps it to a value and writes it back).
class CiLinearGaugeX : public QWidget {
    Q_OBJECT
public:
    explicit CiLinearGaugeX(QWidget* parent = nullptr);
    int Position() const { return m_nPos; }
    void SetPosition(int pos);
    int Max() const { return m_nMax; }
    void SetMax(int max);
    QSize sizeHint() const override { return {328, 22}; }

signals:
    // Button (1 left, 2 right), shift state, x and y in the gauge.
    void mouseDown(int button, int shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int m_nPos = 0;
    int m_nMax = 255;
};

// A two-position slider with a label at each end (position 0 left).
class CiSwitchSliderX : public QWidget {
    Q_OBJECT
public:
    explicit CiSwitchSliderX(QWidget* parent = nullptr);
    int Position() const { return m_nPos; }
    void SetPosition(int pos);
    void SetLabels(const QString& left, const QString& right);
    QSize sizeHint() const override { return {90, 22}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_nPos = 0;
    QString m_strLeft = QStringLiteral("0"), m_strRight = QStringLiteral("1");
};

// The mode combo box: a drop-down list whose index the owner reads and sets.
class CiModeComboBoxX : public QComboBox {
    Q_OBJECT
public:
    explicit CiModeComboBoxX(QWidget* parent = nullptr);
    void SetItems(const QStringList& items);
    int ItemIndex() const { return currentIndex(); }
    // Sets the index without reporting a change.
    void SetItemIndex(int index);

signals:
    // The user picked an item.
    void itemChanged(int index);
};

}  // namespace sparvik
