/*
 * Drives a DrawingBuilder with the calls for lines, arcs, ellipses, polylines and splines, then
 * checks the path elements and extents it leaves in a CEntityData. Simple entities go in with one
 * call; polylines and splines are opened, fed point by point and finished by EndEntity, so call
 * order is part of what is tested. Most cases are table rows that each get a fresh Fixture,
 * because elements, extents and the overflow and stop states build up in one builder. Shared
 * helpers check what must hold for whole element lists: finite values, minimum line length and
 * neighbours that meet. The spline part also tests SplineData alone and then uses it as the
 * reference curve for imported splines.
 */
#include "programming/drawing_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/geometry.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The set is declared before the builder because members are constructed in that order and the
// builder is handed the set. The bounds are reset in the constructor body, so a fixture that has
// taken nothing reads -kBoundsHuge as its maximum.
struct Fixture {
    CEntityData set;
    DrawingBuilder builder;
    explicit Fixture(DrawingImportSettings s = {}) : builder(set, s) { set.ResetBounds(); }
    const std::vector<PathElement>& E() const { return set.m_arrElements; }
};

double Deg(double rad) { return rad * 180.0 / kPi; }

// What every element that leaves the gate satisfies.
void ExpectSound(const std::vector<PathElement>& elements) {
    // A failing ASSERT leaves only this helper, not the calling test, so the caller's later checks
    // still run. An empty list passes; tests that need elements must check the count themselves.
    for (const PathElement& e : elements) {
        ASSERT_GE(e.kind, kKindLine);
        ASSERT_LE(e.kind, kKindCircle);
        ASSERT_TRUE(std::isfinite(e.start.x) && std::isfinite(e.start.y) && std::isfinite(e.end.x) &&
                    std::isfinite(e.end.y) && std::isfinite(e.length));
        // Only lines have a minimum length. An arc may have length 0, as the equal-angle arc with
        // sweep 0 does.
        if (e.kind == kKindLine) {
            ASSERT_GE(e.length, DrawingBuilder::kMinLineLength);
        } else {
            ASSERT_TRUE(std::isfinite(e.radius) && std::isfinite(e.sweep));
        }
        ASSERT_EQ(e.sourceId, -2);
        ASSERT_EQ(e.moveFlags, 0);
        ASSERT_EQ(e.sideBits, 0);
        ASSERT_EQ(e.segmentKind, 0);
    }
}

// Consecutive elements of a chain meet.
void ExpectChain(const std::vector<PathElement>& elements, double gap = 0.002) {
    // Starts at 1, so empty and single-element lists pass and i - 1 cannot wrap round. Direction
    // counts here: the end of one element must be the start of the next.
    for (size_t i = 1; i < elements.size(); ++i)
        EXPECT_LT(PointDistance(elements[i - 1].end, elements[i].start), gap) << "between " << i - 1 << " and " << i;
}

TEST(DrawingBuilderLine, ShortLinesAreDroppedButWidenTheExtents) {
    Fixture f;
    // 0.0009 is under the minimum line length, so no element is stored, yet the end point still
    // counts for the extents.
    f.builder.AddLine({0, 0, 0}, {0.0009, 0, 0}, 1);
    EXPECT_TRUE(f.E().empty());
    EXPECT_DOUBLE_EQ(f.set.m_dMaxX, 0.0009);
    f.builder.AddLine({5, 5, 7}, {5.001, 5, 7}, 1);
    ASSERT_EQ(f.E().size(), 1u);
    EXPECT_EQ(f.E()[0].kind, kKindLine);
    // Both ends came in with z = 7; the stored element is flat.
    EXPECT_EQ(f.E()[0].start.z, 0.0);
    ExpectSound(f.E());
}

TEST(DrawingBuilderColour, LowEightBitsOrNothing) {
    // The index is the colour modulo 256: 300 - 256 = 44, -3 + 256 = 253 and 256 gives 0. With
    // noDrawingColours set the index is 0 whatever the drawing says.
    struct Row {
        int colour;
        bool ignore;
        uint8_t index;
    } rows[] = {{5, false, 5}, {300, false, 44}, {-3, false, 253}, {256, false, 0}, {5, true, 0}};
    for (const Row& r : rows) {
        DrawingImportSettings s;
        s.noDrawingColours = r.ignore;
        Fixture f(s);
        f.builder.AddCircle({0, 0, 0}, 1, r.colour);
        ASSERT_EQ(f.E().size(), 1u);
        EXPECT_EQ(f.E()[0].colour, r.index) << r.colour;
    }
}

