#include "programming/drawing_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cam/track_engine.h"
#include "config/system_info.h"

namespace sparvik {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFullCircleGap = 0.00001;  // degrees: a start this little past the end closes the circle
constexpr double kSagittaLimit = 0.0005;    // mm: a flatter large arc is its chord

// Ellipse fitting: an arc whose quarter points stay this close is grown,
// one further off is split.
constexpr double kEllipseGrow = 0.0004;
constexpr double kEllipseSplit = 0.001;
constexpr double kEllipseStepsPerRadian = 11.459155902616464;  // whole 5 degree steps
// No step below a hundred-thousandth of a turn: with it the arc count of
// one ellipse is bounded however the tolerance fails (huge or flat ellipses).
constexpr double kEllipseMinStep = kTwoPi / DrawingBuilder::kMaxEllipseArcs;
constexpr double kEllipseMaxStep = std::numbers::pi;
constexpr double kSplineArcFit = 0.0008;
constexpr double kSplineLengthSlack = 0.001;
constexpr int kMaxBisections = 200;

bool Finite(double v) { return std::isfinite(v); }
bool Inside(double v) { return std::isfinite(v) && std::fabs(v) <= DrawingBuilder::kMaxCoordinate; }
bool InsidePoint(const Point3& p) { return Inside(p.x) && Inside(p.y); }

Point3 Flat(const Point3& p) { return {p.x, p.y, 0.0}; }

PathElement NewElement(uint8_t kind, uint8_t colour) {
    PathElement e = ZeroElement();
    e.kind = kind;
    e.sourceId = -2;
    e.colour = colour;
    return e;
}

Point3 Vec2Add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, 0.0}; }
Point3 Vec2Scale(const Point3& a, double s) { return {a.x * s, a.y * s, 0.0}; }

}  // namespace

DrawingImportSettings DrawingImportSettings::From(const CSystemInfo& system) {
    DrawingImportSettings s;
    s.arcConvertRadius = static_cast<uint32_t>(system.m_nArcConvertRadius);
    s.segmentLength = static_cast<uint32_t>(system.m_nSegmentLength);
    s.noDrawingColours = system.m_bNoDrawingColours != 0;
    return s;
}

DrawingBuilder::DrawingBuilder(CEntityData& target, const DrawingImportSettings& settings)
    : m_target(target), m_settings(settings), m_tol(GeomTolerance::ForMode(0)) {}

bool DrawingBuilder::CheckStop() {
    if ((++m_stopProbe & 0x3FF) == 0 && m_stop.stop_requested()) m_stopped = true;
    return m_stopped;
}

uint8_t DrawingBuilder::ColourIndex(int colour) const {
    return m_settings.noDrawingColours ? 0 : static_cast<uint8_t>(static_cast<unsigned>(colour) & 0xFFu);
}

double DrawingBuilder::ConvertRadius() const { return static_cast<double>(m_settings.arcConvertRadius) * 1000.0; }

void DrawingBuilder::Append(const PathElement& e) {
    if (Halted()) return;
    if (m_target.m_arrElements.size() >= m_elementLimit) {
        m_overflow = true;
        return;
    }
    m_target.m_arrElements.push_back(e);
    m_target.ExtendBounds(e);
}

void DrawingBuilder::AppendWithSides(const PathElement& e, bool maxX, bool minX, bool maxY, bool minY) {
    if (Halted()) return;
    if (m_target.m_arrElements.size() >= m_elementLimit) {
        m_overflow = true;
        return;
    }
    m_target.m_arrElements.push_back(e);
    m_target.UpdateBounds(e, maxX, minX, maxY, minY);
}

void DrawingBuilder::AppendLine(const Point3& a, const Point3& b, uint8_t colour) {
    PathElement e = NewElement(kKindLine, colour);
    e.start = Flat(a);
    e.end = Flat(b);
    UpdateElementLength(e);
    if (!(e.length >= kMinLineLength)) return;
    Append(e);
}

// ---- lines, arcs, circles ---------------------------------------------------

void DrawingBuilder::AddLine(const Point3& a, const Point3& b, int colour) {
    if (Halted() || !InsidePoint(a) || !InsidePoint(b)) return;
    PathElement e = NewElement(kKindLine, ColourIndex(colour));
    e.start = Flat(a);
    e.end = Flat(b);
    UpdateElementLength(e);
    // The extents take the ends even of a line too short to keep.
    m_target.UpdateBounds(e, false, false, false, false);
    if (e.length >= kMinLineLength) Append(e);
}

