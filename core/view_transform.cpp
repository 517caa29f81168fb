/*
 * Turns the 3-D bounds of an element set into a rotation, a scale and a pixel offset, all stored
 * in the set itself. The order matters: BuildViewMatrix writes a rotation without scale,
 * UpdateViewExtents measures the bounds through it in drawing units, and after that the matrix is
 * divided by the scale so that projected points come out in pixels. Zooming and panning then start
 * from that stored state and compare the scale with the one the last fit left in m_dFitScale.
 */
#include "core/view_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/angles.h"

namespace sparvik {

namespace {

constexpr double kPixelLimit = 1073741824.0;  // 2^30

// Needs a freshly built matrix: dividing one that already holds a scale would shrink the picture a
// second time.
void DivideMatrix(CEntityData& set, double s) {
    for (double& m : set.m_matView) m /= s;
}

// Steps shared by the fit and the thumbnail: scale from the projected
// extents, a 2-pixel margin on the limiting axis, the other axis centred.
void FitProjectedExtents(CEntityData& set, const IntRect& rect) {
    double minX = set.m_ptViewMin.x, minY = set.m_ptViewMin.y;
    double extX = set.m_ptViewMax.x - minX;
    double extY = set.m_ptViewMax.y - minY;
    // Two pixels are taken off each side. The floor of 1 keeps a window of four pixels or less
    // from giving a zero or negative divisor.
    const double w = std::max(1, rect.right - rect.left - 4);
    const double h = std::max(1, rect.bottom - rect.top - 4);
    const double sx = extX / w;
    const double sy = extY / h;
    set.m_dScale = sx;
    set.m_dScaleY = sy;
    double offX, offY;
    // One zero ratio is fine: a horizontal line has sy = 0 and is fitted by sx alone. Both at
    // zero, or either one not finite, leaves nothing to scale by.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !(sx > 0.0 || sy > 0.0)) {
        // Nothing to fit (a single point, or no extents at all): one drawing
        // unit per pixel, the point in the middle, never a division by 0.
        if (!(extX >= 0.0) || !std::isfinite(extX)) {
            extX = 0.0;
            minX = 0.0;
        }
        if (!(extY >= 0.0) || !std::isfinite(extY)) {
            extY = 0.0;
            minY = 0.0;
        }
        set.m_dScale = 1.0;
        offX = ((rect.right - rect.left) - extX) * 0.5 - minX;
        offY = ((rect.bottom - rect.top) - extY) * 0.5 - minY;
    } else if (sy < sx) {
        // Offsets are in drawing units until the last step divides them by the scale. Extents of
        // 100 x 10 from (0, -10) in a 204 x 104 window give sx = 0.5 and sy = 0.1, so offX = 1 and
        // offY = (52 - 10) / 2 + 10 = 31, which become 2 and 62 pixels.
        offX = 2 * sx - minX;
        offY = ((rect.bottom - rect.top) * sx - extY) * 0.5 - minY;
    } else {
        set.m_dScale = sy;
        offY = 2 * sy - minY;
        offX = ((rect.right - rect.left) * sy - extX) * 0.5 - minX;
    }
    if (set.m_dScale < kMinViewScale) {
        // Extents far below a pixel at the finest zoom (as a damaged file
        // can state them): a scale near 1e-300 would put every sampled arc
        // and projected point out of range. Centre them at the finest scale.
        set.m_dScale = kMinViewScale;
        offX = ((rect.right - rect.left) * kMinViewScale - extX) * 0.5 - minX;
        offY = ((rect.bottom - rect.top) * kMinViewScale - extY) * 0.5 - minY;
    }
    // Uses the final scale, so it has to follow the three branches and the lower limit above.
    DivideMatrix(set, set.m_dScale);
    // The 0.41 biases the later truncation to pixels.
    set.m_dOffsetX = offX / set.m_dScale + rect.left + 0.41;
    set.m_dOffsetY = offY / set.m_dScale + rect.top + 0.41;
}

void SetClipEdges(CEntityData& set, const IntRect& rect) {
    const double s = set.m_dScale;
    // Inverts the screen formula for an unrotated preset view: pixel minus offset, times scale.
    // The y terms are subtracted the other way round because drawing y points up there.
    const double l = (rect.left - set.m_dOffsetX) * s;
    const double r = (rect.right - set.m_dOffsetX) * s;
    const double t = (set.m_dOffsetY - rect.top) * s;
    const double b = (set.m_dOffsetY - rect.bottom) * s;
    const double ends[4][4] = {{l, t, l, b}, {r, b, r, t}, {r, t, l, t}, {l, b, r, b}};
    for (int i = 0; i < 4; ++i) {
        PathElement& e = set.m_clipEdges[i];
        e.kind = kKindLine;
        e.start = {ends[i][0], ends[i][1], 0.0};
        e.end = {ends[i][2], ends[i][3], 0.0};
    }
}

}  // namespace