TEST(DrawingBuilderArc, AnglesSweepsAndKinds) {
    // The sweep is the end minus the start, brought into one turn: 10 - 350 + 360 = 20, 450 - 360
    // = 90, and 10 - 800 + 3 * 360 = 290. The start angle is kept as given, so 800 and -90 stay
    // unreduced. A sweep of 359.999999 counts as a full turn and becomes a circle that starts at
    // 0.
    struct Row {
        const char* name;
        double a1, a2;
        uint8_t kind;
        double startDeg, sweepDeg;
    } rows[] = {
        {"equal angles: sweep 0", 30, 30, kKindArc, 30, 0},
        {"a hair past the end: full circle", 30.000001, 30, kKindCircle, 0, 360},
        {"across zero", 350, 10, kKindArc, 350, 20},
        {"negative start", -90, 90, kKindArc, -90, 180},
        {"more than a turn apart", 0, 450, kKindArc, 0, 90},
        {"end a turn and more below the start", 800, 10, kKindArc, 800, 290},
    };
    for (const Row& r : rows) {
        Fixture f;
        f.builder.AddArc({1, 2, 0}, 5, r.a1, r.a2, 3);
        ASSERT_EQ(f.E().size(), 1u) << r.name;
        const PathElement& e = f.E()[0];
        EXPECT_EQ(e.kind, r.kind) << r.name;
        EXPECT_NEAR(Deg(e.startAngle), r.startDeg, 1e-9) << r.name;
        EXPECT_NEAR(Deg(e.sweep), r.sweepDeg, 1e-6) << r.name;
        EXPECT_NEAR(e.length, std::fabs(e.sweep) * 5, 1e-9) << r.name;
        // The end points must agree with the stored angles, so start angle, sweep and radius are
        // enough to rebuild them.
        EXPECT_NEAR(e.start.x, 1 + 5 * std::cos(e.startAngle), 1e-12) << r.name;
        EXPECT_NEAR(e.end.y, 2 + 5 * std::sin(e.startAngle + e.sweep), 1e-12) << r.name;
    }
}

TEST(DrawingBuilderArc, ExtentsTakeTheAxisExtremesPassed) {
    // An arc's extents come from its two ends plus each axis direction it passes. From 80 to 100
    // degrees it passes 90, so the maximum y is 1 and not sin 80 = 0.985; from 10 to 80 it passes
    // none and the ends decide.
    struct Row {
        const char* name;
        double a1, a2;
        double maxX, minX, maxY, minY;
    } rows[] = {
        {"80..100 reaches the top", 80, 100, std::cos(80 * kPi / 180), std::cos(100 * kPi / 180), 1,
         std::sin(80 * kPi / 180)},
        {"10..80 reaches none", 10, 80, std::cos(10 * kPi / 180), std::cos(80 * kPi / 180), std::sin(80 * kPi / 180),
         std::sin(10 * kPi / 180)},
        {"-90..90 reaches the right", -90, 90, 1, 0, 1, -1},
        {"350..10 reaches the right", 350, 10, 1, std::cos(10 * kPi / 180), std::sin(10 * kPi / 180),
         -std::sin(10 * kPi / 180)},
        {"full circle", 30.000001, 30, 1, -1, 1, -1},
    };
    for (const Row& r : rows) {
        Fixture f;
        f.builder.AddArc({0, 0, 0}, 1, r.a1, r.a2, 1);
        EXPECT_NEAR(f.set.m_dMaxX, r.maxX, 1e-12) << r.name;
        EXPECT_NEAR(f.set.m_dMinX, r.minX, 1e-12) << r.name;
        EXPECT_NEAR(f.set.m_dMaxY, r.maxY, 1e-12) << r.name;
        EXPECT_NEAR(f.set.m_dMinY, r.minY, 1e-12) << r.name;
    }
}

TEST(DrawingBuilderArc, LargeArcsBecomeChords) {
    const double r = 10000.0;
    // For a short arc the sagitta is about length² / (8 * radius): 100² / 80000 = 0.125 and 2² /
    // 80000 = 0.00005. The last row has the same length as the first but a radius just under
    // 10000, so it must stay an arc.
    struct Row {
        const char* name;
        double radius, lengthMm;
        size_t lines;  // 0: stays one arc
    } rows[] = {
        {"sagitta 0.125 mm: 11 chords", r, 100, 11},
        {"sagitta 0.00005 mm: its chord", r, 2, 1},
        {"just below the conversion radius", 9999.9, 100, 0},
    };
    for (const Row& row : rows) {
        Fixture f;
        // Length over radius is the sweep in radians: 100 / 10000 = 0.01, or about 0.573 degrees.
        const double sweepDeg = row.lengthMm / row.radius * 180 / kPi;
        f.builder.AddArc({0, 0, 0}, row.radius, 10, 10 + sweepDeg, 4);
        ExpectSound(f.E());
        if (row.lines == 0) {
            ASSERT_EQ(f.E().size(), 1u) << row.name;
            EXPECT_EQ(f.E()[0].kind, kKindArc);
            continue;
        }
        ASSERT_EQ(f.E().size(), row.lines) << row.name;
        for (const PathElement& e : f.E()) {
            EXPECT_EQ(e.kind, kKindLine);
            EXPECT_EQ(e.colour, 4);
            // The chords must be of equal length. Over so small a sweep, each is close to the
            // whole chord divided by the count.
            EXPECT_NEAR(e.length, PointDistance(f.E()[0].start, f.E().back().end) / row.lines, 0.01) << row.name;
        }
        ExpectChain(f.E(), 1e-9);
    }
    // A circle is never converted.
    Fixture f;
    f.builder.AddCircle({0, 0, 0}, 1e6, 1);
    ASSERT_EQ(f.E().size(), 1u);
    EXPECT_EQ(f.E()[0].kind, kKindCircle);
}

