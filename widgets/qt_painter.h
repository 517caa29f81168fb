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
    // Whether dots of w x h can be stamped now (the stamp made ready for
    // the pen and brush), and the stamping of one at (left, top).
    bool StampReady(int w, int h);
    void WriteStamp(int left, int top);
    // A run with end dots when they can be stamped: its lines go to the
    // painter in order and its dots are kept and stamped together later,
    // except where a line would cross a dot drawn before it: the kept dots
    // are stamped first.
    void RunWithDots(const PenStep* steps, size_t count);
    void FlushDots();
    bool LineMeetsPendingDot(QPoint a, QPoint b);
    Stamp m_stamp;
    int m_stampX0 = 0, m_stampY0 = 0, m_stampX1 = 0, m_stampY1 = 0;  // pixel extents about the box's corner
    double m_stampReach2 = 0.0;  // squared distance from the dot's middle within which a line may touch it
    struct PendingDot {
        int x, y;  // the box's top-left corner
    };
    std::vector<PendingDot> m_dots;
    std::vector<std::pair<uint64_t, uint32_t>> m_dotSlots;  // place of a dot, stamp of the run
    uint32_t m_dotStamp = 0;
    std::vector<uint8_t> m_dotHidden;
    // Pending dots by tile of the device, so that a line looks only at those near it.
    struct TileEntry {
        int32_t dot, next;
    };
    std::vector<TileEntry> m_tileEntries;
    std::vector<int32_t> m_tileHead;
    std::vector<uint32_t> m_tileEpoch;
    uint32_t m_epoch = 1;
    int m_tilesX = 0, m_tilesY = 0;
    QPaintDevice* m_stampDevice = nullptr;
    QImage* m_stampImage = nullptr;
    QColor m_pen, m_brush;
    bool m_solidBrush = false;
};

}  // namespace sparvik
