// The clearance check of a cut: no point of the wire's path may come
// closer to the contour it was made from than the offset it was made at.
// Corner-by-corner offset walks cannot see two offset runs that cross
// without meeting at a corner (a narrow neck, a notch narrower than twice
// the offset, a star pulled far inwards); this check measures the finished
// path against the contour, exactly, element by element, whatever built it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/path_element.h"

namespace sparvik {

// The one tolerance for "touches": two points touch when both coordinates
// differ by less than it (PointsCoincide, one micrometre, the code's
// resolution). The offset joins and drops what touches, so a step or a gap
// in a drawing whose ends touch may bring a cut as close as their distance,
// up to sqrt(2) micrometres, short of its offset: the clearance check allows
// 1.5 micrometres, and steps and gaps that touch never decide between a cut
// that is built and one that is refused.
inline constexpr double kTouchTolerance = 0.001;
inline constexpr double kClearanceSlack = 1.5 * kTouchTolerance;

// What the user is told when a cut is refused for coming too close.
inline constexpr const char8_t* kClearanceRefusal =
    u8"补偿后的轨迹离图形小于补偿量，会切伤工件（见标记处），不能生成轨迹。请修改图形、补偿量或切割方向。";

// What the user is told when a changed track could not be traced to the
// drawing (the drawing was changed or replaced, or the track was read from
// a file without it) and was measured only against what it was.
inline constexpr const char8_t* kUntracedCheckNote =
    u8"修改的轨迹与当前图形不再对应，只能按原轨迹检查修改后离工件的距离，请核对切割尺寸。";

// What the user is told when a change of a finished track is refused:
// kClearanceRefusal when smallest is not finite, else the smallest
// clearance found (below 0: how far the wire would run inside the part).
// Code page 936.
std::string ClearanceRefusalText(double smallest);

// One place where the cut comes too close.
struct ClearanceBreach {
    Point3 at{};            // the point of the cut nearest the contour
    double distance = 0.0;  // its distance from the contour
    size_t element = 0;     // index of the cut element
};

// The exact shortest distance between two lines, arcs or full circles
// (z ignored); onA and onB receive the nearest points when given. Other
// kinds are measured as the point at their start.
double ElementDistance(const PathElement& a, const PathElement& b, Point3* onA = nullptr, Point3* onB = nullptr);

// The lines, arcs and full circles of cut[first, end) that come closer than
// `clearance` to any line, arc or circle of source: one breach per such
// cut element, at its nearest point, neighbours closer than `clearance` to
// the last reported one merged; at most maxReported. Candidate pairs come
// from a uniform grid over the source, so the work grows with the element
// counts, not with their product.
std::vector<ClearanceBreach> FindClearanceBreaches(const std::vector<PathElement>& cut, size_t first, size_t end,
                                                   const std::vector<const PathElement*>& source, double clearance,
                                                   size_t maxReported = 64);

// The check of a contour whose elements were each moved sideways by an
// amount of their own: moved[i] was made from was[i] by amount[i] (signed;
// 0 not moved). Each moved element keeps |amount| less the slack from every
// element of was, but from the elements that touch its own source only the
// smaller of the two amounts: the two were joined again there.
std::vector<ClearanceBreach> FindMovedContourBreaches(const std::vector<PathElement>& moved,
                                                      const std::vector<const PathElement*>& was,
                                                      const std::vector<double>& amount, size_t maxReported = 64);

// What measuring a changed contour against its drawing found.
struct DrawingClearance {
    std::vector<ClearanceBreach> breaches;
    // The smallest clearance among the breaches, signed: below 0 the wire
    // crossed the part's edge and runs inside the part by that much.
    double smallest = 0.0;
    // False when no element of the contour could be traced to the drawing
    // (the drawing is gone or no longer matches the track): nothing was
    // measured.
    bool measured = false;
};

// A contour changed after it was made (re-offset, a wire change, a local
// offset): moved[i] was made from was[i]; both in travel order, one piece
// of the track. Each element of was that lies parallel to the drawing
// element its source id names is traced to it; the drawing elements between
// two traced ones that left no element in the track (fillets and short
// edges that vanished at the offset they were cut at) are found by walking
// the drawing from end to end within joinGap. Each moved element must keep
// the side of its drawing element it was on and stay at least its new
// offset (its distance from that element) less the touch tolerance from
// every drawing element of the contour; from a drawing element cut at a
// smaller offset, only that one.
DrawingClearance MeasureAgainstDrawing(const std::vector<PathElement>& drawing, const std::vector<PathElement>& was,
                                       const std::vector<PathElement>& moved, double joinGap,
                                       size_t maxReported = 64);

// The drawing contour a closed piece of a track was cut beside, found again
// from the track: each element of the piece traced to the drawing element
// its source id names (lying parallel to it), the drawing elements that
// left no element in the track (fillets and short edges that vanished at
// the offset it was cut at) found by walking the drawing from end to end
// within joinGap. `travel` holds forward-running copies in travel order
// (an element the track runs against is reversed), the first starting and
// the last ending at the point of the drawing beside the piece's start,
// each carrying its drawing index as source id; `leftOffset` is the
// piece's distance from them, positive to the left of travel. Elements
// between the first and the last that follow no drawing element (corners
// rounded at the offset) are passed over. False when the piece is not
// closed, holds a circle, its first or last element cannot be traced, or
// a traced element lies at another distance than the rest.
struct TracedPiece {
    std::vector<PathElement> travel;
    double leftOffset = 0.0;
};
bool TraceClosedPiece(const std::vector<PathElement>& drawing, const std::vector<PathElement>& piece, double joinGap,
                      TracedPiece& traced);

// Lines across the gaps of a contour given as travel (start, end) pairs in
// travel order: from each element's end to the next one's start where they
// differ (contours close over gaps up to the join tolerance, and the wire
// keeps its offset from the edge the gap stands for); for a closed contour
// also from the last to the first.
std::vector<PathElement> GapBridges(const std::vector<std::pair<Point3, Point3>>& travel, bool closed);

// The cut elements a clearance check measures: lines, arcs and circles of
// the contour run (segment kinds 0 and 5); leads, jumps, corner-clearing
// spurs and records are left out.
bool IsCheckedCutElement(const PathElement& e);

}  // namespace sparvik