TEST(DrawingBuilderGate, DamagedValuesAreDropped) {
    // One fixture takes all the bad entities, so a single one that slips through makes the list
    // non-empty. They cover NaN, infinity, coordinates beyond 1e9 and radii that are zero,
    // negative or below 0.001.
    Fixture f;
    f.builder.AddLine({kNaN, 0, 0}, {1, 1, 0}, 1);
    f.builder.AddLine({0, 0, 0}, {1e9 + 1, 1, 0}, 1);
    f.builder.AddLine({0, 0, 0}, {kInf, 1, 0}, 1);
    f.builder.AddArc({0, 0, 0}, kNaN, 0, 90, 1);
    f.builder.AddArc({0, 0, 0}, 0.0009, 0, 90, 1);
    f.builder.AddArc({0, 0, 0}, -5, 0, 90, 1);
    f.builder.AddArc({0, 0, 0}, 5, kInf, 90, 1);
    f.builder.AddCircle({0, 0, 0}, 0.0, 1);
    f.builder.AddCircle({-2e9, 0, 0}, 1.0, 1);
    f.builder.AddEllipse({0, 0, 0}, {kNaN, 0, 0}, 0.5, 0, 1, 1);
    f.builder.AddEllipse({0, 0, 0}, {10, 0, 0}, kInf, 0, 1, 1);
    EXPECT_TRUE(f.E().empty());
    // Unlike a line that is merely too short, a damaged entity must not touch the extents either;
    // one NaN or huge value there would spoil the bounds of the whole drawing.
    EXPECT_EQ(f.set.m_dMaxX, -kBoundsHuge);
}

TEST(DrawingBuilderGate, HostileArcsAndEllipsesEndBounded) {
    // Radius 1e9 over half a turn: capped chord count.
    {
        Fixture f;
        // Keeping the sagitta at 0.0005 would take chords of about 2e-6 radians, some 1.57 million
        // over half a turn, so the cap decides the count here.
        f.builder.AddArc({0, 0, 0}, 1e9, 0, 180, 1);
        EXPECT_LE(f.E().size(), static_cast<size_t>(DrawingBuilder::kMaxArcChords));
        // The lower bound makes sure the arc was really converted and not dropped or reduced to a
        // few long lines.
        EXPECT_GT(f.E().size(), 1000u);
        ExpectSound(f.E());
        // Doubles near 1e9 are about 1.2e-7 apart, so the gap allowed here has to be wider than
        // the 1e-9 used for smaller arcs.
        ExpectChain(f.E(), 1e-6);
    }
    // Ellipses: flat, huge, far-out parameters.
    struct Row {
        const char* name;
        Point3 axis;
        double ratio, t1, t2;
    } rows[] = {
        {"ratio 0", {100, 0, 0}, 0.0, 0, 2 * kPi},
        {"ratio 1e-12", {100, 0, 0}, 1e-12, 0, 2 * kPi},
        {"a = 1e9", {1e9, 0, 0}, 0.5, 0, 2 * kPi},
        {"parameters 1e300 apart", {100, 0, 0}, 0.5, -1e300, 1e300},
        {"parameters far out", {100, 0, 0}, 0.5, 1e15, 1e15 + 1},
        {"ratio 1e6", {100, 0, 0}, 1e6, 0, 1},
    };
    for (const Row& r : rows) {
        Fixture f;
        f.builder.AddEllipse({0, 0, 0}, r.axis, r.ratio, r.t1, r.t2, 1);
        // Arcs of an ellipse are bounded; their chords at most fill the drawing.
        EXPECT_LE(f.E().size(), DrawingBuilder::kMaxElements) << r.name;
        ExpectSound(f.E());
    }
}

