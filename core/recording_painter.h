// A painter that keeps what it is asked to draw, for tests and benchmarks
// of the drawing code without a display.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/painter.h"

namespace sparvik {

// Stands in for a real display by turning each drawing call into data. The setters store the
// current pen, brush and xor mode, and later calls copy that state into what they record, so a
// test sees the state in force at the time of drawing. The call list keeps the order of drawing,
// while the public counters and last values can be read without searching it.
class RecordingPainter : public Painter {
public:
    enum class Op { Pen, Brush, Xor, Move, Line, Ellipse, Fill, Frame, Text, Polygon, TextAt };
    // The fields are shared between operations: width is the text height for Text and TextAt, and
    // 1 or 0 for Xor on or off. Keep's callers fill them by position, so a new or moved field
    // means changing each of those lists.
    struct Call {
        Op op;
        IntRect rect{};  // Move/Line: left, top = the point
        Colour colour = 0;
        int width = 0;
        PenStyle style = PenStyle::Solid;
        bool xorMode = false;
        std::string text;
        std::string face;
        std::vector<IntPoint> points;  // Polygon
    };
    // A drawn line with the pen it was drawn with.
    struct Segment {
        IntPoint from, to;
        Colour colour;
        int width;
        PenStyle style;
        bool xorMode;
    };

    // With keepCalls false, calls and segments stay empty, so long benchmark runs do not grow
    // memory; lines, moves, lastWeight and polygonPen are still updated.
    explicit RecordingPainter(IntRect bounds = {0, 0, 800, 600}, bool keepCalls = true)
        : m_bounds(bounds), m_keep(keepCalls) {}

    IntRect Bounds() const override { return m_bounds; }
    void SetPen(Colour c, int width, PenStyle style) override {
        m_pen = c;
        m_width = width;
        m_style = style;
        Keep({Op::Pen, {}, c, width, style, m_xor, {}, {}, {}});
    }
    void SetBrush(Colour c) override {
        m_brush = c;
        Keep({Op::Brush, {}, c, 0, PenStyle::Solid, m_xor, {}, {}, {}});
    }
    void SetXor(bool on) override {
        m_xor = on;
        Keep({Op::Xor, {}, 0, on ? 1 : 0, PenStyle::Solid, on, {}, {}, {}});
    }
    void MoveTo(int x, int y) override {
        m_at = {x, y};
        ++moves;
        Keep({Op::Move, {x, y, x, y}, 0, 0, PenStyle::Solid, m_xor, {}, {}, {}});
    }
    void LineTo(int x, int y) override {
        ++lines;
        // The segment must be stored before m_at moves, since m_at is still its starting point.
        if (m_keep) segments.push_back({m_at, {x, y}, m_pen, m_width, m_style, m_xor});
        m_at = {x, y};
        Keep({Op::Line, {x, y, x, y}, m_pen, m_width, m_style, m_xor, {}, {}, {}});
    }
    void Ellipse(const IntRect& r) override { Keep({Op::Ellipse, r, m_brush, m_width, m_style, m_xor, {}, {}, {}}); }
    void FillRect(const IntRect& r, Colour c) override { Keep({Op::Fill, r, c, 0, PenStyle::Solid, m_xor, {}, {}, {}}); }
    // Only the top-left colour is kept; a test cannot see the other one.
    void Frame3D(const IntRect& r, Colour topLeft, Colour) override {
        Keep({Op::Frame, r, topLeft, 0, PenStyle::Solid, m_xor, {}, {}, {}});
    }
    void DrawTextCentred(const IntRect& r, const std::string& text, const std::string& face, int height, int weight,
                         Colour c) override {
        Keep({Op::Text, r, c, height, PenStyle::Solid, m_xor, text, face, {}});
        lastWeight = weight;
    }

    void Polygon(const IntPoint* points, int count) override {
        Call c{Op::Polygon, {}, m_brush, m_width, m_style, m_xor, {}, {}, {}};
        // A negative count is taken as 0 and gives an empty outline.
        c.points.assign(points, points + std::max(count, 0));
        Keep(std::move(c));
        // The call's colour field already holds the brush, so the outline's pen colour is kept
        // here, for the last polygon only.
        polygonPen = m_pen;
    }
    void DrawTextAt(int x, int y, const std::string& text, const std::string& face, int height, int, int weight,
                    Colour c) override {
        Keep({Op::TextAt, {x, y, x, y}, c, height, PenStyle::Solid, m_xor, text, face, {}});
        lastWeight = weight;
    }

    // Returns copies in drawing order, which stay valid when calls later grows or is cleared.
    std::vector<Call> Of(Op op) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }

    std::vector<Call> calls;
    std::vector<Segment> segments;
    long lines = 0;
    long moves = 0;
    int lastWeight = 0;
    Colour polygonPen = 0;

private:
    void Keep(Call c) {
        if (m_keep) calls.push_back(std::move(c));
    }
    IntRect m_bounds;
    bool m_keep;
    IntPoint m_at{};
    Colour m_pen = 0, m_brush = 0;
    int m_width = 1;
    PenStyle m_style = PenStyle::Solid;
    bool m_xor = false;
};

}  // namespace sparvik
