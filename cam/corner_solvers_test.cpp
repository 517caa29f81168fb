/*
 * Exercises, with GoogleTest, the engine calls that place the corner between two path elements
 * after both are shifted sideways by an offset. The tables run through RunTable, which has Solve
 * pick one of four solver calls and then compares the return code, the point and the break marks
 * with the row. Randomised tests check the same solvers by geometric properties instead of fixed
 * answers. Later tests cover the layers that choose the pair themselves, from signed indices where
 * ~i means element i run backwards, or from a pick list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cam/tests/shapes.h"
#include "cam/track_attribute.h"
#include "cam/track_engine.h"

namespace sparvik {
namespace {

using test::Arc;
using test::Line;
using test::Rad;
using test::Reversed;

// For corners of straight lines with round coordinates; RunTable allows 1e-6 instead.
constexpr double kEps = 1e-9;

// The order in each name is path order: the first element runs into the corner and the second
// leaves it.
enum class Pair { LineLine, LineArc, ArcLine, ArcArc };

struct SolverCase {
    const char* name;
    Pair pair;
    PathElement A, B;
    // Direction values for A and B. 0 takes an element as stored and -1 runs it from end to start,
    // so Line(0, 0, -10, 0) with -1 acts as the line from (-10, 0) to (0, 0).
    int a, b;
    // Signed offset, positive to the left of travel: going east along y = 0 with d = 1 puts the
    // shifted line on y = 1.
    double d;
    // With 1 here and both direction values 0, the backwards-stored pair gives the same corner as
    // with direction values of -1.
    uint8_t c;
    // The rows expect 2 for a real corner and 1 for a smooth join, negated when the offset is
    // zero. From -3 down there is no point.
    int code;
    Point3 corner;       // checked when the code comes with a point
    bool marked = false;  // a break mark is recorded
};

// The second element's direction value is followed by the output point, and only then by offset
// and flag, so the argument order differs from the field order of SolverCase.
int Solve(TrackEngine& engine, const SolverCase& c, Point3& out) {
    switch (c.pair) {
    case Pair::LineLine:
        return engine.OffsetCornerLineLine(c.A, c.B, c.a, c.b, out, c.d, c.c);
    case Pair::LineArc:
        return engine.OffsetCornerLineArc(c.A, c.B, c.a, c.b, out, c.d, c.c);
    case Pair::ArcLine:
        return engine.OffsetCornerArcLine(c.A, c.B, c.a, c.b, out, c.d, c.c);
    case Pair::ArcArc:
        return engine.OffsetCornerArcArc(c.A, c.B, c.a, c.b, out, c.d, c.c);
    }
    // Reached only if the pair holds a value outside the enum. No row expects 0, so such a case
    // would fail on its code.
    return 0;
}

// Builds a new engine for each row, so that marks left by one case cannot satisfy or spoil the
// next. The gap is a parameter because some outcomes flip with it.
void RunTable(const std::vector<SolverCase>& cases, double gap = 0.03) {
    for (const SolverCase& c : cases) {
        TrackEngine engine;
        engine.m_settings.maxJoinGap = gap;
        engine.m_lastPass = true;
        // A sentinel that no row expects as a corner, so a write on a failing path shows up.
        Point3 out{1234.5, 1234.5, 0};
        int code = Solve(engine, c, out);
        EXPECT_EQ(code, c.code) << c.name;
        // Branches on the expected code, not the returned one, so a solver that wrongly reports
        // failure is still compared with the row's corner.
        if (CornerHasPoint(c.code)) {
            EXPECT_NEAR(out.x, c.corner.x, 1e-6) << c.name;
            EXPECT_NEAR(out.y, c.corner.y, 1e-6) << c.name;
        } else {
            EXPECT_EQ(out.x, 1234.5) << c.name << ": no point is written on failure";
        }
        // Checks only whether there is a mark, not how many there are.
        EXPECT_EQ(!engine.m_breakMarks.empty(), c.marked) << c.name;
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y)) << c.name;
    }
}

TEST(CornerLineLine, Table) {
    // For the 45 degree row: offset 1 moves the first line to y = 1 and the diagonal to y = x +
    // sqrt(2), so they cross at x = 1 - sqrt(2).
    const double s2 = std::sqrt(2.0);
    const PathElement east = Line(-10, 0, 0, 0);
    // In the near-parallel row the second line turns by 0.0001 / 10 = 0.00001 radians, and the
    // offset corner slides back by half of that, -0.000005; the 1e-6 tolerance still tells this
    // from 0. In the row with a collinear gap the ends lie 0.5 apart, more than the join gap of
    // 0.03, yet the lines share one direction and the corner lands midway with a mark. In the row
    // crossing behind the far end, the source lines meet at (-2, 0) and the shifted ones at (-3,
    // 1), both behind A's start at x = 0.
    RunTable({
        {"right angle, offset left", Pair::LineLine, east, Line(0, 0, 0, 10), 0, 0, 1, 0, 2, {-1, 1}},
        {"right angle, offset right", Pair::LineLine, east, Line(0, 0, 0, 10), 0, 0, -1, 0, 2, {1, -1}},
        {"right angle, no offset", Pair::LineLine, east, Line(0, 0, 0, 10), 0, 0, 0, 0, -2, {0, 0}},
        {"45 degrees left", Pair::LineLine, east, Line(0, 0, 10, 10), 0, 0, 1, 0, 2, {1 - s2, 1}},
        {"stored backwards, direction values", Pair::LineLine, Line(0, 0, -10, 0), Line(0, 10, 0, 0), -1, -1, 1, 0,
         2, {-1, 1}},
        {"stored backwards, reverse flag", Pair::LineLine, Line(0, 0, -10, 0), Line(0, 10, 0, 0), 0, 0, 1, 1, 2,
         {-1, 1}},
        {"collinear", Pair::LineLine, east, Line(0, 0, 10, 0), 0, 0, 1, 0, 1, {0, 1}},
        {"collinear, no offset", Pair::LineLine, east, Line(0, 0, 10, 0), 0, 0, 0, 0, -1, {0, 0}},
        {"near-parallel counts as smooth", Pair::LineLine, east, Line(0, 0, 10, 0.0001), 0, 0, 1, 0, 1,
         {-0.000005, 1}},
        {"straight back, offset", Pair::LineLine, east, Line(0, 0, -5, 0), 0, 0, 1, 0, -5, {}, true},
        {"straight back, no offset", Pair::LineLine, east, Line(0, 0, -5, 0), 0, 0, 0, 0, -1, {0, 0}},
        {"slanted straight back", Pair::LineLine, Line(0, 0, 3, 7), Line(3, 7, 0, 0), 0, 0, 0.5, 0, -5, {}, true},
        {"collinear with a gap", Pair::LineLine, Line(-10, 0, -0.25, 0), Line(0.25, 0, 10, 0), 0, 0, 1, 0, 1,
         {0, 1}, true},
        {"crossing behind the far end", Pair::LineLine, Line(0, 0, 1, 0), Line(-2, 1, -2, 5), 0, 0, 1, 0, -5, {}},
        {"ends apart, lines cross ahead", Pair::LineLine, Line(-10, 0, -0.01, 0), Line(0, 0.01, 0, 10), 0, 0, 1,
         0, 2, {-1, 1}, true},
    });
}

TEST(CornerLineLine, ParallelLinesBridgeOnlyWithinTheJoinGap) {
    const PathElement A = Line(-10, 0, 0, 0), B = Line(0, 0.002, 10, 0.002);
    // The separation of 0.002 exceeds the gap of 0.001, so the pair is refused with a mark and no
    // point.
    RunTable({{"parallel 0.002 apart, gap 0.001", Pair::LineLine, A, B, 0, 0, 1, 0, -6, {}, true}}, 0.001);
    // Without an offset the bridge point is the middle of the two ends, (0, 0) and (0, 0.002).
    RunTable({{"parallel 0.002 apart, gap 1.0", Pair::LineLine, A, B, 0, 0, 0, 0, -1, {0, 0.001}, true}}, 1.0);
    // The x of -0.0001 matches a shift square to the line from A's start (-10, 0) to B's end (10,
    // 0.002): its slope is 0.002 / 20 = 0.0001, so one unit to the left moves the midpoint (0,
    // 0.001) to (-0.0001, 1.001).
    RunTable({{"parallel, offset", Pair::LineLine, A, B, 0, 0, 1, 0, 1, {-0.0001, 1.001}, true}}, 1.0);
}

TEST(CornerLineLine, CornerLiesAtTheOffsetFromBothLines) {
    // Any two lines meeting at a corner that turns by less than 170 degrees:
    // the corner is |d| from both lines and on the offset side of each.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(0, 2 * test::kPi), turn(-Rad(170), Rad(170)),
        offset(-2, 2), length(1, 20);
    int checked = 0;
    for (int i = 0; i < 500; ++i) {
        double th = angle(rng), tu = turn(rng), d = offset(rng);
        // The assertion below demands code 2. Nearly straight pairs can count as smooth and return
        // 1, and a zero offset returns -2, so both neighbourhoods are skipped.
        if (std::fabs(tu) < Rad(1) || std::fabs(d) < 0.01) continue;
        double la = length(rng), lb = length(rng);
        // Spreads the corners over an ellipse. A is then built backwards from this point and B
        // forwards, so the two share it as their joint.
        Point3 V{std::cos(th) * 3, std::sin(th) * 5, 0};
        PathElement A = Line(V.x - la * std::cos(th), V.y - la * std::sin(th), V.x, V.y);
        PathElement B = Line(V.x, V.y, V.x + lb * std::cos(th + tu), V.y + lb * std::sin(th + tu));
        TrackEngine engine;
        Point3 p;
        ASSERT_EQ(engine.OffsetCornerLineLine(A, B, 0, 0, p, d, 0), 2);
        // The cross product of the line's direction with the vector to p, divided by the line's
        // length, is the distance from the line, positive on the left. Comparing it with d checks
        // side and distance together.
        auto signedLeft = [&](const PathElement& l) {
            double dx = l.end.x - l.start.x, dy = l.end.y - l.start.y;
            return (dx * (p.y - l.start.y) - dy * (p.x - l.start.x)) / std::hypot(dx, dy);
        };
        EXPECT_NEAR(signedLeft(A), d, 1e-7);
        EXPECT_NEAR(signedLeft(B), d, 1e-7);
        ++checked;
    }
    // Guards against the filter emptying the test. About one draw in a hundred is skipped, so the
    // count stays far above this limit.
    EXPECT_GT(checked, 400);
}

TEST(CornerLineArc, Table) {
    // For the crossing rows: offset 1 moves the line to y = 1 and shrinks the radius to 4. With
    // the centre at height 4, (x - 3)^2 + 9 = 16 gives x = 3 - sqrt(7); the mirrored arc about
    // (-3, 4) gives sqrt(7) - 3.
    const double r7 = std::sqrt(7.0);
    // Arc of radius 5 about (3, 4) that starts at the origin, turning left.
    const PathElement leftArc = Arc(3, 4, 5, 180 + 53.13010235415598, 90);
    // Arc of radius 5 about (-3, 4) that ends at the origin.
    const PathElement arcIn = Arc(-3, 4, 5, 216.86989764584402, 90);
    // A left offset shrinks an arc with positive sweep and a right offset shrinks one with
    // negative sweep, so radius 5 becomes 4 in both tangent inside rows. A radius that reaches
    // zero or less is a collapse, -4: 1 - 1 = 0 and 1 - 2 = -1. The far arc would shrink to zero
    // as well, but it starts at (0, 9), nine units from the line's end, and -5 is expected, so
    // that answer takes precedence.
    RunTable({
        {"tangent, offset inside", Pair::LineArc, Line(-10, -5, 0, -5), Arc(0, 0, 5, -90, 90), 0, 0, 1, 0, 1,
         {0, -4}},
        {"tangent, offset outside", Pair::LineArc, Line(-10, -5, 0, -5), Arc(0, 0, 5, -90, 90), 0, 0, -1, 0, 1,
         {0, -6}},
        {"tangent, no offset", Pair::LineArc, Line(-10, -5, 0, -5), Arc(0, 0, 5, -90, 90), 0, 0, 0, 0, -1,
         {0, -5}},
        {"tangent into a clockwise arc", Pair::LineArc, Line(-10, 5, 0, 5), Arc(0, 0, 5, 90, -90), 0, 0, -1, 0, 1,
         {0, 4}},
        {"crossing, offset inside", Pair::LineArc, Line(-10, 0, 0, 0), leftArc, 0, 0, 1, 0, 2, {3 - r7, 1}},
        {"crossing, no offset", Pair::LineArc, Line(-10, 0, 0, 0), leftArc, 0, 0, 0, 0, -2, {0, 0}},
        {"arc collapses", Pair::LineArc, Line(-10, -1, 0, -1), Arc(0, 0, 1, -90, 90), 0, 0, 1, 0, -4, {}, true},
        {"arc far from the line", Pair::LineArc, Line(-10, 0, 0, 0), Arc(0, 10, 1, 270, 90), 0, 0, 1, 0, -5, {},
         true},
        {"turning back onto the circle", Pair::LineArc, Line(-10, -5, 0, -5), Arc(0, 0, 5, -90, -90), 0, 0, -1, 0,
         -3, {}, true},
        {"line without length", Pair::LineArc, Line(0, 0, 0, 0), leftArc, 0, 0, 1, 0, -5, {}, true},
        {"arc then line, offset left", Pair::ArcLine, arcIn, Line(0, 0, 10, 0), 0, 0, 1, 0, 2, {r7 - 3, 1}},
        {"arc then tangent line", Pair::ArcLine, Arc(0, 0, 5, 0, 90), Line(0, 5, -10, 5), 0, 0, 1, 0, 1, {0, 4}},
        {"arc then line, collapse", Pair::ArcLine, Arc(0, 0, 1, 0, 90), Line(0, 1, -10, 1), 0, 0, 2, 0, -4, {},
         true},
    });
}

TEST(CornerLineArc, MarkOfUnmetSourceEndsFollowsTheResolvingFlag) {
    // The line stops 0.01 short of the arc; the corner is still built.
    const PathElement A = Line(-10, -5, -0.01, -5), B = Arc(0, 0, 5, -90, 90);
    for (bool resolving : {false, true}) {
        TrackEngine engine;
        engine.m_lastPass = true;
        engine.m_resolvingCorner = resolving;
        Point3 p;
        EXPECT_EQ(engine.OffsetCornerLineArc(A, B, 0, 0, p, 1, 0), 1);
        EXPECT_NEAR(p.y, -4, 1e-6);
        // Only the mark depends on the flag; the code and the point are the same in both runs.
        EXPECT_EQ(engine.m_breakMarks.size(), resolving ? 0u : 1u);
    }
}

TEST(CornerArcArc, Table) {
    // For the sharp corner the circles are centred at (0, 0) and (10, 10), so the crossings lie on
    // the bisector through (5, 5). Inside, the radii are 9 and the half chord squared is 81 - 50 =
    // 31, which is sqrt(31 / 2) along each axis. Outside, the radii are 11 and 121 - 50 = 71.
    const double s31 = std::sqrt(31.0 / 2), s71 = std::sqrt(71.0 / 2);
    // In the S-curve the same left offset shrinks the first arc to 4 and grows the clockwise
    // second one to 6, and both still touch at (-1, 0). In the last row the radii become 0.5 and
    // 2.5, whose sum of 3 cannot span centres 4 apart, hence -3.
    RunTable({
        {"one circle", Pair::ArcArc, Arc(0, 0, 5, 0, 90), Arc(0, 0, 5, 90, 90), 0, 0, 1, 0, 1, {0, 4}},
        {"one circle, no offset", Pair::ArcArc, Arc(0, 0, 5, 0, 90), Arc(0, 0, 5, 90, 90), 0, 0, 0, 0, -1, {0, 5}},
        {"one circle, second reversed", Pair::ArcArc, Arc(0, 0, 5, 0, 90), Reversed(Arc(0, 0, 5, 90, 90)), 0, -1, 1,
         0, 1, {0, 4}},
        {"S-curve tangent join", Pair::ArcArc, Arc(-5, 0, 5, 270, 90), Arc(5, 0, 5, 180, -90), 0, 0, 1, 0, 1,
         {-1, 0}},
        {"inner tangent join", Pair::ArcArc, Arc(0, 0, 10, 0, 90), Arc(0, 7, 3, 90, 90), 0, 0, 1, 0, 1, {0, 9}},
        {"sharp corner, offset inside", Pair::ArcArc, Arc(0, 0, 10, 0, 90), Arc(10, 10, 10, 180, 90), 0, 0, 1, 0, 2,
         {5 - s31, 5 + s31}},
        {"sharp corner, offset outside", Pair::ArcArc, Arc(0, 0, 10, 0, 90), Arc(10, 10, 10, 180, 90), 0, 0, -1, 0,
         2, {5 - s71, 5 + s71}},
        {"first arc collapses", Pair::ArcArc, Arc(0, 0, 1, 0, 90), Arc(10, 1, 10, 180, 90), 0, 0, 1, 0, -4, {},
         true},
        {"offset circles apart", Pair::ArcArc, Arc(0, 0, 1, 0, 90), Arc(0, 4, 3, 270, 90), 0, 0, 0.5, 0, -3, {},
         true},
    });
}

TEST(CornerArcArc, NestedCirclesAreRefittedOnlyWithinTheJoinGap) {
    // B starts 0.005 below A's end and lies inside A's circle; offset, the
    // circles do not meet. Within the gap B is refitted through A's end.
    const PathElement A = Arc(0, 0, 10, 0, 90), B = Arc(0, 6.995, 3, 90, 90);
    {
        TrackEngine engine;
        engine.m_settings.maxJoinGap = 0.001;
        engine.m_lastPass = true;
        Point3 p{7, 7, 0};
        // The shifted radii are 9 and 2, and the inner circle reaches only 6.995 + 2 = 8.995, so
        // 0.005 is missing. That is more than the gap of 0.001.
        EXPECT_EQ(engine.OffsetCornerArcArc(A, B, 0, 0, p, 1, 0), -3);
        EXPECT_EQ(p.x, 7);
        EXPECT_FALSE(engine.m_breakMarks.empty());
    }
    {
        TrackEngine engine;
        engine.m_settings.maxJoinGap = 0.03;
        Point3 p;
        int code = engine.OffsetCornerArcArc(A, B, 0, 0, p, 1, 0);
        // Any code with a point will do, since refitting moves B slightly; the 0.01 tolerance
        // below leaves room for the 0.005 mismatch.
        ASSERT_TRUE(CornerHasPoint(code)) << code;
        EXPECT_NEAR(p.x, 0, 0.01);
        EXPECT_NEAR(p.y, 9, 0.01);
    }
}

TEST(CornerBetween, SolvesSignedIndicesAndClockwiseArcs) {
    // A contour stored with its second element backwards and its arc
    // clockwise: the corners must come out as for the plain pair.
    std::vector<PathElement> set = {Line(-10, 0, 0, 0), Line(0, 10, 0, 0), Arc(0, 0, 5, 90, -90),
                                    test::Circle(0, 0, 1)};
    TrackEngine engine;
    Point3 p;
    // The result here is 1 for success, not a solver code: the same right angle yields 2 in the
    // line table.
    ASSERT_EQ(engine.CornerBetween(set, p, 1, 0, ~1), 1);
    EXPECT_NEAR(p.x, -1, kEps);
    EXPECT_NEAR(p.y, 1, kEps);
    // Tangent line into the clockwise arc, offset to its inside (right).
    std::vector<PathElement> set2 = {Line(-10, 5, 0, 5), Arc(0, 0, 5, 90, -90)};
    ASSERT_EQ(engine.CornerBetween(set2, p, -1, 0, 1), 1);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 4, 1e-6);
    // Index 3 is a full circle, which has no end to form a corner with, and 9 is past the four
    // elements. Both give 0.
    EXPECT_EQ(engine.CornerBetween(set, p, 1, 0, 3), 0);
    EXPECT_EQ(engine.CornerBetween(set, p, 1, 0, 9), 0);
}

TEST(SegmentCrossesPickList, LinesAndArcsOfThePick) {
    TrackEngine engine;
    engine.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Arc(0, 0, 5, 0, 90), Line(20, 20, 30, 30)};
    // Element 1 is listed backwards, which must not affect the crossing test, and element 2 is
    // left out on purpose for the last case.
    engine.m_pickList = {0, ~1};
    struct Case {
        Point3 p, q;
        int hit;
    };
    // The result is yes or no, not a count: (5, 0) lies on the line and is also the arc's start,
    // yet 1 is expected. The segment from (-1, -6) to (-6, -1) passes about 4.95 from the centre,
    // so it cuts the circle of radius 5, but in the quadrant opposite the arc.
    const Case cases[] = {
        {{5, -1, 0}, {5, 1, 0}, 1},    // crosses the line
        {{5, 1, 0}, {5, 2, 0}, 0},     // above it
        {{5, 0, 0}, {5, 2, 0}, 1},     // touches it
        {{1, 1, 0}, {6, 6, 0}, 1},     // crosses the arc
        {{-1, -6, 0}, {-6, -1, 0}, 0},  // crosses the arc's circle outside its sweep
        {{1, 1, 0}, {2, 2, 0}, 0},     // inside the circle
        {{25, 20, 0}, {25, 30, 0}, 0},  // crosses an element that is not picked
    };
    for (const Case& c : cases) EXPECT_EQ(engine.SegmentCrossesPickList(c.p, c.q), c.hit) << c.p.x << "," << c.p.y;
}

TEST(CornerSolvers, NeverWriteANonFinitePoint) {
    // Random pairs of lines and arcs, some degenerate: whatever the code, a
    // point that comes back is finite and a failure writes none.
    std::mt19937 rng(5);
    // Sweeps up to 400 degrees go beyond a full turn in both directions, and radii may be close to
    // zero.
    std::uniform_real_distribution<double> u(-5, 5), r(0, 6), sw(-400, 400);
    std::uniform_int_distribution<int> pick(0, 5);
    auto element = [&](const Point3& at, bool startHere) {
        int k = pick(rng);
        if (k == 0) return Line(at.x, at.y, at.x, at.y);
        if (k < 3) {
            double x = u(rng), y = u(rng);
            return startHere ? Line(at.x, at.y, x, y) : Line(x, y, at.x, at.y);
        }
        double radius = k == 3 ? 0.0 : r(rng), a = u(rng) * 72, s = sw(rng);
        double ang = startHere ? a : a - s;
        PathElement e = Arc(at.x - radius * std::cos(Rad(ang)), at.y - radius * std::sin(Rad(ang)), radius, ang, s);
        return e;
    };
    for (int i = 0; i < 4000; ++i) {
        Point3 V{u(rng), u(rng), 0};
        PathElement A = element(V, false), B = element(V, true);
        TrackEngine engine;
        engine.m_lastPass = true;
        // About one run in six has an offset of exactly zero, so that the negated success codes
        // occur too.
        double d = pick(rng) == 0 ? 0.0 : u(rng) / 2;
        std::vector<PathElement> set = {A, B};
        // Starting from NaN means that a success code returned without writing the point fails the
        // finite check below.
        Point3 p{NAN, NAN, 0};
        int code = 0;
        if (A.kind == kKindLine && B.kind == kKindLine)
            code = engine.OffsetCornerLineLine(A, B, 0, 0, p, d, 0);
        else if (A.kind == kKindLine)
            code = engine.OffsetCornerLineArc(A, B, 0, 0, p, d, 0);
        else if (B.kind == kKindLine)
            code = engine.OffsetCornerArcLine(A, B, 0, 0, p, d, 0);
        else
            code = engine.OffsetCornerArcArc(A, B, 0, 0, p, d, 0);
        ASSERT_TRUE(code >= -6 && code <= 2 && code != 0) << code;
        if (CornerHasPoint(code)) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << i << " code " << code;
        }
        for (const Point3& m : engine.m_breakMarks) ASSERT_TRUE(std::isfinite(m.x) && std::isfinite(m.y));
    }
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

// The solvers choose between candidate corners by where a point lies on an
// arc's sweep, ends first.
TEST(PointOnArc, SweepTestTheSolversRelyOn) {
    const GeomTolerance tol = GeomTolerance::ForMode(0);
    // Ends at 370, that is 10 degrees, so a plain comparison of 5 against start and end angles
    // would miss it.
    const PathElement across = Arc(0, 0, 10, 350, 20);
    const PathElement cw = Arc(0, 0, 10, 90, -90);
    auto at = [](double deg, double r = 10) { return Point3{r * std::cos(Rad(deg)), r * std::sin(Rad(deg)), 0}; };
    struct Case {
        const char* name;
        const PathElement& arc;
        Point3 p;
        // 0 is off the arc, 1 inside the sweep, 2 at the start and 3 at the end.
        int where;
    };
    const Case cases[] = {
        {"inside, across zero", across, at(5), 1},
        {"past the end", across, at(20), 0},
        {"start", across, at(350), 2},
        {"end", across, at(10), 3},
        {"inside, before zero", across, at(355), 1},
        {"clockwise inside", cw, at(45), 1},
        {"clockwise well past its end", cw, at(-1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PointOnElement(c.arc, c.p, tol), c.where) << c.name;
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

class CornerAtPick : public ::testing::Test {
protected:
    // A and B stay empty unless a test passes its own pair together with useListNeighbour = 1.
    int Solve(int index, Point3& out, int useListNeighbour = 0, const PathElement& A = {}, const PathElement& B = {}) {
        return engine.OffsetCornerAtPick(ctx, A, B, index, out, useListNeighbour);
    }
    TrackEngine engine;
    PickCornerContext ctx;
};

TEST_F(CornerAtPick, CornerWithTheListNeighbourInCutDirection) {
    engine.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10), Line(0, 10, 0, 0)};
    ctx.list = {0, 1, 2, 3};
    ctx.offset = 1;
    Point3 p;
    EXPECT_EQ(Solve(0, p), 2);
    EXPECT_NEAR(p.x, 9, kEps);
    EXPECT_NEAR(p.y, 1, kEps);
    ctx.reversed = true;  // cut clockwise: the neighbour is the previous entry, wrapping
    EXPECT_EQ(Solve(0, p), 2);
    // The offset stays on the left of travel. Run clockwise, the left is outside the square, so
    // the corner at (0, 0) moves to (-1, -1).
    EXPECT_NEAR(p.x, -1, kEps);
    EXPECT_NEAR(p.y, -1, kEps);
}

TEST_F(CornerAtPick, AfterAFirstPassTabTheSecondOffsetHolds) {
    engine.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Line(10, 0, 10, 10)};
    ctx.list = {0, 1};
    ctx.offset = 1;
    ctx.secondOffset = 2;
    ctx.tabTest = true;
    PathElement tab = Line(-3, 0, 0, 0);
    tab.segmentKind = kSegLeaveEdge;
    TrackAttributeRecord rec;
    rec.tag = kTrackAttributeTag;
    rec.cutIndex = 0;
    rec.WriteAt(tab, 72);
    PathElement cut = Line(0, 0, 10, 0);
    // Links this piece of the temporary track to drawing element 0, the one being solved.
    cut.sourceId = 0;
    engine.m_tempTrack.m_arrElements = {tab, cut};
    Point3 p;
    // The second offset of 2 applies here, moving the corner at (10, 0) to (8, 2) instead of (9,
    // 1).
    EXPECT_EQ(Solve(0, p), 2);
    EXPECT_NEAR(p.x, 8, kEps);
    EXPECT_NEAR(p.y, 2, kEps);
    // A tab piece of a later pass does not count.
    rec.cutIndex = 1;
    // Overwrites the record in the track's own copy of the tab, since changing the local one would
    // not reach the engine.
    rec.WriteAt(engine.m_tempTrack.m_arrElements[0], 72);
    EXPECT_EQ(Solve(0, p), 2);
    EXPECT_NEAR(p.x, 9, kEps);
}

TEST_F(CornerAtPick, CirclesAndFreeEndsFollowTheThreadingPoint) {
    engine.m_drawing.m_arrElements = {test::Circle(0, 0, 5), Arc(0, 0, 5, 0, 90), Line(0, 0, 10, 0)};
    ctx.offset = 1;
    Point3 p;
    struct Case {
        const char* name;
        int entry;
        bool reversed;
        int freeEnd;
        Point3 threading;
        int code;
        Point3 corner;
    };
    // For the circle, the point lies on the ray from the centre towards the threading point:
    // radius 4 when run along its sweep, 6 against it. A threading point on the centre gives no
    // ray, hence -5.
    const Case cases[] = {
        {"hole cut along its sweep", 0, false, 0, {0, 10, 0}, 1, {0, 4}},
        {"hole cut against its sweep", 0, true, 0, {0, 10, 0}, 1, {0, 6}},
        {"threading point on the centre", 0, false, 0, {0, 0, 0}, -5, {}},
        {"arc at its free start", 1, false, 1, {5, 0, 0}, 1, {4, 0}},
        {"line at its free start", 2, false, 1, {0, 0, 0}, 1, {0, 1}},
        {"line at its free start, cut backwards", 2, true, 1, {0, 0, 0}, 1, {0, -1}},
    };
    for (const Case& c : cases) {
        ctx.list = {c.entry};
        ctx.reversed = c.reversed;
        ctx.freeEnd = c.freeEnd;
        engine.m_pickPoint2 = c.threading;
        // Reset for each case, because a point from the previous one would hide a missing or
        // unwanted write.
        p = {77, 77, 0};
        EXPECT_EQ(Solve(0, p), c.code) << c.name;
        if (c.code >= -2) {
            EXPECT_NEAR(p.x, c.corner.x, 1e-9) << c.name;
            EXPECT_NEAR(p.y, c.corner.y, 1e-9) << c.name;
        } else {
            EXPECT_EQ(p.x, 77) << c.name;
        }
    }
    // The given pair, with the list entry as both direction values.
    ctx.list = {2};
    ctx.reversed = false;
    // The free end is still 1 from the last case above, and the given pair nevertheless yields the
    // ordinary right-angle corner.
    EXPECT_EQ(Solve(0, p, 1, Line(-10, 0, 0, 0), Line(0, 0, 0, 10)), 2);
    EXPECT_NEAR(p.x, -1, kEps);
    EXPECT_NEAR(p.y, 1, kEps);
}

}  // namespace
}  // namespace sparvik