constexpr double kMaxArcTurnsDeg = 360.0 * 1e6;

void DrawingBuilder::AddArc(const Point3& centre, double radius, double a1, double a2, int colour) {
    if (Halted() || !InsidePoint(centre) || !Finite(radius) || radius < kMinRadius || radius > kMaxCoordinate ||
        !Finite(a1) || !Finite(a2))
        return;
    // Angles of a million turns and more are damage; brought into one turn
    // they stay finite (1e308 degrees times pi overflows to infinity).
    if (std::fabs(a1) >= kMaxArcTurnsDeg || std::fabs(a2) >= kMaxArcTurnsDeg) {
        a1 = std::fmod(a1, 360.0);
        a2 = std::fmod(a2, 360.0);
    }
    PathElement e = NewElement(kKindArc, ColourIndex(colour));
    e.centre = Flat(centre);
    e.radius = radius;
    e.startAngle = a1 * kPi / 180.0;

    bool full = false;
    double end;
    const double gap = a1 - a2;
    if (gap > 0.0 && gap < kFullCircleGap) {
        full = true;
        e.kind = kKindCircle;
        e.startAngle = 0.0;
        end = 360.0;
    } else if (gap >= kFullCircleGap) {
        end = a2 + 360.0;
    } else {
        end = a2;
    }
    // Angles a file gives beyond one turn apart describe the same arc as
    // their remainder; taken literally they would wind the arc many times
    // round (or backwards).
    if (!full && (end - a1 > 360.0 || end < a1)) {
        double d = std::fmod(a2 - a1, 360.0);
        if (d < 0.0) d += 360.0;
        end = a1 + d;
    }
    e.sweep = end * kPi / 180.0 - e.startAngle;
    e.start = {e.centre.x + radius * std::cos(e.startAngle), e.centre.y + radius * std::sin(e.startAngle), 0.0};
    const double endRad = e.startAngle + e.sweep;
    e.end = {e.centre.x + radius * std::cos(endRad), e.centre.y + radius * std::sin(endRad), 0.0};
    e.length = std::fabs(e.sweep) * radius;

    // Axis extremes the arc passes, judged with the start brought into
    // [0, 360): an arc from -90 to 90 passes the right extreme.
    bool top = full, left = full, bottom = full, right = full;
    if (!full) {
        const double a1n = a1 - 360.0 * std::floor(a1 / 360.0);
        const double endn = end - (a1 - a1n);
        auto passes = [&](double dir) { return dir > a1n && dir <= endn; };
        top = passes(90) || passes(450);
        left = passes(180) || passes(540);
        bottom = passes(270) || passes(630);
        right = passes(360);
    }
    // A full circle stays a circle however large, as circles do.
    if (!full && radius >= ConvertRadius()) {
        // The extents are the arc's own, not only its chords'.
        m_target.UpdateBounds(e, right, left, top, bottom);
        AppendChords(e);
        return;
    }
    AppendWithSides(e, right, left, top, bottom);
}

void DrawingBuilder::AddCircle(const Point3& centre, double radius, int colour) {
    if (Halted() || !InsidePoint(centre) || !Finite(radius) || radius < kMinRadius || radius > kMaxCoordinate) return;
    PathElement e = NewElement(kKindCircle, ColourIndex(colour));
    e.centre = Flat(centre);
    e.radius = radius;
    e.startAngle = 0.0;
    e.sweep = kTwoPi;
    e.start = e.end = {centre.x + radius, centre.y, 0.0};
    e.length = kTwoPi * radius;
    AppendWithSides(e, true, true, true, true);
}

void DrawingBuilder::AppendArcOrChords(const PathElement& arc) {
    if (!Finite(arc.radius) || !InsidePoint(arc.start) || !InsidePoint(arc.end)) return;
    if (arc.radius >= ConvertRadius()) {
        AppendChords(arc);
        return;
    }
    if (arc.radius < kMinRadius || !Finite(arc.sweep)) return;
    Append(arc);
}

