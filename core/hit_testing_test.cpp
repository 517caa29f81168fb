#include "core/hit_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/view_transform.h"
#include "core/tests/nc_test_elements.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
const GeomTolerance kTol{};

PathElement Line(double x1, double y1, double x2, double y2, double z1 = 0, double z2 = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x1, y1, z1};
    e.end = {x2, y2, z2};
    return UpdateElementLength(e);
}

PathElement Arc(double cx, double cy, double r, double startDeg, double sweepDeg) {
    return testing::MakeArcDegrees(cx, cy, r, startDeg, sweepDeg);
}

PathElement Record(uint8_t kind) { return testing::MakeRecord(kind); }

// Plan view, y up: drawing (x, y) is pixel (ox + x / scale, oy - y / scale).
void PlanSet(CEntityData& set, std::vector<PathElement> elements, double scale = 1.0, double ox = 10, double oy = 200) {
    set.m_arrElements = std::move(elements);
    set.m_bLoaded = 1;
    BuildViewMatrix(set, 1, ViewPresets{});
    for (double& m : set.m_matView) m /= scale;
    set.m_dScale = scale;
    set.m_dOffsetX = ox;
    set.m_dOffsetY = oy;
}

TEST(HitTest, DistancesPerElement) {
    CEntityData set;
    PathElement deleted = Line(0, 0, 100, 0);
    deleted.segmentKind = kSegDeleted;
    PlanSet(set, {Line(0, 0, 100, 0), deleted, Record(kKindParameters), Line(5, 5, 5, 5), Arc(50, 0, 40, 0, 360)});
    struct Case {
        int x, y;
        double line, circle;
    } cases[] = {
        {60, 195, 5, 35},     // beside the middle of the line: the perpendicular distance
        {120, 200, -10, 20},  // beyond its end: minus the distance to that end
        {0, 203, -std::hypot(10, 3), std::hypot(60, 3) - 40},
        {60, 200, 0, 40},     // on both the line and (inside) the circle
    };
    for (const Case& c : cases) {
        HitTest(set, c.x, c.y, &set);
        const auto& d = set.m_arrHitDistances;
        ASSERT_EQ(d.size(), 5u);
        EXPECT_NEAR(d[0], c.line, 1e-9) << c.x << "," << c.y;
        EXPECT_EQ(d[1], kNotHit);  // deleted: never hit, even under the cursor
        EXPECT_EQ(d[2], kNotHit);
        EXPECT_EQ(d[3], kNotHit);  // a line that is one screen point
        EXPECT_NEAR(d[4], c.circle, 0.3) << c.x << "," << c.y;
        EXPECT_GE(d[4], 0);
    }
}

TEST(HitTest, NothingHappensWithoutALoadedSource) {
    CEntityData set;
    PlanSet(set, {Line(0, 0, 1, 0)});
    set.m_arrHitDistances = {7.0};
    HitTest(set, 0, 0, nullptr);
    EXPECT_EQ(set.m_arrHitDistances, std::vector<double>{7.0});
    CEntityData idle;
    idle.m_arrElements = {Line(0, 0, 1, 0)};
    HitTest(set, 0, 0, &idle);
    EXPECT_EQ(set.m_arrHitDistances, std::vector<double>{7.0});
    idle.m_bLoaded = 1;
    idle.m_arrElements.clear();
    HitTest(set, 0, 0, &idle);
    EXPECT_EQ(set.m_arrHitDistances, std::vector<double>{7.0});
}

TEST(ArcScreenDistance, ShortArcsAreMeasuredAtTheirEnds) {
    CEntityData set;
    // 5 pixels long: one sample per 3 pixels gives n = 1, so only the ends count.
    const PathElement arc = Arc(0, 0, 10, 90, 5 / 10.0 / kDeg);
    PlanSet(set, {arc});
    double mx, my;
    ScreenPoint(set, ArcPointAt(arc, arc.startAngle + arc.sweep / 2), mx, my);
    double sx, sy;
    ScreenPoint(set, arc.start, sx, sy);
    const int x = static_cast<int>(std::lround(mx)), y = static_cast<int>(std::lround(my)) - 20;
    double ex, ey;
    ScreenPoint(set, arc.end, ex, ey);
    const double ends = std::min(std::hypot(sx - x, sy - y), std::hypot(ex - x, ey - y));
    EXPECT_DOUBLE_EQ(ArcScreenDistance(set, x, y, set, 0), ends);
}

