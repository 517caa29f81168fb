#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "cam/offset_walk.h"
#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_engine.h"

namespace sparvik {
namespace {

using namespace test;

double WrapPi(double a) {
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

// How far a corner lies beyond an element's corner end, measured in travel
// direction independently of the engine: along the line, or as the angle on
// the arc times its radius.
double Beyond(const PathElement& e, const Point3& p, bool atEnd) {
    if (e.kind == kKindLine) {
        double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, l = std::hypot(dx, dy);
        const Point3& c = atEnd ? e.end : e.start;
        double t = ((p.x - c.x) * dx + (p.y - c.y) * dy) / l;
        return atEnd ? t : -t;
    }
    double phi = std::atan2(p.y - e.centre.y, p.x - e.centre.x);
    double s = e.sweep > 0 ? 1 : -1;
    double ref = atEnd ? e.startAngle + e.sweep : e.startAngle;
    double a = WrapPi(phi - ref) * s * e.radius;
    return atEnd ? a : -a;
}

struct ExtCase {
    const char* name;
    PathElement before, after;  // in travel direction
};

TEST(CornerExtensions, MeasuredFromCornerEndsForEveryPairAndEncoding) {
    const PathElement east = Line(-10, 0, 0, 0);
    const PathElement north = Line(0, 0, 0, 10);
    const PathElement southEast = Line(0, 0, 7, -7);
    // (0,0) lies on each of these arcs at its start or end.
    const PathElement ccwFromOrigin = Arc(3, 4, 5, 233.13010235415598, 70);
    const PathElement cwFromOrigin = Arc(-3, 4, 5, -53.13010235415598, -70);
    const PathElement ccwIntoOrigin = Reversed(cwFromOrigin);
    const PathElement cwIntoOrigin = Reversed(ccwFromOrigin);
    const ExtCase cases[] = {
        {"line-line left turn", east, north},
        {"line-line right turn", east, southEast},
        {"line-arc ccw", east, ccwFromOrigin},
        {"line-arc cw", east, cwFromOrigin},
        {"arc-line ccw", ccwIntoOrigin, north},
        {"arc-line cw", cwIntoOrigin, north},
        {"arc-arc ccw", ccwIntoOrigin, ccwFromOrigin},
        {"arc-arc cw", cwIntoOrigin, cwFromOrigin},
    };
    for (const ExtCase& c : cases) {
        ASSERT_LT(std::hypot(c.before.end.x, c.before.end.y), 1e-9) << c.name;
        ASSERT_LT(std::hypot(c.after.start.x, c.after.start.y), 1e-9) << c.name;
        for (double d : {0.3, -0.3}) {
            TrackEngine engine;
            Point3 P;
            int code = OffsetWalk::SolveTravelCorner(engine, c.before, c.after, d, P);
            ASSERT_TRUE(CornerHasPoint(code)) << c.name << " d=" << d;
            const double wantBefore = Beyond(c.before, P, true);
            const double wantAfter = Beyond(c.after, P, false);
            // The same corner told three ways: stored in travel direction;
            // stored backwards with negative entries; stored backwards
            // with the direction flag.
            const PathElement rb = Reversed(c.before), ra = Reversed(c.after);
            struct Encoding {
                const PathElement &b, &a;
                int eb, ea;
                uint8_t flag;
            } encodings[] = {{c.before, c.after, 0, 0, 0}, {rb, ra, ~3, ~4, 0}, {rb, ra, 3, 4, 1}};
            for (const Encoding& en : encodings) {
                CornerDistances r = engine.CornerExtensions(en.b, en.a, en.eb, en.ea, P, d, en.flag);
                EXPECT_NEAR(r.alongBefore, wantBefore, 1e-9) << c.name << " d=" << d << " flag=" << int(en.flag);
                EXPECT_NEAR(r.alongAfter, wantAfter, 1e-9) << c.name << " d=" << d << " flag=" << int(en.flag);
            }
        }
    }
}

// For lines the two extensions and the length make up the offset segment.
TEST(CornerExtensions, LineLengthsAddUpToTheOffsetSegment) {
    for (const Contour& shape : {RegularPolygon(5, 10), Star(5, 10, 4), ReverseContour(Star(6, 12, 5))}) {
        for (double d : {0.7, -0.7}) {
            TrackEngine engine;
            const size_t n = shape.size();
            std::vector<Point3> corners(n);  // corner i: before element i
            for (size_t i = 0; i < n; ++i)
                ASSERT_TRUE(
                    CornerHasPoint(OffsetWalk::SolveTravelCorner(engine, shape[(i + n - 1) % n], shape[i], d, corners[i])));
            for (size_t i = 0; i < n; ++i) {
                const PathElement &prev = shape[(i + n - 1) % n], &e = shape[i], &next = shape[(i + 1) % n];
                double startExt = engine.CornerExtensions(prev, e, 0, 0, corners[i], d, 0).alongAfter;
                double endExt = engine.CornerExtensions(e, next, 0, 0, corners[(i + 1) % n], d, 0).alongBefore;
                const Point3 &s = corners[i], &t = corners[(i + 1) % n];
                EXPECT_NEAR(startExt + e.length + endExt, std::hypot(t.x - s.x, t.y - s.y), 1e-9) << i << " d=" << d;
            }
        }
    }
}

class OffsetContourTest : public ::testing::Test {
protected:
    int Offset(const Contour& c, double d, int dirFlag = 0) {
        dest.m_arrElements.clear();
        return engine.OffsetContour(dest, c, 0, static_cast<int>(c.size()) - 1, d, dirFlag);
    }
    const std::vector<PathElement>& Out() const { return dest.m_arrElements; }
    TrackEngine engine;
    CEntityData dest;
};

TEST_F(OffsetContourTest, SquareInwardKeepsSharpCorners) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ASSERT_EQ(Offset(square, 2), 1);
    ASSERT_EQ(Out().size(), 4u);
    const Point3 want[] = {{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 8, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Out()[i].kind, kKindLine);
        EXPECT_NEAR(Out()[i].start.x, want[i].x, 1e-12);
        EXPECT_NEAR(Out()[i].start.y, want[i].y, 1e-12);
        EXPECT_NEAR(Out()[i].length, 6, 1e-12);
        EXPECT_EQ(Out()[i].sourceId, static_cast<int>(i));
    }
    EXPECT_EQ(engine.m_closingPoint, Out().front().start);
    EXPECT_NEAR(Out().back().end.x, 2, 1e-12);
    EXPECT_EQ(OffsetFaults(square, Out(), 2), "");
}

TEST_F(OffsetContourTest, SquareBeyondHalfItsSideFails) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(Offset(square, 6), 0);
    EXPECT_EQ(Offset(square, 5.2), 0);
}

TEST_F(OffsetContourTest, BitsFollowTheDirectionFlag) {
    const Contour c = RoundedRect(20, 10, 2);
    for (int flag : {0, 1}) {
        ASSERT_EQ(Offset(c, -1, flag), 1);
        for (const PathElement& e : Out()) {
            EXPECT_EQ(e.moveFlags, 5);
            EXPECT_EQ(e.segmentKind, kSegContour);
            EXPECT_EQ(e.sideBits, flag ? 2 : 1);
            EXPECT_EQ(e.start.z, 0.0);
        }
    }
}

TEST_F(OffsetContourTest, RoundedRectangleOutwardGrowsItsArcs) {
    const Contour c = RoundedRect(20, 10, 2);
    ASSERT_EQ(Offset(c, -1.5), 1);
    ASSERT_EQ(Out().size(), 8u);
    for (size_t i = 1; i < 8; i += 2) {
        EXPECT_EQ(Out()[i].kind, kKindArc);
        EXPECT_EQ(Out()[i].centre, c[i].centre);
        EXPECT_NEAR(Out()[i].radius, 3.5, 1e-9);
        EXPECT_NEAR(Out()[i].sweep, kPi / 2, 1e-9);
    }
}

TEST_F(OffsetContourTest, RoundedRectangleInwardPastItsRadiusLosesTheArcs) {
    const Contour c = RoundedRect(20, 10, 2);
    ASSERT_EQ(Offset(c, 3), 1);
    ASSERT_EQ(Out().size(), 4u);
    for (const PathElement& e : Out()) EXPECT_EQ(e.kind, kKindLine);
    EXPECT_NEAR(Out()[0].start.x, 3, 1e-9);
    EXPECT_NEAR(Out()[0].start.y, 3, 1e-9);
    EXPECT_EQ(OffsetFaults(c, Out(), 3), "");
    // The corners solved again after the skips leave no state behind.
    EXPECT_FALSE(engine.m_resolvingCorner);
}

TEST_F(OffsetContourTest, NotchEdgesGetRoundingArcsThenAConnectingLine) {
    const Contour c = NotchedRect(40, 20, 4);
    // Outwards by more than half the notch radius the top lines miss the
    // shrunken notch circle: the notch's edges are rounded about the
    // source corners.
    ASSERT_EQ(Offset(c, -3), 1);
    int rounding = 0;
    for (const PathElement& e : Out())
        if (e.sourceId == -1) {
            ++rounding;
            EXPECT_EQ(e.kind, kKindArc);
            EXPECT_NEAR(e.radius, 3, 1e-9);
            EXPECT_TRUE(PointsCoincide(e.centre, {24, 20, 0}) || PointsCoincide(e.centre, {16, 20, 0}));
        }
    EXPECT_EQ(rounding, 2);
    EXPECT_EQ(OffsetFaults(c, Out(), -3), "");
    // Past the notch radius the notch collapses and the two top lines,
    // on one straight line, meet in the middle of the gap.
    ASSERT_EQ(Offset(c, -5), 1);
    ASSERT_EQ(Out().size(), 5u);
    EXPECT_TRUE(PointsCoincide(Out()[2].end, {20, 25, 0}));
    EXPECT_EQ(OffsetFaults(c, Out(), -5), "");
}

TEST_F(OffsetContourTest, ParallelLinesFarApartAreNotLinkedPastTheStepCorners) {
    // The drawing's top side steps down by 2 without an element there. A
    // straight link between the two offset ends, (24, 21) to (20, 19)
    // outwards or (24, 19) to (20, 17) inwards, passes the step's corners
    // at 0.89: the wire would nick the part there, so the offset is refused
    // with the places.
    const Contour c = Numbered({Line(0, 0, 40, 0), Line(40, 0, 40, 20), Line(40, 20, 24, 20), Line(20, 18, 0, 18),
                                Line(0, 18, 0, 0)});
    for (double d : {-1.0, 1.0}) {
        EXPECT_EQ(Offset(c, d), 0) << d;
        EXPECT_TRUE(Out().empty()) << d;
        ASSERT_FALSE(engine.m_offsetBreaches.empty()) << d;
        for (const Point3& p : engine.m_offsetBreaches) {
            EXPECT_GE(p.x, 19.9) << d;
            EXPECT_LE(p.x, 24.1) << d;
        }
    }
}

TEST_F(OffsetContourTest, ArcsWhoseCornersCrossVanishInsteadOfLooping) {
    // A heart: two bulges meeting at a cusp above a V. Inwards the cusp is
    // rounded; further in, each bulge's corners cross over and it is taken
    // out, never run as a loop of almost a whole turn.
    const Contour heart = Numbered(
        {Line(0, -10, 10, 0), ArcThrough({10, 0}, {0, 2}, 150), ArcThrough({0, 2}, {-10, 0}, 150), Line(-10, 0, 0, -10)});
    ASSERT_EQ(Offset(heart, 2), 1);
    ASSERT_EQ(Out().size(), 5u);
    EXPECT_EQ(Out()[2].sourceId, -1);
    EXPECT_EQ(Out()[2].centre, (Point3{0, 2, 0}));
    EXPECT_LT(Out()[2].sweep, 0);  // round the cusp the way the track turns
    EXPECT_EQ(OffsetFaults(heart, Out(), 2), "");
    EXPECT_EQ(Offset(heart, 4), 0);
}

TEST_F(OffsetContourTest, NoBridgeOverAVanishedArc) {
    // The notch's far edge lies 2 lower than its near edge. Outwards past
    // the notch radius the notch vanishes; a straight bridge between the
    // two top lines would pass nearer than the offset to the notch's ends.
    const double r = 4, low = 20 - r / 2;
    const Contour c = Numbered({Line(0, 0, 40, 0), Line(40, 0, 40, 20), Line(40, 20, 24, 20), Arc(20, 20, r, 0, -150),
                                Line(20 - r * std::cos(kPi / 6), low, 0, low), Line(0, low, 0, 0)});
    ASSERT_EQ(Offset(c, -3), 1);
    EXPECT_EQ(OffsetFaults(c, Out(), -3), "");
    EXPECT_EQ(Offset(c, -5), 0);
}

TEST_F(OffsetContourTest, TooFewElementsAppendNothing) {
    const Contour two = Numbered({Arc(0, 0, 5, 0, 180), Line(-5, 0, 5, 0)});
    dest.m_arrElements.push_back(Line(0, 0, 1, 1));
    EXPECT_EQ(engine.OffsetContour(dest, two, 0, 1, 1, 0), 0);
    EXPECT_EQ(dest.m_arrElements.size(), 1u);
}

TEST_F(OffsetContourTest, AppendsAfterWhatTheSetHolds) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    dest.m_arrElements.push_back(Line(0, 0, 1, 1));
    ASSERT_EQ(engine.OffsetContour(dest, square, 0, 3, 1, 0), 1);
    EXPECT_EQ(dest.m_arrElements.size(), 5u);
    EXPECT_EQ(dest.m_arrElements[0].end, (Point3{1, 1, 0}));
}

