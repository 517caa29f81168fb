/*
 * Exercises the plane geometry functions with inputs small enough to work out by hand, function by
 * function, and compares results within tight tolerances or exactly where a value must be copied
 * through. Line and Arc build records whose ends, angles and length agree with one another, and
 * OnCircle gives the matching points, so a test can state its geometry in degrees. Most tests loop
 * over a table of cases and stream the case name or input into the assertion to identify a failing
 * row. Where a function fills output arguments, several checks in one test reuse the same
 * variables, so the order of those calls matters and inputs that double as outputs are set again
 * first.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
// Braces with no values leave the member defaults, linear 0.0001 and zero 1e-8, the same pair the
// mode test expects for mode 0. Cases that need a wider tolerance build their own with ForMode.
const GeomTolerance kTol{};

PathElement Line(double x1, double y1, double x2, double y2, double z1 = 0, double z2 = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x1, y1, z1};
    e.end = {x2, y2, z2};
    e.sourceId = -1;
    // The length is derived last, once kind and both ends are set. UpdateElementLength hands back
    // a reference to the local e, and returning by value copies the record before that local goes
    // away.
    return UpdateElementLength(e);
}

// Angles are given in degrees and stored in radians; a negative sweep runs clockwise. The end
// angle is the plain sum and is not folded into one turn: 350 with sweep 20 ends at 370 degrees,
// where cosine and sine give the same point as 10. A sweep of 360 makes a full circle whose end
// meets its start up to rounding.
PathElement Arc(double cx, double cy, double r, double startDeg, double sweepDeg) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = {cx, cy, 0};
    e.radius = r;
    e.startAngle = startDeg * kDeg;
    e.sweep = sweepDeg * kDeg;
    e.start = {cx + r * std::cos(e.startAngle), cy + r * std::sin(e.startAngle), 0};
    const double b = e.startAngle + e.sweep;
    e.end = {cx + r * std::cos(b), cy + r * std::sin(b), 0};
    e.sourceId = -1;
    return UpdateElementLength(e);
}

Point3 OnCircle(double cx, double cy, double r, double deg) {
    return {cx + r * std::cos(deg * kDeg), cy + r * std::sin(deg * kDeg), 0};
}

// Catches both NaN and infinity, the values a division by a zero length or a zero centre distance
// would leave in an output point.
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

TEST(GeomTolerance, ModesGiveTheirPairs) {
    struct Case {
        uint8_t mode;
        double linear, zero;
    } cases[] = {{0, 0.0001, 1e-8}, {1, 0.001, 1e-6}, {2, 2.0, 2e-5}, {3, 0.0001, 1e-8}, {255, 0.0001, 1e-8}};
    for (const Case& c : cases) {
        GeomTolerance t = GeomTolerance::ForMode(c.mode);
        // The cast makes the failure message show a number; a uint8_t sent to the stream would
        // print as a character.
        EXPECT_EQ(t.linear, c.linear) << int(c.mode);
        EXPECT_EQ(t.zero, c.zero) << int(c.mode);
    }
}

TEST(PointsCoincide, BothDifferencesStrictlyBelowAThousandth) {
    struct Case {
        Point3 q;
        bool same;
    } cases[] = {
        {{0.0009, -0.0009, 50}, true},  // z ignored
        {{0.001, 0, 0}, false},         // strict
        {{0, 0.001, 0}, false},
        {{0.0005, 0.002, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PointsCoincide({0, 0, 0}, c.q), c.same) << c.q.x << "," << c.q.y;
}

// The rows give dy before dx, as the function takes them. A negative angle smaller in size than
// tol.zero is returned as it is, so a caller can receive a value slightly below 0: with 1e-8,
// -1e-9 stays, and -1e-7 becomes 2 pi - 1e-7.
TEST(VectorAngle, QuadrantsAndTheTinyNegativeRule) {
    struct Case {
        double dy, dx, expected;
    } cases[] = {
        {0, 1, 0},
        {1, 1, kPi / 4},
        {1, 0, kPi / 2},
        {1, -1, 3 * kPi / 4},
        {0, -1, kPi},
        {-1, -1, 5 * kPi / 4},
        {-1, 0, 3 * kPi / 2},
        {-1, 1, 7 * kPi / 4},
        {-1e-9, 1, -1e-9},             // kept, not wrapped to just below 2 pi
        {-1e-7, 1, 2 * kPi - 1e-7},    // beyond the zero tolerance: wrapped
        {0, 0, 0},                     // no direction: 0, not NaN
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VectorAngle(c.dy, c.dx, kTol), c.expected, 1e-12) << c.dy << "," << c.dx;
    // A coarser zero tolerance keeps a larger negative angle.
    EXPECT_NEAR(VectorAngle(-1e-7, 1, GeomTolerance::ForMode(1)), -1e-7, 1e-15);
}

TEST(DistancePointToSegment, FootInsideBeyondAndDegenerate) {
    const Point3 a{0, 0, 0}, b{10, 0, 0};
    double len = -1;

    // p is input and output at once: the point goes in and the foot comes out. For (4, 3) over the
    // x axis the foot is (4, 0), the distance is 3, and z keeps its 7 because the foot lies on the
    // segment. Each later block has to assign p again before calling.
    Point3 p{4, 3, 7};
    EXPECT_DOUBLE_EQ(DistancePointToSegment(a, b, p, len), 3.0);
    EXPECT_DOUBLE_EQ(p.x, 4.0);
    EXPECT_DOUBLE_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 7.0);
    EXPECT_DOUBLE_EQ(len, 10.0);

    // Beyond the end: minus the distance to that end; z holds the perpendicular.
    p = {13, 4, 0};
    // The point is 3 past the end and 4 above the line, so its distance to (10, 0) is 5 and comes
    // back negative. The foot is still taken on the extended line, at x = 13.
    EXPECT_DOUBLE_EQ(DistancePointToSegment(a, b, p, len), -5.0);
    EXPECT_DOUBLE_EQ(p.x, 13.0);
    EXPECT_DOUBLE_EQ(p.y, 0.0);
    EXPECT_DOUBLE_EQ(p.z, 4.0);

    // Before the start, on a slanted segment.
    p = {-3, -4, 0};
    // This point lies on the line's own extension behind the start, so its perpendicular distance
    // is 0 and the size of the result comes entirely from the distance to the start, sqrt(9 + 16)
    // = 5.
    EXPECT_NEAR(DistancePointToSegment({0, 0, 0}, {6, 8, 0}, p, len), -5.0, 1e-12);

    // a = b: 1e20 and nothing written.
    p = {1, 2, 3};
    // The calls above have stored real lengths in len, so it goes back to an impossible value that
    // would reveal any write.
    len = -1;
    EXPECT_EQ(DistancePointToSegment(a, a, p, len), 1e20);
    EXPECT_EQ(p, (Point3{1, 2, 3}));
    EXPECT_EQ(len, -1);
}

// The line rises by 100 in z and still measures 5, the xy distance. The arc's length is cleared
// first so that the second call, not the builder, has to supply it: radius 2 times a quarter turn
// of pi / 2 gives pi, positive although the sweep is negative.
TEST(UpdateElementLength, LinesIgnoreZArcsUseSweep) {
    EXPECT_DOUBLE_EQ(Line(0, 0, 3, 4, 0, 100).length, 5.0);
    PathElement arc = Arc(0, 0, 2, 0, -90);
    arc.length = 0;
    EXPECT_DOUBLE_EQ(UpdateElementLength(arc).length, kPi);
}

// Parallel lines have no crossing point, yet two collinear ones whose ends coincide report the
// joint. Here 5 and 5.0005 differ by less than 0.001, so the result is the first line's end with
// its z of 3. A gap of 1 gives 0 even when the lines are unbounded, and the flag otherwise decides
// whether a crossing beyond the ends counts.
TEST(IntersectLines, CrossingParallelJoinedAndBounded) {
    struct Case {
        const char* name;
        PathElement l1, l2;
        bool unbounded;
        int result;
        Point3 at;
    } cases[] = {
        {"crossing", Line(0, 0, 10, 10), Line(0, 10, 10, 0), false, 1, {5, 5, 0}},
        {"collinear joined", Line(0, 0, 5, 0, 0, 3), Line(5.0005, 0, 9, 0), false, 1, {5, 0, 3}},
        {"parallel apart", Line(0, 0, 5, 0), Line(0, 1, 5, 1), true, 0, {}},
        {"collinear not joined", Line(0, 0, 5, 0), Line(6, 0, 9, 0), true, 0, {}},
        {"meet only when extended", Line(0, 0, 1, 0), Line(5, -1, 5, 1), false, 0, {}},
        {"extended", Line(0, 0, 1, 0), Line(5, -1, 5, 1), true, 1, {5, 0, 0}},
        {"touching at an end", Line(0, 0, 4, 0), Line(4, 0, 4, 5), false, 1, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starts away from every expected point, so a call that returned 1 without writing would
        // fail the comparisons. Nothing is asserted about out when the result is 0.
        Point3 out{-7, -7, -7};
        EXPECT_EQ(IntersectLines(c.l1, c.l2, out, c.unbounded), c.result) << c.name;
        if (c.result) {
            EXPECT_NEAR(out.x, c.at.x, 1e-12) << c.name;
            EXPECT_NEAR(out.y, c.at.y, 1e-12) << c.name;
            EXPECT_EQ(out.z, c.at.z) << c.name;
        }
    }
}

TEST(IntersectLineCircle, SecantNearMissMissAndDegenerate) {
    const PathElement circle = Arc(0, 0, 10, 0, 360);
    Point3 p1{}, p2{};

    // At height 6 the half chord of a circle of radius 10 is sqrt(100 - 36) = 8. For this line
    // running towards +x, the first output is the crossing further along its direction.
    ASSERT_EQ(IntersectLineCircle(Line(-20, 6, 20, 6), circle, p1, p2, kTol), 1);
    EXPECT_NEAR(p1.x, 8, 1e-9);
    EXPECT_NEAR(p2.x, -8, 1e-9);
    EXPECT_NEAR(p1.y, 6, 1e-12);

    // The segment ends before the circle: the line still counts as infinite.
    ASSERT_EQ(IntersectLineCircle(Line(20, 6, 30, 6), circle, p1, p2, kTol), 1);
    EXPECT_NEAR(std::fabs(p1.x), 8, 1e-9);

    // 0.00005 outside: a near miss within the tolerance gives two close points.
    ASSERT_EQ(IntersectLineCircle(Line(-20, 10.00005, 20, 10.00005), circle, p1, p2, kTol), 1);
    EXPECT_GT(p1.x, 0);
    EXPECT_LT(p2.x, 0);
    EXPECT_LT(p1.x - p2.x, 0.2);

    // This line passes 0.0002 outside the circle, twice the default linear tolerance, so it no
    // longer counts as a near miss.
    EXPECT_EQ(IntersectLineCircle(Line(-20, 10.0002, 20, 10.0002), circle, p1, p2, kTol), 0);
    // With the coarse tolerance of mode 2 the same line hits.
    EXPECT_EQ(IntersectLineCircle(Line(-20, 11, 20, 11), circle, p1, p2, GeomTolerance::ForMode(2)), 1);

    // A line of zero length has no direction: no point, nothing non-finite.
    p1 = p2 = {};
    EXPECT_EQ(IntersectLineCircle(Line(1, 1, 1, 1), circle, p1, p2, kTol), 0);
    EXPECT_TRUE(Finite(p1) && Finite(p2));

    // A circle of radius 0 on the line touches it.
    PathElement dot = Arc(3, 0, 0, 0, 360);
    ASSERT_EQ(IntersectLineCircle(Line(0, 0, 10, 0), dot, p1, p2, kTol), 1);
    EXPECT_TRUE(Finite(p1) && Finite(p2));
    EXPECT_NEAR(p1.x, 3, 1e-3);
}

TEST(IntersectCircles, CasesByCentreDistance) {
    struct Case {
        const char* name;
        PathElement c1, c2;
        int result;
    } cases[] = {
        {"two points", Arc(0, 0, 5, 0, 360), Arc(8, 0, 5, 0, 360), 1},
        {"apart", Arc(0, 0, 5, 0, 360), Arc(20, 0, 5, 0, 360), 0},
        {"apart within tolerance", Arc(0, 0, 5, 0, 360), Arc(10.00005, 0, 5, 0, 360), 1},
        {"one inside the other", Arc(0, 0, 10, 0, 360), Arc(1, 0, 2, 0, 360), 0},
        {"common centre, equal radii", Arc(2, 2, 5, 0, 360), Arc(2, 2, 5, 0, 360), 0},
        {"common centre, other radii", Arc(2, 2, 5, 0, 360), Arc(2, 2, 7, 0, 360), 0},
        {"centres a hair apart", Arc(0, 0, 5, 0, 360), Arc(1e-320, 0, 5, 0, 360), 0},
    };
    for (const Case& c : cases) {
        Point3 p1{}, p2{};
        EXPECT_EQ(IntersectCircles(c.c1, c.c2, p1, p2, kTol), c.result) << c.name;
        EXPECT_TRUE(Finite(p1) && Finite(p2)) << c.name;
    }
    Point3 p1{}, p2{};
    IntersectCircles(Arc(0, 0, 5, 0, 360), Arc(8, 0, 5, 0, 360), p1, p2, kTol);
    // The chord lies halfway between equal circles at x = 4, and its half height is sqrt(25 - 16)
    // = 3. With the second centre towards +x, the lower point comes first.
    EXPECT_NEAR(p1.x, 4, 1e-12);
    EXPECT_NEAR(p1.y, -3, 1e-12);
    EXPECT_NEAR(p2.y, 3, 1e-12);
    // Touching circles give the touching point twice.
    IntersectCircles(Arc(0, 0, 5, 0, 360), Arc(10, 0, 5, 0, 360), p1, p2, kTol);
    EXPECT_EQ(p1, p2);
    EXPECT_NEAR(p1.x, 5, 1e-12);
}

// Where a line or arc meets a circle in two points, one is chosen by its distance to a reference
// end, so the argument order and the travel direction both change the answer. The same chord at
// height 6 yields +8 or -8 once the line is turned round.
TEST(IntersectElements, PicksThePointNearerTheReference) {
    Point3 out{};
    // Line then arc: the reference is the line's end (at x = 20, near +8).
    ASSERT_EQ(IntersectElements(Line(-20, 6, 20, 6), Arc(0, 0, 10, 0, 360), out, kTol), 1);
    EXPECT_NEAR(out.x, 8, 1e-9);
    ASSERT_EQ(IntersectElements(Line(20, 6, -20, 6), Arc(0, 0, 10, 0, 360), out, kTol), 1);
    EXPECT_NEAR(out.x, -8, 1e-9);
    EXPECT_EQ(out.z, 0.0);
    // Arc then line: the reference is the line's start.
    ASSERT_EQ(IntersectElements(Arc(0, 0, 10, 0, 360), Line(20, 6, -20, 6), out, kTol), 1);
    EXPECT_NEAR(out.x, 8, 1e-9);
    // Two arcs: the first arc's end (at 90 degrees, top).
    ASSERT_EQ(IntersectElements(Arc(0, 0, 5, 0, 90), Arc(8, 0, 5, 90, 90), out, kTol), 1);
    // The circles cross at (4, 3) and (4, -3). The first arc ends at (0, 5), which is nearer to
    // the upper one.
    EXPECT_NEAR(out.y, 3, 1e-12);
    // Lines are unbounded here.
    ASSERT_EQ(IntersectElements(Line(0, 0, 1, 0), Line(5, 1, 5, 2), out, kTol), 1);
    // Neither segment reaches the crossing: the first stops at x = 1 and the second begins at y =
    // 1. They meet at (5, 0) when extended.
    EXPECT_NEAR(out.x, 5, 1e-12);
    // Records that do not move have no intersection.
    PathElement param = ZeroElement();
    param.kind = kKindParameters;
    EXPECT_EQ(IntersectElements(param, Line(0, 0, 1, 1), out, kTol), 0);
}

// Turning a move round exchanges its sides. The values 0, 1 and 2 become 3 minus the value, while
// 5 and 6 pass through unchanged. The segment kind, move flags and length do not depend on
// direction and are copied.
TEST(ReverseElement, SideBitsAndArcAngles) {
    struct Case {
        uint8_t side, expected;
    } sides[] = {{0, 3}, {1, 2}, {2, 1}, {5, 5}, {6, 6}};
    for (const Case& c : sides) {
        PathElement l = Line(1, 2, 3, 4);
        l.sideBits = c.side;
        l.segmentKind = 4;
        l.moveFlags = 1;
        PathElement r = ZeroElement();
        ReverseElement(l, r);
        EXPECT_EQ(r.sideBits, c.expected) << int(c.side);
        EXPECT_EQ(r.start, l.end);
        EXPECT_EQ(r.end, l.start);
        EXPECT_EQ(r.segmentKind, 4);
        EXPECT_EQ(r.moveFlags, 1);
        EXPECT_EQ(r.length, l.length);
    }

    // startAngle + sweep exactly 2 pi stays 2 pi.
    PathElement arc = Arc(0, 0, 1, 180, 180);
    PathElement r = ZeroElement();
    // The reversed arc starts where the old one ended, at pi + pi, and its sweep changes sign.
    ReverseElement(arc, r);
    EXPECT_EQ(r.startAngle, 2 * kPi);
    EXPECT_EQ(r.sweep, -kPi);

    // Twice restores the angle modulo 2 pi and the sweep; in place works too.
    for (double startDeg : {10.0, 300.0, 0.0}) {
        // The sums leave the first turn on both sides and must be brought back: 300 + 350 = 650
        // becomes 290, and 10 - 350 = -340 becomes 20.
        for (double sweepDeg : {80.0, -80.0, 350.0, -350.0}) {
            PathElement a = Arc(1, 1, 3, startDeg, sweepDeg);
            PathElement b = a;
            // Source and destination are the same record, so the old start and end must not be
            // lost while the new ones are written.
            ReverseElement(b, b);
            EXPECT_GE(b.startAngle, 0.0);
            EXPECT_LE(b.startAngle, 2 * kPi);
            ReverseElement(b, b);
            // An angle near 0 may come back as one near 2 pi. std::remainder reduces the
            // difference to the nearest multiple of a full turn, so both forms pass. The sweep can
            // be compared exactly because negating it twice loses nothing.
            EXPECT_NEAR(std::remainder(b.startAngle - a.startAngle, 2 * kPi), 0.0, 1e-12);
            EXPECT_EQ(b.sweep, a.sweep);
            EXPECT_EQ(b.start, a.start);
        }
    }
}

// The end points alone leave two possible arcs, and the flag picks one. From 350 to 10
// counter-clockwise, the difference of -340 gains a full turn and becomes 20; from 0 to 90
// clockwise, 90 loses one and becomes -270. Coinciding ends give a sweep of 0 in either sense, not
// a full circle.
TEST(RecomputeArc, SenseDecidesTheSweep) {
    struct Case {
        double fromDeg, toDeg;
        bool ccw;
        double sweepDeg;
    } cases[] = {
        {0, 90, true, 90},    {0, 90, false, -270}, {90, 0, true, 270},
        {350, 10, true, 20},  {10, 350, false, -20}, {45, 45, true, 0},
        {45, 45, false, 0},
    };
    for (const Case& c : cases) {
        PathElement a = ZeroElement();
        a.kind = kKindArc;
        // Centre, start and end are the inputs. Radius, sweep and length are left for RecomputeArc
        // to derive, which the checks below confirm.
        a.centre = {1, 2, 0};
        a.start = OnCircle(1, 2, 4, c.fromDeg);
        a.end = OnCircle(1, 2, 4, c.toDeg);
        RecomputeArc(a, c.ccw, kTol);
        EXPECT_NEAR(a.sweep, c.sweepDeg * kDeg, 1e-9) << c.fromDeg << "->" << c.toDeg << " ccw " << c.ccw;
        EXPECT_NEAR(a.radius, 4, 1e-12);
        EXPECT_NEAR(a.length, 4 * std::fabs(c.sweepDeg) * kDeg, 1e-9);
    }
}

TEST(ExtendLine, BothEndsAndZeroLength) {
    PathElement l = Line(0, 0, 3, 4);
    // The direction is (0.6, 0.8), so 5 units add (3, 4) to the end. The second extension works on
    // the already lengthened line, which is why the expected total is 15.
    ASSERT_TRUE(ExtendLine(l, 5, false));
    EXPECT_NEAR(l.end.x, 6, 1e-12);
    EXPECT_NEAR(l.end.y, 8, 1e-12);
    EXPECT_NEAR(l.length, 10, 1e-12);
    ASSERT_TRUE(ExtendLine(l, 5, true));
    EXPECT_NEAR(l.start.x, -3, 1e-12);
    EXPECT_NEAR(l.length, 15, 1e-12);

    PathElement dot = Line(1, 1, 1, 1);
    EXPECT_FALSE(ExtendLine(dot, 5, true));
    EXPECT_EQ(dot.start, (Point3{1, 1, 0}));
}

// On an arc the distance is divided by the radius to get an angle, applied along the sweep from
// the start or against it from the end: pi / 2 on radius 2 is 45 degrees, so from the end of a
// sweep of 180 it lands at 135. For a line, z is that of the start, 2, even when measuring from
// the end, whose z is 9.
TEST(PointAlongElement, LinesAndArcsFromEitherEnd) {
    struct Case {
        const char* name;
        PathElement e;
        double distance;
        bool fromStart;
        Point3 at;
    } cases[] = {
        {"line from start", Line(0, 0, 10, 0, 2, 9), 3, true, {3, 0, 2}},
        {"line from end", Line(0, 0, 10, 0, 2, 9), 3, false, {7, 0, 2}},
        {"ccw arc from start", Arc(0, 0, 2, 0, 180), kPi, true, OnCircle(0, 0, 2, 90)},
        {"ccw arc from end", Arc(0, 0, 2, 0, 180), kPi / 2, false, OnCircle(0, 0, 2, 135)},
        {"cw arc from start", Arc(0, 0, 2, 0, -180), kPi, true, OnCircle(0, 0, 2, -90)},
        {"cw arc from end", Arc(0, 0, 2, 0, -180), kPi / 2, false, OnCircle(0, 0, 2, -135)},
    };
    for (const Case& c : cases) {
        Point3 out{};
        ASSERT_TRUE(PointAlongElement(c.distance, c.e, out, c.fromStart)) << c.name;
        EXPECT_NEAR(out.x, c.at.x, 1e-12) << c.name;
        EXPECT_NEAR(out.y, c.at.y, 1e-12) << c.name;
        EXPECT_EQ(out.z, c.at.z) << c.name;
    }
    Point3 out{5, 5, 5};
    EXPECT_FALSE(PointAlongElement(1, Line(2, 2, 2, 2), out, true));
    EXPECT_FALSE(PointAlongElement(1, Arc(0, 0, 0, 0, 90), out, true));
    // Neither failing call may touch out, so callers can keep a previous point in it.
    EXPECT_EQ(out, (Point3{5, 5, 5}));
}

TEST(SplitElementAtPoint, LineOrdersAndValidity) {
    const PathElement l = Line(0, 0, 10, 0);
    PathElement first = ZeroElement(), second = ZeroElement();
    // Both pieces take the split point with its own z of 1. That height does not enter the
    // lengths, which stay 4 and 6.
    ASSERT_EQ(SplitElementAtPoint(l, 0, {4, 0, 1}, first, second, false, true, kTol), 1);
    EXPECT_EQ(first.start, l.start);
    EXPECT_EQ(first.end, (Point3{4, 0, 1}));
    EXPECT_EQ(second.start, (Point3{4, 0, 1}));
    EXPECT_DOUBLE_EQ(first.length, 4);
    EXPECT_DOUBLE_EQ(second.length, 6);
    EXPECT_EQ(first.sourceId, -1);

    ASSERT_EQ(SplitElementAtPoint(l, 1, {4, 0, 0}, first, second, false, true, kTol), 1);
    EXPECT_DOUBLE_EQ(first.length, 6);  // the piece after the point comes first
    EXPECT_EQ(first.end, l.end);

    // A point 1 off the line makes the pieces longer than the source: invalid
    // in millimetres, valid within the micrometre tolerance.
    EXPECT_EQ(SplitElementAtPoint(l, 0, {5, 1, 0}, first, second, false, true, kTol), 0);
    EXPECT_EQ(SplitElementAtPoint(l, 0, {5, 1, 0}, first, second, false, false, kTol), 1);

    // The source may be its own first output.
    PathElement same = l;
    // The source's end is still needed for the second piece, so it must be read before the first
    // output overwrites it. A second length of 6 shows that it was.
    ASSERT_EQ(SplitElementAtPoint(same, 0, {4, 0, 0}, same, second, false, true, kTol), 1);
    EXPECT_DOUBLE_EQ(same.length, 4);
    EXPECT_DOUBLE_EQ(second.length, 6);
}

// The sweep is divided by the angle travelled from the start, in the arc's own sense, with a full
// turn added or removed where the range passes 0. From 350 to 5 that is 5 + 360 - 350 = 15,
// leaving 5 of the 20; clockwise from 10 to 355 it is -15, leaving -5.
TEST(SplitElementAtPoint, ArcsAcrossZeroDegrees) {
    struct Case {
        const char* name;
        double startDeg, sweepDeg, atDeg;
        double headDeg, tailDeg;  // start..point, point..end
    } cases[] = {
        {"ccw across 2 pi", 350, 20, 5, 15, 5},
        {"ccw plain", 10, 80, 30, 20, 60},
        {"cw across 0", 10, -20, 355, -15, -5},
        {"cw plain", 90, -90, 30, -60, -30},
        {"ccw full turn from 300", 300, 360, 10, 70, 290},
    };
    for (const Case& c : cases) {
        const PathElement arc = Arc(1, -2, 5, c.startDeg, c.sweepDeg);
        const Point3 p = OnCircle(1, -2, 5, c.atDeg);
        for (int order : {0, 1}) {
            PathElement first = ZeroElement(), second = ZeroElement();
            ASSERT_EQ(SplitElementAtPoint(arc, order, p, first, second, false, true, kTol), 1) << c.name;
            // The order argument swaps which output receives which piece, so the pieces are named
            // by their place on the arc before checking. One set of expectations then serves both
            // orders.
            const PathElement& head = order == 0 ? first : second;
            const PathElement& tail = order == 0 ? second : first;
            EXPECT_NEAR(head.sweep, c.headDeg * kDeg, 1e-9) << c.name << " order " << order;
            EXPECT_NEAR(tail.sweep, c.tailDeg * kDeg, 1e-9) << c.name << " order " << order;
            EXPECT_EQ(head.startAngle, arc.startAngle) << c.name;
            // The tail's start angle may differ from the table's by a whole turn, for example 365
            // against 5, and still describe the same point. The end points below are compared
            // exactly because they are copied from the source and the split point.
            EXPECT_NEAR(std::remainder(tail.startAngle - c.atDeg * kDeg, 2 * kPi), 0, 1e-9) << c.name;
            EXPECT_EQ(head.start, arc.start);
            EXPECT_EQ(tail.end, arc.end);
            EXPECT_EQ(head.end, p);
            EXPECT_NEAR(head.length + tail.length, arc.length, 1e-9) << c.name;
            EXPECT_EQ(head.kind, kKindArc);
        }
    }
}

TEST(SplitElementAtPoint, ArcSnapProjectionAndDegenerate) {
    const PathElement arc = Arc(0, 0, 10, 30, 60);
    PathElement first = ZeroElement(), second = ZeroElement();

    // Within 0.001 / r of the start angle the whole sweep goes to the tail.
    const Point3 nearStart = OnCircle(0, 0, 10, 30 + 0.00005 / kDeg);
    ASSERT_EQ(SplitElementAtPoint(arc, 0, nearStart, first, second, false, true, kTol), 1);
    EXPECT_EQ(first.sweep, 0.0);
    EXPECT_EQ(second.sweep, arc.sweep);

    // Projected onto the arc from off the circle.
    ASSERT_EQ(SplitElementAtPoint(arc, 0, {10, 10 * std::sqrt(3.0), 3}, first, second, true, true, kTol), 1);
    EXPECT_NEAR(first.end.x, 5, 1e-12);
    EXPECT_NEAR(first.end.y, 5 * std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(first.sweep, 30 * kDeg, 1e-12);
    EXPECT_EQ(first.end.z, 3);
    // Without projection the split point is off the circle: filled but invalid.
    EXPECT_EQ(SplitElementAtPoint(arc, 0, {0, 20, 0}, first, second, false, true, kTol), 0);

    // A projected point off the arc leaves copies and collapses the nearer piece.
    ASSERT_EQ(SplitElementAtPoint(arc, 0, OnCircle(0, 0, 10, 20), first, second, true, true, kTol), 0);
    EXPECT_EQ(first.sweep, 0.0);
    EXPECT_EQ(first.end, arc.start);
    EXPECT_EQ(second.sweep, arc.sweep);
    ASSERT_EQ(SplitElementAtPoint(arc, 0, OnCircle(0, 0, 10, 100), first, second, true, true, kTol), 0);
    EXPECT_EQ(second.sweep, 0.0);
    EXPECT_EQ(second.start, arc.end);
    EXPECT_EQ(first.sweep, arc.sweep);

    // An arc of radius 0 cannot be split; nothing becomes NaN.
    const PathElement dot = Arc(1, 1, 0, 0, 90);
    ASSERT_EQ(SplitElementAtPoint(dot, 0, {1, 1, 0}, first, second, true, true, kTol), 0);
    EXPECT_EQ(first.sweep, dot.sweep);
    EXPECT_FALSE(std::isnan(first.length) || std::isnan(second.startAngle));
}

// The second output receives the piece of the given length that is cut off, and the first the
// remainder, whichever end the distance is measured from. A distance of 3 from the end cuts at x =
// 7, giving 7 and 3. This differs from a fixed start-to-end order, so callers must not assume that
// the first piece begins at the element's start.
TEST(CutElementAtDistance, OrderFollowsTheSideOfTheCut) {
    const PathElement l = Line(0, 0, 10, 0);
    PathElement first = ZeroElement(), second = ZeroElement();
    ASSERT_EQ(CutElementAtDistance(0, l, first, second, true, kTol), 1);
    EXPECT_DOUBLE_EQ(first.length, 10);  // the piece after the cut
    EXPECT_DOUBLE_EQ(second.length, 0);

    ASSERT_EQ(CutElementAtDistance(3, l, first, second, false, kTol), 1);
    EXPECT_DOUBLE_EQ(first.length, 7);
    EXPECT_DOUBLE_EQ(second.length, 3);

    const PathElement arc = Arc(0, 0, 2, 0, -180);
    // An arc length of pi / 2 on radius 2 is 45 degrees. Both pieces keep the clockwise sign and
    // add up to -180.
    ASSERT_EQ(CutElementAtDistance(kPi / 2, arc, first, second, true, kTol), 1);
    EXPECT_NEAR(first.sweep, -135 * kDeg, 1e-9);
    EXPECT_NEAR(second.sweep, -45 * kDeg, 1e-9);

    EXPECT_EQ(CutElementAtDistance(1, Line(3, 3, 3, 3), first, second, true, kTol), 0);
}

// The tangent stands at a right angle to the radius, 90 degrees ahead for counter-clockwise and 90
// behind for clockwise arcs, reduced to one turn. An arc from 300 sweeping 120 starts at 300 + 90
// = 390, hence 30, and ends at 420 + 90 = 510, hence 150.
TEST(Tangents, TravelDirectionAtBothEnds) {
    struct Case {
        const char* name;
        PathElement e;
        double startDeg, endDeg;  // TangentAngle at start and end
    } cases[] = {
        {"line", Line(0, 0, 0, -5), 270, 270},
        {"ccw arc", Arc(0, 0, 1, 0, 90), 90, 180},
        {"cw arc", Arc(0, 0, 1, 90, -90), 0, 270},
        {"ccw arc across 2 pi", Arc(0, 0, 1, 300, 120), 30, 150},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(TangentAngle(c.e, false, kTol), c.startDeg * kDeg, 1e-9) << c.name;
        EXPECT_NEAR(TangentAngle(c.e, true, kTol), c.endDeg * kDeg, 1e-9) << c.name;
    }
    // Backwards travel turns the direction round.
    const PathElement ccw = Arc(0, 0, 1, 0, 90);
    EXPECT_NEAR(EndTangentAngle(ccw, true, true, kTol), 90 * kDeg, 1e-9);
    EXPECT_NEAR(EndTangentAngle(ccw, true, false, kTol), 180 * kDeg, 1e-9);
    EXPECT_NEAR(EndTangentAngle(ccw, false, true, kTol), 0, 1e-9);  // run backwards it enters at its end heading +x
    // Run backwards, the arc leaves at its start point, where the forward tangent is 90, so the
    // half turn gives 270.
    EXPECT_NEAR(EndTangentAngle(ccw, false, false, kTol), 270 * kDeg, 1e-9);
    const PathElement line = Line(0, 0, 1, 0);
    EXPECT_NEAR(EndTangentAngle(line, true, false, kTol), 0, 1e-12);
    EXPECT_NEAR(EndTangentAngle(line, false, true, kTol), kPi, 1e-12);
    // A line of zero length has no direction, and the angle falls back to exactly 0.
    EXPECT_EQ(TangentAngle(Line(2, 2, 2, 2), false, kTol), 0.0);
}

// The point is projected onto the line, so its y has no influence on the result. Without
// fixedSign, a foot outside the measured end is positive and one inside is negative: from the end
// at 10, x = 12 gives 2 and x = 8 gives -2. With fixedSign, inward alone sets the sign in the rows
// given here.
TEST(DistanceAlongLine, SignRules) {
    const PathElement l = Line(0, 0, 10, 0);
    struct Case {
        Point3 p;
        bool fromStart, inward, fixedSign;
        double expected;
    } cases[] = {
        {{-2, 5, 0}, true, false, false, 2},   // foot beyond the start
        {{3, 5, 0}, true, false, false, -3},   // foot inside
        {{3, 5, 0}, true, true, true, 3},
        {{3, 5, 0}, true, false, true, -3},
        {{12, -1, 0}, false, false, false, 2}, // beyond the end
        {{8, 1, 0}, false, true, false, -2},   // inward has no effect without fixedSign
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DistanceAlongLine(l, c.p, c.fromStart, c.inward, c.fixedSign), c.expected, 1e-12)
            << c.p.x << " " << c.fromStart;
}

// The sign convention matches the one for lines, measured along the curve. The step from 350 to 10
// has to count as 20 degrees and not as -340; being past the start it is negative, which on radius
// 2 makes about -0.698.
TEST(ArcDistanceTo, MagnitudeAndSign) {
    const PathElement arc = Arc(0, 0, 2, 350, 40);  // 350 .. 30 degrees
    struct Case {
        double atDeg;
        bool fromStart, inward, fixedSign;
        double expectedDeg;  // signed angle, times radius below
    } cases[] = {
        {10, true, true, false, -20},  // past the start along the arc
        {10, true, false, false, -20},
        {340, true, true, false, 10},  // before the start
        {340, true, false, false, 10},
        {20, false, true, false, -10},
        {40, false, true, false, 10},
        {10, true, true, true, 20},
        {10, true, false, true, -20},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ArcDistanceTo(arc, OnCircle(0, 0, 2, c.atDeg), c.fromStart, c.inward, c.fixedSign, kTol),
                    2 * c.expectedDeg * kDeg, 1e-9)
            << c.atDeg << " fromStart " << c.fromStart << " inward " << c.inward;
}

// The ends are told apart from the interior by the 0.001 coincidence rule, so (10, 0.0009) on the
// line is reported as its end. An arc of radius 0 gives 0 for a point elsewhere, although an angle
// from its centre could be computed.
TEST(PointOnElement, EndsInsideAndOutside) {
    struct Case {
        const char* name;
        PathElement e;
        Point3 p;
        int expected;
    } cases[] = {
        {"ccw across 0, inside", Arc(0, 0, 10, 350, 20), OnCircle(0, 0, 10, 5), 1},
        {"ccw across 0, outside", Arc(0, 0, 10, 350, 20), OnCircle(0, 0, 10, 20), 0},
        {"ccw start", Arc(0, 0, 10, 350, 20), OnCircle(0, 0, 10, 350), 2},
        {"ccw end", Arc(0, 0, 10, 350, 20), OnCircle(0, 0, 10, 10), 3},
        {"ccw plain inside", Arc(0, 0, 10, 10, 80), OnCircle(0, 0, 10, 45), 1},
        {"ccw plain outside", Arc(0, 0, 10, 10, 80), OnCircle(0, 0, 10, 100), 0},
        {"cw inside across 0", Arc(0, 0, 10, 10, -20), OnCircle(0, 0, 10, 355), 1},
        {"cw outside", Arc(0, 0, 10, 10, -20), OnCircle(0, 0, 10, 15), 0},
        {"circle", Arc(0, 0, 10, 0, 360), OnCircle(0, 0, 10, 200), 1},
        {"line inside", Line(0, 0, 10, 0), {4, 0.0005, 0}, 1},
        {"line beside", Line(0, 0, 10, 0), {4, 0.5, 0}, 0},
        {"line beyond", Line(0, 0, 10, 0), {11, 0, 0}, 0},
        {"line end", Line(0, 0, 10, 0), {10, 0.0009, 0}, 3},
        {"arc of radius 0", Arc(5, 5, 0, 0, 90), {7, 7, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PointOnElement(c.e, c.p, kTol), c.expected) << c.name;

    // Clockwise arcs accept points up to tolerance / radius beyond either end;
    // counter-clockwise arcs have no margin.
    const GeomTolerance coarse = GeomTolerance::ForMode(2);  // 2 units on radius 100: 0.02 rad
    // The arc runs from 10 to -10 degrees. Half a degree beyond an end is about 0.0087 radians,
    // inside the margin of 0.02, while 12 degrees is about 0.035 beyond the start and is rejected.
    EXPECT_EQ(PointOnElement(Arc(0, 0, 100, 10, -20), OnCircle(0, 0, 100, -10.5), coarse), 1);
    EXPECT_EQ(PointOnElement(Arc(0, 0, 100, 10, -20), OnCircle(0, 0, 100, 10.5), coarse), 1);
    EXPECT_EQ(PointOnElement(Arc(0, 0, 100, 10, -20), OnCircle(0, 0, 100, 12), coarse), 0);
    EXPECT_EQ(PointOnElement(Arc(0, 0, 100, 350, 20), OnCircle(0, 0, 100, 10.5), coarse), 0);
    EXPECT_EQ(PointOnElement(Arc(0, 0, 100, 350, 20), OnCircle(0, 0, 100, 349.5), coarse), 0);
}

TEST(RemoveOverlap, CutsPiecesAtInteriorCrossingsOnly) {
    const PathElement arc = Arc(0, 0, 10, 0, 180);
    std::vector<PathElement> list{arc};
    // Marks the element in the list and not the separate arc argument, so the colour found on the
    // pieces later proves that they were made from the list entry.
    list[0].colour = 7;

    // Misses the circle: unchanged.
    RemoveOverlap(list, arc, Line(-20, 11, 20, 11), kTol);
    ASSERT_EQ(list.size(), 1u);

    // Crosses the circle only at the arc's ends (y = 0): unchanged.
    RemoveOverlap(list, arc, Line(-20, 0, 20, 0), kTol);
    // A crossing at an end must not cut, because one of the pieces would have no length. The list
    // has to remain a single element here, as the next call starts from it.
    ASSERT_EQ(list.size(), 1u);

    // Crosses the arc twice inside: three pieces in order, sweeps adding up.
    RemoveOverlap(list, arc, Line(-20, 6, 20, 6), kTol);
    // The line meets the circle at asin(0.6), about 36.87 degrees, and at 143.13. The second cut
    // therefore falls on a piece made by the first, and the sweeps are about 36.87, 106.26 and
    // 36.87 in travel order.
    ASSERT_EQ(list.size(), 3u);
    double total = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        total += list[i].sweep;
        EXPECT_EQ(list[i].colour, 7);
        if (i > 0) {
            // Neighbouring pieces must join, so the replacement keeps the path continuous and in
            // its original order.
            EXPECT_TRUE(PointsCoincide(list[i - 1].end, list[i].start));
        }
    }
    EXPECT_NEAR(total, kPi, 1e-9);
    EXPECT_EQ(list.front().start, arc.start);
    EXPECT_EQ(list.back().end, arc.end);
    EXPECT_NEAR(list[1].sweep, (180 - 2 * std::asin(0.6) / kDeg) * kDeg, 1e-9);

    // A line crossing once inside (the lower crossing is off the arc): two pieces.
    std::vector<PathElement> one{arc};
    // At x = 5 the circle is crossed at 60 and 300 degrees, and the arc ends at 180, so one cut
    // remains.
    RemoveOverlap(one, arc, Line(5, -20, 5, 20), kTol);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_NEAR(one[0].end.x, 5, 1e-9);
}

}  // namespace
}  // namespace sparvik
