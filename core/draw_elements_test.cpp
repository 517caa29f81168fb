/*
 * Draws small element sets into a RecordingPainter and checks the calls that reach it: pens, end
 * pixels, segment counts, fills and texts. A test builds elements with the helpers, gives a
 * CEntityData a view of known scale and origin, and lets an EntityDrawer draw through it. Expected
 * pixels are projected through that same view, so many of them can be compared exactly. The
 * simulation tests also read back what a tick leaves in the set and in the overlay. The last test
 * compares the calls of a whole scene with a stored text.
 */
#include "core/draw_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>
#include <numbers>

#include "core/recording_painter.h"
#include "core/tests/draw_scene.h"
#include "platform/codepage.h"
#include "core/tests/nc_test_elements.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;
using Op = RecordingPainter::Op;

// A straight line in the plane z = 0. Fields not set here keep ZeroElement's values, so a test
// sets moveFlags, colour or segmentKind itself where they matter. The length is worked out last,
// once both end points are in place.
PathElement Line(double x1, double y1, double x2, double y2) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x1, y1, 0};
    e.end = {x2, y2, 0};
    return UpdateElementLength(e);
}

// Angles are in degrees, and a negative sweep runs clockwise: from 0 with a sweep of -180 the arc
// passes below its centre.
PathElement Arc(double cx, double cy, double r, double startDeg, double sweepDeg) {
    return testing::MakeArcDegrees(cx, cy, r, startDeg, sweepDeg);
}

PathElement Record(uint8_t kind) { return testing::MakeRecord(kind); }

// A plan view (y up) with the given drawing units per pixel; drawing (0, 0)
// lands on pixel (ox, oy).
void PlanView(CEntityData& set, double scale, double ox, double oy) {
    // The matrix is divided by the scale so that it maps drawing units straight to pixels, while
    // m_dScale holds the same units per pixel for length calculations; the two have to agree. With
    // a scale of 0.25, 100 units become 400 pixels. Clipping is switched off below, so a test that
    // wants the clip window must turn it on after this call.
    BuildViewMatrix(set, 1, ViewPresets{});
    for (double& m : set.m_matView) m /= scale;
    set.m_dScale = scale;
    set.m_dOffsetX = ox;
    set.m_dOffsetY = oy;
    set.m_bClipToWindow = 0;
}

// The bounds are reset before the new elements extend them, so that the extents of an earlier load
// do not carry over. The loaded flag matters to the thumbnail tests: without it the caption is
// drawn in place of the elements.
void Load(CEntityData& set, std::vector<PathElement> elements) {
    set.ResetBounds();
    set.m_arrElements = std::move(elements);
    for (const PathElement& e : set.m_arrElements) set.ExtendBounds(e);
    set.m_bLoaded = 1;
}

// Truncates instead of rounding because the drawer keeps its pen in truncated screen coordinates;
// a rounded value could differ by one pixel and break the exact comparisons.
IntPoint Pixel(const CEntityData& set, const Point3& p) {
    double x, y;
    ScreenPoint(set, p, x, y);
    return {TruncPixel(x), TruncPixel(y)};
}

TEST(DisplayPalettes, TablesAndNumbers) {
    const DisplayColours c;
    EXPECT_EQ(c.paletteA[4], Rgb(0, 150, 255));
    EXPECT_EQ(c.paletteA[6], Rgb(153, 168, 200));
    EXPECT_EQ(c.paletteB[6], Rgb(0, 66, 156));
    EXPECT_EQ(c.paletteA[8], Rgb(0, 180, 180));
    struct Case {
        uint8_t flags;
        int number;
    } numbers[] = {{0, 0}, {1, 1}, {8, 8}, {9, 9}, {0x10, 4}, {0x20, 5}, {0x31, 6}, {0xF0, 18}};
    // Values up to 15 come back unchanged, and above that the low four bits no longer count: 0x31
    // is 49, 49 / 16 is 3, and 3 + 3 gives 6. The result is not limited to the table, as 9 and 18
    // show; PaletteEntry deals with such numbers.
    for (const Case& n : numbers) EXPECT_EQ(PaletteNumberOf(n.flags), n.number) << int(n.flags);
    EXPECT_EQ(PaletteEntry(c.paletteA, 9), c.paletteA[0]);
    EXPECT_EQ(PaletteEntry(c.paletteA, -1), c.paletteA[0]);
    EXPECT_EQ(PaletteEntry(c.paletteA, 3), Rgb(200, 0, 0));
    // The DXF index table: the basic entries and the standard hue rows.
    EXPECT_EQ(DxfColour(0), Rgb(255, 255, 255));
    EXPECT_EQ(DxfColour(1), Rgb(255, 0, 0));
    EXPECT_EQ(DxfColour(5), Rgb(0, 0, 255));
    EXPECT_EQ(DxfColour(8), Rgb(128, 128, 128));
    EXPECT_EQ(DxfColour(10), Rgb(255, 0, 0));
    EXPECT_EQ(DxfColour(11), Rgb(255, 127, 127));
    EXPECT_EQ(DxfColour(30), Rgb(255, 127, 0));
    EXPECT_EQ(DxfColour(50), Rgb(255, 255, 0));
    EXPECT_EQ(DxfColour(90), Rgb(0, 255, 0));
    EXPECT_EQ(DxfColour(170), Rgb(0, 0, 255));
    EXPECT_EQ(DxfColour(255), Rgb(255, 255, 255));
}

