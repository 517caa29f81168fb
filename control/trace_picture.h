// The device trace's picture through the drawing interface: the program's
// two profiles with their rulings, cut and uncut pens, jumps, dots and hole
// numbers (the back buffer's content), the elements a step completed, the
// wire marker and the coordinate overlay (painted over the back buffer).
#pragma once

#include <cstdint>

#include "control/trace_model.h"
#include "core/painter.h"

namespace sparvik {

// The pens of the picture.
namespace trace_pens {
inline constexpr Colour kTopUncut = Rgb(255, 255, 255);
inline constexpr Colour kTopCut = Rgb(0, 180, 180);
inline constexpr Colour kBottomUncut = Rgb(0, 0, 200);
inline constexpr Colour kBottomCut = Rgb(250, 60, 60);
inline constexpr Colour kJump = Rgb(70, 70, 70);
inline constexpr Colour kRuling = Rgb(184, 188, 37);
inline constexpr Colour kJumpDot = Rgb(0, 0, 255);
inline constexpr Colour kStopPen = Rgb(0, 255, 0);
inline constexpr Colour kStopBrush = Rgb(255, 0, 0);
inline constexpr Colour kStart = Rgb(255, 0, 0);
inline constexpr Colour kEnd = Rgb(0, 255, 255);
inline constexpr Colour kHoleText = Rgb(255, 0, 0);
inline constexpr Colour kArrow = Rgb(255, 0, 0);
inline constexpr Colour kWire = Rgb(250, 0, 0);
}  // namespace trace_pens

// The whole picture of the device's program into the painter (the back
// buffer): background, rulings, both profiles, dots and hole numbers.
// Nothing but the background for a device without a program. A finished
// run's program is drawn all cut.
void DrawTracePicture(Painter& p, CDeviceInfo& d, const IntRect& client, Colour background, bool finished = false);

// The cut pens over the completed elements from..to (either order) and the
// pieces in progress of a step.
void DrawTraceStep(Painter& p, CDeviceInfo& d, const TraceStepResult& step);

// The two arrowheads and the wire line. Returns the screen area they cover,
// inflated by 5 pixels; topTip receives the wire's top screen point.
IntRect DrawWireMarker(Painter& p, CDeviceInfo& d, int element, const WirePoints& w, bool reverse, IntPoint* topTip);

// The area the coordinate overlay covers for a drawing area.
IntRect CoordinateOverlayArea(const IntRect& draw);
// The large read-out of X, Y (mode 1) or X', Y' (mode 2) and X'', Y''.
void DrawCoordinateOverlay(Painter& p, const CDeviceInfo& d, uint8_t mode, const IntRect& draw);

// Start and end of the machining range as the picture marks them.
bool RangeEndPoints(const CDeviceInfo& d, Point3& start, Point3& end);

}  // namespace sparvik
