// Hit testing (how far each element of a set lies from the mouse, in screen
// pixels) and the stepping of the machining simulation pen. Both keep their
// state in the set whose view is used and read the elements of a source set.
#pragma once

#include <vector>

#include "core/entity_data.h"
#include "core/geometry.h"

namespace sparvik {

// 1e20: an element that cannot be hit.
inline constexpr double kNotHit = 1e20;

// One distance per element of the source, through the view's full transform.
// Reads only: safe on a worker while the UI thread draws (it uses no scratch
// field of the view). Empty when the source is not loaded or has no elements.
std::vector<double> ComputeHitDistances(const CEntityData& view, int x, int y, const CEntityData& source);
// The same for a plan view, in drawing units divided by the scale.
std::vector<double> ComputeNearestDistances(const CEntityData& view, int x, int y, const CEntityData& source,
                                            const GeomTolerance& tol);

// The distance of one element of the plan view's nearest-element measure:
// pixels from the world point, negative off a line's ends, kNotHit for a
// deleted element, a kind that is not drawn, or a value that is not finite
// (a damaged element never reads as near).
double NearestElementDistance(const PathElement& e, const Point3& world, double scale, const GeomTolerance& tol);

// Fill view.m_arrHitDistances as a whole (nothing happens when the source is
// missing, not loaded or empty). UI thread; workers call the Compute forms
// and hand the list back.
void HitTest(CEntityData& view, int x, int y, const CEntityData* source);
void FindNearestElement(CEntityData& view, int x, int y, const CEntityData* source, const GeomTolerance& tol);

// Smallest pixel distance between (x, y) and the sample points of the arc or
// circle at index; never negative.
double ArcScreenDistance(const CEntityData& view, int x, int y, const CEntityData& source, int index);

// Advances the simulation pen by one step: 1 while it runs, 0 at the end.
int SimulationStep(CEntityData& view, const CEntityData& source);

}  // namespace sparvik
