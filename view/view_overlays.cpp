/*
 * Works out the overlay figures as plain lists of segments and rectangles and keeps no state; a
 * painter comes in only when DrawSegments is handed a finished list. The area functions tell the
 * caller what to repaint, and CrosshairArea is built from CrosshairSegments, so a line added to
 * the figure is covered too. Angles run counter-clockwise while screen y grows downwards, which is
 * why sines are subtracted from y.
 */
#include "view/view_overlays.h"

#include <algorithm>
#include <cmath>

#include "core/geometry.h"

namespace sparvik {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kArrowLength = 40;
constexpr int kArrowHead = 20;
constexpr int kArrowHalfWidth = 4;
constexpr double kArrowRay = 5000.0;

int Round(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

IntRect Inflate(const IntRect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// Rectangles that do not meet collapse to zero size instead of a negative one: x ranges 0..10 and
// 20..30 give left 20 and right 10, and right becomes 20.
IntRect Intersect(const IntRect& a, const IntRect& b) {
    IntRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

bool IsEmpty(const IntRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty rectangle adds nothing, so one without size at (0, 0) does not stretch the union to the
// origin.
IntRect Unite(const IntRect& a, const IntRect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

std::vector<ScreenSegment> CrosshairSegments(const CrosshairFigure& f, const IntRect& drawRect) {
    std::vector<ScreenSegment> s;
    const int x = f.at.x, y = f.at.y;
    if (f.lines) {
        s.push_back({{x, 2}, {x, drawRect.Height() + 1}});
        s.push_back({{2, y}, {drawRect.Width() + 1, y}});
    }
    if (f.rubber) s.push_back({f.rubberFrom, f.at});
    s.push_back({{x - 5, y - 5}, {x + 5, y - 5}});
    s.push_back({{x + 5, y - 5}, {x + 5, y + 5}});
    s.push_back({{x + 5, y + 5}, {x - 5, y + 5}});
    s.push_back({{x - 5, y + 5}, {x - 5, y - 5}});
    return s;
}

std::vector<IntRect> CrosshairArea(const CrosshairFigure& f, const IntRect& drawRect) {
    std::vector<IntRect> r;
    for (const ScreenSegment& s : CrosshairSegments(f, drawRect)) {
        // The square's sides run in both directions, so the corners are sorted first. The + 1
        // makes right and bottom exclusive, and 2 pixels are added all round: a vertical line at x
        // = 100 covers 98 up to 103.
        r.push_back(Inflate({std::min(s.from.x, s.to.x), std::min(s.from.y, s.to.y), std::max(s.from.x, s.to.x) + 1,
                             std::max(s.from.y, s.to.y) + 1},
                            2));
    }
    return r;
}

std::vector<ScreenSegment> MarkerSegments(int kind, IntPoint p) {
    const int x = p.x, y = p.y;
    const std::vector<ScreenSegment> cross = {{{x - 7, y - 7}, {x + 7, y + 7}}, {{x + 7, y - 7}, {x - 7, y + 7}}};
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3: return cross;
        case 4:
            return {{{x, y - 7}, {x + 7, y + 7}}, {{x + 6, y + 7}, {x - 6, y + 7}}, {{x - 7, y + 7}, {x - 1, y - 6}}};
        case 5: return {{{x - 7, y - 7}, {x - 7, y + 7}}, {{x - 7, y + 7}, {x + 7, y + 7}}};
        case 6: {
            std::vector<ScreenSegment> s = {{{x - 7, y + 7}, {x - 7, y - 7}}, {{x + 7, y + 7}, {x + 7, y - 7}}};
            s.insert(s.end(), cross.begin(), cross.end());
            return s;
        }
        default: return {};
    }
}

std::vector<ScreenSegment> BoxSegments(IntPoint p) {
    const int x = p.x, y = p.y;
    return {{{x - 7, y - 7}, {x + 7, y - 7}},
            {{x + 7, y - 7}, {x + 7, y + 7}},
            {{x + 7, y + 7}, {x - 7, y + 7}},
            {{x - 7, y + 7}, {x - 7, y - 7}}};
}

ArrowShape ArrowAt(IntPoint c, double a) {
    const double ca = std::cos(a), sa = std::sin(a);
    ArrowShape s;
    s.tip = {Round(c.x + kArrowLength * ca), Round(c.y - kArrowLength * sa)};
    const double hx = c.x + kArrowHead * ca, hy = c.y - kArrowHead * sa;
    // (sa, ca) is at right angles to the arrow's direction (ca, -sa). For c = (100, 100) and a = 0
    // the tip is (140, 100) and the head's corners are (120, 104) and (120, 96).
    s.head1 = {Round(hx + kArrowHalfWidth * sa), Round(hy + kArrowHalfWidth * ca)};
    s.head2 = {Round(hx - kArrowHalfWidth * sa), Round(hy - kArrowHalfWidth * ca)};
    return s;
}

uint8_t ChooseArrow(IntPoint c, double angle1, double angle2, IntPoint mouse) {
    auto distance = [&](double a) {
        const Point3 from{double(c.x), double(c.y), 0.0};
        const Point3 to{c.x + kArrowRay * std::cos(a), c.y - kArrowRay * std::sin(a), 0.0};
        Point3 p{double(mouse.x), double(mouse.y), 0.0};
        double len = 0.0;
        return DistancePointToSegment(from, to, p, len);
    };
    const double d1 = distance(angle1), d2 = distance(angle2);
    // A distance that is not above 0 leaves its arrow out. On a tie the first wins: 5 and 5 give
    // 0, 8 and 5 give 1, -1 and 5 give 1, and with neither above 0 the answer is 255.
    if (d1 > 0 && (!(d2 > 0) || !(d2 < d1))) return 0;
    if (d2 > 0 && (d2 < d1 || !(d1 > 0))) return 1;
    return 255;
}

IntRect ArrowsArea(IntPoint c, double angle1, double angle2) {
    const ArrowShape a = ArrowAt(c, angle1), b = ArrowAt(c, angle2);
    IntRect r{std::min({c.x, a.tip.x, b.tip.x}), std::min({c.y, a.tip.y, b.tip.y}),
              std::max({c.x, a.tip.x, b.tip.x}), std::max({c.y, a.tip.y, b.tip.y})};
    // The box spans just the centre and the tips; the head corners stand off the shaft by
    // kArrowHalfWidth, 4 pixels, which the margin of 6 covers.
    return Inflate(r, 6);
}

std::vector<ScreenSegment> CircleSegments(IntPoint c, int radius) {
    std::vector<ScreenSegment> s;
    constexpr int kSteps = 24;
    IntPoint prev{c.x + radius, c.y};
    for (int i = 1; i <= kSteps; ++i) {
        // The 24 chords take 15 degrees each and start at the rounded point where the one before
        // ended, so rounding leaves no gaps.
        const double t = 2 * kPi * i / kSteps;
        const IntPoint p{Round(c.x + radius * std::cos(t)), Round(c.y - radius * std::sin(t))};
        s.push_back({prev, p});
        prev = p;
    }
    return s;
}

void DrawSegments(Painter& painter, const std::vector<ScreenSegment>& segments) {
    for (const ScreenSegment& s : segments) {
        painter.MoveTo(s.from.x, s.from.y);
        painter.LineTo(s.to.x, s.to.y);
    }
}

}  // namespace sparvik