int TruncPixel(double v) {
    // NaN is the one value unequal to itself. It has to be caught first, since it passes both
    // limit checks and converting it to int is undefined.
    if (!(v == v)) return 0;
    if (v > kPixelLimit) v = kPixelLimit;
    if (v < -kPixelLimit) v = -kPixelLimit;
    return static_cast<int>(v);
}

void BuildViewMatrix(CEntityData& set, int mode, const ViewPresets& presets) {
    double a, b, c;
    if (mode >= 1 && mode <= 3) {
        const ViewAngles& p = presets.ForMode(mode);
        // The half turn about x negates y and z: with a zero preset, (1, 2, 3) projects to (1,
        // -2).
        a = p.x + kPi;
        b = p.y;
        c = p.z;
    } else {
        a = set.m_dAngleX;
        b = set.m_dAngleY;
        c = set.m_dAngleZ;
    }
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    // Rx(a) x Ry(b) x Rz(c), row-major.
    const double rx[9] = {1, 0, 0, 0, ca, -sa, 0, sa, ca};
    const double ry[9] = {cb, 0, sb, 0, 1, 0, -sb, 0, cb};
    const double rz[9] = {cc, -sc, 0, sc, cc, 0, 0, 0, 1};
    double xy[9];
    // Rz stands rightmost in the product, so a point is turned about z first, then y, then x.
    // Swapping the factors would change what the angles mean.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) xy[i * 3 + j] = rx[i * 3] * ry[j] + rx[i * 3 + 1] * ry[3 + j] + rx[i * 3 + 2] * ry[6 + j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            set.m_matView[i * 3 + j] = xy[i * 3] * rz[j] + xy[i * 3 + 1] * rz[3 + j] + xy[i * 3 + 2] * rz[6 + j];
}

void UpdateViewExtents(CEntityData& set) {
    // The bits of i choose minimum or maximum for each axis: i = 5 is maximum x, minimum y,
    // maximum z. All eight corners are tried because a rotation can bring any of them to the edge.
    for (int i = 0; i < 8; ++i) {
        const Point3 corner{(i & 1) ? set.m_dMaxX : set.m_dMinX, (i & 2) ? set.m_dMaxY : set.m_dMinY,
                            (i & 4) ? set.m_dMaxZ : set.m_dMinZ};
        Point3 q{};
        Project(set, corner, q);
        if (i == 0) {
            set.m_ptViewMax = {q.x, q.y, 0.0};
            set.m_ptViewMin = {q.x, q.y, 0.0};
            continue;
        }
        set.m_ptViewMax.x = std::max(set.m_ptViewMax.x, q.x);
        set.m_ptViewMax.y = std::max(set.m_ptViewMax.y, q.y);
        set.m_ptViewMin.x = std::min(set.m_ptViewMin.x, q.x);
        set.m_ptViewMin.y = std::min(set.m_ptViewMin.y, q.y);
    }
}

