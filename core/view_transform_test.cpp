/*
 * Tests the view functions by sending known drawing points through them and comparing the
 * resulting pixels with values worked out by hand. Fill prepares a set with elements and bounds, a
 * fit or zoom changes its view, and Screen or Under then goes from drawing to pixels or back. Most
 * expected positions carry the 0.41 pixel bias that a fit adds. The Zoom fixture starts each of
 * its tests from the same fitted view, so those tests do not depend on each other.
 */
#include "core/view_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/geometry.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;
// All angles zero, so modes 1 to 3 apply just the half turn about x: x runs right and y up.
const ViewPresets kFlat{};

// The z values come last so that flat lines can leave them out. The length is filled in here
// because the folding test reads it on an element the fold does not touch.
PathElement Line(double x1, double y1, double x2, double y2, double z1 = 0, double z2 = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x1, y1, z1};
    e.end = {x2, y2, z2};
    return UpdateElementLength(e);
}

// A loaded set holding the given elements, with extents.
void Fill(CEntityData& set, std::vector<PathElement> elements) {
    // Comes before the loop so that the bounds grow from the new elements and not from earlier
    // ones.
    set.ResetBounds();
    set.m_arrElements = std::move(elements);
    for (const PathElement& e : set.m_arrElements) set.ExtendBounds(e);
    set.m_bLoaded = 1;
}

void Screen(const CEntityData& set, const Point3& p, double& x, double& y) { ScreenPoint(set, p, x, y); }

// The drawing point under a pixel in an unrotated preset view (y up).
Point3 Under(const CEntityData& set, double x, double y) {
    // Holds for a zero preset alone, since it undoes scale and offset but no rotation.
    return {(x - set.m_dOffsetX) * set.m_dScale, (set.m_dOffsetY - y) * set.m_dScale, 0};
}

TEST(ViewMatrix, OwnAnglesAndPresets) {
    CEntityData set;
    set.m_dAngleX = set.m_dAngleY = set.m_dAngleZ = 0;
    BuildViewMatrix(set, 0, kFlat);
    Point3 q;
    Project(set, {1, 2, 3}, q);
    EXPECT_NEAR(q.x, 1, 1e-12);
    EXPECT_NEAR(q.y, 2, 1e-12);

    // Presets add pi to the first angle: drawing y points up on the screen.
    for (int mode : {1, 2, 3}) {
        BuildViewMatrix(set, mode, kFlat);
        Project(set, {1, 2, 3}, q);
        EXPECT_NEAR(q.x, 1, 1e-12) << mode;
        EXPECT_NEAR(q.y, -2, 1e-12) << mode;
    }

    // Each mode reads its own triple: a quarter turn about z in mode 2 only.
    ViewPresets presets = ViewPresets::From({0, 0, 0}, {0, 0, kPi / 2}, {0, 0, 0});
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the half turn about x then makes it (0,
    // -1, 0).
    BuildViewMatrix(set, 2, presets);
    Project(set, {1, 0, 0}, q);
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, -1, 1e-12);
    // Back in mode 1 the same presets must leave x in place, which shows that the second triple
    // was not used.
    BuildViewMatrix(set, 1, presets);
    Project(set, {1, 0, 0}, q);
    EXPECT_NEAR(q.x, 1, 1e-12);

    // Rx(a) Ry(b) Rz(c): (1, 0, 0) under Ry(pi/2) goes to -z, which Rx(pi/2) turns to y.
    set.m_dAngleX = kPi / 2;
    set.m_dAngleY = kPi / 2;
    set.m_dAngleZ = 0;
    BuildViewMatrix(set, 0, presets);
    Project(set, {1, 0, 0}, q);
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, 1, 1e-12);
}