TEST_F(OffsetContourTest, ClosingElementCollapseOnAJointGivesTwo) {
    // A trapezoid whose short top side comes last: offset inwards, the top
    // side's corners cross over.
    const Contour closingShort = Polygon({{9.5, 10}, {0, 0}, {20, 0}, {10.5, 10}});
    engine.m_cutInElement = 3;
    engine.m_startElement = 4;
    // The offset at which the top side's offset shrinks to nothing: its
    // ends move inwards by d / tan(half the corner angle) each.
    const double half = (kPi - std::atan2(10.0, 9.5)) / 2, vanish = 0.5 * std::tan(half);
    EXPECT_EQ(Offset(closingShort, vanish - 0.0002), 2);
    engine.m_startElement = 3;
    EXPECT_EQ(Offset(closingShort, vanish - 0.0002), 1);
    engine.m_startElement = 4;
    EXPECT_EQ(Offset(closingShort, 1), 1);
    // Further in, the crossed-over top side would run 0.21 mm into the left
    // side: refused, with the places.
    for (int start : {3, 4}) {
        engine.m_startElement = start;
        EXPECT_EQ(Offset(closingShort, 1.5), 0);
        EXPECT_TRUE(Out().empty());
        ASSERT_FALSE(engine.m_offsetBreaches.empty());
        for (const Point3& p : engine.m_offsetBreaches) EXPECT_NEAR(p.y, 8.5, 1e-6);
    }
}