TEST(DrawingBuilderPolyline, BulgesAndClosing) {
    // Bulge 1 after the first vertex: half circle counter-clockwise from the previous vertex.
    {
        Fixture f;
        f.builder.AddPolyline(0);
        // A vertex's bulge belongs to the segment that leaves it and is the tangent of a quarter
        // of the sweep: 4 * atan(1) = pi. Over a chord of 10 that gives radius 5 and centre (5,
        // 0).
        f.builder.AddVertex({0, 0, 0}, 1.0, 2);
        f.builder.AddVertex({10, 0, 0}, 0.0, 2);
        f.builder.EndEntity(2);
        ASSERT_EQ(f.E().size(), 1u);
        const PathElement& a = f.E()[0];
        EXPECT_EQ(a.kind, kKindArc);
        EXPECT_NEAR(a.sweep, kPi, 1e-12);
        EXPECT_NEAR(a.radius, 5, 1e-9);
        EXPECT_NEAR(a.centre.x, 5, 1e-9);
        EXPECT_NEAR(a.centre.y, 0, 1e-9);
        EXPECT_EQ(a.start, (Point3{0, 0, 0}));
        EXPECT_EQ(a.end, (Point3{10, 0, 0}));
        // Counter-clockwise from pi the arc passes 3/2 pi at (5, -5), which is why the minimum y
        // is -5 although both vertices lie at y = 0.
        EXPECT_NEAR(a.startAngle, kPi, 1e-12);  // it runs through the bottom
        EXPECT_NEAR(f.set.m_dMinY, -5, 1e-9);
    }
    // Bulge -1: the same half circle, stored from the later vertex.
    {
        Fixture f;
        f.builder.AddPolyline(0);
        // A negative bulge runs clockwise from (10, 0) to (0, 0). Polyline arcs are stored with a
        // positive sweep, so the ends are swapped, and an element's start is not necessarily the
        // vertex that came first.
        f.builder.AddVertex({10, 0, 0}, -1.0, 2);
        f.builder.AddVertex({0, 0, 0}, 0.0, 2);
        f.builder.EndEntity(2);
        ASSERT_EQ(f.E().size(), 1u);
        EXPECT_EQ(f.E()[0].start, (Point3{0, 0, 0}));
        EXPECT_EQ(f.E()[0].end, (Point3{10, 0, 0}));
        EXPECT_NEAR(f.E()[0].sweep, kPi, 1e-12);
    }
    // A closed square whose last vertex repeats the first: no closing segment.
    {
        Fixture f;
        f.builder.AddPolyline(1);
        // Five vertices make four segments. The last one is already back at the start, so closing
        // must not add a fifth element of no length.
        for (Point3 p : {Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{1, 1, 0}, Point3{0, 1, 0}, Point3{0, 0, 0}})
            f.builder.AddVertex(p, 0, 1);
        f.builder.EndEntity(1);
        EXPECT_EQ(f.E().size(), 4u);
    }
    // Closed, last vertex differs: the closing segment takes the last bulge.
    {
        Fixture f;
        f.builder.AddPolyline(1);
        f.builder.AddVertex({0, 0, 0}, 0, 1);
        f.builder.AddVertex({10, 0, 0}, 1.0, 1);
        // The closing segment is built here and takes its colour from this call; 6 differs from
        // the vertices' 1 to show that.
        f.builder.EndEntity(6);
        ASSERT_EQ(f.E().size(), 2u);
        EXPECT_EQ(f.E()[1].kind, kKindArc);
        EXPECT_EQ(f.E()[1].colour, 6);
        EXPECT_EQ(f.E()[1].start, (Point3{10, 0, 0}));
        // A second end of entity closes nothing more.
        f.builder.EndEntity(6);
        EXPECT_EQ(f.E().size(), 2u);
    }
    // Vertices outside a polyline are ignored; degenerate bulges give lines or nothing.
    {
        Fixture f;
        f.builder.AddVertex({0, 0, 0}, 0, 1);
        f.builder.AddVertex({5, 0, 0}, 0, 1);
        EXPECT_TRUE(f.E().empty());
        f.builder.AddPolyline(0);
        // Traced through: the first two bulges are too small to bend, giving lines to (5, 0) and
        // (10, 0). The repeated (10, 0) gives nothing even with bulge 1e300. The NaN vertex leaves
        // the previous vertex and its bulge of 1 in force, so the next good vertex gets the arc
        // from (10, 0) to (20, 5).
        f.builder.AddVertex({0, 0, 0}, 1e-12, 1);
        f.builder.AddVertex({5, 0, 0}, 5e-9, 1);   // 1 - cos(4 atan b) is 0 in doubles
        f.builder.AddVertex({10, 0, 0}, 1e300, 1);
        f.builder.AddVertex({10, 0, 0}, 1.0, 1);   // same point: radius 0
        f.builder.AddVertex({20, 0, 0}, kNaN, 1);  // damaged: skipped
        f.builder.AddVertex({20, 5, 0}, 0, 1);
        f.builder.EndEntity(1);
        ExpectSound(f.E());
        ASSERT_EQ(f.E().size(), 3u);
        EXPECT_EQ(f.E()[0].kind, kKindLine);
        EXPECT_EQ(f.E()[1].kind, kKindLine);
        EXPECT_EQ(f.E()[2].kind, kKindArc);  // (10,0) to (20,5) with bulge 1
    }
}

// Consecutive elements share an end, whichever way each is stored.
void ExpectConnected(const std::vector<PathElement>& elements, double gap = 0.002) {
    for (size_t i = 1; i < elements.size(); ++i) {
        const PathElement &a = elements[i - 1], &b = elements[i];
        // Takes the closest of the four end pairings. This is weaker than ExpectChain and is
        // needed where arcs are stored counter-clockwise against the direction of travel.
        const double d = std::min({PointDistance(a.end, b.start), PointDistance(a.end, b.end),
                                   PointDistance(a.start, b.start), PointDistance(a.start, b.end)});
        EXPECT_LT(d, gap) << "between " << i - 1 << " and " << i;
    }
}

// The parameter t is not the polar angle unless a equals b. A negative b gives the mirrored
// ellipse, which runs clockwise.
Point3 EllipsePoint(double a, double b, double t) { return {a * std::cos(t), b * std::sin(t), 0}; }

