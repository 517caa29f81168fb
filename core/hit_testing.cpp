#include "core/hit_testing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/view_transform.h"

namespace sparvik {

namespace {

constexpr int64_t kSampleLeaf = 32;

double PixelDistance(const CEntityData& view, const Point3& p, double x, double y) {
    double sx, sy;
    ScreenPoint(view, p, sx, sy);
    return std::hypot(sx - x, sy - y);
}

double MatrixNorm(const CEntityData& view) {
    double n = 0.0;
    for (int i = 0; i < 6; ++i) n += view.m_matView[i] * view.m_matView[i];
    return std::sqrt(n);
}

double ThirdDelta(const PathElement& arc) {
    switch (arc.arcPlane) {
        case 1: return arc.end.y - arc.start.y;
        case 2: return arc.end.x - arc.start.x;
        default: return arc.end.z - arc.start.z;
    }
}

// Smallest distance over the samples k0..k1; stretches that a disc bound
// shows cannot come nearer than `best` are skipped, so a long arc seen close
// up costs what its nearby part costs, with the same answer as every sample.
// The nearer half is searched first: walking from the arc's start instead
// shrank `best` only sample by sample, which visited every sample of an arc
// passing the pointer (a helix seen close up took minutes).
void NearestSample(const CEntityData& view, const PathElement& arc, double step, double perSample, int64_t k0,
                   int64_t k1, double x, double y, double& best) {
    if (k1 - k0 <= kSampleLeaf) {
        for (int64_t k = k0; k <= k1; ++k)
            best = std::min(best, PixelDistance(view, ArcPointAt(arc, arc.startAngle + static_cast<double>(k) * step), x, y));
        return;
    }
    auto nearest = [&](int64_t a, int64_t b) {
        const double half = static_cast<double>(b - a) * 0.5;
        const Point3 mid = ArcPointAt(arc, arc.startAngle + (static_cast<double>(a) + half) * step);
        return PixelDistance(view, mid, x, y) - half * perSample;
    };
    const int64_t km = k0 + (k1 - k0) / 2;
    struct Part {
        int64_t a, b;
        double bound;
    } parts[2] = {{k0, km, nearest(k0, km)}, {km + 1, k1, nearest(km + 1, k1)}};
    if (parts[1].bound < parts[0].bound) std::swap(parts[0], parts[1]);
    for (const Part& p : parts)
        if (p.bound < best) NearestSample(view, arc, step, perSample, p.a, p.b, x, y, best);
}

// When the view shows the arc's circle as a circle (its plane's two axes map
// to screen vectors of one length at a right angle, and the third coordinate
// does not change), the distance to a sample grows with the sample's angular
// distance from the pixel's direction; the nearest samples are then found
// directly and only a few are measured. Returns false for other views.
bool NearestSampleOnCircle(const CEntityData& view, const PathElement& arc, double step, int64_t n, double x,
                           double y, double& best) {
    if (ThirdDelta(arc) != 0.0) return false;
    const double* m = view.m_matView;
    int cosAxis = 0, sinAxis = 1;  // arc plane 0: x = cos, y = sin
    Point3 centre{arc.centre.x, arc.centre.y, arc.start.z};
    if (arc.arcPlane == 1) {
        cosAxis = 2, sinAxis = 0;
        centre = {arc.centre.x, arc.start.y, arc.centre.z};
    } else if (arc.arcPlane == 2) {
        cosAxis = 1, sinAxis = 2;
        centre = {arc.start.x, arc.centre.y, arc.centre.z};
    }
    const double ux = m[cosAxis], uy = m[3 + cosAxis], vx = m[sinAxis], vy = m[3 + sinAxis];
    const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy, uv = ux * vx + uy * vy;
    if (!(uu > 0.0) || std::fabs(uu - vv) > 1e-9 * uu || std::fabs(uv) > 1e-9 * uu) return false;
    double cx, cy;
    ScreenPoint(view, centre, cx, cy);
    const double px = x - cx, py = y - cy;
    const double lu = std::sqrt(uu), lv = std::sqrt(vv);
    const double theta = std::atan2((px * vx + py * vy) / lv, (px * ux + py * uy) / lu);
    auto measure = [&](int64_t k) {
        if (k < 1 || k > n - 1) return;
        best = std::min(best, PixelDistance(view, ArcPointAt(arc, arc.startAngle + static_cast<double>(k) * step), x, y));
    };
    measure(1);
    measure(n - 1);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (int turn = -2; turn <= 2; ++turn) {
        const double k = (theta - arc.startAngle + turn * kTwoPi) / step;
        if (!(k > -1.0 && k < static_cast<double>(n) + 1.0)) continue;
        const int64_t k0 = static_cast<int64_t>(std::llround(k));
        for (int64_t j = k0 - 2; j <= k0 + 2; ++j) measure(j);
    }
    return true;
}

bool Usable(const CEntityData* source) {
    return source != nullptr && source->IsLoaded() && !source->m_arrElements.empty();
}

}  // namespace

double ArcScreenDistance(const CEntityData& view, int x, int y, const CEntityData& source, int index) {
    const PathElement arc = SamplingArc(source.m_arrElements.at(static_cast<size_t>(index)));
    double samples = arc.length / view.m_dScale / 3.0;
    if (!(samples >= 0.0)) samples = 0.0;
    const double bound = ArcScreenLengthBound(view, arc);
    if (!ElementWithinLimits(arc) || !std::isfinite(bound))
        samples = 0.0;  // NaN defeats the pruning: the end points only
    else
        samples = std::min({samples, 2.0 * bound / 3.0 + 1.0, kMaxArcSamples});
    const int64_t n = static_cast<int64_t>(samples);
    double d = std::min(PixelDistance(view, arc.start, x, y), PixelDistance(view, arc.end, x, y));
    if (n >= 2) {
        const double step = arc.sweep / static_cast<double>(n);
        if (NearestSampleOnCircle(view, arc, step, n, x, y, d)) return d;
        const double perSample =
            (arc.radius * std::fabs(step) + std::fabs(ThirdDelta(arc)) / static_cast<double>(n)) * MatrixNorm(view);
        NearestSample(view, arc, step, perSample, 1, n - 1, x, y, d);
    }
    return d;
}

std::vector<double> ComputeHitDistances(const CEntityData& view, int x, int y, const CEntityData& source) {
    std::vector<double> out;
    if (!Usable(&source)) return out;
    const auto& elements = source.m_arrElements;
    out.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const PathElement& e = elements[i];
        if (e.segmentKind == kSegDeleted) {
            out.push_back(kNotHit);
        } else if (e.kind == kKindLine) {
            Point3 a{}, b{};
            ScreenPoint(view, e.start, a.x, a.y);
            ScreenPoint(view, e.end, b.x, b.y);
            Point3 p{static_cast<double>(x), static_cast<double>(y), 0.0};
            double len = 0.0;
            out.push_back(DistancePointToSegment(a, b, p, len));
        } else if (e.kind == kKindArc || e.kind == kKindCircle) {
            out.push_back(ArcScreenDistance(view, x, y, source, static_cast<int>(i)));
        } else {
            out.push_back(kNotHit);
        }
    }
    return out;
}