TEST(ArcScreenDistance, LongArcsSeenCloseUpMatchEverySample) {
    // 300,000 samples: the quick searches must give exactly the brute-force
    // minimum, in a plan view (the circle stays a circle) and a turned one.
    const PathElement arc = Arc(0, 0, 100, 10, 300);
    const double scale = arc.length / (3.0 * 300000);
    for (bool turned : {false, true}) {
        CEntityData set;
        PlanSet(set, {arc}, scale, 0, 0);
        if (turned) {
            set.m_dAngleX = 2.6;
            set.m_dAngleY = 0.3;
            set.m_dAngleZ = -0.7;
            BuildViewMatrix(set, 0, ViewPresets{});
            for (double& m : set.m_matView) m /= scale;
        }
        double ax, ay;
        ScreenPoint(set, ArcPointAt(arc, 40 * kDeg), ax, ay);
        set.m_dOffsetX += 400 - ax;
        set.m_dOffsetY += 300 - ay;
        const int n = static_cast<int>(arc.length / scale / 3);
        for (auto [x, y] : {std::pair{400, 300}, std::pair{450, 280}, std::pair{-9000, 4000}, std::pair{400, -200000}}) {
            double best = 1e300;
            for (const Point3& p : {arc.start, arc.end}) {
                double sx, sy;
                ScreenPoint(set, p, sx, sy);
                best = std::min(best, std::hypot(sx - x, sy - y));
            }
            const double step = arc.sweep / n;
            for (int k = 1; k < n; ++k) {
                double sx, sy;
                ScreenPoint(set, ArcPointAt(arc, arc.startAngle + k * step), sx, sy);
                best = std::min(best, std::hypot(sx - x, sy - y));
            }
            EXPECT_EQ(ArcScreenDistance(set, x, y, set, 0), best) << x << "," << y << (turned ? " turned" : " plan");
        }
    }
}

TEST(ArcScreenDistance, NonFiniteAndExtremeArcsAreMeasuredAtTheirEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        void (*damage)(PathElement&);
    };
    const Case cases[] = {
        {"NaN radius", [](PathElement& a) { a.radius = std::numeric_limits<double>::quiet_NaN(); }},
        {"NaN sweep", [](PathElement& a) { a.sweep = std::numeric_limits<double>::quiet_NaN(); }},
        {"NaN third coordinate", [](PathElement& a) {
             a.centre.z = std::numeric_limits<double>::quiet_NaN();
             a.length = 1e12;
         }},
        {"radius near the largest double", [](PathElement& a) {
             a.radius = 1.7e308;
             a.length = 1e300;
         }},
        {"invalid plane, third coordinate 1e121", [](PathElement& a) {
             a.arcPlane = 7;
             a.end.z = 1e121;
             a.length = 1e121;
         }},
    };
    (void)nan;
    for (const Case& c : cases) {
        PathElement arc = Arc(0, 0, 50, 30, 90);
        c.damage(arc);
        CEntityData set;
        PlanSet(set, {arc}, 0.001, 400, 300);
        double sx, sy;
        ScreenPoint(set, arc.start, sx, sy);
        EXPECT_EQ(ArcScreenDistance(set, 400, 300, set, 0),
                  std::min(std::hypot(sx - 400, sy - 300), [&] {
                      double ex, ey;
                      ScreenPoint(set, arc.end, ex, ey);
                      return std::hypot(ex - 400, ey - 300);
                  }()))
            << c.name;
    }
}