TEST(DrawArc, SegmentsByLengthOnScreen) {
    struct Case {
        const char* name;
        PathElement arc;
        double scale;
        // Three segments plus one for each full 3 pixels of arc length on screen. The second case
        // has length 90, which is 180 pixels at 0.5 units per pixel, so 3 + 60; the half circle
        // has 94.2 / 3, cut down to 31. Below 3 pixels only the basic three remain.
        long segments;
    } cases[] = {
        {"shorter than 3 pixels", Arc(0, 0, 1, 0, 90), 1.0, 3},             // 1.57 px
        {"180 pixels", Arc(0, 0, 180 / kPi, 0, 90), 0.5, 3 + 60},           // length 90 at 0.5 per pixel
        {"clockwise half circle", Arc(0, 0, 30, 0, -180), 1.0, 3 + 31},     // 94.2 px
        {"full circle", Arc(0, 0, 50, 0, 360), 1.0, 3 + 104},               // 314.2 px
    };
    for (const Case& c : cases) {
        CEntityData view;
        PlanView(view, c.scale, 400, 300);
        RecordingPainter p;
        EntityDrawer d(p, view);
        d.DrawElement(c.arc, 3, false);
        EXPECT_EQ(p.lines, c.segments) << c.name;
        ASSERT_FALSE(p.segments.empty());
        EXPECT_EQ(p.segments.front().from, Pixel(view, c.arc.start)) << c.name;
        EXPECT_EQ(p.segments.back().to, Pixel(view, c.arc.end)) << c.name;
        for (const auto& s : p.segments) EXPECT_EQ(s.colour, Rgb(200, 0, 0));
        // Every inner point lies on the circle (to the pixel).
        for (const auto& s : p.segments) {
            // (400, 300) is the pixel of the centre. Truncation can shift x and y by almost a
            // pixel each, about 1.41 along the diagonal, hence the tolerance of 1.5.
            const double r = std::hypot(s.to.x - 400.0, s.to.y - 300.0);
            EXPECT_NEAR(r, c.arc.radius / c.scale, 1.5) << c.name;
        }
    }
}

TEST(DrawArc, ZoomedFarInOnlyTheVisiblePartIsSegmented) {
    // A circle of radius 1000 seen at 0.0001 units per pixel would need some
    // twenty million segments; only the stretch through the window is drawn.
    CEntityData view;
    const PathElement circle = Arc(0, 0, 1000, 0, 360);
    PlanView(view, 0.0001, 400, 300);
    // The radius is ten million pixels here, so the origin goes that far to the left and drawing x
    // = 1000 lands on pixel 400.
    view.m_dOffsetX = 400 - 1000 / 0.0001;  // the circle's right-most point in the middle
    RecordingPainter p;
    EntityDrawer d(p, view);
    d.DrawElement(circle, 3, false);
    // Over the window's 600 pixels of height the circle is almost a vertical line, about 200
    // segments at 3 pixels each. The bounds around that leave room for some overshoot at the
    // window's edges, as do the 16 pixels below.
    EXPECT_GT(p.lines, 150) << p.lines;
    EXPECT_LT(p.lines, 5000) << p.lines;
    for (const auto& s : p.segments) {
        for (IntPoint q : {s.from, s.to}) {
            EXPECT_GE(q.x, -16);
            EXPECT_LE(q.x, 816);
            EXPECT_GE(q.y, -16);
            EXPECT_LE(q.y, 616);
        }
    }
    // The visible stretch is continuous from the top of the window to the bottom.
    int minY = 1 << 30, maxY = -(1 << 30);
    for (const auto& s : p.segments) {
        minY = std::min(minY, s.to.y);
        maxY = std::max(maxY, s.to.y);
    }
    EXPECT_LE(minY, 0);
    EXPECT_GE(maxY, 600);
}