TEST(FitToRect, LimitingAxisGetsTheMarginTheOtherIsCentred) {
    // The 204 x 104 windows leave 200 x 100 inside the margin. Wide gives 100 / 200 = 0.5 against
    // 10 / 100 = 0.1, so x limits; tall gives 0.05 against 1, so y does. The two lines have one
    // zero extent, and the tall window starts away from (0, 0) to show that left and top are
    // added.
    struct Case {
        const char* name;
        std::vector<PathElement> elements;
        IntRect rect;
        bool xLimits;
    } cases[] = {
        {"wide", {Line(0, 0, 100, 10)}, {0, 0, 204, 104}, true},
        {"tall", {Line(-5, -50, 5, 50)}, {10, 20, 214, 124}, false},
        {"vertical line", {Line(3, 0, 3, 40)}, {0, 0, 300, 100}, false},
        {"horizontal line", {Line(0, 7, 40, 7)}, {0, 0, 100, 300}, true},
    };
    for (const Case& c : cases) {
        CEntityData set;
        Fill(set, c.elements);
        FitToRect(set, c.rect, 1, false, kFlat);
        // An assertion that ends the test, because the position checks below mean nothing with an
        // unusable scale.
        ASSERT_TRUE(std::isfinite(set.m_dScale) && set.m_dScale > 0) << c.name;
        EXPECT_EQ(set.m_dFitScale, set.m_dScale);
        EXPECT_EQ(set.m_bClipToWindow, 0);
        double x0, y0, x1, y1;
        Screen(set, {set.m_dMinX, set.m_dMaxY, 0}, x0, y0);  // top-left on screen
        Screen(set, {set.m_dMaxX, set.m_dMinY, 0}, x1, y1);  // bottom-right
        const double left = c.rect.left, right = c.rect.right, top = c.rect.top, bottom = c.rect.bottom;
        if (c.xLimits) {
            // The 2-pixel margin plus the 0.41 bias. The bias shifts the whole picture, so the
            // opposite side ends at 2 - 0.41 = 1.59 pixels from the edge.
            EXPECT_NEAR(x0, left + 2.41, 1e-9) << c.name;
            EXPECT_NEAR(x1, right - 2 + 0.41, 1e-9) << c.name;
            EXPECT_NEAR((y0 + y1) / 2, (top + bottom) / 2 + 0.41, 1e-9) << c.name;
        } else {
            EXPECT_NEAR(y0, top + 2.41, 1e-9) << c.name;
            EXPECT_NEAR(y1, bottom - 2 + 0.41, 1e-9) << c.name;
            EXPECT_NEAR((x0 + x1) / 2, (left + right) / 2 + 0.41, 1e-9) << c.name;
        }
    }
}

TEST(FitToRect, EmptyProgrammingViewAndSetsWithoutExtent) {
    CEntityData empty;
    FitToRect(empty, {0, 0, 400, 300}, 3, false, kFlat);
    // Exact comparison works in this branch: it assigns 1.0 and plain halves, with no bias added.
    EXPECT_EQ(empty.m_dScale, 1.0);
    EXPECT_EQ(empty.m_dFitScale, 1.0);
    EXPECT_EQ(empty.m_dOffsetX, 200);
    EXPECT_EQ(empty.m_dOffsetY, 150);
    EXPECT_EQ(empty.m_dMaxX, 200);
    EXPECT_EQ(empty.m_dMinY, -150);

    // A single point (or forced fit of an empty set): scale 1, nothing infinite.
    CEntityData dot;
    Fill(dot, {Line(5, 5, 5, 5)});
    // The point projects to (5, -5), so the offsets are 50 - 5 + 0.41 = 45.41 and 50 + 5 + 0.41 =
    // 55.41, and both screen coordinates come to 50.41.
    FitToRect(dot, {0, 0, 100, 100}, 1, false, kFlat);
    EXPECT_EQ(dot.m_dScale, 1.0);
    double x, y;
    Screen(dot, {5, 5, 0}, x, y);
    EXPECT_NEAR(x, 50.41, 1e-9);
    EXPECT_NEAR(y, 50.41, 1e-9);

    CEntityData none;
    // Force skips the empty-view branch although the list is empty, so the ordinary fit has to
    // cope with whatever bounds a new set has.
    FitToRect(none, {0, 0, 100, 100}, 3, true, kFlat);
    EXPECT_TRUE(std::isfinite(none.m_dScale) && std::isfinite(none.m_dOffsetX) && std::isfinite(none.m_dOffsetY));
    for (double m : none.m_matView) EXPECT_TRUE(std::isfinite(m));
}

