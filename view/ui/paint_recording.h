// A picture's painter calls kept in order, in screen pixels only, so that
// they can be played into an image later and on another thread: nothing of
// the model they were drawn from is referred to.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/painter.h"

namespace sparvik {

class PaintRecording : public Painter {
public:
    explicit PaintRecording(const IntRect& bounds) : m_bounds(bounds) {}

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

    // Sends every call to the painter in the order it came, with the same
    // arguments, so that the pixels come out as if drawn there directly.
    // Stops early (returning false) once *wanted, looked at every few
    // thousand calls, no longer holds ticket: a newer picture is wanted.
    bool Play(Painter& to, const std::atomic<uint64_t>* wanted = nullptr, uint64_t ticket = 0) const;
    // Text needs fonts, which a worker thread may not be allowed to use.
    bool HasText() const { return !m_texts.empty(); }
    size_t Calls() const { return m_calls.size(); }
    size_t Steps() const { return m_steps.size(); }
    // Room for a recording of about this size, taken at once.
    void Reserve(size_t calls, size_t steps) {
        m_calls.reserve(calls);
        m_steps.reserve(steps);
    }

private:
    enum class Op : uint8_t { Pen, Brush, Xor, MoveTo, LineTo, Run, Ellipse, FillRect, Frame3D, Text, Polygon, TextAt };
    struct Call {
        Op op;
        uint8_t style = 0;
        int32_t a = 0, b = 0, c = 0, d = 0;
        uint32_t colour = 0, colour2 = 0;
        uint32_t first = 0, count = 0;  // steps, points or texts
    };
    IntRect m_bounds;
    std::vector<Call> m_calls;
    std::vector<PenStep> m_steps;
    std::vector<IntPoint> m_points;
    std::vector<std::string> m_texts;  // text, then face
};

}  // namespace sparvik