TEST(DrawArc, StoredArcsClaimingManyTurnsOrAFalseLengthDrawOneCircle) {
    // Arcs as a damaged configuration or track file can hold them. Their
    // points are those of one circle, which takes about a hundred segments;
    // the stored sweep or length alone would ask for millions.
    PathElement manyTurns = Arc(0, 0, 50, 30, 90);
    // Whole turns are added to the quarter circle, so the stored end point still fits the sweep.
    // The length becomes about 9.4 million, which at 3 pixels a segment would mean some three
    // million segments.
    manyTurns.sweep = kPi / 2 + 2 * kPi * 30000;
    manyTurns.length = 50 * manyTurns.sweep;
    PathElement falseLength = Arc(0, 0, 50, 30, 90);
    // Only the length is false; the true value for this quarter circle is about 78.5.
    falseLength.length = 1.0e7;
    // A helix whose rise the plan view does not show at all.
    PathElement steepHelix = Arc(0, 0, 50, 30, 90);
    steepHelix.end.z = 1.0e7;
    steepHelix.length = 1.0e7;
    for (const PathElement& arc : {manyTurns, falseLength, steepHelix}) {
        CEntityData view;
        PlanView(view, 1.0, 400, 300);
        RecordingPainter p;
        EntityDrawer d(p, view);
        d.DrawElement(arc, 3, false);
        EXPECT_LT(p.lines, 1000) << arc.length;
        ASSERT_FALSE(p.segments.empty());
        EXPECT_EQ(p.segments.front().from, Pixel(view, arc.start));
        EXPECT_EQ(p.segments.back().to, Pixel(view, arc.end));
        for (const auto& s : p.segments) EXPECT_NEAR(std::hypot(s.to.x - 400.0, s.to.y - 300.0), 50, 1.5);
    }
}

// Arcs handed to the drawer directly, with values no reader lets through:
// drawing stays bounded and shows their end points.
std::vector<std::pair<const char*, PathElement>> DamagedArcs() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<const char*, PathElement>> out;
    // Each entry starts again from the same sound quarter circle, so that the damage of one entry
    // does not carry over into the next.
    PathElement a = Arc(0, 0, 50, 30, 90);
    a.radius = nan;
    out.emplace_back("NaN radius", a);
    a = Arc(0, 0, 50, 30, 90);
    a.sweep = nan;
    out.emplace_back("NaN sweep", a);
    a = Arc(0, 0, 50, 30, 90);
    a.centre.z = nan;
    a.end.z = nan;
    a.length = 1e12;
    out.emplace_back("NaN third coordinate, long", a);
    a = Arc(0, 0, 50, 30, 90);
    // Finite in itself, but doubling or squaring it overflows to infinity, so a check of the
    // stored radius alone does not rule out infinite intermediate results.
    a.radius = 1.7e308;
    a.length = 1e300;
    out.emplace_back("radius near the largest double", a);
    a = Arc(0, 0, 50, 30, 90);
    a.arcPlane = 7;
    a.end.z = 1e121;
    a.length = 1e121;
    out.emplace_back("invalid plane, third coordinate 1e121", a);
    return out;
}

TEST(DrawArc, NonFiniteAndExtremeArcsDrawTheirEndPointsOnly) {
    for (const auto& [name, arc] : DamagedArcs()) {
        CEntityData view;
        PlanView(view, 0.001, 400, 300);
        RecordingPainter p;
        EntityDrawer d(p, view);
        d.DrawElement(arc, 3, false);
        // No line is accepted as well as one. At 0.001 units per pixel the chord from 30 to 120
        // degrees passes about 35,000 pixels from the middle of the window, so a straight line
        // between the ends need not show.
        EXPECT_LE(p.lines, 1) << name;
    }
}