void DrawingBuilder::AppendChords(const PathElement& arc) {
    const double c = PointDistance(arc.start, arc.end) / 2.0;
    const double sagitta = arc.radius - std::sqrt(arc.radius * arc.radius - c * c);
    if (!(sagitta > kSagittaLimit)) {
        AppendLine(arc.start, arc.end, arc.colour);
        return;
    }
    double n = 1.0;
    if (m_settings.segmentLength != 0) n = std::floor(arc.length / static_cast<double>(m_settings.segmentLength) + 1.0);
    // No more chords than the machine can tell from the arc: chords whose
    // sagitta stays below kSagittaLimit (half the controller's 1 um step)
    // are as many as the cut can show.
    const double halfStep = std::acos(1.0 - kSagittaLimit / arc.radius);
    if (halfStep > 0.0) n = std::min(n, std::ceil(std::fabs(arc.sweep) / (2.0 * halfStep)));
    // A huge arc gets longer chords rather than millions of them.
    if (!(n <= kMaxArcChords)) n = kMaxArcChords;
    if (n < 1.0) n = 1.0;
    const int count = static_cast<int>(n);
    // All arcs of one drawing share a chord budget: a few bytes of arcs
    // never grow into a drawing of millions of elements.
    if (static_cast<size_t>(count) > m_chordBudget) {
        m_overflow = true;
        m_chordsOverBudget = true;
        return;
    }
    m_chordBudget -= static_cast<size_t>(count);
    Point3 prev = arc.start;
    for (int i = 1; i < count; ++i) {
        const double a = arc.startAngle + i * arc.sweep / count;
        const Point3 p{arc.centre.x + arc.radius * std::cos(a), arc.centre.y + arc.radius * std::sin(a), 0.0};
        // A chord too short to keep is bridged by the next one.
        if (PointDistance(prev, p) < kMinLineLength) continue;
        AppendLine(prev, p, arc.colour);
        prev = p;
        if (Halted()) return;
    }
    AppendLine(prev, arc.end, arc.colour);
}

// Start angle, sweep and length of an arc whose centre, radius and ends are set.
void DrawingBuilder::CompleteArc(PathElement& arc) const {
    arc.startAngle = VectorAngle(arc.start.y - arc.centre.y, arc.start.x - arc.centre.x, m_tol);
    arc.sweep = VectorAngle(arc.end.y - arc.centre.y, arc.end.x - arc.centre.x, m_tol) - arc.startAngle;
}

// ---- ellipses ---------------------------------------------------------------

