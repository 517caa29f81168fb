// Rotation sense of a contour: walk it, add up how far its direction turns
// left and how far right, arcs taken as short chords.
#include <cmath>

#include "cam/track_engine.h"
#include "core/angles.h"

namespace sparvik {

namespace {

constexpr double kChordsPerRadianPick = 1.2732395447351628;   // 4/pi: chords per radian of a picked arc
constexpr double kChordsPerRadianRange = 0.6366197723675814;  // 2/pi: of an arc in a stored range

// Chords for an arc. A damaged element (a sweep beyond a full turn, or not
// a number) is walked as a full circle so that the count stays bounded.
int ChordCount(double sweep, double perRadian) {
    double s = std::fabs(sweep);
    if (!(s <= 2 * kPi)) s = 2 * kPi;
    return static_cast<int>(std::floor(s * perRadian + 1));
}

Point3 EndPointAt(const PathElement& arc, double angle) {
    return {arc.centre.x + arc.radius * std::cos(angle), arc.centre.y + arc.radius * std::sin(angle), 0.0};
}

// Walks the turns of a contour. A chord of no length has no direction and
// is passed over, so that a degenerate element cannot poison the sums.
class TurnWalk {
public:
    TurnWalk(const TrackEngine& engine, const GeomTolerance& tol) : m_engine(engine), m_tol(tol) {}

    bool Direction(const Point3& p, const Point3& q, double& out) const {
        double dx = q.x - p.x, dy = q.y - p.y;
        if (!(dx != 0 || dy != 0)) return false;
        out = VectorAngle(dy, dx, m_tol);
        return std::isfinite(out);
    }

    void Turn(const Point3& p, const Point3& q) {
        double dir;
        if (!Direction(p, q, dir)) return;
        if (m_started)
            TrackEngine::AccumulateTurn(dir - m_previous, L, R);
        else
            m_first = dir;
        m_started = true;
        m_previous = dir;
    }

    void Arc(const PathElement& arc, int n, int direction) {
        if (m_started) {
            m_engine.SampleArcTurns(arc, false, n, direction, m_previous, L, R);
            return;
        }
        // The walk opens with this arc: its first chord is the direction the
        // closing turn comes back to.
        double firstChord = m_engine.SampleArcTurns(arc, true, n, direction, m_previous, L, R);
        if (std::isfinite(firstChord)) {
            m_first = firstChord;
            m_started = true;
        }
    }

    void ArcByMidpoint(const PathElement& arc, bool backwards) {
        Point3 mid = EndPointAt(arc, arc.startAngle + arc.sweep / 2);
        const Point3& entry = backwards ? arc.end : arc.start;
        const Point3& exit = backwards ? arc.start : arc.end;
        Turn(entry, mid);
        Turn(mid, exit);
    }

    int Close() {
        if (m_started) TrackEngine::AccumulateTurn(m_first - m_previous, L, R);
        return L >= R ? 1 : 0;
    }

    double L = 0.0;
    double R = 0.0;

private:
    const TrackEngine& m_engine;
    const GeomTolerance& m_tol;
    bool m_started = false;
    double m_first = 0.0;
    double m_previous = 0.0;
};

bool IsLine(const PathElement& e) { return e.kind == kKindLine; }
bool IsArc(const PathElement& e) { return e.kind == kKindArc || e.kind == kKindCircle; }

}  // namespace

void TrackEngine::AccumulateTurn(double x, double& L, double& R) {
    if (x > kPi)
        R += 2 * kPi - x;
    else if (x < -kPi)
        L += x + 2 * kPi;
    else if (x >= 0)
        L += x;
    else
        R += -x;
}

double TrackEngine::SampleArcTurns(const PathElement& arc, bool first, int n, int direction, double& previous,
                                   double& L, double& R) const {
    if (n < 1) n = 1;
    const double e = arc.sweep / n;
    const bool forward = direction >= 0;
    const double from = forward ? arc.startAngle : arc.startAngle + arc.sweep;
    const double step = forward ? e : -e;
    double result = NAN;
    bool have = !first;
    Point3 p = forward ? arc.start : arc.end;
    for (int k = 0; k < n; ++k) {
        Point3 q = k == n - 1 ? (forward ? arc.end : arc.start) : EndPointAt(arc, from + step * (k + 1));
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
        double dx = q.x - p.x, dy = q.y - p.y;
        if (dx != 0 || dy != 0) {
            double D = VectorAngle(dy, dx, m_geomTol);
            if (std::isfinite(D)) {
                if (!have) {
                    result = D;
                    have = true;
                } else {
                    AccumulateTurn(D - previous, L, R);
                }
                previous = D;
            }
        }
        p = q;
    }
    return result;
}

int TrackEngine::SelectionIsCounterClockwise(const std::vector<int>& list) const {
    const std::vector<PathElement>& elements = m_drawing.m_arrElements;
    auto element = [&](int entry) -> const PathElement* {
        int idx = entry < 0 ? ~entry : entry;
        return idx < static_cast<int>(elements.size()) ? &elements[static_cast<size_t>(idx)] : nullptr;
    };
    if (list.empty()) return 1;
    if (list.size() == 1) {
        const PathElement* e = element(list[0]);
        return e && e->sweep > 0 ? 1 : 0;
    }
    TurnWalk walk(*this, m_geomTol);
    bool first = true;
    for (int entry : list) {
        const PathElement* e = element(entry);
        if (!e) continue;
        const bool backwards = entry < 0;
        if (IsArc(*e)) {
            int n = ChordCount(e->sweep, kChordsPerRadianPick);
            if (first)
                walk.Arc(*e, n < 2 ? 2 : n, entry);
            else if (n >= 2)
                walk.Arc(*e, n, entry);
            else
                walk.ArcByMidpoint(*e, backwards);
        } else if (IsLine(*e)) {
            if (backwards)
                walk.Turn(e->end, e->start);
            else
                walk.Turn(e->start, e->end);
        } else {
            continue;
        }
        first = false;
    }
    return walk.Close();
}

int TrackEngine::RangeOrientation(const std::vector<PathElement>& elements, int first, int last) const {
    const int size = static_cast<int>(elements.size());
    if (first < 0) first = 0;
    if (last >= size) last = size - 1;
    if (first > last) return 1;
    if (first == last) return elements[static_cast<size_t>(first)].sweep > 0 ? 1 : 0;
    TurnWalk walk(*this, m_geomTol);
    bool firstElement = true;
    for (int i = first; i <= last; ++i) {
        const PathElement& e = elements[static_cast<size_t>(i)];
        if (IsArc(e)) {
            int n = ChordCount(e.sweep, kChordsPerRadianRange);
            if (firstElement)
                walk.Arc(e, n < 2 ? 2 : n, 0);
            else if (n >= 2)
                walk.Arc(e, n, 0);
            else
                walk.ArcByMidpoint(e, false);
        } else if (IsLine(e)) {
            walk.Turn(e.start, e.end);
        } else {
            // Parameter and taper records hold no geometry.
            continue;
        }
        firstElement = false;
    }
    return walk.Close();
}

}  // namespace sparvik
