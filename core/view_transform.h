// The view of an element set: a rotation of the 3-D geometry, a scale in
// drawing units per pixel and a pixel offset, so that one set can be shown in
// a list thumbnail, the monitor view, the trace view or the programming view.
// Screen point = offset + (view matrix / scale) x drawing point; y grows
// downwards on the screen.
#pragma once

#include <array>
#include <cstdint>

#include "core/entity_data.h"

namespace sparvik {

// Window client rectangle in pixels; right and bottom lie just outside.
struct IntRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

struct IntPoint {
    int x = 0, y = 0;
    friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

// One preset triple of view angles in radians.
struct ViewAngles {
    double x = 0.0, y = 0.0, z = 0.0;
    bool IsZero() const { return x == 0.0 && y == 0.0 && z == 0.0; }
};

// The configuration's three preset triples: view mode 1 (monitor view),
// 2 (device trace view) and 3 (programming view). The owner of the
// configuration keeps them; views pass them in.
struct ViewPresets {
    ViewAngles a, b, c;  // m_dViewAnglesA, m_dViewAnglesB, m_dViewAnglesC
    // The triple of a view mode; mode 2 -> b, 3 -> c, anything else -> a.
    const ViewAngles& ForMode(int mode) const { return mode == 2 ? b : mode == 3 ? c : a; }
    // From the configuration's three triples as it keeps them.
    static ViewPresets From(const std::array<double, 3>& a, const std::array<double, 3>& b,
                            const std::array<double, 3>& c) {
        return {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
    }
};

// A pixel coordinate truncated towards zero, kept inside the int range so
// that a point far off the window never overflows.
int TruncPixel(double v);

// Mode 1..3 uses the preset triple (first angle plus pi, so drawing y points
// up); any other mode the set's own angles. The matrix is not scaled here.
void BuildViewMatrix(CEntityData& set, int mode, const ViewPresets& presets);
// Rotated and scaled point without the offset: out.x and out.y are written.
// (Inline: drawing projects every sample of every element.)
inline void Project(const CEntityData& set, const Point3& p, Point3& out) {
    const double* m = set.m_matView;
    out.x = m[0] * p.x + m[1] * p.y + m[2] * p.z;
    out.y = m[3] * p.x + m[4] * p.y + m[5] * p.z;
}
void UpdateViewExtents(CEntityData& set);
// Fits the extents into the rectangle with a 2-pixel margin. A set without
// any extent gets scale 1 centred in the rectangle instead of a division by 0.
void FitToRect(CEntityData& set, const IntRect& rect, int mode, bool force, const ViewPresets& presets);
void CentreViewOnRect(CEntityData& set, const IntRect& rect, int mode, const ViewPresets& presets);
// Zooms by factor about the pixel (x, y) (factor < 1 magnifies) so that the
// drawing point under it stays under it; factor 1 pans by (x, y). Turns
// clipping on when magnified more than 1.5 times the fit in an unrotated
// preset, and then sets the clip edges to the visible rectangle.
void ZoomAtPoint(CEntityData& set, double x, double y, const IntRect& rect, double factor, int mode,
                 const ViewPresets& presets);
inline void PanView(CEntityData& set, double dx, double dy, const IntRect& rect, int mode,
                    const ViewPresets& presets) {
    ZoomAtPoint(set, dx, dy, rect, 1.0, mode, presets);
}
// Prepares a set for its file-list thumbnail: angles by the axes the
// geometry spans, early moves folded into the drawing's plane, and a fit.
void SetThumbnailViewAngles(CEntityData& set, const IntRect& rect);
// Pixel distance between a drawing point's screen position and a pixel;
// outPixel receives the screen position truncated.
double DistanceToPoint(const CEntityData& set, const Point3& p, IntPoint& outPixel, IntPoint pixel);

// Screen position of a drawing point (offset added, not truncated).
// An upper bound of an arc's length on screen, in pixels: its sweep along the
// circle and the change of its third coordinate, each stretched by the most
// the view stretches its own axes. Sound arcs are never longer on screen than
// their length over the scale; a stored arc with a false length or a helix
// rising out of sight is, and samples no more than this.
double ArcScreenLengthBound(const CEntityData& view, const PathElement& arc);

// The finest scale (drawing units per pixel) a view reaches: zooming in
// stops there, and a fit of extents too small to see is held to it.
inline constexpr double kMinViewScale = 0.00001;

// The most samples drawing or hit testing takes along one arc. Only the
// stretches near the window are visited, so the count sets the step, not the
// work; 2^40 keeps the usual three pixels a step for a circle of up to 5e6
// units (5 m in micrometres) even at the finest scale, and only coarsens
// larger ones seen that close.
inline constexpr double kMaxArcSamples = 1099511627776.0;

inline void ScreenPoint(const CEntityData& set, const Point3& p, double& sx, double& sy) {
    Point3 q;
    Project(set, p, q);
    sx = set.m_dOffsetX + q.x;
    sy = set.m_dOffsetY + q.y;
}

}  // namespace sparvik