void DrawingBuilder::AddEllipse(const Point3& centre, const Point3& major, double ratio, double t1, double t2,
                                int colour) {
    if (Halted() || !InsidePoint(centre) || !InsidePoint(major) || !Finite(ratio) || !Finite(t1) || !Finite(t2))
        return;
    const double a = std::sqrt(major.x * major.x + major.y * major.y);
    const double b = a * ratio;
    if (!(a >= kMinRadius) || !Inside(b)) return;
    const double theta = VectorAngle(major.y, major.x, m_tol);
    const double ct = std::cos(theta), st = std::sin(theta);
    auto E = [&](double t) {
        const double c = std::cos(t), s = std::sin(t);
        return Point3{centre.x + (a * ct * c - b * st * s), centre.y + (a * st * c + b * ct * s), 0.0};
    };

    // Parameters from a file may lie anywhere; the ellipse is the same one
    // turn from the start brought into [0, 2 pi). Ordinary ones (start in
    // that turn, end at most a turn later or the end raised by one turn)
    // are taken exactly as given.
    if (t2 <= t1) t2 += kTwoPi;
    // A whole turn written with ten decimals (6.2831853072) lies just past
    // 2 pi; it is still the whole ellipse, not the sliver beyond one turn.
    if (t2 - t1 > kTwoPi && t2 - t1 <= kTwoPi + 1e-9) t2 = t1 + kTwoPi;
    if (!(t1 >= 0.0 && t1 < kTwoPi && t2 > t1 && t2 - t1 <= kTwoPi)) {
        double d = std::fmod(t2 - t1, kTwoPi);
        if (!(d > 0.0)) d += kTwoPi;
        t1 = t1 - kTwoPi * std::floor(t1 / kTwoPi);
        if (!(t1 >= 0.0 && t1 < kTwoPi)) t1 = 0.0;
        t2 = t1 + d;
    }

    // A flat ellipse (axis ratio 0 or so near it that it keeps within the
    // fitting tolerance of its major axis) is the stretch of that axis its
    // parameters sweep: one line. No arc fits collinear samples, so the fit
    // below would leave tens of thousands of chords lying on each other.
    if (std::fabs(b) < kEllipseGrow) {
        AppendFlatEllipse(E, a, t1, t2, colour);
        return;
    }

    double q = std::floor((t2 - t1) * kEllipseStepsPerRadian);
    if (q < 1.0) q = 1.0;
    double U = (t2 - t1) / q;
    double W = U;
    int g = 0;
    bool clamp = false;
    double t = t1;
    Point3 S = E(t1);
    const uint8_t colourIndex = ColourIndex(colour);
    int arcs = 0;

    while (t < t2) {
        if (CheckStop() || Halted()) return;
        PathElement arc = NewElement(kKindArc, colourIndex);
        for (;;) {
            if (CheckStop()) return;
            // Collinear samples fit no arc: they count as a miss, so the step shrinks.
            const bool fitted = CircleThroughPoints(S, E(t + W / 2), E(t + W), arc, m_tol);
            const double e1 = fitted ? PointDistance(arc.centre, E(t + W / 4)) - arc.radius : HUGE_VAL;
            const double e3 = fitted ? PointDistance(arc.centre, E(t + 3 * W / 4)) - arc.radius : HUGE_VAL;
            if (std::fabs(e1) < kEllipseGrow && std::fabs(e3) < kEllipseGrow) {
                // A step of a turn or more fits a circle through coinciding
                // points; half a turn is as far as an arc may grow.
                if (g != -1 && !clamp && 2 * W <= kEllipseMaxStep) {
                    W *= 2;
                    if (t + W > t2) {
                        W = t2 - t;
                        clamp = true;
                    }
                    g = 1;
                    continue;
                }
                break;
            }
            if ((std::fabs(e1) > kEllipseSplit || std::fabs(e3) > kEllipseSplit || !Finite(e1) || !Finite(e3)) &&
                g != 1 && W / 2 >= kEllipseMinStep) {
                W /= 2;
                g = -1;
                clamp = false;
                continue;
            }
            break;
        }
        arc.centre.z = 0.0;
        arc.start = Flat(arc.start);
        arc.end = Flat(arc.end);
        CompleteArc(arc);
        if (ratio < 0.0 && arc.sweep > 0.0) arc.sweep -= kTwoPi;
        if (ratio > 0.0 && arc.sweep < 0.0) arc.sweep += kTwoPi;
        UpdateElementLength(arc);
        AppendArcOrChords(arc);
        S = arc.end;
        g = 0;
        t += W;
        if (++arcs >= kMaxEllipseArcs) return;
        if (t < t2 && (t + W > t2 || t + U > t2)) {
            U = t2 - t;
            clamp = true;
        }
        W = U;
    }
}

void DrawingBuilder::AppendFlatEllipse(const std::function<Point3(double)>& E, double a, double t1, double t2,
                                       int colour) {
    // Along the major axis the point runs a cos t: it turns at whole
    // multiples of pi, so the stretch lies between the extremes of the ends
    // and the turning points in between.
    double tMin = t1, tMax = t1;
    auto consider = [&](double t) {
        if (a * std::cos(t) < a * std::cos(tMin)) tMin = t;
        if (a * std::cos(t) > a * std::cos(tMax)) tMax = t;
    };
    consider(t2);
    const double firstTurn = (std::floor(t1 / kPi) + 1.0) * kPi;
    for (double t = firstTurn; t < t2 && t <= firstTurn + kTwoPi; t += kPi) consider(t);
    // The line runs the way the ellipse sets off.
    const bool backwards = std::cos(std::min(t2, firstTurn)) < std::cos(t1);
    const Point3 from = E(backwards ? tMax : tMin), to = E(backwards ? tMin : tMax);
    AppendLine(from, to, ColourIndex(colour));
}

// ---- polylines --------------------------------------------------------------

void DrawingBuilder::AddPolyline(int flags) {
    m_polyFlags = flags;
    m_vertexCount = 0;
    m_polyState = PolyState::Open;
    m_entityMode = EntityMode::Polyline;
}