// A helix (its third coordinate changes, by however little) seen far zoomed
// in has some 5e8 samples; the search goes to the stretch by the pointer
// instead of walking from the arc's start (that took minutes).
TEST(ArcScreenDistance, AHelixSeenCloseUpIsMeasuredWhereItPassesThePointer) {
    PathElement arc = Arc(5000, 0, 5000, 0, 180);
    arc.start.z = 1e-300;
    CEntityData set;
    PlanSet(set, {arc}, 1.0e-5, 0, 0);
    // The top of the arc, (5000, 5000), lands on pixel (400, 300).
    set.m_dOffsetX = 400 - 5000 / 1.0e-5;
    set.m_dOffsetY = 300 + 5000 / 1.0e-5;
    const double d = ArcScreenDistance(set, 400, 310, set, 0);
    EXPECT_NEAR(d, 10.0, 2.0);
}

TEST(FindNearestElement, PlanViewDistancesInPixels) {
    CEntityData set;
    PathElement deleted = Line(0, 0, 100, 0);
    deleted.segmentKind = kSegDeleted;
    // Scale 0.5: pixel distances are twice the drawing distances.
    PlanSet(set, {Line(0, 0, 100, 0), Arc(0, 0, 50, 0, 90), deleted, Record(kKindTaper)}, 0.5, 0, 400);
    auto pixel = [&](double x, double y) {
        return std::pair{static_cast<int>(x / 0.5), static_cast<int>(400 - y / 0.5)};
    };
    struct Case {
        double x, y;
        double line, arc;
    } cases[] = {
        {30, 40, 80, 0},                       // on the arc (radius 50), 40 above the line
        {60, 80, 160, 100},                    // outside the arc, radially 50 away
        {-30, -40, -100, 2 * std::hypot(80, 40)},  // behind the centre: the start (50, 0) beats the arc point (30, 40)
        {0, 0, 0, 100},                        // on the centre: the ends decide, no NaN
    };
    for (const Case& c : cases) {
        const auto [px, py] = pixel(c.x, c.y);
        FindNearestElement(set, px, py, &set, kTol);
        const auto& d = set.m_arrHitDistances;
        ASSERT_EQ(d.size(), 4u);
        EXPECT_NEAR(d[0], c.line, 1e-9) << c.x << "," << c.y;
        EXPECT_NEAR(d[1], c.arc, 1e-9) << c.x << "," << c.y;
        EXPECT_EQ(d[2], kNotHit);
        EXPECT_EQ(d[3], kNotHit);
    }
}

class Simulation : public ::testing::Test {
protected:
    void Start(std::vector<PathElement> elements, double lineStep, double arcStep) {
        set.m_arrElements = std::move(elements);
        set.m_bLoaded = 1;
        set.m_nSimIndex = 0;
        set.m_dSimLineStep = lineStep;
        set.m_dSimArcStep = arcStep;
        set.m_dSimDistance = set.m_dSimAngle = 0;
        set.m_ptSimCur = {};
    }
    CEntityData set;
};

TEST_F(Simulation, LineStepsThenItsEnd) {
    Start({Line(0, 0, 10, 0), Line(10, 0, 10, 5)}, 4, 1);
    struct Expect {
        double x, y;
        int index;
    } steps[] = {{4, 0, 0}, {8, 0, 0}, {10, 0, 1}, {10, 4, 1}, {10, 5, 2}};
    Point3 previous = set.m_ptSimCur;
    for (const Expect& e : steps) {
        ASSERT_EQ(SimulationStep(set, set), 1);
        EXPECT_EQ(set.m_ptSimPrev, previous);
        EXPECT_NEAR(set.m_ptSimCur.x, e.x, 1e-12);
        EXPECT_NEAR(set.m_ptSimCur.y, e.y, 1e-12);
        EXPECT_EQ(set.m_nSimIndex, e.index);
        previous = set.m_ptSimCur;
    }
    EXPECT_EQ(SimulationStep(set, set), 0);
    set.m_nSimIndex = -1;
    EXPECT_EQ(SimulationStep(set, set), 0);
}

TEST_F(Simulation, LinesUseTheirThreeDimensionalLength) {
    Start({Line(0, 0, 3, 0, 0, 4)}, 2.5, 1);  // length 5 with z
    ASSERT_EQ(SimulationStep(set, set), 1);
    EXPECT_NEAR(set.m_ptSimCur.x, 1.5, 1e-12);
    EXPECT_NEAR(set.m_ptSimCur.z, 2.0, 1e-12);
    EXPECT_EQ(set.m_nSimIndex, 0);
}

