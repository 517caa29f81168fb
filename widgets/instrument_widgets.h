// Painted stand-ins for the instrument controls of the windows: the switch
// lamp, the picture button and the label. They show what they are told and
// report clicks; a lamp follows the device, never a click.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "widgets/edit_ex.h"

namespace sparvik {

// A switch lamp: a state (0 off) and a colour that the owner writes.
class CiSwitchLedX : public QWidget {
    Q_OBJECT
public:
    explicit CiSwitchLedX(QWidget* parent = nullptr);
    int State() const { return m_nState; }
    void SetState(int state);
    COLORREF Color() const { return m_clrActive; }
    void SetColor(COLORREF colour);
    void SetCaption(const QString& caption);
    QString Caption() const { return m_strCaption; }
    // Drawn as a push button with the lamp at its left (the panels' switches).
    void SetButtonFace(bool face);
    QSize sizeHint() const override { return {18, 18}; }

signals:
    // Every write of the state, changed or not.
    void stateWritten(int state);
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_nState = 0;
    COLORREF m_clrActive = 0xFFFFFF;
    QString m_strCaption;
    bool m_bFace = false;
};

// Switches a lamp: a state that differs from the lamp's, or any state when
// forced, is written with the on colour RGB(0, 80, 255) or white for off.
int SetLedState(CiSwitchLedX* lamp, int state, bool force = false);
// The red variant: an unchanged state writes nothing.
int SetLedStateRed(CiSwitchLedX* lamp, int state);

// A picture button: a caption or a small glyph on a raised face.
class CAresButton : public QWidget {
    Q_OBJECT
public:
    explicit CAresButton(QWidget* parent = nullptr, int id = 0);
    int Id() const { return m_nId; }
    void SetCaption(const QString& caption);
    QString Caption() const { return m_strCaption; }
    void SetColors(COLORREF face, COLORREF text);

signals:
    void clicked(int id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int m_nId;
    QString m_strCaption;
    COLORREF m_clrFace = 0xC1C1C1;
    COLORREF m_clrText = 0x000000;
    bool m_bDown = false;
    bool m_bHover = false;
};

// A label: plain text only, so a name from a file or a device never becomes
// markup.
class CiLabelX : public QWidget {
    Q_OBJECT
public:
    explicit CiLabelX(QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    QString Caption() const { return m_strCaption; }
    void SetColors(COLORREF back, COLORREF text);
    void SetTransparent(bool transparent);
    void SetAlignment(Qt::Alignment a);
    QSize sizeHint() const override;

signals:
    // Left-button press at a point of the label.
    void mouseDown(QPoint pos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QString m_strCaption;
    COLORREF m_clrBack = 0xC1C1C1;
    COLORREF m_clrText = 0x000000;
    bool m_bTransparent = true;
    Qt::Alignment m_align = Qt::AlignCenter;
};

}  // namespace sparvik
