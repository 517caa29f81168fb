/*
 * Stores painter calls as data and plays them back on another Painter in the order they came. A
 * drawing method appends a small Call whose general fields mean something different for each op;
 * steps, points and strings go to side vectors that the call refers to by index. Play unpacks
 * those fields by the same layout, so a recording method and its case in Play must change
 * together. Pen, brush and xor changes are calls in the same list, so they take effect at the same
 * place among the shapes.
 */
#include "view/ui/paint_recording.h"

namespace sparvik {

namespace {
// How many calls are played between two looks at whether the picture is still wanted.
constexpr size_t kCallsBetweenLooks = 4096;
}  // namespace

void PaintRecording::SetPen(Colour colour, int width, PenStyle style) {
    m_calls.push_back({Op::Pen, static_cast<uint8_t>(style), width, 0, 0, 0, colour});
}

void PaintRecording::SetBrush(Colour colour) { m_calls.push_back({Op::Brush, 0, 0, 0, 0, 0, colour}); }

void PaintRecording::SetXor(bool on) { m_calls.push_back({Op::Xor, static_cast<uint8_t>(on)}); }

void PaintRecording::MoveTo(int x, int y) { m_calls.push_back({Op::MoveTo, 0, x, y}); }

void PaintRecording::LineTo(int x, int y) { m_calls.push_back({Op::LineTo, 0, x, y}); }

void PaintRecording::Run(const PenStep* steps, size_t count) {
    if (count == 0) return;
    Call call{Op::Run};
    // An index rather than a pointer, since m_steps may reallocate as it grows. With 10 steps
    // stored, a run of 3 gets first 10 and count 3.
    call.first = static_cast<uint32_t>(m_steps.size());
    call.count = static_cast<uint32_t>(count);
    m_steps.insert(m_steps.end(), steps, steps + count);
    m_calls.push_back(call);
}

void PaintRecording::Ellipse(const IntRect& r) { m_calls.push_back({Op::Ellipse, 0, r.left, r.top, r.right, r.bottom}); }

void PaintRecording::FillRect(const IntRect& r, Colour colour) {
    m_calls.push_back({Op::FillRect, 0, r.left, r.top, r.right, r.bottom, colour});
}

void PaintRecording::Frame3D(const IntRect& r, Colour topLeft, Colour bottomRight) {
    m_calls.push_back({Op::Frame3D, 0, r.left, r.top, r.right, r.bottom, topLeft, bottomRight});
}

void PaintRecording::DrawTextCentred(const IntRect& r, const std::string& text, const std::string& face, int height,
                                     int weight, Colour colour) {
    Call call{Op::Text, 0, r.left, r.top, r.right, r.bottom, colour};
    // The rectangle fills a to d, so the height travels in count and the weight in colour2. The
    // text lies at first and its face at first + 1, so the two pushes must keep this order.
    call.first = static_cast<uint32_t>(m_texts.size());
    call.count = static_cast<uint32_t>(height);
    call.colour2 = static_cast<uint32_t>(weight);
    m_texts.push_back(text);
    m_texts.push_back(face);
    m_calls.push_back(call);
}

void PaintRecording::Polygon(const IntPoint* points, int count) {
    Call call{Op::Polygon};
    call.first = static_cast<uint32_t>(m_points.size());
    call.count = static_cast<uint32_t>(count > 0 ? count : 0);
    if (count > 0) m_points.insert(m_points.end(), points, points + count);
    // The count as given: a surface decides what fewer than two points draw.
    call.a = count;
    m_calls.push_back(call);
}

void PaintRecording::DrawTextAt(int x, int y, const std::string& text, const std::string& face, int height, int width,
                                int weight, Colour colour) {
    // Here c and d hold the height and width, and colour2 holds the weight.
    Call call{Op::TextAt, 0, x, y, height, width, colour, static_cast<uint32_t>(weight)};
    call.first = static_cast<uint32_t>(m_texts.size());
    m_texts.push_back(text);
    m_texts.push_back(face);
    m_calls.push_back(call);
}

// Returns false once wanted no longer equals ticket, leaving the target partly drawn. A null
// wanted plays to the end. With 10,000 calls the looks come before calls 0, 4096 and 8192, so a
// change after the last look still ends in true.
bool PaintRecording::Play(Painter& to, const std::atomic<uint64_t>* wanted, uint64_t ticket) const {
    for (size_t i = 0; i < m_calls.size(); ++i) {
        if (wanted && i % kCallsBetweenLooks == 0 && wanted->load(std::memory_order_relaxed) != ticket) return false;
        const Call& c = m_calls[i];
        switch (c.op) {
            case Op::Pen: to.SetPen(c.colour, c.a, static_cast<PenStyle>(c.style)); break;
            case Op::Brush: to.SetBrush(c.colour); break;
            case Op::Xor: to.SetXor(c.style != 0); break;
            case Op::MoveTo: to.MoveTo(c.a, c.b); break;
            case Op::LineTo: to.LineTo(c.a, c.b); break;
            case Op::Run: to.Run(m_steps.data() + c.first, c.count); break;
            case Op::Ellipse: to.Ellipse({c.a, c.b, c.c, c.d}); break;
            case Op::FillRect: to.FillRect({c.a, c.b, c.c, c.d}, c.colour); break;
            case Op::Frame3D: to.Frame3D({c.a, c.b, c.c, c.d}, c.colour, c.colour2); break;
            case Op::Text:
                to.DrawTextCentred({c.a, c.b, c.c, c.d}, m_texts[c.first], m_texts[c.first + 1],
                                   static_cast<int>(c.count), static_cast<int>(c.colour2), c.colour);
                break;
            // A polygon recorded without points is passed on as a null pointer with its original
            // count, which may be zero or negative.
            case Op::Polygon: to.Polygon(c.count ? m_points.data() + c.first : nullptr, c.a); break;
            case Op::TextAt:
                to.DrawTextAt(c.a, c.b, m_texts[c.first], m_texts[c.first + 1], c.c, c.d, static_cast<int>(c.colour2),
                              c.colour);
                break;
        }
    }
    return true;
}

}  // namespace sparvik