TEST(DrawingBuilderEllipse, ClosedChainOnTheEllipse) {
    struct Row {
        const char* name;
        double ratio;
        double t1, t2;
    } rows[] = {
        {"full, ratio 0.5", 0.5, 0, 2 * kPi},
        {"ratio 1 (a circle) is not lost to a one-turn fit", 1.0, 0, 2 * kPi},
        {"equal parameters: whole ellipse", 0.5, 1, 1},
        {"quarter", 0.3, 0, kPi / 2},
        {"mirrored", -0.5, 0, 2 * kPi},
        {"end below start", 0.5, 3, 1},
    };
    const double a = 20;
    for (const Row& r : rows) {
        Fixture f;
        f.builder.AddEllipse({0, 0, 0}, {a, 0, 0}, r.ratio, r.t1, r.t2, 9);
        const auto& E = f.E();
        ASSERT_GE(E.size(), 2u) << r.name;
        ExpectSound(E);
        ExpectChain(E, 1e-9);
        const double b = a * r.ratio;
        // An end at or below the start means one more turn: 1 to 1 covers the whole ellipse, and 3
        // to 1 runs on to 1 + 2 pi = 7.28.
        double t2 = r.t2 <= r.t1 ? r.t2 + 2 * kPi : r.t2;
        EXPECT_LT(PointDistance(E.front().start, EllipsePoint(a, b, r.t1)), 1e-9) << r.name;
        EXPECT_LT(PointDistance(E.back().end, EllipsePoint(a, b, t2)), 1e-9) << r.name;
        for (const PathElement& e : E) {
            ASSERT_EQ(e.kind, kKindArc);
            EXPECT_EQ(e.colour, 9);
            // Ellipse arcs keep the direction of travel, so a mirrored ellipse has negative
            // sweeps, unlike polyline arcs. That is what lets ExpectChain hold for every row here.
            if (r.ratio < 0)
                EXPECT_LT(e.sweep, 0) << r.name;
            else
                EXPECT_GT(e.sweep, 0) << r.name;
            // The arc's middle lies on the ellipse: within the fitting tolerance.
            const double mid = e.startAngle + e.sweep / 2;
            const Point3 m{e.centre.x + e.radius * std::cos(mid), e.centre.y + e.radius * std::sin(mid), 0};
            const double level = m.x * m.x / (a * a) + m.y * m.y / (b * b);
            // A point off the ellipse by d changes this level by at most about 2 * d / b, the
            // worst case being at the end of the short axis. With d = 0.002 and b = 10 that allows
            // 0.0004.
            EXPECT_NEAR(level, 1.0, 0.002 * 2 / std::fabs(b)) << r.name;
        }
    }
}

TEST(DrawingBuilderEllipse, AFlatEllipseIsTheLineItCovers) {
    // Axis 100 mm along y: the ellipse runs from its start along the axis
    // and turns at the axis ends; one line covers the stretch it sweeps.
    struct Row {
        const char* name;
        double ratio, t1, t2;
        Point3 from, to;
    } rows[] = {
        {"ratio 0, whole", 0.0, 0, 2 * kPi, {0, 100, 0}, {0, -100, 0}},
        {"ratio 1e-12, whole", 1e-12, 0, 2 * kPi, {0, 100, 0}, {0, -100, 0}},
        {"mirrored", -1e-7, 0, 2 * kPi, {0, 100, 0}, {0, -100, 0}},
        {"quarter from the top", 0.0, 0, kPi / 2, {0, 100, 0}, {0, 0, 0}},
        {"three quarters: the whole axis", 0.0, 0, 3 * kPi / 2, {0, 100, 0}, {0, -100, 0}},
        {"rising from the bottom", 0.0, kPi, 3 * kPi / 2, {0, -100, 0}, {0, 0, 0}},
        {"across a turn", 0.0, kPi / 2, 3 * kPi / 2 + kPi / 3, {0, 50 * std::sqrt(3.0), 0}, {0, -100, 0}},
    };
    for (const Row& r : rows) {
        Fixture f;
        f.builder.AddEllipse({0, 0, 0}, {0, 100, 0}, r.ratio, r.t1, r.t2, 3);
        ASSERT_EQ(f.E().size(), 1u) << r.name;
        ExpectSound(f.E());
        const PathElement& e = f.E()[0];
        EXPECT_EQ(e.kind, kKindLine) << r.name;
        EXPECT_EQ(e.colour, 3) << r.name;
        EXPECT_LT(PointDistance(e.start, r.from), 1e-6) << r.name;
        EXPECT_LT(PointDistance(e.end, r.to), 1e-6) << r.name;
    }
    // Just beyond the fitting tolerance it is an ellipse of arcs again.
    Fixture f;
    // The short half axis is 100 * 0.00001 = 0.001 here, against 0.00001 in the mirrored row above
    // that still collapses to a line.
    f.builder.AddEllipse({0, 0, 0}, {0, 100, 0}, 0.00001, 0, 2 * kPi, 3);
    EXPECT_GT(f.E().size(), 1u);
}