void DrawingBuilder::AddVertex(const Point3& p, double bulge, int colour) {
    if (Halted() || m_polyState != PolyState::Open) return;
    if (!InsidePoint(p) || !Finite(bulge)) return;
    VertexSegment(Flat(p), bulge, colour);
}

void DrawingBuilder::VertexSegment(const Point3& p, double bulge, int colour) {
    if (m_vertexCount == 0) {
        m_firstVertex = p;
        m_prevVertex = p;
    } else {
        AppendBulgeSegment(m_prevVertex, p, m_lastBulge, colour);
        m_prevVertex = p;
    }
    m_lastBulge = bulge;
    ++m_vertexCount;
}

void DrawingBuilder::AppendBulgeSegment(const Point3& from, const Point3& to, double bulge, int colour) {
    if (std::fabs(bulge) < kStraightBulge) {
        AddLine(from, to, colour);
        return;
    }
    // Arcs are kept counter-clockwise: a negative bulge runs from the later vertex.
    const Point3 s = bulge > 0 ? from : to;
    const Point3 e = bulge > 0 ? to : from;
    const double B = std::fabs(bulge);
    const double sweep = 4.0 * std::atan(B);
    const double dx = e.x - s.x, dy = e.y - s.y;
    const double r = std::sqrt((dx * dx + dy * dy) / (2.0 * (1.0 - std::cos(sweep))));
    if (!Finite(r)) {
        // So flat that the radius overflows: the segment is straight.
        AddLine(from, to, colour);
        return;
    }
    const Point3 M{(s.x + e.x) / 2, (s.y + e.y) / 2, 0.0};
    const double phi = VectorAngle(dy, dx, m_tol);
    PathElement arc = NewElement(kKindArc, ColourIndex(colour));
    if (sweep <= kPi) {
        const double h = r * std::cos(sweep / 2);
        arc.centre = {M.x + h * std::cos(phi + kPi / 2), M.y + h * std::sin(phi + kPi / 2), 0.0};
    } else {
        const double h = r * std::cos((kTwoPi - sweep) / 2);
        arc.centre = {M.x + h * std::cos(phi - kPi / 2), M.y + h * std::sin(phi - kPi / 2), 0.0};
    }
    arc.radius = r;
    arc.start = s;
    arc.end = e;
    arc.startAngle = VectorAngle(s.y - arc.centre.y, s.x - arc.centre.x, m_tol);
    arc.sweep = sweep;
    arc.length = std::fabs(sweep) * r;
    if (!(r >= kMinRadius)) return;
    AppendArcOrChords(arc);
}

void DrawingBuilder::EndEntity(int colour) {
    if (Halted()) return;
    if (m_entityMode == EntityMode::Polyline) {
        if ((m_polyFlags & 1) && m_polyState == PolyState::Open && !PointsCoincide(m_prevVertex, m_firstVertex))
            VertexSegment(m_firstVertex, m_lastBulge, colour);
        m_polyState = PolyState::Ended;
    } else if (m_entityMode == EntityMode::Spline) {
        EvaluateSpline(colour);
        // A further end of entity (readers send one after other entities
        // too) must not draw the spline a second time.
        m_spline.knots.clear();
        m_spline.controlPoints.clear();
        m_splineDamaged = false;
    }
}

// ---- splines ----------------------------------------------------------------

void DrawingBuilder::AddSpline() {
    m_spline.knots.clear();
    m_spline.controlPoints.clear();
    m_splineDamaged = false;
    m_entityMode = EntityMode::Spline;
}

void DrawingBuilder::AddControlPoint(const Point3& p) {
    if (Halted()) return;
    if (!InsidePoint(p)) m_splineDamaged = true;
    if (m_spline.controlPoints.size() < kMaxSplineSamples) m_spline.controlPoints.push_back(Flat(p));
    else m_splineDamaged = true;
}

void DrawingBuilder::AddKnot(double k) {
    if (Halted()) return;
    if (!Finite(k)) m_splineDamaged = true;
    if (m_spline.knots.size() < kMaxSplineSamples) m_spline.knots.push_back(k);
    else m_splineDamaged = true;
}