TEST(CentreViewOnRect, KeepsTheScaleAndCentresOnTheTruncatedHalf) {
    CEntityData set;
    Fill(set, {Line(0, 0, 10, 20)});
    set.m_dScale = 0.5;
    // The odd sizes 101 and 51 halve to 50 and 25. At scale 0.5 the corner (10, 20) lies 10 pixels
    // right of the middle and 20 above it, hence (60, 5).
    CentreViewOnRect(set, {0, 0, 101, 51}, 1, kFlat);
    EXPECT_EQ(set.m_dScale, 0.5);
    double x, y;
    Screen(set, {5, 10, 0}, x, y);  // the middle of the extents
    EXPECT_NEAR(x, 50, 1e-12);
    EXPECT_NEAR(y, 25, 1e-12);
    Screen(set, {10, 20, 0}, x, y);
    EXPECT_NEAR(x, 60, 1e-12);
    EXPECT_NEAR(y, 5, 1e-12);
}

class Zoom : public ::testing::Test {
protected:
    void SetUp() override {
        // Extents of 100 x 50 in a usable 400 x 200 give 0.25 on both axes, the starting scale for
        // the numbers in the tests below.
        Fill(set, {Line(0, 0, 100, 0), Line(100, 0, 100, 50)});
        FitToRect(set, rect, 1, false, kFlat);
    }
    CEntityData set;
    IntRect rect{0, 0, 404, 204};
};

TEST_F(Zoom, KeepsThePointUnderTheCursor) {
    struct Step {
        double x, y, factor;
    } steps[] = {{300, 120, 2.0 / 3}, {17, 190, 2.0 / 3}, {250, 40, 1.5}, {123, 77, 1 / 1.1}, {0, 0, 1.1}};
    // The steps build on each other: each one starts from the view the last one left, so an error
    // in the offset would carry on into later steps.
    for (const Step& s : steps) {
        const Point3 before = Under(set, s.x, s.y);
        const double scale = set.m_dScale;
        ZoomAtPoint(set, s.x, s.y, rect, s.factor, 1, kFlat);
        EXPECT_NEAR(set.m_dScale, scale * s.factor, 1e-15);
        double x, y;
        Screen(set, before, x, y);
        EXPECT_NEAR(x, s.x, 1e-9) << s.x << "," << s.y << " x" << s.factor;
        EXPECT_NEAR(y, s.y, 1e-9) << s.x << "," << s.y << " x" << s.factor;
    }
}

TEST_F(Zoom, PanMovesTheOffsetOnly) {
    const double ox = set.m_dOffsetX, oy = set.m_dOffsetY, scale = set.m_dScale;
    // The fit left clipping off, so this pan touches the two offsets and nothing else.
    PanView(set, 15, -7, rect, 1, kFlat);
    EXPECT_EQ(set.m_dOffsetX, ox + 15);
    EXPECT_EQ(set.m_dOffsetY, oy - 7);
    EXPECT_EQ(set.m_dScale, scale);
}

TEST_F(Zoom, MagnificationStopsAtTheSmallestScale) {
    // Halving 0.25 fourteen times gives about 0.0000153; the next half, about 0.0000076, is below
    // the limit, so the remaining calls are refused.
    for (int i = 0; i < 200; ++i) ZoomAtPoint(set, 200, 100, rect, 0.5, 1, kFlat);
    EXPECT_GT(set.m_dScale, 0.00001);
    EXPECT_LE(set.m_dScale, 0.00002);
    // The refused step changes nothing, not even the clip state.
    const CEntityData before = set;
    // Cleared by hand because the view is magnified far beyond 1.5 times: if the refused call
    // worked the flag out again, it would become 1.
    set.m_bClipToWindow = 0;
    ZoomAtPoint(set, 200, 100, rect, 0.5, 1, kFlat);
    EXPECT_EQ(set.m_dScale, before.m_dScale);
    EXPECT_EQ(set.m_dOffsetX, before.m_dOffsetX);
    EXPECT_EQ(set.m_bClipToWindow, 0);
}