TEST(DrawingBuilderArc, ChordsAreBoundedByTheSagittaAndADrawingBudget) {
    // 10 mm chords of a 10 km arc would be 1,571 over 90 degrees; chords
    // of 0.0005 mm sagitta are 6.3 m long, so 250 do.
    Fixture f;
    f.builder.AddArc({0, 0, 0}, 1e7, 0, 90, 1);
    // Half the angle of a chord with sagitta s is acos(1 - s / r), here about 1e-5 radians. That
    // makes chords of about 200 mm and some 78,540 of them, still under the cap for one arc. So
    // near 1, acos loses many digits, so writing the formula another way may shift the expected
    // count by one.
    const double half = std::acos(1.0 - 0.0005 / 1e7);
    EXPECT_EQ(f.E().size(), static_cast<size_t>(std::ceil(kPi / 2 / (2 * half))));
    ExpectChain(f.E(), 1e-6);
    for (const PathElement& e : f.E()) {
        // The sagitta follows from the chord length by Pythagoras, with 1e14 as the radius
        // squared. The extra 1e-6 covers rounding at this size.
        const double sagitta = 1e7 - std::sqrt(1e14 - e.length * e.length / 4);
        EXPECT_LE(sagitta, 0.0005 + 1e-6);
    }
    // Twenty arcs of 100 km at 100,000 chords each: the drawing's budget
    // ends the import, not two million elements.
    Fixture g;
    // The loop ends at the first overflow, so the two flags below are read just as the budget has
    // run out.
    for (int i = 0; i < 20 && !g.builder.Overflowed(); ++i) g.builder.AddArc({0, 0, 0}, 1e8, 0, 359, 1);
    EXPECT_TRUE(g.builder.Overflowed());
    EXPECT_TRUE(g.builder.ChordsOverBudget());
    EXPECT_LE(g.E().size(), DrawingBuilder::kMaxChordsTotal);
    // An element limit is no chord budget.
    Fixture h;
    // Overflowed reports either limit, while ChordsOverBudget is true only for the chord budget.
    // The first line fills the limit of 1 and the second one trips it.
    h.builder.SetElementLimit(1);
    h.builder.AddLine({0, 0, 0}, {1, 0, 0}, 1);
    h.builder.AddLine({0, 0, 0}, {2, 0, 0}, 1);
    EXPECT_TRUE(h.builder.Overflowed());
    EXPECT_FALSE(h.builder.ChordsOverBudget());
}

TEST(DrawingBuilderLimits, ElementLimitAndStop) {
    Fixture f;
    f.builder.SetElementLimit(10);
    // Calls after the limit are allowed and add nothing; the builder does not need the caller to
    // stop at once.
    for (int i = 0; i < 20; ++i) f.builder.AddCircle({double(i), 0, 0}, 1, 1);
    EXPECT_TRUE(f.builder.Overflowed());
    EXPECT_EQ(f.E().size(), 10u);

    std::stop_source stop;
    Fixture g;
    g.builder.SetStopToken(stop.get_token());
    // The token shares its state with the source, so a request made after the token was handed
    // over is still seen. Stopping before the first call makes the outcome independent of timing.
    stop.request_stop();
    g.builder.AddArc({0, 0, 0}, 1e9, 0, 180, 1);  // 100,000 chords unless stopped
    g.builder.AddEllipse({0, 0, 0}, {100, 0, 0}, 0.0, 0, 2 * kPi, 1);
    EXPECT_TRUE(g.builder.PollStop());
    EXPECT_TRUE(g.builder.Stopped());
}

// ---- splines ------------------------------------------------------------------

void AddSpline(DrawingBuilder& b, const std::vector<Point3>& ctrl, const std::vector<double>& knots, int colour = 5) {
    // The order matters: open the spline, give its points and knots, then end the entity, which
    // turns them into elements. The colour is given only at the end.
    b.AddSpline();
    for (const Point3& p : ctrl) b.AddControlPoint(p);
    for (double k : knots) b.AddKnot(k);
    b.EndEntity(colour);
}

std::vector<double> ClampedKnots(int n, int p) {
    // Makes n + p + 1 knots: p + 1 zeros, the inner knots 1 to n - p - 1, and p + 1 times n - p.
    // For n = 6 and p = 3 that is 0 0 0 0 1 2 3 3 3 3. The curve then runs from parameter 0 to n -
    // p and touches its end control points. n must be greater than p.
    std::vector<double> k;
    for (int i = 0; i <= p; ++i) k.push_back(0);
    for (int i = 1; i < n - p; ++i) k.push_back(i);
    for (int i = 0; i <= p; ++i) k.push_back(n - p);
    return k;
}

