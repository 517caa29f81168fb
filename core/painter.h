// What the element-set drawing needs of a drawing surface. The Qt layer
// implements it over QPainter; tests and benchmarks record or drop the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/view_transform.h"

namespace sparvik {

// A colour as the configuration stores it: 0x00BBGGRR.
using Colour = uint32_t;
constexpr Colour Rgb(int r, int g, int b) {
    return static_cast<Colour>(r & 0xFF) | (static_cast<Colour>(g & 0xFF) << 8) | (static_cast<Colour>(b & 0xFF) << 16);
}
constexpr int RedOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

enum class PenStyle : uint8_t { Solid, Dash, Dot };

// One pen step of a run: a move to (x, y), or a line from the pen to it; or
// an end dot about (x, y), which leaves the pen where it is.
struct PenStep {
    int x, y;
    bool line;
    bool dot = false;
};

// The box of an end dot about (x, y): outlined with the pen, filled with the brush.
constexpr IntRect EndDotBox(int x, int y) { return {x - 2, y - 2, x + 2, y + 2}; }

class Painter {
public:
    virtual ~Painter() = default;
    // The device area that can be seen; drawing outside it is wasted. Callers
    // keep every coordinate they pass close to it.
    virtual IntRect Bounds() const = 0;
    virtual void SetPen(Colour colour, int width, PenStyle style) = 0;
    virtual void SetBrush(Colour colour) = 0;
    // Exclusive-or of the pen with what is there (drawing twice erases).
    virtual void SetXor(bool on) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // A line from the current position; the position moves to (x, y).
    virtual void LineTo(int x, int y) = 0;
    // The steps in order, as MoveTo, LineTo and Ellipse of EndDotBox one by
    // one would draw them; a surface may send the lines of a run to its
    // device at once, as long as every pixel comes out the same.
    virtual void Run(const PenStep* steps, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (steps[i].dot)
                Ellipse(EndDotBox(steps[i].x, steps[i].y));
            else if (steps[i].line)
                LineTo(steps[i].x, steps[i].y);
            else
                MoveTo(steps[i].x, steps[i].y);
        }
    }
    // Outlined with the pen, filled with the brush, inside the rectangle.
    virtual void Ellipse(const IntRect& r) = 0;
    // Fills left..right-1, top..bottom-1.
    virtual void FillRect(const IntRect& r, Colour colour) = 0;
    virtual void Frame3D(const IntRect& r, Colour topLeft, Colour bottomRight) = 0;
    // Text (CP936) centred in the rectangle on a transparent background;
    // height in pixels, weight 100..900.
    virtual void DrawTextCentred(const IntRect& r, const std::string& text, const std::string& face, int height,
                                 int weight, Colour colour) = 0;
    // A closed polygon outlined with the pen and filled with the brush. The
    // default draws the outline only.
    virtual void Polygon(const IntPoint* points, int count) {
        if (count < 2) return;
        MoveTo(points[0].x, points[0].y);
        for (int i = 1; i < count; ++i) LineTo(points[i].x, points[i].y);
        LineTo(points[0].x, points[0].y);
    }
    // Text (CP936) with its top-left corner at (x, y), transparent
    // background; width 0 takes the face's own width.
    virtual void DrawTextAt(int x, int y, const std::string& text, const std::string& face, int height, int width,
                            int weight, Colour colour) {
        (void)width;
        DrawTextCentred({x, y, x + height * static_cast<int>(text.size()), y + height}, text, face, height, weight,
                        colour);
    }
};

}  // namespace sparvik