TEST(DrawArc, FittingExtentsTooSmallToSeeStaysBounded) {
    CEntityData set;
    set.m_arrElements = {Arc(0, 0, 50, 0, 360)};
    set.m_bLoaded = 1;
    // Stored extents as a damaged file can state them.
    set.m_dMinX = set.m_dMinY = 0;
    // Set directly instead of through Load, which would work out the true extents of the circle.
    // Fitting 1e-297 units into 600 pixels would ask for a scale near 1e-300; FitToRect has to
    // stop at kMinViewScale, and the limit on the lines below relies on that.
    set.m_dMaxX = set.m_dMaxY = 1e-297;
    FitToRect(set, {0, 0, 800, 600}, 1, false, ViewPresets{});
    EXPECT_GE(set.m_dScale, kMinViewScale);
    RecordingPainter p;
    EntityDrawer d(p, set);
    d.DrawElement(set.m_arrElements[0], 3, false);
    EXPECT_LT(p.lines, 100000);
}

TEST(DrawLine, FarOffScreenStaysInsideThePainter) {
    CEntityData view;
    PlanView(view, 1e-5, 400, 300);
    RecordingPainter p;
    EntityDrawer d(p, view);
    // Crosses the window; its ends are millions of pixels away.
    d.DrawElement(Line(-1000, -1000, 1000, 1000), 3, false);
    ASSERT_EQ(p.lines, 1);
    const auto& s = p.segments[0];
    // Pixel y grows downwards while drawing y grows upwards, so on this diagonal the two distances
    // from (400, 300) have opposite signs.
    EXPECT_NEAR(s.from.x - 400, -(s.from.y - 300), 2);  // still the diagonal
    EXPECT_LE(std::abs(s.from.x), 1000);
    // Wholly off the window: nothing reaches the painter.
    d.DrawElement(Line(50, 50, 60, 50), 3, false);
    EXPECT_EQ(p.lines, 1);
}

// Fixture for drawing with m_bClipToWindow on. The tests change neither the view nor the edges, so
// both work with the same window.
class Clipped : public ::testing::Test {
protected:
    // Clip window in drawing units: x 0..100, y 0..50.
    void SetUp() override {
        // At 0.25 units per pixel the window covers 400 by 200 pixels. The offset puts its lower
        // left corner on pixel (0, 200) and its top edge on y = 0, inside the painter's bounds, so
        // the cuts seen in the tests come from the clip edges.
        PlanView(view, 0.25, 0, 200);
        view.m_bClipToWindow = 1;
        const double L = 0, R = 100, T = 50, B = 0;
        // The edges are stored in the order left, right, top, bottom. Their directions run
        // counter-clockwise around the window: down the left side, along the bottom to the right,
        // up the right side and back along the top.
        view.m_clipEdges[0] = Line(L, T, L, B);
        view.m_clipEdges[1] = Line(R, B, R, T);
        view.m_clipEdges[2] = Line(R, T, L, T);
        view.m_clipEdges[3] = Line(L, B, R, B);
    }
    CEntityData view;
};

TEST_F(Clipped, LinesAreCutAtTheWindow) {
    struct Case {
        const char* name;
        PathElement line;
        bool drawn;
        // The expected direction is part of the check: a line that starts inside and leaves is
        // drawn from the crossing back to its start. In the corner region case y rises 1.25 per
        // unit of x, so the left edge is met at 10 + 12.5 = 22.5 and the top edge at x = 22. A
        // line through a corner meets two edges at one point and must still give a single segment.
        Point3 from, to;
    } cases[] = {
        {"through two sides", Line(-50, 25, 150, 25), true, {0, 25, 0}, {100, 25, 0}},
        {"through a corner region", Line(-10, 10, 30, 60), true, {0, 22.5, 0}, {22, 50, 0}},
        {"start inside", Line(50, 25, 150, 25), true, {100, 25, 0}, {50, 25, 0}},
        {"end inside", Line(-50, 25, 50, 25), true, {0, 25, 0}, {50, 25, 0}},
        {"wholly inside", Line(10, 10, 90, 40), true, {10, 10, 0}, {90, 40, 0}},
        {"wholly outside", Line(-50, 70, 150, 70), false, {}, {}},
        {"through a corner", Line(-10, -5, 110, 55), true, {0, 0, 0}, {100, 50, 0}},
        {"from a corner inwards", Line(-20, -20, 40, 40), true, {0, 0, 0}, {40, 40, 0}},
    };
    for (const Case& c : cases) {
        RecordingPainter p;
        EntityDrawer d(p, view);
        d.DrawElement(c.line, 3, false);
        if (!c.drawn) {
            EXPECT_EQ(p.lines, 0) << c.name;
            continue;
        }
        ASSERT_EQ(p.lines, 1) << c.name;
        EXPECT_EQ(p.segments[0].from, Pixel(view, c.from)) << c.name;
        EXPECT_EQ(p.segments[0].to, Pixel(view, c.to)) << c.name;
    }
}