TEST(SplineEvaluation, DeBoorAgreesWithTheRecursion) {
    SplineData s;
    s.controlPoints = {{0, 0, 0}, {1, 3, 0}, {4, 3.5, 0}, {5, -1, 0}, {7, 2, 0}, {9, 0, 0}};
    s.knots = ClampedKnots(6, 3);
    // Check also works out the degree from the counts, 10 - 6 - 1 = 3, so it has to run before the
    // spline is evaluated.
    ASSERT_TRUE(s.Check());
    ASSERT_EQ(s.degree, 3);
    // The textbook recursion, evaluated as written.
    std::function<Point3(int, int, double)> rec = [&](int r, int j, double t) -> Point3 {
        if (r == 0) return s.controlPoints[static_cast<size_t>(j)];
        const double alpha = s.DeBoorAlpha(r, j, t);
        const Point3 a = rec(r - 1, j, t), b = rec(r - 1, j + 1, t);
        return {a.x * (1.0 - alpha) + b.x * alpha, a.y * (1.0 - alpha) + b.y * alpha, 0};
    };
    // Steps of 1/16 are exact in doubles, so t lands precisely on the knots 1, 2 and 3, where the
    // choice of span matters.
    for (double t = 0; t <= 3.0; t += 0.0625) {
        // Starting at the degree skips the empty spans at the clamped start. Both ends count as
        // inside, so at t = 1 the earlier span, 0 to 1, is taken.
        int span = 3;
        while (!(s.knots[static_cast<size_t>(span)] <= t && t <= s.knots[static_cast<size_t>(span + 1)])) ++span;
        const Point3 want = rec(3, span - 3, t);
        const Point3 got = s.SplinePoint(t);
        // Compared for exact equality, so reordering the arithmetic in the evaluation can fail
        // this test through rounding alone.
        EXPECT_EQ(got.x, want.x) << t;
        EXPECT_EQ(got.y, want.y) << t;
    }
    // The clamped ends are the end control points.
    EXPECT_EQ(s.SplinePoint(0).x, 0.0);
    EXPECT_NEAR(s.SplinePoint(3).x, 9.0, 1e-12);
    EXPECT_EQ(s.SplinePoint(-1), (Point3{}));  // no span holds it
}

TEST(SplineEvaluation, Validity) {
    // The degree is the number of knots minus the number of points minus 1: 5 - 3 - 1 = 1 is
    // accepted, 24 - 12 - 1 = 11 is over the limit of 10, and 6 - 2 - 1 = 3 would need at least
    // four points.
    struct Row {
        const char* name;
        size_t n;
        std::vector<double> knots;
        bool ok;
    } rows[] = {
        {"degree 1", 3, {0, 0, 1, 2, 2}, true},
        {"knots not more than points", 3, {0, 1, 2}, false},
        {"decreasing knot", 4, {0, 0, 0, 2, 1, 3, 3, 3}, false},
        {"degree 11", 12, std::vector<double>(24, 0.0), false},
        {"degree 10", 11, ClampedKnots(11, 10), true},
        {"NaN knot", 3, {0, 0, kNaN, 2, 2}, false},
        {"fewer points than degree + 1", 2, {0, 0, 0, 1, 1, 1}, false},
    };
    for (const Row& r : rows) {
        SplineData s;
        s.controlPoints.assign(r.n, Point3{1, 1, 0});
        s.knots = r.knots;
        EXPECT_EQ(s.Check(), r.ok) << r.name;
    }
}

TEST(SplineImport, LinesOfSmallSplines) {
    // Degree 1 through three control points: two lines.
    Fixture f;
    AddSpline(f.builder, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 0, 1, 2, 2});
    ASSERT_EQ(f.E().size(), 2u);
    EXPECT_EQ(f.E()[0].start, (Point3{0, 0, 0}));
    EXPECT_EQ(f.E()[0].end, (Point3{10, 0, 0}));
    EXPECT_EQ(f.E()[1].end, (Point3{10, 10, 0}));
    EXPECT_EQ(f.E()[1].colour, 5);
    // A second end of entity (dxflib sends one after other entities too) adds nothing.
    f.builder.EndEntity(5);
    EXPECT_EQ(f.E().size(), 2u);

    // A cubic whose control points lie on one line yields only lines.
    Fixture g;
    AddSpline(g.builder, {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {4, 4, 0}, {8, 8, 0}}, ClampedKnots(5, 3));
    ASSERT_FALSE(g.E().empty());
    for (const PathElement& e : g.E()) EXPECT_EQ(e.kind, kKindLine);
    ExpectChain(g.E());
    EXPECT_NEAR(g.E().back().end.x, 8, 1e-9);
}

TEST(SplineImport, CircleLikeSplinesGiveCounterClockwiseArcs) {
    // Control points on a circle of radius 20, once each way round.
    for (bool clockwise : {false, true}) {
        SplineData s;
        const int n = 24;
        for (int i = 0; i < n; ++i) {
            // Covers half a turn, from 0 to pi or to -pi, so the two runs mirror each other.
            const double t = (clockwise ? -1 : 1) * kPi * i / (n - 1);
            s.controlPoints.push_back({20 * std::cos(t), 20 * std::sin(t), 0});
        }
        s.knots = ClampedKnots(n, 3);
        ASSERT_TRUE(s.Check());
        std::vector<Point3> curve;
        // The spline only runs close to the circle of its control points, so arcs are compared
        // with the curve itself. 20,000 steps over about 63 mm put the samples some 0.003 apart,
        // finer than the 0.01 allowed below.
        for (int k = 0; k <= 20000; ++k) curve.push_back(s.SplinePoint((n - 3) * k / 20000.0));

        Fixture f;
        AddSpline(f.builder, s.controlPoints, s.knots);
        ExpectSound(f.E());
        size_t arcs = 0;
        for (const PathElement& e : f.E()) {
            if (e.kind != kKindArc) continue;
            ++arcs;
            // Holds for the clockwise run too: spline arcs are turned to run counter-clockwise,
            // with start and end swapped to match.
            EXPECT_GT(e.sweep, 0);
            const double a = VectorAngle(e.start.y - e.centre.y, e.start.x - e.centre.x, GeomTolerance{});
            EXPECT_NEAR(a, e.startAngle, 1e-9);
            // Its middle lies on the spline: an arc turned the wrong way round would not.
            const double mid = e.startAngle + e.sweep / 2;
            const Point3 m{e.centre.x + e.radius * std::cos(mid), e.centre.y + e.radius * std::sin(mid), 0};
            double nearest = 1e9;
            for (const Point3& c : curve) nearest = std::min(nearest, PointDistance(c, m));
            EXPECT_LT(nearest, 0.01);
        }
        // Without this, a result made only of lines would pass, since the loop skips them.
        EXPECT_GT(arcs, 0u) << clockwise;
        EXPECT_LT(f.E().size(), 60u) << "arcs replace the samples";
    }
}