double NearestElementDistance(const PathElement& e, const Point3& P, double s, const GeomTolerance& tol) {
    double d = kNotHit;
    if (e.segmentKind == kSegDeleted) return kNotHit;
    if (e.kind == kKindLine) {
        Point3 p = P;
        double len = 0.0;
        d = DistancePointToSegment(e.start, e.end, p, len);
        if (d == kNotHit) return kNotHit;
    } else if (e.kind == kKindArc || e.kind == kKindCircle) {
        d = std::min(PointDistance(P, e.start), PointDistance(P, e.end));
        PathElement ray = ZeroElement();
        ray.kind = kKindLine;
        ray.start = e.centre;
        ray.end = P;
        Point3 q[2]{};
        // A pointer on the centre gives no ray: the ends decide then.
        if (IntersectLineCircle(ray, e, q[0], q[1], tol)) {
            for (const Point3& c : q)
                if (PointOnElement(e, c, tol) != 0) d = std::min(d, PointDistance(P, c));
        }
    } else {
        return kNotHit;
    }
    d /= s;
    return std::isfinite(d) ? d : kNotHit;
}

std::vector<double> ComputeNearestDistances(const CEntityData& view, int x, int y, const CEntityData& source,
                                            const GeomTolerance& tol) {
    std::vector<double> out;
    if (!Usable(&source)) return out;
    const double s = view.m_dScale;
    const Point3 P{(x - view.m_dOffsetX) * s, (view.m_dOffsetY - y) * s, 0.0};
    out.reserve(source.m_arrElements.size());
    for (const PathElement& e : source.m_arrElements) out.push_back(NearestElementDistance(e, P, s, tol));
    return out;
}

void HitTest(CEntityData& view, int x, int y, const CEntityData* source) {
    if (!Usable(source)) return;
    std::vector<double> d = ComputeHitDistances(view, x, y, *source);
    view.m_arrHitDistances.swap(d);
}

void FindNearestElement(CEntityData& view, int x, int y, const CEntityData* source, const GeomTolerance& tol) {
    if (!Usable(source)) return;
    std::vector<double> d = ComputeNearestDistances(view, x, y, *source, tol);
    view.m_arrHitDistances.swap(d);
}

int SimulationStep(CEntityData& view, const CEntityData& source) {
    const auto& elements = source.m_arrElements;
    const int n = static_cast<int>(elements.size());
    if (n == 0 || view.m_nSimIndex < 0 || view.m_nSimIndex >= n) return 0;
    auto nextElement = [&view]() {
        ++view.m_nSimIndex;
        view.m_dSimDistance = 0.0;
        view.m_dSimAngle = 0.0;
    };
    if (!elements[view.m_nSimIndex].IsMotion()) {
        nextElement();
        if (view.m_nSimIndex >= n) return 0;
        // Two records in a row that do not move: this step only skips one.
        if (!elements[view.m_nSimIndex].IsMotion()) return 1;
    }
    const PathElement& e = elements[view.m_nSimIndex];
    view.m_ptSimPrev = view.m_ptSimCur;
    if (e.kind == kKindLine) {
        view.m_dSimDistance += view.m_dSimLineStep;
        const double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, dz = e.end.z - e.start.z;
        const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (view.m_dSimDistance >= len) {
            view.m_ptSimCur = e.end;
            nextElement();
        } else {
            const double f = view.m_dSimDistance / len;
            view.m_ptSimCur = {e.start.x + f * dx, e.start.y + f * dy, e.start.z + f * dz};
        }
        return 1;
    }
    // Arc or circle. One without a radius is passed in one step.
    if (e.radius > 0.0) view.m_dSimAngle += view.m_dSimArcStep / e.radius;
    if (!(e.radius > 0.0) || view.m_dSimAngle >= std::fabs(e.sweep)) {
        view.m_ptSimCur = e.end;
        nextElement();
    } else {
        const double t = e.sweep > 0.0 ? e.startAngle + view.m_dSimAngle : e.startAngle - view.m_dSimAngle;
        view.m_ptSimCur = ArcPointAt(e, t);
    }
    return 1;
}

}  // namespace sparvik
