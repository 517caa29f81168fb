// The drawing code's Painter over a QPainter (a widget's or an image's).
#pragma once

#include <QColor>
#include <QPainter>
#include <QLine>
#include <QPoint>

#include <vector>

#include "core/painter.h"

namespace sparvik {

inline QColor ToQColor(Colour c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

class QtPainter : public Painter {
public:
    // bounds: the part of the device that can be seen (usually its rectangle).
    QtPainter(QPainter& painter, const IntRect& bounds);

    IntRect Bounds() const override { return m_bounds; }
    void SetPen(Colour colour, int width, PenStyle style) override;
    void SetBrush(Colour colour) override;
    void SetXor(bool on) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Run(const PenStep* steps, size_t count) override;
    void Ellipse(const IntRect& r) override;
    void FillRect(const IntRect& r, Colour colour) override;
    void Frame3D(const IntRect& r, Colour topLeft, Colour bottomRight) override;
    void DrawTextCentred(const IntRect& r, const std::string& text, const std::string& face, int height, int weight,
                         Colour colour) override;
    void Polygon(const IntPoint* points, int count) override;
    void DrawTextAt(int x, int y, const std::string& text, const std::string& face, int height, int width, int weight,
                    Colour colour) override;

private:
    QPainter& m_painter;
    IntRect m_bounds;
    QPoint m_at;
    // A solid one-pixel pen drawn over what is there: its lines come out
    // alike whether sent one by one or together.
    bool m_plainPen = true;
    bool m_xor = false;
    std::vector<QLine> m_lines;
    // A small dot drawn once by the painter and then copied pixel by pixel
    // into an image device: the same pixels, without the painter's cost per
    // ellipse that thousands of end marks add up to.
    struct Stamp {
        QColor pen, brush;
        int w = -1, h = -1;
        std::vector<QPoint> at;
        std::vector<QRgb> rgb;
    };
    bool StampEllipse(const IntRect& r);
    Stamp m_stamp;
    QPaintDevice* m_stampDevice = nullptr;
    QImage* m_stampImage = nullptr;
    QColor m_pen, m_brush;
    bool m_solidBrush = false;
};

}  // namespace sparvik