void FitToRect(CEntityData& set, const IntRect& rect, int mode, bool force, const ViewPresets& presets) {
    // The bounds are overwritten with half the window, so a 400 x 300 window gets x from -200 to
    // 200 and y from -150 to 150. A forced call takes the ordinary fit even for an empty list.
    if (!force && mode == 3 && set.m_arrElements.empty()) {
        // An empty programming view: the origin in the middle, one unit per pixel.
        const double hx = (rect.right - rect.left) * 0.5;
        const double hy = (rect.bottom - rect.top) * 0.5;
        set.m_dMaxX = hx;
        set.m_dMinX = -hx;
        set.m_dMaxY = hy;
        set.m_dMinY = -hy;
        set.m_dMaxZ = set.m_dMinZ = 0.0;
        set.m_dOffsetX = hx;
        set.m_dOffsetY = hy;
        BuildViewMatrix(set, 3, presets);
        UpdateViewExtents(set);
        set.m_dScale = 1.0;
    } else {
        BuildViewMatrix(set, mode, presets);
        UpdateViewExtents(set);
        FitProjectedExtents(set, rect);
    }
    // ZoomAtPoint measures magnification against this value, so it must be the scale actually
    // used, after the lower limit.
    set.m_dFitScale = set.m_dScale;
    set.m_bClipToWindow = 0;
}

void CentreViewOnRect(CEntityData& set, const IntRect& rect, int mode, const ViewPresets& presets) {
    BuildViewMatrix(set, mode, presets);
    UpdateViewExtents(set);
    // This check has to precede std::max, which would hand a NaN first argument straight back.
    if (!(set.m_dScale > 0.0) || !std::isfinite(set.m_dScale)) set.m_dScale = 1.0;
    set.m_dScale = std::max(set.m_dScale, kMinViewScale);
    DivideMatrix(set, set.m_dScale);
    // The extents were measured before the matrix was divided, so their middle is divided by the
    // scale here. The rectangle's middle is an integer division: 0 and 101 give 50.
    set.m_dOffsetX = (rect.left + rect.right) / 2 - (set.m_ptViewMin.x + set.m_ptViewMax.x) * 0.5 / set.m_dScale;
    set.m_dOffsetY = (rect.top + rect.bottom) / 2 - (set.m_ptViewMin.y + set.m_ptViewMax.y) * 0.5 / set.m_dScale;
}

void ZoomAtPoint(CEntityData& set, double x, double y, const IntRect& rect, double factor, int mode,
                 const ViewPresets& presets) {
    if (factor == 1.0) {
        set.m_dOffsetX += x;
        set.m_dOffsetY += y;
    } else {
        const double s = factor * set.m_dScale;
        bool accepted;
        if (factor > 1.0) {
            // Zooming out stops once the whole drawing would be 5 pixels or less.
            accepted = (set.m_ptViewMax.x - set.m_ptViewMin.x) / s > 5.0 ||
                       (set.m_ptViewMax.y - set.m_ptViewMin.y) / s > 5.0;
        } else {
            // Returns before anything is written, so a refused magnification leaves the offset and
            // clip flag alone. With a positive scale, a zero, negative or NaN factor ends here
            // too.
            if (!(s > kMinViewScale)) return;
            accepted = true;
        }
        if (accepted) {
            set.m_dScale = s;
            BuildViewMatrix(set, mode, presets);
            DivideMatrix(set, s);
            // Keeps the point under the cursor in place. With factor 0.5, k is -1: an offset of
            // 100 and x = 150 give a new offset of 50, and the point once 50 pixels from it is now
            // 100 away, again at 150.
            const double k = 1.0 - 1.0 / factor;
            set.m_dOffsetX += k * (x - set.m_dOffsetX);
            set.m_dOffsetY += k * (y - set.m_dOffsetY);
        }
        // Worked out for a refused zoom-out as well, so the flag still follows the preset passed
        // in.
        set.m_bClipToWindow = (set.m_dFitScale / set.m_dScale > 1.5 && presets.ForMode(mode).IsZero()) ? 1 : 0;
        if (!accepted) return;
    }
    // The edges depend on offset and scale, so a pan has to renew them as a zoom does.
    if (set.m_bClipToWindow) SetClipEdges(set, rect);
}