bool SplineData::Check() {
    const size_t n = controlPoints.size(), K = knots.size();
    if (K <= n) return false;
    const size_t p = K - n - 1;
    if (p < 1 || p > static_cast<size_t>(DrawingBuilder::kMaxSplineDegree) || n < p + 1) return false;
    for (size_t i = 0; i < K; ++i) {
        if (!std::isfinite(knots[i])) return false;
        if (i > 0 && knots[i] < knots[i - 1]) return false;
    }
    degree = static_cast<int>(p);
    return true;
}

double SplineData::DeBoorAlpha(int r, int j, double t) const {
    const int k = j + r;
    const int p = degree;
    if (knots[static_cast<size_t>(k + p)] == knots[static_cast<size_t>(k)]) return 0.0;
    return (t - knots[static_cast<size_t>(k)]) /
           (knots[static_cast<size_t>(j + p + 1)] - knots[static_cast<size_t>(k)]);
}

Point3 SplineData::DeBoor(int span, double t) const {
    const int p = degree;
    const int j0 = span - p;
    Point3 d[DrawingBuilder::kMaxSplineDegree + 1];
    for (int m = 0; m <= p; ++m) d[m] = controlPoints[static_cast<size_t>(j0 + m)];
    for (int r = 1; r <= p; ++r) {
        for (int m = 0; m <= p - r; ++m) {
            const double alpha = DeBoorAlpha(r, j0 + m, t);
            d[m] = Vec2Add(Vec2Scale(d[m], 1.0 - alpha), Vec2Scale(d[m + 1], alpha));
        }
    }
    return d[0];
}

Point3 SplineData::SplinePoint(double t) const {
    const int n = static_cast<int>(controlPoints.size());
    for (int i = degree; i < n; ++i) {
        if (knots[static_cast<size_t>(i)] <= t && t <= knots[static_cast<size_t>(i + 1)]) return DeBoor(i, t);
    }
    return {};
}

bool DrawingBuilder::SampleSpline(const SplineData& s, std::vector<Point3>& points) {
    const int p = s.degree;
    const int n = static_cast<int>(s.controlPoints.size());
    size_t evaluations = 0;
    auto C = [&](double t) {
        ++evaluations;
        return s.SplinePoint(t);
    };
    auto add = [&](const Point3& pt) {
        points.push_back(pt);
        return points.size() <= kMaxSplineSamples;
    };
    if (!add(C(s.knots[static_cast<size_t>(p)]))) return false;
    for (int I = p; I < n; ++I) {
        const double spanEnd = s.knots[static_cast<size_t>(I + 1)];
        double t0 = s.knots[static_cast<size_t>(I)];
        double t1 = spanEnd;
        double dPrev = 1.0;
        int depth = 0;
        // Each point is evaluated once: a parameter met again is computed
        // by the same expression, so its point is the one already known.
        Point3 P0 = C(t0);
        const Point3 PEnd = C(spanEnd);
        Point3 P1 = PEnd;
        for (;;) {
            if (evaluations > kMaxSplineEvaluations || CheckStop()) return false;
            const double tm = (t0 + t1) / 2;
            const Point3 Pm = C(tm);
            const double d = PointDistance(Pm, {(P0.x + P1.x) / 2, (P0.y + P1.y) / 2, 0.0});
            if (std::isnan(d)) return false;
            // The middle alone is fooled by an S-bend, whose middle lies on
            // its chord: the quarter points must lie on the chord as well.
            bool fits = d < kSplineTolerance;
            if (fits && d != dPrev) {
                for (const double tq : {(t0 + tm) / 2, (tm + t1) / 2}) {
                    Point3 foot = C(tq);
                    double chord = 0.0;
                    const double off = std::fabs(DistancePointToSegment(P0, P1, foot, chord));
                    if (P0 != P1 && !(off < kSplineTolerance)) fits = false;
                }
            }
            // Past the depth limit the interval is below what doubles can
            // tell apart: the point is taken as it is.
            if (depth >= kMaxBisections) fits = true;
            if (d == dPrev || (fits && t1 != spanEnd)) {
                if (!add(P1)) return false;
                t0 = t1;
                P0 = P1;
                t1 = spanEnd;
                P1 = PEnd;
                depth = 0;
                continue;
            }
            if (fits) {
                const Point3& last = points.back();
                const bool same = std::trunc(P1.x * 1000) == std::trunc(last.x * 1000) &&
                                  std::trunc(P1.y * 1000) == std::trunc(last.y * 1000);
                if (!same && !add(P1)) return false;
                break;
            }
            t1 = tm;
            P1 = Pm;
            dPrev = d;
            ++depth;
        }
    }
    return true;
}

