#include "cam/taper_bottom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "cam/task_offset.h"
#include "config/device_program_text.h"
#include "config/tests/task_elements.h"

namespace sparvik {
namespace {

using tasktest::Arc;
using tasktest::Line;
using tasktest::Marker;

constexpr double kPi = std::numbers::pi;

void ExpectPoint(const Point3& p, double x, double y, double tol = 1e-9) {
    EXPECT_NEAR(p.x, x, tol) << "x of (" << p.x << ", " << p.y << ")";
    EXPECT_NEAR(p.y, y, tol) << "y of (" << p.x << ", " << p.y << ")";
}

PathElement LeadIn(double x0, double y0, double x1, double y1, float angle) {
    PathElement e = Line(x0, y0, x1, y1, kSegLeadIn);
    e.SetTaperIso(angle);
    return e;
}

bool SameRecord(const PathElement& a, const PathElement& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(OffsetEndpointSided, LinesAndArcsOnEitherSide) {
    const GeomTolerance tol = GeomTolerance::ForMode(2);
    Point3 p;
    PathElement line = Line(0, 0, 10, 0);
    ASSERT_EQ(OffsetEndpointSided(line, p, 1.0, true, tol), 1);
    ExpectPoint(p, 0, 1);  // left of travel for a positive offset
    OffsetEndpointSided(line, p, -1.0, false, tol);
    ExpectPoint(p, 10, -1);
    line.sideBits = 1;  // side bits 1 reverse the side
    OffsetEndpointSided(line, p, 1.0, true, tol);
    ExpectPoint(p, 0, -1);
    line.sideBits = 2;
    OffsetEndpointSided(line, p, 1.0, true, tol);
    ExpectPoint(p, 0, 1);

    PathElement ccw = Arc(0, 0, 5, 0, kPi / 2);
    OffsetEndpointSided(ccw, p, 1.0, false, tol);
    ExpectPoint(p, 0, 4);  // left of a counter-clockwise arc is towards the centre
    PathElement cw = Arc(0, 0, 5, kPi / 2, -kPi / 2);
    OffsetEndpointSided(cw, p, 1.0, false, tol);
    ExpectPoint(p, 6, 0);
    p = {42, 42, 0};
    EXPECT_EQ(OffsetEndpointSided(ccw, p, 4.9995, true, tol), 0);  // radius below 0.001
    ExpectPoint(p, 42, 42);
    EXPECT_EQ(OffsetEndpointSided(Marker(kKindParameters), p, 1.0, true, tol), 0);
}

TEST(RebuildFromEnds, KeepsTheTurningSenseAndTurnsTinyArcsIntoLines) {
    const GeomTolerance tol = GeomTolerance::ForMode(0);
    // A counter-clockwise arc whose new end angle lies just below its start:
    // almost a whole turn, not a tiny clockwise piece.
    PathElement arc = Arc(0, 0, 5, 0, kPi);
    const Point3 S{5, 0, 0};
    const Point3 T{5 * std::cos(-0.01), 5 * std::sin(-0.01), 0};
    ASSERT_EQ(RebuildFromEnds(arc, S, T, 0.0001, tol), 1);
    EXPECT_NEAR(arc.sweep, 2 * kPi - 0.01, 1e-9);
    EXPECT_NEAR(arc.length, 5 * (2 * kPi - 0.01), 1e-8);

    // Moved onto a larger circle, the clockwise sense stays.
    PathElement cw = Arc(0, 0, 5, kPi / 2, -kPi / 2);
    RebuildFromEnds(cw, {0, 6, 0}, {6, 0, 0}, 0.0001, tol);
    EXPECT_DOUBLE_EQ(cw.radius, 6.0);
    EXPECT_NEAR(cw.sweep, -kPi / 2, 1e-12);
    EXPECT_NEAR(cw.length, 3 * kPi, 1e-12);

    PathElement tiny = Arc(0, 0, 5, 0, 0.0001);
    RebuildFromEnds(tiny, {5, 0, 0}, {5, 0.0005, 0}, 0.0001, tol);
    EXPECT_EQ(tiny.kind, kKindLine);
    EXPECT_NEAR(tiny.length, 0.0015, 1e-12);  // stretched to 0.001 beyond the old end

    PathElement collapsed = Arc(0, 0, 5, 0, 1.0);
    EXPECT_EQ(RebuildFromEnds(collapsed, {0.0005, 0, 0}, {0, 0.0005, 0}, 0.0001, tol), 0);
}

// A closed counter-clockwise square 10 x 10 with a lead-in from outside and
// a lead-out back to the threading point, and what comes around it.
CEntityData SquareTask(float angle, float thickness) {
    CEntityData t;
    t.m_fThickness = thickness;
    t.m_nHeaderValue6 = 77;
    t.m_arrElements = {
        Marker(kKindParameters),
        LeadIn(-3, -3, 0, 0, angle),
        Line(0, 0, 10, 0),
        Line(10, 0, 10, 10),
        Marker(kKindParameters),  // a parameter switch inside the contour
        Line(10, 10, 0, 10),
        Line(0, 10, 0, 0),
        Line(0, 0, -3, -3, kSegLeadOut),
        Line(-3, -3, 20, 20, kSegJump),
    };
    return t;
}

TEST(BuildTaperBottom, AZeroAngleGivesTheTopBack) {
    CDeviceInfo d;
    CEntityData top = SquareTask(0.0f, 40.0f), out;
    EXPECT_EQ(BuildTaperBottom(d, top, out), 0);
    ASSERT_EQ(out.m_arrElements.size(), top.m_arrElements.size());
    for (size_t i = 0; i < out.m_arrElements.size(); ++i) {
        const PathElement& a = out.m_arrElements[i];
        const PathElement& b = top.m_arrElements[i];
        EXPECT_EQ(a.kind, b.kind) << i;
        ExpectPoint(a.start, b.start.x, b.start.y);
        ExpectPoint(a.end, b.end.x, b.end.y);
        EXPECT_NEAR(a.length, b.length, 1e-9) << i;
    }
    EXPECT_EQ(out.m_nHeaderValue6, 77);
}

TEST(BuildTaperBottom, ClosedContourIsOffsetWithSharedClosingCorner) {
    CDeviceInfo d;
    // w = -tan(45 deg) x 1 = -1: one unit to the right of travel, outwards
    // for a counter-clockwise contour.
    CEntityData top = SquareTask(45.0f, 1.0f), out;
    BuildTaperBottom(d, top, out);
    const auto& o = out.m_arrElements;
    ASSERT_EQ(o.size(), 9u);
    EXPECT_TRUE(SameRecord(o[0], top.m_arrElements[0]));
    EXPECT_TRUE(SameRecord(o[4], top.m_arrElements[4]));
    EXPECT_TRUE(SameRecord(o[8], top.m_arrElements[8]));

    ExpectPoint(o[1].start, -3, -3);
    ExpectPoint(o[1].end, -1, -1);  // the lead-in ends at the closing corner
    EXPECT_NEAR(o[1].length, 2 * std::sqrt(2.0), 1e-9);
    ExpectPoint(o[2].start, -1, -1);
    ExpectPoint(o[2].end, 11, -1);
    ExpectPoint(o[3].end, 11, 11);
    ExpectPoint(o[5].start, 11, 11);
    ExpectPoint(o[5].end, -1, 11);
    ExpectPoint(o[6].end, -1, -1);
    for (int i : {2, 3, 5, 6}) EXPECT_NEAR(o[static_cast<size_t>(i)].length, 12.0, 1e-9) << i;
    ExpectPoint(o[7].start, -1, -1);  // the lead-out leaves from the same corner
    ExpectPoint(o[7].end, -3, -3);
    EXPECT_NEAR(o[7].length, 2 * std::sqrt(2.0), 1e-9);
}

TEST(BuildTaperBottom, OpenContourEndsAtItsOwnOffsetPointsWithShortArcsIntact) {
    CDeviceInfo d;
    CEntityData top, out;
    top.m_fThickness = 1.0f;
    // Open: the contour ends far from where it starts. A short counter-
    // clockwise arc (length 0.5) joins two lines tangentially.
    PathElement first = Line(0, 0, 30, 0);
    first.sideBits = 2;
    const double a = 0.1;  // sweep of the short arc, radius 5, centre (30, 5)
    PathElement arc = Arc(30, 5, 5, -kPi / 2, a);
    const Point3 E = arc.end;
    PathElement last = Line(E.x, E.y, E.x + 40 * std::cos(a), E.y + 40 * std::sin(a));
    top.m_arrElements = {LeadIn(0, -5, 0, 0, -45.0f), first, arc, last,
                         Line(last.end.x, last.end.y, last.end.x, last.end.y + 5, kSegLeadOut)};
    BuildTaperBottom(d, top, out);
    const auto& o = out.m_arrElements;
    ASSERT_EQ(o.size(), 5u);
    // w = -tan(-45 deg) = +1: one unit to the left of travel.
    ExpectPoint(o[1].start, 0, 1);
    ExpectPoint(o[0].end, 0, 1);
    ExpectPoint(o[1].end, 30, 1, 1e-6);
    EXPECT_EQ(o[2].kind, kKindArc);
    EXPECT_NEAR(o[2].radius, 4.0, 1e-6);
    // The rebuilt arc keeps its short sweep rather than becoming a loop.
    EXPECT_NEAR(o[2].sweep, a, 1e-6);
    EXPECT_NEAR(o[2].length, 4 * a, 1e-5);
    ExpectPoint(o[3].start, 30 + 4 * std::sin(a), 5 - 4 * std::cos(a), 1e-6);
    // The open end: the line's own end moved one unit to its left.
    const Point3 openEnd{last.end.x - std::sin(a), last.end.y + std::cos(a), 0};
    ExpectPoint(o[3].end, openEnd.x, openEnd.y, 1e-9);
    ExpectPoint(o[4].start, openEnd.x, openEnd.y, 1e-9);
    ExpectPoint(o[4].end, last.end.x, last.end.y + 5);
}

TEST(BuildTaperBottom, SideBitsOneMoveAnOpenEndToTheOtherSide) {
    CDeviceInfo d;
    CEntityData top, out;
    top.m_fThickness = 1.0f;
    PathElement first = Line(0, 0, 30, 0);
    first.sideBits = 1;
    top.m_arrElements = {LeadIn(0, -5, 0, 0, -45.0f), first, Line(30, 0, 30, 30),
                         Line(30, 30, 35, 30, kSegLeadOut)};
    BuildTaperBottom(d, top, out);
    ExpectPoint(out.m_arrElements[1].start, 0, -1);
    ExpectPoint(out.m_arrElements[1].end, 29, 1);  // corners ignore the side bits
}

TEST(BuildTaperBottom, ClosedArcContour) {
    CDeviceInfo d;
    CEntityData top, out;
    top.m_fThickness = 2.0f;
    top.m_arrElements = {LeadIn(0, 0, 5, 0, static_cast<float>(std::atan(0.5) * 180 / kPi)), Arc(0, 0, 5, 0, kPi),
                         Arc(0, 0, 5, kPi, kPi), Line(5, 0, 0, 0, kSegLeadOut)};
    // w = -0.5 x 2 = -1: the circle grows to radius 6.
    BuildTaperBottom(d, top, out);
    const auto& o = out.m_arrElements;
    ASSERT_EQ(o.size(), 4u);
    ExpectPoint(o[0].end, 6, 0, 1e-6);
    for (int i : {1, 2}) {
        EXPECT_NEAR(o[static_cast<size_t>(i)].radius, 6.0, 1e-6) << i;
        EXPECT_NEAR(o[static_cast<size_t>(i)].sweep, kPi, 1e-6) << i;
    }
    ExpectPoint(o[1].end, -6, 0, 1e-6);
    ExpectPoint(o[2].end, 6, 0, 1e-6);
    ExpectPoint(o[3].start, 6, 0, 1e-6);
}

TEST(BuildTaperBottom, ALeadInWithoutAFollowingLeadLineLeavesTheRestAsItIs) {
    CDeviceInfo d;
    CEntityData top, out;
    top.m_fThickness = 10.0f;
    top.m_arrElements = {LeadIn(0, -5, 0, 0, 30.0f), Line(0, 0, 10, 0), Line(10, 0, 10, 10)};
    BuildTaperBottom(d, top, out);
    ASSERT_EQ(out.m_arrElements.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(SameRecord(out.m_arrElements[i], top.m_arrElements[i])) << i;
}

TEST(BuildTaperBottom, LoadingAWholeTaperTaskGivesTheDeviceItsOffsetBottom) {
    CDeviceInfo d;
    CEntityData task = SquareTask(45.0f, 1.0f);
    task.m_nTrackMode = 1;
    task.m_bUnitMM = 1;
    task.m_nProfileSign = -1;
    task.m_arrLines.assign(task.m_arrElements.size(), "N    1: B");
    ProgramTextContext context;
    context.buildTaperBottom = TaperBottomBuilder();
    BuildProgramText(d, task, nullptr, kProgramWhole, 0, static_cast<int>(task.m_arrElements.size()), false,
                     context);
    const auto& bottom = d.m_workBottom.m_arrElements;
    ASSERT_EQ(bottom.size(), 9u);
    ExpectPoint(bottom[2].start, -1, -1);
    ExpectPoint(bottom[3].end, 11, 11);
    ExpectPoint(d.m_workTop.m_arrElements[2].start, 0, 0);
    EXPECT_EQ(d.m_workTop.m_arrElements[2].start.z, 1.0);
    EXPECT_EQ(d.m_nWorkTaskValue, 1);
}

}  // namespace
}  // namespace sparvik