TEST_F(Clipped, ArcsKeepOnlyPiecesInsideTheWindow) {
    // A half circle over the window's bottom edge: the part above y = 0 shows.
    RecordingPainter p;
    EntityDrawer d(p, view);
    // The arc drops below y = 0 where the sine is -0.5, at 210 and 330 degrees, so the stretches
    // from 180 to 210 and from 330 to 360 degrees remain.
    const PathElement arc = Arc(50, 10, 20, 180, 180);  // lower half, dips to y = -10
    d.DrawElement(arc, 3, false);
    ASSERT_GT(p.lines, 0);
    for (const auto& s : p.segments) {
        // Pixel y grows downwards, so a point below the bottom edge has a larger y; one pixel is
        // allowed for truncation.
        EXPECT_LE(s.to.y, Pixel(view, {0, 0, 0}).y + 1);  // nothing below the bottom edge
        EXPECT_LE(s.from.y, Pixel(view, {0, 0, 0}).y + 1);
    }
    // Two pieces stay (left and right of the dip), each from a crossing.
    int pieces = 0;
    // The pen has to be moved to start a piece that does not continue the last one, so the Move
    // calls count the pieces.
    for (const auto& c : p.calls)
        if (c.op == Op::Move) ++pieces;
    EXPECT_EQ(pieces, 2);

    // An arc wholly outside draws nothing, one wholly inside is drawn whole.
    RecordingPainter q;
    EntityDrawer dq(q, view);
    dq.DrawElement(Arc(50, 100, 10, 0, 180), 3, false);
    EXPECT_EQ(q.lines, 0);
    const PathElement inside = Arc(50, 25, 10, 0, 180);
    dq.DrawElement(inside, 3, false);
    // The earlier arc left the count at 0, so this is the inside arc alone: 31.4 units are 125.7
    // pixels, and 3 + 41 gives 44 segments, the same as without clipping.
    EXPECT_EQ(q.lines, 3 + static_cast<long>(inside.length / 0.25 / 3));
}

// Fixture for whole-set drawing into a 200 by 200 painter at 10 pixels per unit, with the
// drawing's origin in the middle. The set serves both as the source of the elements and as the
// view.
class Thumbnail : public ::testing::Test {
protected:
    void SetUp() override { PlanView(set, 0.1, 100, 100); }
    std::vector<RecordingPainter::Segment> Draw(bool inProgrammingView = true) {
        // A fresh painter for each draw, so a second Draw in one test does not add to the calls of
        // the first. It stays a member so that fills, ellipses and texts can be looked up after
        // the segments are returned.
        painter = RecordingPainter({0, 0, 200, 200});
        EntityDrawer d(painter, set, colours);
        d.DrawThumbnail({0, 0, 200, 200}, &set, inProgrammingView, true);
        return painter.segments;
    }
    CEntityData set;
    DisplayColours colours;
    RecordingPainter painter;
};

TEST_F(Thumbnail, SkipsDeletedAndNonMotionRecordsAndColoursByMoveKind) {
    PathElement jump = Line(0, 0, 1, 0);
    jump.moveFlags = 1;
    // Would reach 90 pixels up and still be inside the picture, so it would show if it were drawn.
    // The cut after it must start at (1, 0), not at this element's end.
    PathElement deleted = Line(1, 0, 1, 9);
    deleted.segmentKind = kSegDeleted;
    deleted.moveFlags = 3;
    PathElement cut = Line(1, 0, 2, 0);
    cut.moveFlags = 3;
    PathElement picked = Line(2, 0, 3, 0);
    picked.moveFlags = 0x20;
    Load(set, {Record(kKindParameters), jump, Record(kKindTaper), deleted, cut, Record(kKindNone), picked});
    const auto segs = Draw();
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].colour, colours.paletteA[1]);
    EXPECT_EQ(segs[1].colour, colours.paletteA[3]);
    EXPECT_EQ(segs[2].colour, colours.paletteA[5]);
    EXPECT_EQ(segs[1].from, Pixel(set, {1, 0, 0}));
    // The background first.
    ASSERT_FALSE(painter.calls.empty());
    EXPECT_EQ(painter.calls[0].op, Op::Fill);
    EXPECT_EQ(painter.calls[0].colour, colours.trackViewBack);
}

