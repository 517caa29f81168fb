// Plane geometry on element records and points: angles, distances,
// intersections, splitting and reversing. Everything works in the xy plane;
// z is carried along where stated. Operations that compare against the
// programming view's tolerances take them as a GeomTolerance value.
#pragma once

#include <cstdint>
#include <vector>

#include "core/path_element.h"

namespace sparvik {

// The two tolerances of the geometry settings, by tolerance mode:
// 1 -> 0.001 / 1e-6, 2 -> 2.0 / 2e-5, anything else 0.0001 / 1e-8.
struct GeomTolerance {
    double linear = 0.0001;  // m_dLinearTolerance
    double zero = 1e-8;      // m_dZeroTolerance
    static GeomTolerance ForMode(uint8_t mode);
};

// Both coordinate differences strictly below 0.001; z ignored.
bool PointsCoincide(const Point3& p, const Point3& q);

// Direction of (dx, dy) in [0, 2 pi). Note the argument order: dy first.
double VectorAngle(double dy, double dx, const GeomTolerance& tol);
double PointDistance(const Point3& p, const Point3& q);
// Signed distance of p from the segment a-b; p becomes the foot of the
// perpendicular (see the implementation for the off-segment case). 1e20
// and nothing written when a = b.
double DistancePointToSegment(const Point3& a, const Point3& b, Point3& p, double& segLength);
PathElement& UpdateElementLength(PathElement& e);

// Each returns 1 when it found a point, 0 otherwise. A line of zero length
// and circles with a common centre give 0.
int IntersectLines(const PathElement& l1, const PathElement& l2, Point3& out, bool unbounded);
int IntersectLineCircle(const PathElement& line, const PathElement& circle, Point3& out1, Point3& out2,
                        const GeomTolerance& tol);
int IntersectCircles(const PathElement& c1, const PathElement& c2, Point3& out1, Point3& out2,
                     const GeomTolerance& tol);
int IntersectElements(const PathElement& e1, const PathElement& e2, Point3& out, const GeomTolerance& tol);

void ReverseElement(const PathElement& source, PathElement& destination);
void RecomputeArc(PathElement& arc, bool counterClockwise, const GeomTolerance& tol);
// Both return false, and change nothing, where the element has no direction
// to move along (a line of zero length, an arc of radius 0 or below).
bool ExtendLine(PathElement& line, double distance, bool atStart);
bool PointAlongElement(double distance, const PathElement& e, Point3& out, bool fromStart);
int SplitElementAtPoint(const PathElement& source, int order, const Point3& point, PathElement& first,
                        PathElement& second, bool projectOntoArc, bool mmUnits, const GeomTolerance& tol);
int CutElementAtDistance(double distance, const PathElement& e, PathElement& first, PathElement& second,
                         bool fromStart, const GeomTolerance& tol);

double TangentAngle(const PathElement& e, bool atEnd, const GeomTolerance& tol);
double EndTangentAngle(const PathElement& e, bool forward, bool entry, const GeomTolerance& tol);
double DistanceAlongLine(const PathElement& line, const Point3& point, bool fromStart, bool inward, bool fixedSign);
double ArcDistanceTo(const PathElement& arc, const Point3& point, bool fromStart, bool inward, bool fixedSign,
                     const GeomTolerance& tol);

// 2 when the point coincides with the start, 3 with the end, 1 when it lies
// on the line or within the arc's angular range, 0 otherwise.
int PointOnElement(const PathElement& e, const Point3& point, const GeomTolerance& tol);

// Cuts the elements of the list that the cutting line crosses on the
// circle of element, replacing each by its two pieces in order.
void RemoveOverlap(std::vector<PathElement>& list, const PathElement& element, const PathElement& cuttingLine,
                   const GeomTolerance& tol);

}  // namespace sparvik