void DrawingBuilder::EvaluateSpline(int colour) {
    if (m_splineDamaged || !m_spline.Check()) return;
    std::vector<Point3> points;
    if (!SampleSpline(m_spline, points)) return;
    const uint8_t colourIndex = ColourIndex(colour);
    const size_t N = points.size();
    if (N <= 3) {
        for (size_t k = 0; k + 1 < N; ++k) AddLine(points[k], points[k + 1], colour);
        return;
    }
    FitSplineArcs(points, colourIndex);
}

double DrawingBuilder::PointRunLength(const std::vector<Point3>& points, size_t first, size_t count) const {
    double sum = 0.0;
    for (size_t k = first + 1; k < first + count && k < points.size(); ++k) sum += PointDistance(points[k - 1], points[k]);
    return sum;
}

void DrawingBuilder::EmitPointRun(const std::vector<Point3>& points, size_t first, size_t count, uint8_t colour) {
    // Points closer than a line may be are bridged by the next line, so the
    // run stays one chain.
    Point3 from = points[first];
    for (size_t k = first + 1; k < first + count && k < points.size(); ++k) {
        if (PointDistance(from, points[k]) < kMinLineLength) continue;
        AppendLine(from, points[k], colour);
        from = points[k];
    }
}

void DrawingBuilder::FitSplineArcs(const std::vector<Point3>& P, uint8_t colour) {
    const size_t N = P.size();
    const double chordLimit = ConvertRadius();
    auto off = [](const PathElement& arc, const Point3& q) {
        return std::fabs(PointDistance(q, arc.centre) - arc.radius) > kSplineArcFit;
    };
    size_t i = 0;
    while (i < N - 1) {
        if (CheckStop() || Halted()) return;
        if (i == N - 2 || PointDistance(P[i], P[i + 1]) > chordLimit) {
            PathElement line = NewElement(kKindLine, colour);
            line.start = P[i];
            line.end = P[i + 1];
            UpdateElementLength(line);
            m_target.UpdateBounds(line, false, false, false, false);
            if (line.length >= kMinLineLength) Append(line);
            ++i;
            continue;
        }
        PathElement arc = NewElement(kKindArc, colour);
        if (!CircleThroughPoints(P[i], P[i + 1], P[i + 2], arc, m_tol)) {
            // Three points in a row fit no arc: they go as points, as an
            // arc longer than its points does.
            EmitPointRun(P, i, 3, colour);
            i += 2;
            continue;
        }
        size_t e = i + 2;
        for (size_t j = i + 3; j < N; ++j) {
            const size_t m = (i + j) / 2;
            PathElement cand = NewElement(kKindArc, colour);
            if (!CircleThroughPoints(P[i], P[m], P[j], cand, m_tol)) break;
            const size_t a = (m + i) / 2, b = (m + j) / 2;
            if ((a > i && off(cand, P[a])) || off(cand, P[b])) break;
            arc = cand;
            e = j;
        }
        arc.kind = kKindArc;
        arc.colour = colour;
        arc.sourceId = -2;
        CompleteArc(arc);
        UpdateElementLength(arc);
        const Point3& test = e == N - 1 ? P[i + 1] : P[(i + e) / 2];
        if (PointOnElement(arc, test, m_tol) == 0) {
            arc.sweep = arc.sweep > 0 ? arc.sweep - kTwoPi : arc.sweep + kTwoPi;
            UpdateElementLength(arc);
        }
        if (arc.sweep < 0) {
            std::swap(arc.start, arc.end);
            arc.startAngle = VectorAngle(arc.start.y - arc.centre.y, arc.start.x - arc.centre.x, m_tol);
            arc.sweep = -arc.sweep;
        }
        if (!(arc.length <= PointRunLength(P, i, e - i + 1) + kSplineLengthSlack))
            EmitPointRun(P, i, e - i + 1, colour);
        else
            AppendArcOrChords(arc);
        i = e;
    }
}

}  // namespace sparvik