struct Shape {
    const char* name;
    Contour contour;
    double inward;   // largest inward offset that must still succeed
    double outward;  // largest outward one
};

std::vector<Shape> Shapes() {
    std::vector<Shape> s = {
        {"triangle", RegularPolygon(3, 10, 90), 10 * 0.5 * 0.9, 20},
        {"hexagon", RegularPolygon(6, 10, 15), 10 * std::cos(kPi / 6) * 0.9, 20},
        {"many-sided", RegularPolygon(40, 10), 9, 20},
        {"L shape", Polygon({{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 20}, {0, 20}}), 2.7, 15},
        {"arrow", Polygon({{0, 0}, {20, 5}, {40, 0}, {20, 20}}), 3, 15},
        {"star 5", Star(5, 10, 4), 4 * std::cos(kPi / 5) * 0.5, 15},
        {"star 8", Star(8, 12, 7), 4, 15},
        {"rounded rectangle", RoundedRect(30, 12, 3), 5.4, 20},
        {"rounded square", RoundedRect(10, 10, 4.9), 4.5, 20},
        {"slot", Slot(20, 4), 3.6, 20},
        {"notched rectangle", NotchedRect(40, 20, 4), 7, 12},
        {"circle of three arcs", Numbered({Arc(0, 0, 10, 0, 120), Arc(0, 0, 10, 120, 120), Arc(0, 0, 10, 240, 120)}),
         9, 20},
        {"lens", Numbered({Arc(0, -6, 10, 36.869897645844, 53.130102354156), Arc(0, -6, 10, 90, 53.130102354156),
                           Arc(0, 6, 10, 216.869897645844, 106.260204708312)}),
         3, 20},
        {"flower", Flower(8, 10, 90, 60), 1.5, 4},
        {"heart", Numbered({Line(0, -10, 10, 0), ArcThrough({10, 0}, {0, 2}, 150), ArcThrough({0, 2}, {-10, 0}, 150),
                            Line(-10, 0, 0, -10)}),
         3.5, 4},
        {"flower of deep bulges", Flower(6, 10, 200, 120), 0.8, 3},
    };
    // Star-shaped polygons with random radii.
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (int k = 0; k < 6; ++k) {
        std::vector<std::pair<double, double>> pts;
        const int n = 7 + k * 3;
        for (int i = 0; i < n; ++i) {
            double a = 2 * kPi * i / n, r = 6 + 4 * next();
            pts.push_back({r * std::cos(a), r * std::sin(a)});
        }
        s.push_back({"random star", Polygon(pts), 2.5, 6});
    }
    return s;
}

