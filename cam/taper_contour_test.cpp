// The bottom face rebuilt from the top face, the arc through three points
// and the shortest-path order of the jumps.
#include <gtest/gtest.h>

#include <cmath>

#include "cam/reorder_path.h"
#include "cam/taper_contour.h"
#include "cam/tests/shapes.h"
#include "cam/track_attribute.h"

namespace sparvik {
namespace {
using namespace test;

// One contour of a taper track: a lead-in from inside to (x, 0), a square
// of side 10 run counter-clockwise, a lead-out back.
void AppendContour(std::vector<PathElement>& v, double x, bool withJump) {
    if (withJump) {
        PathElement j = Line(v.empty() ? 0 : v.back().end.x, 0, x + 5, 5);
        j.moveFlags = 1;
        j.segmentKind = kSegJump;
        j.sideBits = 4;
        v.push_back(j);
    }
    PathElement in = Line(x + 5, 5, x, 0);
    in.moveFlags = 5;
    in.segmentKind = kSegLeadIn;
    in.sideBits = 4;
    TrackAttributeRecord r;
    r.tag = kTrackAttributeTag;
    r.ccw = 1;
    r.closed = 0x81;
    r.WriteAt(in, 72);
    v.push_back(in);
    const double p[5][2] = {{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}, {x, 0}};
    for (int k = 0; k < 4; ++k) {
        PathElement e = Line(p[k][0], p[k][1], p[k + 1][0], p[k + 1][1]);
        e.moveFlags = 5;
        e.sideBits = 1;
        e.sourceId = k;
        v.push_back(e);
    }
    PathElement out = Line(x, 0, x + 5, 5);
    out.moveFlags = 5;
    out.segmentKind = kSegLeadOut;
    out.sideBits = 4;
    v.push_back(out);
}

TEST(RebuildTaperContour, EachContourOffsetByTheTaper) {
    TrackEngine engine;
    CEntityData top, bottom;
    AppendContour(top.m_arrElements, 0, false);
    AppendContour(top.m_arrElements, 30, true);
    const auto status = RebuildTaperContour(engine, top, bottom, 1.0, 40.0);
    ASSERT_TRUE(status.ok());
    ASSERT_EQ(bottom.m_arrElements.size(), top.m_arrElements.size());
    // The square grows or shrinks by tan(1 deg) x 40 on every side.
    const double d = std::tan(1.0 * kPi / 180.0) * 40.0;
    const PathElement& first = bottom.m_arrElements[1];
    EXPECT_NEAR(std::fabs(first.start.y), d, 1e-6);
}

TEST(RebuildTaperContour, ShortTopsAndFailures) {
    TrackEngine engine;
    CEntityData top, bottom;
    bottom.m_arrElements.push_back(Line(0, 0, 1, 1));
    top.m_arrElements = {Line(0, 0, 1, 0), Line(1, 0, 1, 1)};
    EXPECT_EQ(RebuildTaperContour(engine, top, bottom, 1.0, 40.0).code, TaperRebuildStatus::kTooShort);
    EXPECT_EQ(bottom.m_arrElements.size(), 1u) << "a two-element top leaves the bottom as it was";

    // The second contour is a square of side 0.5 whose taper offset of 5 mm
    // inward collapses it.
    top.m_arrElements.clear();
    AppendContour(top.m_arrElements, 0, false);
    std::vector<PathElement> small;
    AppendContour(small, 30, true);
    for (PathElement& e : small)
        if (e.segmentKind == kSegContour) {
            e.start.x = 30 + (e.start.x - 30) * 0.05, e.start.y *= 0.05;
            e.end.x = 30 + (e.end.x - 30) * 0.05, e.end.y *= 0.05;
            UpdateElementLength(e);
        }
    top.m_arrElements.insert(top.m_arrElements.end(), small.begin(), small.end());
    const auto status = RebuildTaperContour(engine, top, bottom, -7.0, 40.0);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.code, TaperRebuildStatus::kFailed);
    EXPECT_EQ(status.failedContour, 1);
    EXPECT_TRUE(bottom.m_arrElements.empty()) << "the last contour's whole offset failed";

    // A failure in the middle keeps the contours before it.
    const size_t firstSize = 7;  // the first contour and the jump after it
    AppendContour(top.m_arrElements, 60, true);
    const auto middle = RebuildTaperContour(engine, top, bottom, -7.0, 40.0);
    EXPECT_EQ(middle.code, TaperRebuildStatus::kFailed);
    EXPECT_EQ(middle.failedContour, 1);
    EXPECT_EQ(bottom.m_arrElements.size(), firstSize);
}

TEST(CircleThroughPoints, CollinearPointsHaveNoArc) {
    PathElement arc = ZeroElement();
    EXPECT_TRUE(CircleThroughPoints({0, 0, 0}, {1, 1, 0}, {2, 0, 0}, arc, GeomTolerance{}));
    EXPECT_NEAR(arc.centre.x, 1.0, 1e-12);
    EXPECT_NEAR(arc.centre.y, 0.0, 1e-12);
    EXPECT_NEAR(arc.radius, 1.0, 1e-12);
    EXPECT_FALSE(CircleThroughPoints({0, 0, 0}, {1, 1, 0}, {2, 2, 0}, arc, GeomTolerance{}));
    EXPECT_EQ(arc.centre.x, 1e20);
    EXPECT_EQ(arc.centre.y, 1e20);
    EXPECT_EQ(arc.kind, kKindArc);
}

TEST(GreedyJumpTour, NearestFirstLowerIndexOnTies) {
    // Entry points at x = 0 (the wire), 10 and 5: 5 comes before 10.
    EXPECT_EQ(GreedyJumpTour({{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}), (std::vector<int>{0, 2, 1}));
    // Less than 1 mm apart counts as no distance: the lower index wins.
    EXPECT_EQ(TruncatedSquaredDistance({0, 0, 0}, {0.9, -0.9, 0}), 0u);
    EXPECT_EQ(GreedyJumpTour({{0, 0, 0}, {0.9, 0, 0}, {0.2, 0, 0}}), (std::vector<int>{0, 1, 2}));
    // Far points do not overflow: the far one stays last.
    EXPECT_EQ(GreedyJumpTour({{0, 0, 0}, {9e8, 9e8, 0}, {-9e8, 9e8, 0}, {1, 1, 0}}),
              (std::vector<int>{0, 3, 1, 2}));
    EXPECT_EQ(GreedyJumpTour({{0, 0, 0}, {NAN, 0, 0}, {3, 0, 0}}), (std::vector<int>{0, 2, 1}));
    EXPECT_TRUE(GreedyJumpTour({}).empty());
}

}  // namespace
}  // namespace sparvik