TEST_F(Zoom, ZoomingOutStopsWhenTheDrawingIsFivePixels) {
    // Doubling 0.25 six times gives 16, where the width is 6.25 pixels. At 32 it would be 3.125
    // and the height less, so the zoom stops at 16.
    for (int i = 0; i < 200; ++i) ZoomAtPoint(set, 200, 100, rect, 2.0, 1, kFlat);
    const double extX = (set.m_ptViewMax.x - set.m_ptViewMin.x) / set.m_dScale;
    const double extY = (set.m_ptViewMax.y - set.m_ptViewMin.y) / set.m_dScale;
    EXPECT_GT(std::max(extX, extY), 5.0);
    EXPECT_LE(std::max(extX, extY), 10.0);
}

TEST_F(Zoom, ClippingFollowsMagnificationAndPreset) {
    ZoomAtPoint(set, 200, 100, rect, 0.7, 1, kFlat);
    EXPECT_EQ(set.m_bClipToWindow, 0);  // 1.43 times the fit
    ZoomAtPoint(set, 200, 100, rect, 0.9, 1, kFlat);
    ASSERT_EQ(set.m_bClipToWindow, 1);  // 1.59 times

    // The edges are the visible rectangle in drawing units, in their order.
    const Point3 tl = Under(set, rect.left, rect.top), br = Under(set, rect.right, rect.bottom);
    const PathElement* e = set.m_clipEdges;
    auto same = [](const Point3& a, const Point3& b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; };
    EXPECT_TRUE(same(e[0].start, {tl.x, tl.y, 0}) && same(e[0].end, {tl.x, br.y, 0}));  // left, down
    EXPECT_TRUE(same(e[1].start, {br.x, br.y, 0}) && same(e[1].end, {br.x, tl.y, 0}));  // right, up
    EXPECT_TRUE(same(e[2].start, {br.x, tl.y, 0}) && same(e[2].end, {tl.x, tl.y, 0}));  // top, leftwards
    EXPECT_TRUE(same(e[3].start, {tl.x, br.y, 0}) && same(e[3].end, {br.x, br.y, 0}));  // bottom, rightwards

    // A pan keeps the edges on the window.
    PanView(set, 30, 0, rect, 1, kFlat);
    // Under reads the offset after the pan, so edges left over from the zoom would be off by 30
    // pixels times the scale.
    EXPECT_NEAR(set.m_clipEdges[0].start.x, Under(set, rect.left, 0).x, 1e-9);

    // Any turned preset angle switches clipping off at the next zoom.
    ViewPresets turned;
    turned.a.y = 0.1;
    // The magnification is now about 1.76 times the fit, so the angle alone is what turns clipping
    // off.
    ZoomAtPoint(set, 200, 100, rect, 0.9, 1, turned);
    EXPECT_EQ(set.m_bClipToWindow, 0);
    // Mode 3 reads the third triple, mode 0 the first.
    turned = {};
    turned.c.x = 0.2;
    // The turned third triple is not consulted in mode 0 and the first is zero, so clipping comes
    // back on.
    ZoomAtPoint(set, 200, 100, rect, 0.9, 0, turned);
    EXPECT_EQ(set.m_bClipToWindow, 1);
}