// Offsets on generated shapes in both directions and both travel senses,
// from small distances up to just short of collapse.
TEST(OffsetContourProperties, GeneratedShapesOffsetBothWays) {
    int checked = 0;
    for (const Shape& shape : Shapes()) {
        for (bool reversed : {false, true}) {
            const Contour c = reversed ? ReverseContour(shape.contour) : shape.contour;
            // Positive offsets lie to the left: inwards for a
            // counter-clockwise contour.
            const double inwardSign = reversed ? -1 : 1;
            for (double f : {0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
                for (double d : {inwardSign * f * shape.inward, -inwardSign * f * shape.outward}) {
                    TrackEngine engine;
                    CEntityData dest;
                    int r = engine.OffsetContour(dest, c, 0, static_cast<int>(c.size()) - 1, d, 0);
                    ASSERT_EQ(r, 1) << shape.name << (reversed ? " reversed" : "") << " d=" << d;
                    EXPECT_EQ(OffsetFaults(c, dest.m_arrElements, d), "")
                        << shape.name << (reversed ? " reversed" : "") << " d=" << d;
                    EXPECT_EQ(engine.m_closingPoint, dest.m_arrElements.front().start);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 100);
}

// Past the offsets that must succeed, any distance either fails or gives a
// sound contour: a wrong one is never reported as built. (The random stars,
// the notched rectangle and the heart are left out: far inwards the
// offsets of elements that do not meet at a corner cross, or an element
// next to a vanished one comes too near it, which a walk from corner to
// corner cannot see.)
TEST(OffsetContourProperties, BeyondTheLimitsFailRatherThanGouge) {
    for (const Shape& shape : Shapes()) {
        const std::string name = shape.name;
        if (name == "random star" || name == "notched rectangle" || name == "heart") continue;
        for (bool reversed : {false, true}) {
            const Contour c = reversed ? ReverseContour(shape.contour) : shape.contour;
            const double inwardSign = reversed ? -1 : 1;
            for (int k = 1; k <= 40; ++k) {
                for (double d : {inwardSign * k * shape.inward / 16, -inwardSign * k * shape.outward / 8}) {
                    TrackEngine engine;
                    CEntityData dest;
                    if (engine.OffsetContour(dest, c, 0, static_cast<int>(c.size()) - 1, d, 0) != 1) continue;
                    EXPECT_EQ(OffsetFaults(c, dest.m_arrElements, d), "")
                        << shape.name << (reversed ? " reversed" : "") << " d=" << d;
                }
            }
        }
    }
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

using namespace test;

TEST(OffsetEndpoint, LinesMoveToTheLeftArcsChangeRadius) {
    TrackEngine engine;
    Point3 p{99, 99, 0};
    const PathElement arc = Arc(0, 0, 5, 0, 90);
    EXPECT_EQ(engine.OffsetEndpoint(arc, p, 5, false), 0);
    EXPECT_EQ(p, (Point3{99, 99, 0}));
    ASSERT_EQ(engine.OffsetEndpoint(arc, p, -5, false), 1);
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 10, 1e-12);
    const PathElement line = Line(0, 0, 10, 0);
    ASSERT_EQ(engine.OffsetEndpoint(line, p, 2, true), 1);
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    ASSERT_EQ(engine.OffsetEndpoint(line, p, -2, true), 1);
    EXPECT_NEAR(p.y, -2, 1e-12);
    // A clockwise arc grows with a positive offset.
    ASSERT_EQ(engine.OffsetEndpoint(Arc(0, 0, 5, 90, -90), p, 1, true), 1);
    EXPECT_NEAR(p.y, 6, 1e-12);
}

TEST(FindNextAtPoint, SkipsLeadsAndReportsWhichEndMatched) {
    TrackEngine engine;
    PathElement lead = Line(0, 0, 5, 0);
    lead.sideBits = kSideReversalLocked;
    const std::vector<PathElement> set = {Line(-5, 0, 0, 0), lead, Line(5, 5, 0, 0), Line(0, 0, 0, 5)};
    int flag = -1;
    EXPECT_EQ(engine.FindNextAtPoint(set, {0, 0, 0}, 0, 1, nullptr), 3);
    EXPECT_EQ(engine.FindNextAtPoint(set, {0, 0, 0}, 0, 0, &flag), 2);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(engine.FindNextAtPoint(set, {5, 5, 0}, 0, 0, &flag), 2);
    EXPECT_EQ(flag, 1);
    EXPECT_LT(engine.FindNextAtPoint(set, {7, 7, 0}, 0, 0, &flag), 0);
    EXPECT_LT(engine.FindNextAtPoint({}, {7, 7, 0}, -1, 1, &flag), 0);
}

TEST(TranslateElement, MovesLinesAndArcsOnly) {
    PathElement out;
    TrackEngine::TranslateElement(Arc(1, 1, 2, 0, 90), out, 3, -1);
    EXPECT_EQ(out.centre, (Point3{4, 0, 0}));
    EXPECT_NEAR(out.start.x, 6, 1e-12);
    EXPECT_NEAR(out.sweep, kPi / 2, 1e-12);
    const PathElement circle = Circle(0, 0, 3);
    TrackEngine::TranslateElement(circle, out, 3, -1);
    EXPECT_EQ(std::memcmp(&out, &circle, sizeof out), 0);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

using namespace test;

// What the range builder hooks into: skips, forced rounding, appends.
class RecordingHooks : public OffsetWalkHooks {
public:
    bool ForceRounding(int index) override { return index == forced; }
    int Rounded(int index) override { return -100 - index; }
    bool Skipped(int index, std::vector<PathElement>& dest) override {
        skipped.push_back(index);
        PathElement placeholder = ZeroElement();
        placeholder.kind = kKindDropped;
        dest.push_back(placeholder);
        return true;
    }
    void SolvedAfterSkip(const Point3& corner, std::vector<PathElement>& dest) override {
        if (!dest.empty() && dest.back().kind == kKindDropped) dest.back().start = corner;
    }
    void Appended(std::vector<PathElement>& dest, size_t at, int index) override {
        appended.push_back(index);
        EXPECT_EQ(at + 1, dest.size());
    }
    int forced = -1;
    std::vector<int> skipped, appended;
};

TEST(OffsetWalk, HooksSeeSkipsRoundingAndEveryAppend) {
    TrackEngine engine;
    Contour c = RoundedRect(20, 10, 2);
    c.pop_back();  // the walk leaves the last element to its caller
    OffsetWalkRules rules;
    rules.offset = 3;  // past the corner radius: the arcs vanish
    rules.maxSolves = 100;
    RecordingHooks hooks;
    OffsetWalk walk(engine, rules, &hooks);
    std::vector<PathElement> dest;
    const OffsetWalkResult r = walk.Run(dest, c, {3, 3, 0}, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(hooks.skipped, (std::vector<int>{1, 3, 5}));
    // A placeholder goes in when its arc is skipped, before the element
    // whose corner is still being solved, and takes the new corner.
    ASSERT_EQ(dest.size(), 6u);
    EXPECT_EQ(dest[0].kind, kKindDropped);
    EXPECT_TRUE(PointsCoincide(dest[0].start, {17, 3, 0}));
    EXPECT_TRUE(PointsCoincide(dest[1].end, {17, 3, 0}));
    EXPECT_EQ(hooks.appended, (std::vector<int>{0, 2, 4}));
    EXPECT_TRUE(PointsCoincide(r.lastStart, {3, 7, 0}));

    // A corner the caller wants rounded gets an arc with the caller's id.
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    RecordingHooks forcing;
    forcing.forced = 2;
    OffsetWalkRules outward = rules;
    outward.offset = -1;
    OffsetWalk roundingWalk(engine, outward, &forcing);
    dest.clear();
    ASSERT_TRUE(roundingWalk.Run(dest, square, {-1, -1, 0}, nullptr).ok);
    ASSERT_EQ(dest.size(), 4u);
    EXPECT_EQ(dest[2].kind, kKindArc);
    EXPECT_EQ(dest[2].sourceId, -102);
    EXPECT_EQ(dest[2].centre, (Point3{10, 10, 0}));
    EXPECT_NEAR(dest[2].sweep, kPi / 2, 1e-12);

    // The walk gives up after its allowance of corner solves.
    OffsetWalkRules tight = outward;
    tight.maxSolves = 2;
    OffsetWalk bounded(engine, tight);
    dest.clear();
    const OffsetWalkResult stopped = bounded.Run(dest, square, {-1, -1, 0}, nullptr);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.solves, 3);
}

}  // namespace
}  // namespace sparvik