TEST(SplineImport, SBendsFollowTheCurve) {
    // Around an inflection the middle of an interval lies on its chord; the
    // drawing must still follow the curve, not cut across the bend.
    SplineData s;
    s.controlPoints = {{-30, -20, 0}, {-20, -35, 0}, {-5, -15, 0}, {5, -35, 0}, {20, -15, 0}, {30, -30, 0}};
    s.knots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    ASSERT_TRUE(s.Check());
    std::vector<Point3> curve;
    for (int k = 0; k <= 30000; ++k) curve.push_back(s.SplinePoint(3.0 * k / 30000));
    Fixture f;
    AddSpline(f.builder, s.controlPoints, s.knots);
    ExpectSound(f.E());
    // Around the bend some arcs are stored against the direction of travel, so only a shared end
    // can be asked for, not end to start.
    ExpectConnected(f.E());
    for (const PathElement& e : f.E()) {
        // The quarter points matter because the middle of a chord across an inflection can lie on
        // the curve while the rest of it strays.
        for (double q : {0.25, 0.5, 0.75}) {
            Point3 m{e.start.x + q * (e.end.x - e.start.x), e.start.y + q * (e.end.y - e.start.y), 0};
            if (e.kind == kKindArc) {
                const double a = e.startAngle + e.sweep * q;
                m = {e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a), 0};
            }
            double nearest = 1e9;
            for (const Point3& c : curve) nearest = std::min(nearest, PointDistance(c, m));
            EXPECT_LT(nearest, 0.005) << "element from (" << e.start.x << ", " << e.start.y << ") at " << q;
        }
    }
}

TEST(SplineImport, HostileSplinesEndBounded) {
    // Degree 40: refused without evaluation.
    {
        Fixture f;
        std::vector<Point3> ctrl(41, Point3{1, 2, 0});
        // One point away from the others gives the curve real length, so an empty result means the
        // spline was refused and not that it shrank to a point.
        ctrl[20] = {100, 100, 0};
        AddSpline(f.builder, ctrl, ClampedKnots(41, 40));
        EXPECT_TRUE(f.E().empty());
    }
    // Control points far out, knots that jump to huge values, a NaN control point.
    {
        Fixture f;
        // All three splines go through one builder, so leftovers of a bad one would also reach the
        // next. Nothing is said about how many elements come out, only that they are sound.
        AddSpline(f.builder, {{0, 0, 0}, {1e9, -1e9, 0}, {-1e9, 1e9, 0}, {1e9, 1e9, 0}},
                  {0, 0, 0, 0, 1e300, 1e300, 1e300, 1e300});
        AddSpline(f.builder, {{0, 0, 0}, {kNaN, 0, 0}, {1, 1, 0}}, {0, 0, 1, 2, 2});
        AddSpline(f.builder, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 0, 1e-300, 2e-300, 2e-300});
        ExpectSound(f.E());
    }
    // Many wild control points at degree 10.
    {
        Fixture f;
        std::vector<Point3> ctrl;
        // x jumps between about -1e8 and 1e8 from point to point while y stays within 0 to 96, so
        // the curve swings widely in every span and presses for more samples.
        for (int i = 0; i < 200; ++i) ctrl.push_back({(i % 2 ? 1e8 : -1e8) + i, double(i * i % 97), 0});
        AddSpline(f.builder, ctrl, ClampedKnots(200, 10));
        ExpectSound(f.E());
        EXPECT_LE(f.E().size(), DrawingBuilder::kMaxSplineSamples);
    }
}

TEST(SplineImport, EqualKnotSpansAddNoPoint) {
    // Degree 1 with a repeated inner knot: the empty span adds nothing.
    Fixture f;
    // With degree 1 the doubled knot makes the curve jump at t = 1 from (5, 0) to (5, 5). The
    // elements must still form an unbroken chain across that jump, with no piece of zero length.
    AddSpline(f.builder, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}}, {0, 0, 1, 1, 2, 2});
    for (const PathElement& e : f.E()) EXPECT_GE(e.length, 0.001);
    ExpectChain(f.E());
}

}  // namespace
}  // namespace sparvik