TEST_F(Simulation, ArcsInBothSenses) {
    struct Case {
        double startDeg, sweepDeg;
        double firstDeg;  // the pen's angle after one step
    } cases[] = {{0, 90, 30}, {0, -90, -30}, {350, 60, 380}, {90, -360, 60}};
    for (const Case& c : cases) {
        // Steps of 30 degrees of path length on radius 2.
        const PathElement arc = Arc(1, 1, 2, c.startDeg, c.sweepDeg);
        Start({arc}, 100, 2 * 30 * kDeg);
        ASSERT_EQ(SimulationStep(set, set), 1);
        EXPECT_NEAR(set.m_ptSimCur.x, 1 + 2 * std::cos(c.firstDeg * kDeg), 1e-12) << c.sweepDeg;
        EXPECT_NEAR(set.m_ptSimCur.y, 1 + 2 * std::sin(c.firstDeg * kDeg), 1e-12) << c.sweepDeg;
        int steps = 1;
        while (set.m_nSimIndex == 0) {
            ASSERT_EQ(SimulationStep(set, set), 1);
            ++steps;
        }
        EXPECT_EQ(steps, static_cast<int>(std::ceil(std::fabs(c.sweepDeg) / 30 - 1e-9))) << c.sweepDeg;
        EXPECT_EQ(set.m_ptSimCur, arc.end);
        EXPECT_EQ(set.m_dSimAngle, 0);
    }
}

TEST_F(Simulation, HelixThirdCoordinateMovesWithTheAngle) {
    PathElement arc = Arc(0, 0, 1, 0, 180);
    arc.start.z = 0;
    arc.end.z = 6;
    Start({arc}, 1, kPi / 3);  // a third of the sweep per step
    SimulationStep(set, set);
    EXPECT_NEAR(set.m_ptSimCur.z, 2, 1e-12);
}

TEST_F(Simulation, NonMotionRecordsAreSkipped) {
    // One record before: the first step already moves along the line.
    Start({Record(kKindParameters), Line(0, 0, 10, 0)}, 4, 1);
    ASSERT_EQ(SimulationStep(set, set), 1);
    EXPECT_EQ(set.m_nSimIndex, 1);
    EXPECT_NEAR(set.m_ptSimCur.x, 4, 1e-12);

    // Two in a row: the first step makes no progress, the next skips the second.
    Start({Record(kKindParameters), Record(kKindTaper), Line(0, 0, 10, 0)}, 4, 1);
    set.m_ptSimCur = {-1, -1, -1};
    ASSERT_EQ(SimulationStep(set, set), 1);
    EXPECT_EQ(set.m_nSimIndex, 1);
    EXPECT_EQ(set.m_ptSimCur, (Point3{-1, -1, -1}));
    ASSERT_EQ(SimulationStep(set, set), 1);
    EXPECT_EQ(set.m_nSimIndex, 2);
    EXPECT_NEAR(set.m_ptSimCur.x, 4, 1e-12);

    // A record at the end ends the simulation.
    Start({Line(0, 0, 1, 0), Record(kKindTaper)}, 4, 1);
    ASSERT_EQ(SimulationStep(set, set), 1);
    EXPECT_EQ(SimulationStep(set, set), 0);
}

TEST_F(Simulation, DegenerateElementsArePassedInOneStep) {
    Start({Arc(0, 0, 0, 0, 90), Line(2, 2, 2, 2)}, 1, 1);
    ASSERT_EQ(SimulationStep(set, set), 1);
    EXPECT_EQ(set.m_nSimIndex, 1);
    ASSERT_EQ(SimulationStep(set, set), 1);
    EXPECT_EQ(set.m_nSimIndex, 2);
    EXPECT_EQ(set.m_ptSimCur, (Point3{2, 2, 0}));
}

}  // namespace
}  // namespace sparvik
