// Offset points of single elements, and rebuilding an element between new
// end points: the pieces of the track engine's offset geometry that the
// device's taper bottom builder uses next to the corner solvers.
#pragma once

#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik {

// The start (atStart) or end point of e moved sideways by the offset d:
// a line's point moves perpendicular to the line by |d|, to the left of its
// direction when d > 0; an arc's point moves onto the circle whose radius
// shrinks by d when it turns counter-clockwise (grows otherwise). Side bits
// of value 1 reverse the side. Returns 0, with out untouched, when an
// offset arc's radius would fall below 0.001 or e does not move the wire.
int OffsetEndpointSided(const PathElement& e, Point3& out, double d, bool atStart, const GeomTolerance& tol);

// e takes start S and end T; an arc keeps its centre and turning sense and
// gets radius, angles and sweep from the new ends (distTol: how far an end
// angle may lie behind the start before the arc counts as a whole turn); an
// arc shrunk to a few micrometres becomes a line. The length follows.
// Returns 0 when an arc's radius comes out below 0.001.
int RebuildFromEnds(PathElement& e, const Point3& S, const Point3& T, double distTol, const GeomTolerance& tol);

}  // namespace sparvik