TEST_F(Thumbnail, HighlightPen) {
    PathElement a = Line(0, 0, 1, 0), b = Line(1, 0, 2, 0), c = Line(2, 0, 3, 0);
    a.moveFlags = b.moveFlags = c.moveFlags = 3;
    Load(set, {Record(kKindParameters), a, b, c});
    // The index counts every record, not just the drawn ones: 0 is the parameter record, 1 is a
    // and 2 is b, which is the second segment.
    set.m_nHighlightIndex = 2;
    auto segs = Draw();
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].colour, colours.paletteA[3]);
    EXPECT_EQ(segs[1].colour, colours.paletteA[4]);
    EXPECT_EQ(segs[2].colour, colours.paletteA[3]);
    // Index 0 highlights the first motion element wherever it is.
    set.m_nHighlightIndex = 0;
    segs = Draw();
    EXPECT_EQ(segs[0].colour, colours.paletteA[4]);
    EXPECT_EQ(segs[1].colour, colours.paletteA[3]);
}

TEST_F(Thumbnail, TrackFilesUseTheirOwnColoursOutsideTheProgrammingView) {
    PathElement a = Line(0, 0, 1, 0), j = Line(1, 0, 2, 0);
    a.moveFlags = 3;
    // Read as a DXF index when a set with source kind 1 is drawn outside the programming view. The
    // jump keeps palette entry 1 even there, and in the programming view the same set is coloured
    // by moveFlags again.
    a.colour = 3;  // green
    j.moveFlags = 1;
    Load(set, {a, j});
    set.m_nSourceKind = 1;
    auto segs = Draw(false);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].colour, Rgb(0, 255, 0));
    EXPECT_EQ(segs[1].colour, colours.paletteA[1]);
    EXPECT_EQ(painter.calls[0].colour, colours.monitorBack);
    segs = Draw(true);
    EXPECT_EQ(segs[0].colour, colours.paletteA[3]);
}

TEST_F(Thumbnail, MarksAndGaps) {
    PathElement a = Line(0, 0, 1, 0), b = Line(2, 0, 3, 0);  // a gap between them
    Load(set, {a, b});
    // Marks the start of the set with one dot, 4 pixels across, and leaves the gap between the two
    // lines unmarked.
    set.m_bMarkStart = 1;
    auto segs = Draw();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].from, Pixel(set, {2, 0, 0}));  // moved over the gap
    auto ellipses = painter.Of(Op::Ellipse);
    ASSERT_EQ(ellipses.size(), 1u);
    EXPECT_EQ(ellipses[0].colour, Rgb(255, 0, 0));
    const IntPoint s = Pixel(set, {0, 0, 0});
    EXPECT_EQ(ellipses[0].rect, (IntRect{s.x - 2, s.y - 2, s.x + 2, s.y + 2}));

    set.m_bShowEndPoints = 1;
    Draw();
    // The start mark is still switched on and the painter is new, so four is the total for the two
    // separate lines with both flags set.
    EXPECT_EQ(painter.Of(Op::Ellipse).size(), 4u);
}

TEST_F(Thumbnail, NotLoadedShowsTheCaption) {
    Load(set, {Line(0, 0, 1, 1)});
    // The element is still in the set; the flag alone decides that the caption is drawn and no
    // line is.
    set.m_bLoaded = 0;
    EXPECT_TRUE(Draw().empty());
    auto texts = painter.Of(Op::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, Cp936(u8"加载中"));
    EXPECT_EQ(texts[0].face, Cp936(u8"宋体"));
    EXPECT_EQ(texts[0].width, 50);  // a quarter of the height
    EXPECT_EQ(texts[0].colour, Rgb(255, 255, 255));
}