TEST(SetThumbnailViewAngles, AnglesFromTheAxesSpanned) {
    // Each set holds a single element, so no fold can take place and the angles and the fit are
    // tested alone.
    struct Case {
        const char* name;
        PathElement e;
        double ax, ay, az;
    } cases[] = {
        {"plan", Line(0, 0, 10, 5), kPi, 0, 0},
        {"oblique", Line(0, 0, 10, 5, 0, 3), 2 * kPi / 3, 0, -kPi / 4},
        {"x and z", Line(0, 0, 10, 0, 0, 3), kPi / 2, kPi / 2, 0},
        {"z without x", Line(0, 0, 0, 10, 0, 3), 3 * kPi / 2, 0, -kPi / 2},
        {"y only", Line(0, 0, 0, 10), kPi, 0, 0},
    };
    for (const Case& c : cases) {
        CEntityData set;
        Fill(set, {c.e});
        // The z bounds are set from the line itself, so the choice of angles does not rest on how
        // ExtendBounds treats z.
        set.m_dMinZ = std::min(c.e.start.z, c.e.end.z);
        set.m_dMaxZ = std::max(c.e.start.z, c.e.end.z);
        SetThumbnailViewAngles(set, {0, 0, 64, 48});
        EXPECT_NEAR(set.m_dAngleX, c.ax, 1e-12) << c.name;
        EXPECT_NEAR(set.m_dAngleY, c.ay, 1e-12) << c.name;
        EXPECT_NEAR(set.m_dAngleZ, c.az, 1e-12) << c.name;
        // Fitted: the whole line lies inside the thumbnail.
        for (const Point3& p : {c.e.start, c.e.end}) {
            double x, y;
            Screen(set, p, x, y);
            // A fit puts the limiting axis between 2.41 and 61.59 + 0.82 = 62.41 across, or 46.41
            // down; the limits leave a little room around that.
            EXPECT_GE(x, 1.9) << c.name;
            EXPECT_LE(x, 62.5) << c.name;
            EXPECT_GE(y, 1.9) << c.name;
            EXPECT_LE(y, 46.5) << c.name;
        }
    }

    // Not loaded: only the plan angles, no fit.
    CEntityData idle;
    // Values a fit or a skipped reset would show: the scale must stay 7 while the angle must go
    // back to 0.
    idle.m_dScale = 7;
    idle.m_dAngleZ = 1;
    SetThumbnailViewAngles(idle, {0, 0, 64, 48});
    EXPECT_EQ(idle.m_dAngleX, kPi);
    EXPECT_EQ(idle.m_dAngleZ, 0);
    EXPECT_EQ(idle.m_dScale, 7);
}

TEST(SetThumbnailViewAngles, EarlyMovesFoldIntoThePlane) {
    CEntityData set;
    // The first two moves were made before x was known: they ran at x = 0.
    Fill(set, {Line(0, 0, 0, 10), Line(0, 10, 0, 20), Line(0, 20, 30, 20), Line(30, 20, 30, 0)});
    // With four elements, index 2 lies strictly between the first and the last, so the x fold
    // runs. Index 0 for y means that nothing comes before it and y stays as it is.
    set.m_nFirstX = 2;
    set.m_nFirstY = 0;
    SetThumbnailViewAngles(set, {0, 0, 100, 100});
    const auto& e = set.m_arrElements;
    EXPECT_EQ(e[2].start.x, 30);  // element 2 ends at x = 30
    EXPECT_EQ(e[0].start.x, 30);
    EXPECT_EQ(e[0].end.x, 30);
    EXPECT_EQ(e[1].start.x, 30);
    EXPECT_EQ(e[1].end.x, 30);
    // Its start moved from x = 0 to x = 30, where it already ended, so both ends are now (30, 20).
    EXPECT_EQ(e[2].length, 0);  // now a move along nothing
    EXPECT_EQ(e[3].start.x, 30);  // later elements untouched
    EXPECT_EQ(e[3].length, 20);
}

TEST(DistanceToPoint, PixelsAndTruncatedPosition) {
    CEntityData set;
    Fill(set, {Line(0, 0, 100, 50)});
    FitToRect(set, {0, 0, 204, 104}, 1, false, kFlat);
    IntPoint at;
    // The scale is 0.5 and the offset (2.41, 102.41), which is also where the drawing origin
    // lands. The distances to pixel (5, 106) are therefore 2.59 and 3.59, taken before truncation
    // to (2, 102).
    const double d = DistanceToPoint(set, {0, 0, 0}, at, {5, 106});
    EXPECT_EQ(at, (IntPoint{2, 102}));
    EXPECT_NEAR(d, std::hypot(2.59, 3.59), 1e-9);
}

TEST(TruncPixel, TowardsZeroAndBounded) {
    EXPECT_EQ(TruncPixel(2.9), 2);
    // Rounding down would give -3 here, so the negative case tells the two apart.
    EXPECT_EQ(TruncPixel(-2.9), -2);
    EXPECT_EQ(TruncPixel(1e300), 1 << 30);
    EXPECT_EQ(TruncPixel(-1e300), -(1 << 30));
    EXPECT_EQ(TruncPixel(std::nan("")), 0);
}

}  // namespace
}  // namespace sparvik
