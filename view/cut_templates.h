// The standard shapes of the cutting templates, built in millimetres around
// the origin as the wire's own path (no compensation): a line list, a
// circle, a rectangle, a regular polygon and a serpentine.
#pragma once

#include <string>
#include <vector>

#include "core/path_element.h"
#include "programming/template_model.h"

namespace sparvik {

// Segment kind of a template's own contour elements.
inline constexpr uint8_t kSegTemplate = 255;

// The shape of the values' current tab; empty when its values fail the
// shape's check.
std::vector<PathElement> BuildTemplateShape(const TemplateValues& v);

std::vector<PathElement> BuildLineList(const std::vector<std::string>& lines);
std::vector<PathElement> BuildCircleTemplate(double d, double lead, double angleDeg, bool outer);
std::vector<PathElement> BuildRectTemplate(double b, double h, double lead, int position, bool outer);
std::vector<PathElement> BuildPolygonTemplate(int sides, double d, double lead, int leadPoint, int rotation,
                                              bool outer);
std::vector<PathElement> BuildSerpentine(double a, double b, int n, bool alongY);

// A template element as a drawing element: a whole counter-clockwise arc
// becomes a full circle starting at (cx + r, cy).
PathElement TemplateToDrawing(const PathElement& e);

}  // namespace sparvik