TEST(DrawElementStyled, PensAndMarkers) {
    CEntityData view;
    PlanView(view, 0.1, 10, 100);
    const DisplayColours colours;
    PathElement jump = Line(0, 0, 5, 0);
    // The number passed in selects the pen, not the element's moveFlags, which are 0 throughout.
    // Style 2 gives number 1 a grey dashed pen but number 3 a solid one of width 2, and style 1
    // takes its colour from the DXF table instead of the palette.
    struct Case {
        int number, style;
        Colour colour;
        int width;
        PenStyle pen;
    } cases[] = {
        {1, 2, Rgb(70, 70, 70), 1, PenStyle::Dash},
        {1, 0, colours.paletteA[1], 1, PenStyle::Solid},
        {3, 2, colours.paletteA[3], 2, PenStyle::Solid},
        {3, 5, colours.paletteA[3], 1, PenStyle::Solid},
        {3, 1, DxfColour(0), 1, PenStyle::Solid},
    };
    for (const Case& c : cases) {
        RecordingPainter p;
        EntityDrawer d(p, view, colours);
        d.DrawElementStyled(jump, c.number, c.style);
        ASSERT_EQ(p.segments.size(), 1u);
        EXPECT_EQ(p.segments[0].colour, c.colour) << c.number << "/" << c.style;
        EXPECT_EQ(p.segments[0].width, c.width) << c.number << "/" << c.style;
        EXPECT_EQ(p.segments[0].style, c.pen) << c.number << "/" << c.style;
    }
    RecordingPainter p;
    EntityDrawer d(p, view, colours);
    d.DrawElementStyled(jump, 3, 4);
    const IntPoint end = Pixel(view, jump.end);
    // Style 4 adds a 6-pixel square centred on the line's end and leaves that centre in
    // m_ptLastMarker for the caller.
    EXPECT_EQ(d.m_ptLastMarker, end);
    auto fills = p.Of(Op::Fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].colour, Rgb(255, 255, 0));
    EXPECT_EQ(fills[0].rect, (IntRect{end.x - 3, end.y - 3, end.x + 3, end.y + 3}));
}

TEST(DrawListItem, FillFrameAndTrackColour) {
    CEntityData set;
    PathElement a = Line(0, 0, 1, 0), b = Line(1, 0, 1, 1), c = Line(1, 1, 0, 0);
    a.moveFlags = 5;
    b.moveFlags = 12;  // above 8: entry 0
    Load(set, {Record(kKindParameters), a, Arc(5, 5, 1, 0, 360), b, c});
    PlanView(set, 0.05, 10, 40);
    DisplayColours colours;

    struct Case {
        uint8_t trackMode, modeB;
        // Entry 5 depends on both modes: track mode 2 selects the special colour by itself, mode 1
        // only together with m_bModeB, and mode 0 uses the normal track colour.
        Colour entry5;
    } cases[] = {{0, 0, colours.track}, {1, 0, colours.track}, {1, 1, colours.trackSpecial}, {2, 0, colours.trackSpecial}};
    for (const Case& k : cases) {
        set.m_nTrackMode = k.trackMode;
        set.m_bModeB = k.modeB;
        RecordingPainter p({0, 0, 64, 48});
        EntityDrawer d(p, set, colours);
        d.DrawListItem({0, 0, 64, 48}, false);
        ASSERT_EQ(p.segments.size(), 3u);  // the circle draws nothing
        EXPECT_EQ(p.segments[0].colour, k.entry5);
        EXPECT_EQ(p.segments[1].colour, colours.paletteA[0]);
        EXPECT_EQ(p.segments[2].colour, colours.paletteA[0]);
        // The circle between a and b must not disturb the pen: b still starts at its own start
        // point.
        EXPECT_EQ(p.segments[1].from, Pixel(set, {1, 0, 0}));
        EXPECT_EQ(p.calls[0].colour, Rgb(144, 192, 130));
        EXPECT_EQ(p.Of(Op::Frame).size(), 1u);
    }
    RecordingPainter sel({0, 0, 64, 48});
    EntityDrawer d(sel, set, colours);
    d.DrawListItem({0, 0, 64, 48}, true);
    EXPECT_EQ(sel.calls[0].colour, Rgb(153, 168, 220));
    // A selected item differs from the others in two ways: another fill colour and no frame.
    EXPECT_TRUE(sel.Of(Op::Frame).empty());

    CEntityData params;
    Load(params, {Record(kKindParameters), Record(kKindTaper)});
    RecordingPainter bg({0, 0, 64, 48});
    EntityDrawer dp(bg, params, colours);
    dp.DrawListItem({0, 0, 64, 48}, false);
    // A set with no motion element at all must not draw a line, although it is loaded.
    EXPECT_EQ(bg.lines, 0);
}

