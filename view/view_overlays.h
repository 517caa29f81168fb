// The figures the canvas draws over its pictures while the mouse moves:
// crosshair, snap markers, marker boxes, direction arrows and contour
// markers. Pure geometry in screen pixels, so that choices and shapes can be
// checked without a window.
#pragma once

#include <cstdint>
#include <vector>

#include "core/painter.h"
#include "core/view_transform.h"

namespace sparvik {

struct ScreenSegment {
    IntPoint from, to;
    friend bool operator==(const ScreenSegment&, const ScreenSegment&) = default;
};

// The crosshair at a point: full lines (unless the pick state picks an
// element or a contour), rubber lines from a reference point, and the
// 10 x 10 square.
struct CrosshairFigure {
    IntPoint at{};
    bool lines = true;
    bool rubber = false;
    IntPoint rubberFrom{};
};
std::vector<ScreenSegment> CrosshairSegments(const CrosshairFigure& f, const IntRect& drawRect);
// Pixels the figure covers (for invalidation).
std::vector<IntRect> CrosshairArea(const CrosshairFigure& f, const IntRect& drawRect);

// The snap marker of a kind (0..6; above 6 nothing).
std::vector<ScreenSegment> MarkerSegments(int kind, IntPoint p);
// The 14 x 14 box about a point.
std::vector<ScreenSegment> BoxSegments(IntPoint p);

// The two direction arrows at the cut-in point.
struct ArrowShape {
    IntPoint tip, head1, head2;
};
ArrowShape ArrowAt(IntPoint centre, double angle);
// 0 first arrow, 1 second, 255 none: the arrow whose ray passes nearer to
// the mouse, counting only rays whose perpendicular foot the mouse has.
uint8_t ChooseArrow(IntPoint centre, double angle1, double angle2, IntPoint mouse);
// The area to repaint to remove both arrows.
IntRect ArrowsArea(IntPoint centre, double angle1, double angle2);

// The outline of a circle as a closed polygon.
std::vector<ScreenSegment> CircleSegments(IntPoint centre, int radius);

IntRect Inflate(const IntRect& r, int by);
IntRect Intersect(const IntRect& a, const IntRect& b);
IntRect Unite(const IntRect& a, const IntRect& b);
bool IsEmpty(const IntRect& r);

// Draws the segments with the painter's current pen.
void DrawSegments(Painter& painter, const std::vector<ScreenSegment>& segments);

}  // namespace sparvik
