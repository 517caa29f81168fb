/*
 * Computes the two arrow angles to offer at a cut-in point. The list entry is resolved to a
 * drawing element, then its kind and whether the point sits on one of its ends decide the angles.
 * Pick state 5 stops there with the two sides of the element, while state 4 on a joint goes on to
 * the neighbour. Early returns hand back whatever has been filled in so far.
 */
#include "cam/cut_in_direction.h"

#include <cmath>

namespace sparvik {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2 * kPi;

// The complement keeps element 0 reversible: -1 means 0 backwards and -3 means 2 backwards.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

// fmod keeps the sign of its input, so -pi/2 needs the added turn to become 3pi/2.
double Norm(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

double Angle(const Point3& from, const Point3& to, const GeomTolerance& tol) {
    return VectorAngle(to.y - from.y, to.x - from.x, tol);
}

// The tangent of an arc leaving its end `atStart`, in the direction away
// from that end along the arc.
double ArcLeaving(const PathElement& e, bool atStart, const GeomTolerance& tol) {
    // The tangent is a quarter turn from the radius. With centre (0, 0), start (5, 0) and a
    // positive sweep, leaving the start gives pi/2; at the end (0, 5) the way back along the arc
    // gives pi/2 - pi/2 = 0.
    const bool positive = e.sweep >= 0;
    if (atStart) return Norm(Angle(e.centre, e.start, tol) + (positive ? kPi / 2 : -kPi / 2));
    return Norm(Angle(e.centre, e.end, tol) + (positive ? -kPi / 2 : kPi / 2));
}

// Direction along e away from P when P is one of its ends.
double Leaving(const PathElement& e, bool atStart, const GeomTolerance& tol) {
    if (e.kind == kKindLine) return atStart ? Angle(e.start, e.end, tol) : Angle(e.end, e.start, tol);
    return ArcLeaving(e, atStart, tol);
}

}  // namespace

CutInArrows ComputeCutInDirection(const std::vector<PathElement>& drawing, const CutInPick& pick,
                                  const GeomTolerance& tol) {
    CutInArrows out;
    // Also keeps the modulo by n below from dividing by zero.
    if (!pick.pickList || pick.pickList->empty()) return out;
    const auto& list = *pick.pickList;
    const int n = static_cast<int>(list.size());
    // Wraps both ways: with four entries, position -1 becomes 3.
    auto entryAt = [&](int pos) { return list[static_cast<size_t>(((pos % n) + n) % n)]; };
    const int cutInPos = ((pick.cutInPos % n) + n) % n;
    out.cutInPos = out.startPos = cutInPos;
    out.cutInEntry = out.startEntry = entryAt(cutInPos);
    const bool state5 = pick.pickState == 5;
    const int eEntry = state5 ? pick.stepCutInEntry : out.cutInEntry;
    const int eIndex = ElementOf(eEntry);
    if (eIndex < 0 || static_cast<size_t>(eIndex) >= drawing.size()) return out;
    const PathElement& E = drawing[static_cast<size_t>(eIndex)];
    const Point3& P = pick.point;
    const int entry = state5 ? entryAt(pick.chainPos) : out.cutInEntry;
    const bool isCircle = E.kind == kKindCircle;
    const bool atStart = !isCircle && PointsCoincide(P, E.start);
    // The start wins when both ends coincide with the point.
    const bool atEnd = !isCircle && !atStart && PointsCoincide(P, E.end);

    if (E.kind == kKindLine) {
        const double along = Angle(E.start, E.end, tol), back = Norm(along + kPi);
        if (state5) {
            if (pick.travelReversed != (entry >= 0))
                out.arrow1 = along, out.arrow2 = back;
            else
                out.arrow1 = back, out.arrow2 = along;
            // A quarter turn makes arrow1 the left side of travel and arrow2 the right.
            out.arrow1 = Norm(out.arrow1 + kPi / 2);
            out.arrow2 = Norm(out.arrow2 + kPi / 2);
            return out;
        }
        if (atStart) {
            out.arrow1 = along;
        } else if (atEnd) {
            out.arrow1 = back;
        } else if (entry < 0) {
            out.arrow1 = back, out.arrow2 = along;
        } else {
            out.arrow1 = along, out.arrow2 = back;
        }
    } else if (E.kind == kKindArc || isCircle) {
        const double a = Angle(E.centre, P, tol);
        if (state5) {
            // Again arrow1 is the left of travel: towards the centre when moving
            // counter-clockwise, outwards when moving clockwise.
            if ((pick.travelReversed != (entry < 0)) != (E.sweep > 0))
                out.arrow2 = a, out.arrow1 = Norm(a + kPi);
            else
                out.arrow1 = a, out.arrow2 = Norm(a + kPi);
            return out;
        }
        if (atStart || atEnd) {
            out.arrow1 = ArcLeaving(E, atStart, tol);
        } else if (entry >= 0 && E.sweep > 0) {
            out.arrow1 = Norm(a + kPi / 2), out.arrow2 = Norm(a - kPi / 2);
        } else {
            out.arrow1 = Norm(a - kPi / 2), out.arrow2 = Norm(a + kPi / 2);
        }
    } else {
        return out;
    }
    if (pick.pickState != 4 || !(atStart || atEnd)) return out;

    // On a joint: the neighbour the cut may start along instead.
    const bool previous = (entry < 0) != atStart;
    int pos = previous ? cutInPos - 1 : cutInPos + 1;
    // An open list has no neighbour beyond its first and last entries.
    if (!pick.closed && (pos < 0 || pos >= n)) return out;
    pos = ((pos % n) + n) % n;
    if (pos == cutInPos) return out;
    const int nEntry = entryAt(pos);
    const int nIndex = ElementOf(nEntry);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= drawing.size()) return out;
    const PathElement& F = drawing[static_cast<size_t>(nIndex)];
    if (F.kind == kKindLine || F.kind == kKindArc) {
        // Falls back to the neighbour's start when neither of its ends matches the point.
        const bool fromStart = PointsCoincide(P, F.start) || !PointsCoincide(P, F.end);
        out.arrow2 = Leaving(F, fromStart, tol);
    }
    out.onJoint = true;
    out.startPos = pos;
    out.startEntry = nEntry;
    // Keeps the cut-in role on the later of the two in list order. With the cut-in at 1 and the
    // neighbour at 2, the result is cutInPos 2 and startPos 1, and the arrows change places to
    // match.
    if (!previous) {
        out.swapped = true;
        std::swap(out.arrow1, out.arrow2);
        std::swap(out.cutInPos, out.startPos);
        std::swap(out.cutInEntry, out.startEntry);
    }
    return out;
}

}  // namespace sparvik