void SetThumbnailViewAngles(CEntityData& set, const IntRect& rect) {
    set.m_dAngleX = kPi;
    set.m_dAngleY = 0.0;
    set.m_dAngleZ = 0.0;
    if (!set.IsLoaded()) return;

    // A flat axis has equal bounds and counts as not spanned; the comparison is also false for
    // inverted bounds and NaN.
    const bool hasX = set.m_dMaxX - set.m_dMinX > 0.0;
    const bool hasY = set.m_dMaxY - set.m_dMinY > 0.0;
    const bool hasZ = set.m_dMaxZ - set.m_dMinZ > 0.0;
    bool zDecides = false;
    if (hasX && hasY && hasZ) {
        set.m_dAngleX = 2 * kPi / 3;
        set.m_dAngleZ = -kPi / 4;
        zDecides = true;
    } else if (hasX && hasY) {
        // plan view
    } else if (hasX && hasZ) {
        set.m_dAngleX = kPi / 2;
        set.m_dAngleY = kPi / 2;
        zDecides = true;
    } else if (hasZ && !hasX) {
        set.m_dAngleX = 3 * kPi / 2;
        set.m_dAngleZ = -kPi / 2;
        zDecides = true;
    }
    // Mode 0 makes the matrix use the angles just chosen, so the empty presets have no effect.
    BuildViewMatrix(set, 0, ViewPresets{});

    // Moves made before an axis was known are folded into the drawing's plane.
    auto& elements = set.m_arrElements;
    const long n = static_cast<long>(elements.size());
    // Element k is taken as the first to set the axis. Its end value is copied to the earlier
    // elements and to its own start, and the lengths from 0 to k are renewed. Nothing happens when
    // k is 0, the last element or out of range.
    auto fold = [&](long k, double Point3::*axis) {
        if (!(k > 0 && k < n - 1)) return;
        const double v = elements[k].end.*axis;
        elements[k].start.*axis = v;
        for (long i = 0; i < k; ++i) {
            elements[i].start.*axis = v;
            elements[i].end.*axis = v;
            elements[i].centre.*axis = v;
        }
        for (long i = 0; i <= k; ++i) {
            const Point3& a = elements[i].start;
            const Point3& b = elements[i].end;
            elements[i].length = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        }
    };
    // False when y and z are spanned without x; that case folds z alone.
    const bool yCounts = (hasX && hasY) || (!hasX && !hasZ && hasY);
    if (hasX) fold(set.m_nFirstX, &Point3::x);
    if (yCounts) fold(set.m_nFirstY, &Point3::y);
    if (zDecides) fold(set.m_nFirstZ, &Point3::z);

    UpdateViewExtents(set);
    FitProjectedExtents(set, rect);
}

double DistanceToPoint(const CEntityData& set, const Point3& p, IntPoint& outPixel, IntPoint pixel) {
    double sx, sy;
    ScreenPoint(set, p, sx, sy);
    outPixel = {TruncPixel(sx), TruncPixel(sy)};
    // Measured from the untruncated position, so the distance can differ from the one to outPixel
    // by a fraction of a pixel.
    const double dx = sx - pixel.x, dy = sy - pixel.y;
    return std::sqrt(dx * dx + dy * dy);
}

double ArcScreenLengthBound(const CEntityData& view, const PathElement& arc) {
    const double* m = view.m_matView;
    // Squared screen length of one drawing unit along axis j. The matrix must already hold the
    // scale for the bound to be in pixels.
    auto column = [m](int j) { return m[j] * m[j] + m[3 + j] * m[3 + j]; };
    int a = 0, b = 1, third = 2;  // plane 0: x and y, z rising
    double rise = arc.end.z - arc.start.z;
    if (arc.arcPlane == 1) {
        a = 2, b = 0, third = 1;
        rise = arc.end.y - arc.start.y;
    } else if (arc.arcPlane == 2) {
        a = 1, b = 2, third = 0;
        rise = arc.end.x - arc.start.x;
    }
    // The root of the summed squares is at least the largest stretch in the arc's plane. Unrotated
    // at scale 0.5 it is about 2.83 against a true 2 pixels per unit, so the bound errs on the
    // long side.
    const double along = std::fabs(arc.radius) * std::fabs(arc.sweep) * std::sqrt(column(a) + column(b));
    // Tested first because an infinite rise times a zero stretch would give NaN instead of 0.
    const double up = column(third) > 0.0 ? std::fabs(rise) * std::sqrt(column(third)) : 0.0;
    return along + up;
}

}  // namespace sparvik