TEST(DrawWithMarks, HalfSpeedStepsEverySecondTickAndLeavesATrail) {
    CEntityData set;
    Load(set, {Line(0, 0, 10, 0)});
    PlanView(set, 0.1, 10, 50);
    set.m_nSimIndex = 0;
    set.m_dSimLineStep = 1;
    // Half a step is added per tick, so the point advances on every second one. Eight ticks cover
    // at most 4 of the line's 10 units, so the end is not reached and each call returns 1.
    set.m_dSimSpeed = 0.5;
    set.m_dSimFraction = 0;
    set.m_ptSimCur = set.m_arrElements[0].start;
    DisplayColours colours;
    colours.trackViewBack = Rgb(0, 0, 0);
    WireMarkOverlay overlay;
    int moved = 0;
    double lastX = 0;
    for (int tick = 0; tick < 8; ++tick) {
        RecordingPainter p;
        // Painter and drawer are new on each tick; the point reached and the fraction of a step
        // carried over live in the set, so the movement continues all the same.
        EntityDrawer d(p, set, colours);
        ASSERT_EQ(d.DrawWithMarks(set, tick == 0, true, overlay), 1);
        if (set.m_ptSimCur.x != lastX) ++moved;
        lastX = set.m_ptSimCur.x;
        auto fills = p.Of(Op::Fill);
        if (!fills.empty()) {
            EXPECT_EQ(fills.back().colour, Rgb(255, 0, 0));
            // With two fills the trail is painted first and the red mark last, so the red mark
            // stays on top.
            if (fills.size() == 2) {
                EXPECT_EQ(fills[0].colour, Colour(0x9C4200));  // trail on black
            }
        }
    }
    EXPECT_GE(moved, 3);
    EXPECT_LE(moved, 4);
    EXPECT_TRUE(overlay.visible);
    EXPECT_EQ(overlay.colour, Rgb(70, 70, 70));
    EXPECT_EQ(overlay.point, set.m_ptSimCur);
}

TEST(DrawWithMarks, EndsAndTheWireMarkIsDrawnExclusiveOr) {
    CEntityData set;
    Load(set, {Line(0, 0, 2, 0)});
    PlanView(set, 0.1, 10, 50);
    set.m_nSimIndex = 0;
    set.m_dSimLineStep = 1;
    // Five steps are asked for in one tick, but the line is 2 units long with a step of 1, so the
    // end comes after two steps and the first call already returns 0. The overlay remains visible
    // after that.
    set.m_dSimSpeed = 5;
    set.m_dSimFraction = 0;
    set.m_nViewPlane = 2;  // the mark runs along x
    WireMarkOverlay overlay;
    RecordingPainter p;
    EntityDrawer d(p, set);
    EXPECT_EQ(d.DrawWithMarks(set, true, false, overlay), 0);  // two steps and the end
    ASSERT_TRUE(overlay.visible);
    EXPECT_EQ(overlay.viewPlane, 2);
    RecordingPainter q;
    // DrawWithMarks only stores the mark's place in the overlay; a separate call paints it, here
    // into a second painter so that it is the only segment there.
    EntityDrawer dq(q, set);
    dq.DrawWireMark(overlay);
    ASSERT_EQ(q.segments.size(), 1u);
    EXPECT_TRUE(q.segments[0].xorMode);
    EXPECT_EQ(q.segments[0].style, PenStyle::Dot);
    EXPECT_EQ(q.segments[0].width, 2);
    const IntPoint at = Pixel(set, overlay.point);
    EXPECT_EQ(q.segments[0].from.x - at.x, 100);  // 100 pixels out ...
    EXPECT_EQ(q.segments[0].to.x - at.x, 5);      // ... to a 5-pixel gap
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

// Whole programs go out with each line's points projected once and arcs
// within a pixel sent without their samples: every call is the one the
// drawing sent before (draw_scene.txt), in every view of the scene.
TEST(DrawThumbnail, LongProgramsDrawnAsBefore) {
    // Opened in binary mode so that line ends are not translated and the comparison is byte for
    // byte. A file that cannot be opened reads as an empty text, which the check below reports
    // before anything is compared.
    std::ifstream in(std::filesystem::path(SPARVIK_TEST_DATA) / "draw_scene.txt", std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(before.empty());
    const std::string now = test::DrawSceneCalls();
    // The first differing line, for the failure message.
    size_t at = 0;
    while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
    // Start of the line that holds the first difference, or 0 if no line break comes before it.
    // Both texts are equal up to the difference, so one position serves for both.
    const size_t from = before.rfind('\n', at) == std::string::npos ? 0 : before.rfind('\n', at) + 1;
    // Comparing inside EXPECT_TRUE keeps the two long texts out of the failure message, which then
    // shows just the differing lines.
    EXPECT_TRUE(now == before) << "first difference in: " << before.substr(from, before.find('\n', at) - from)
                               << " / " << now.substr(from, now.find('\n', at) - from);
}

}  // namespace
}  // namespace sparvik
