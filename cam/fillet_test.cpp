/*
 * Exercises the fillet edit of the track engine on small drawings whose right answer can be worked
 * out by hand. A run loads a drawing, rebuilds the endpoint index, sets two picked element indices
 * and passes a radius with one click point per pick. The tests then read the edited elements, the
 * undo records and the pick list from the same engine and result. Successful edits are checked
 * against plane geometry, and refusals against a snapshot taken before the call. The endpoint
 * index is compared with one built from scratch, since an edit must keep it in step with the
 * elements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_engine.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using namespace test;

using IndexKey = std::tuple<int, int, double, double>;

// Sorting makes the comparison independent of the order in which an edit leaves its records.
// Duplicates stay in the vector, so an endpoint indexed twice still shows up as a difference.
// Coordinates are compared exactly, without a tolerance.
std::vector<IndexKey> Keys(const std::vector<EndpointRecord>& index) {
    std::vector<IndexKey> k;
    for (const auto& r : index) k.emplace_back(r.element, r.endFlag, r.x, r.y);
    std::sort(k.begin(), k.end());
    return k;
}

// The engine's index after an edit equals one rebuilt from the drawing.
void ExpectIndexFresh(TrackEngine& engine) {
    // The second engine receives just the elements, so its index cannot inherit a stale entry from
    // the edited one.
    TrackEngine fresh;
    fresh.m_drawing.m_arrElements = engine.m_drawing.m_arrElements;
    fresh.RebuildEndpointIndex();
    EXPECT_EQ(Keys(engine.m_endpointIndex), Keys(fresh.m_endpointIndex));
}

// The size test must come first: it keeps memcmp from reading past the shorter vector. Comparing
// bytes is stricter than comparing values, as even 0.0 against -0.0 counts as a change.
bool SameDrawing(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PathElement)) == 0;
}

// An infinity passes; NaN alone is caught here, because a NaN coordinate is easy to miss in checks
// that are expected to be false.
bool NoNaN(const std::vector<PathElement>& els) {
    for (const auto& e : els)
        for (double v : {e.start.x, e.start.y, e.end.x, e.end.y, e.centre.x, e.centre.y, e.radius, e.sweep, e.length})
            if (std::isnan(v)) return false;
    return true;
}

struct Fixture {
    TrackEngine engine;
    DrawingEditResult result;
    // The click points go with the picks, k with first and j with second, so a caller that swaps
    // the indices must swap the points too. The index is rebuilt before the call because the
    // drawing is assigned directly, past the engine's own editing.
    int Run(const std::vector<PathElement>& drawing, int first, int second, double r, Point3 k, Point3 j) {
        engine.m_drawing.m_arrElements = drawing;
        engine.RebuildEndpointIndex();
        engine.m_pickList = {first, second};
        return engine.FilletPicked(r, k, j, result);
    }
};

// Measures to the infinite line through l, not to the segment, so it also holds for points beyond
// the ends. The cross product is divided by the length, so l must not have zero length. For
// (-10,0) to (0,0) and p (-3,3) it is |7*0 - 3*10| / 10 = 3.
double DistanceToLine(const PathElement& l, const Point3& p) {
    const double dx = l.end.x - l.start.x, dy = l.end.y - l.start.y;
    return std::fabs((p.x - l.start.x) * dy - (p.y - l.start.y) * dx) / std::hypot(dx, dy);
}

TEST(FilletPicked, TwoLinesOverCornerAnglesAndRadiiInBothPickOrders) {
    int built = 0, refused = 0;
    for (int turnDeg = 10; turnDeg <= 170; turnDeg += 10) {
        for (int sign : {1, -1}) {
            for (double r : {0.25, 1.0, 3.0}) {
                for (bool swapped : {false, true}) {
                    const double phi = Rad(sign * turnDeg);
                    // e0 runs into the corner at the origin, e1 leaves it turned by phi.
                    const std::vector<PathElement> drawing = {Line(-10, 0, 0, 0),
                                                              Line(0, 0, 10 * std::cos(phi), 10 * std::sin(phi))};
                    // Each click is halfway along its 10-long line, which marks the side away from
                    // the corner as the one to keep.
                    const Point3 k{-5, 0, 0}, j{5 * std::cos(phi), 5 * std::sin(phi), 0};
                    Fixture f;
                    const int res = swapped ? f.Run(drawing, 1, 0, r, j, k) : f.Run(drawing, 0, 1, r, k, j);
                    // The lines meet at the supplement of the turn: a turn of 150 degrees leaves a
                    // corner of 30.
                    const double corner = kPi - std::fabs(phi);
                    // Distance from the corner to each tangent point. R 3 at a 90 degree turn
                    // gives 3, leaving 7 of each line; at a 150 degree turn it gives about 11.2,
                    // more than the line has.
                    const double tangent = r / std::tan(corner / 2);
                    const auto& els = f.engine.m_drawing.m_arrElements;
                    EXPECT_TRUE(NoNaN(els));
                    EXPECT_TRUE(f.engine.m_pickList.empty());
                    // The small margin puts a tangent point that practically reaches the far end
                    // on the refused side, since no usable line would remain.
                    if (tangent > 10 - 1e-6) {
                        // The tangent points fall outside the lines: refused.
                        EXPECT_EQ(res, 0) << turnDeg << " " << r;
                        EXPECT_TRUE(SameDrawing(els, drawing));
                        EXPECT_TRUE(f.result.undo.empty());
                        ++refused;
                        continue;
                    }
                    ASSERT_EQ(res, 1) << turnDeg * sign << " R " << r;
                    ++built;
                    // A fatal check, because els[2] is read next and would be out of range if no
                    // arc had been appended.
                    ASSERT_EQ(els.size(), 3u);
                    const PathElement& arc = els[2];
                    EXPECT_EQ(arc.kind, kKindArc);
                    EXPECT_DOUBLE_EQ(arc.radius, r);
                    EXPECT_GT(arc.sweep, 0);
                    EXPECT_LE(arc.sweep, kPi);
                    EXPECT_EQ(arc.sourceId, -2);
                    // The centre lies R from both lines; the arc ends where they now end.
                    EXPECT_NEAR(DistanceToLine(drawing[0], arc.centre), r, 1e-9);
                    EXPECT_NEAR(DistanceToLine(drawing[1], arc.centre), r, 1e-9);
                    EXPECT_NEAR(PointDistance(els[0].end, {0, 0, 0}), tangent, 1e-9);
                    EXPECT_NEAR(PointDistance(els[1].start, {0, 0, 0}), tangent, 1e-9);
                    // The far ends must be carried over unchanged, so they are compared exactly,
                    // while computed tangent points get a tolerance.
                    EXPECT_EQ(els[0].start, drawing[0].start);
                    EXPECT_EQ(els[1].end, drawing[1].end);
                    // The sweep is required to be positive, which fixes the arc's sense of
                    // rotation. A left turn therefore runs from e0 to e1 and a right turn from e1
                    // to e0, and both are valid.
                    const bool forward = PointsCoincide(arc.start, els[0].end) && PointsCoincide(arc.end, els[1].start);
                    const bool backward = PointsCoincide(arc.end, els[0].end) && PointsCoincide(arc.start, els[1].start);
                    EXPECT_TRUE(forward || backward);
                    EXPECT_NEAR(els[0].length, 10 - tangent, 1e-9);
                    // Undo: both lines as they were (count 2), then the arc added.
                    ASSERT_EQ(f.result.undo.size(), 3u);
                    // For two lines the undo records follow the pick order, not the drawing order.
                    const int first = swapped ? 1 : 0;
                    EXPECT_EQ(f.result.undo[0].index, first);
                    EXPECT_EQ(f.result.undo[0].count, 2);
                    EXPECT_EQ(f.result.undo[0].op, CEditUndoRecord::kModified);
                    // The image holds the element as it was before the edit, byte for byte, so
                    // undoing restores fields the geometry checks don't look at.
                    EXPECT_EQ(std::memcmp(&f.result.undo[0].image, &drawing[static_cast<size_t>(first)], sizeof(PathElement)), 0);
                    EXPECT_EQ(f.result.undo[1].index, 1 - first);
                    EXPECT_EQ(f.result.undo[2].op, CEditUndoRecord::kAdded);
                    EXPECT_EQ(f.result.undo[2].index, 2);
                    ExpectIndexFresh(f.engine);
                }
            }
        }
    }
    // Guards against the loops passing with one branch hardly used. Of 17 turns, 2 signs, 3 radii
    // and 2 orders, 204 runs in all, 16 are refused: R 3 from 150 degrees up and R 1 at 170. The
    // other 188 build an arc.
    EXPECT_GT(built, 150);
    EXPECT_GT(refused, 4);
}

TEST(FilletPicked, PerpendicularLinesFromApartGetAQuarterArc) {
    // The lines stop short of the corner; the fillet still finds it.
    Fixture f;
    // The lines would meet at (10,0) and the tangent length is 2 / tan(45°) = 2. The first line
    // already ends at its tangent point (8,0), while the second must grow from y = 3 down to y =
    // 2.
    ASSERT_EQ(f.Run({Line(0, 0, 8, 0), Line(10, 3, 10, 10)}, 1, 0, 2, {10, 6, 0}, {4, 0, 0}), 1);
    const auto& els = f.engine.m_drawing.m_arrElements;
    EXPECT_TRUE(PointsCoincide(els[0].end, {8, 0, 0}));
    EXPECT_TRUE(PointsCoincide(els[1].start, {10, 2, 0}));
    EXPECT_NEAR(els[2].sweep, kPi / 2, 1e-12);
    EXPECT_TRUE(PointsCoincide(els[2].centre, {8, 2, 0}));
    ExpectIndexFresh(f.engine);
}

TEST(FilletPicked, RefusalsLeaveDrawingIndexAndUndoAlone) {
    struct Case {
        const char* what;
        std::vector<PathElement> drawing;
        double r;
    };
    // The cases fail for different reasons: no circle of that radius touches both, no intersection
    // exists, the radius is unusable, or nothing is left to change. The full circle does cross its
    // line, at (-5,0) and (5,0), so it tests the refusal of the circle itself.
    const std::vector<Case> cases = {
        {"parallel lines", {Line(0, 0, 10, 0), Line(0, 5, 10, 5)}, 1},
        {"collinear lines", {Line(0, 0, 10, 0), Line(10, 0, 20, 0)}, 1},
        {"two arcs of one circle", {Arc(0, 0, 5, 0, 90), Arc(0, 0, 5, 180, 90)}, 1},
        {"two arcs at R 0 on one circle", {Arc(0, 0, 5, 0, 90), Arc(0, 0, 5, 180, 90)}, 0},
        {"parallel lines at R 0", {Line(0, 0, 10, 0), Line(0, 5, 10, 5)}, 0},
        {"line touching the circle", {Line(-10, 5, 10, 5), Arc(0, 0, 5, 180, 90)}, 1},
        {"line missing the circle", {Line(-10, 6, 10, 6), Arc(0, 0, 5, 180, 90)}, 0},
        {"full circle at R 0", {Line(-10, 0, 10, 0), Circle(0, 0, 5)}, 0},
        {"radius too large", {Line(-10, 0, 0, 0), Line(0, 0, 0, 10)}, 20},
        {"negative radius", {Line(-10, 0, 0, 0), Line(0, 0, 0, 10)}, -1},
        {"NaN radius", {Line(-10, 0, 0, 0), Line(0, 0, 0, 10)}, std::nan("")},
        {"infinite radius", {Line(-10, 0, 0, 0), Line(0, 0, 0, 10)}, INFINITY},
        {"corner already closed at R 0", {Line(-10, 0, 0, 0), Line(0, 0, 0, 10)}, 0},
    };
    for (const Case& c : cases) {
        for (bool swapped : {false, true}) {
            Fixture f;
            f.engine.m_drawing.m_arrElements = c.drawing;
            f.engine.RebuildEndpointIndex();
            // Run is not used here because this snapshot has to fall between the index rebuild and
            // the edit.
            const auto index = Keys(f.engine.m_endpointIndex);
            f.engine.m_pickList = swapped ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
            const Point3 k = c.drawing[0].start, j = c.drawing[1].end;
            EXPECT_EQ(f.engine.FilletPicked(c.r, swapped ? j : k, swapped ? k : j, f.result), 0) << c.what;
            EXPECT_TRUE(SameDrawing(f.engine.m_drawing.m_arrElements, c.drawing)) << c.what;
            EXPECT_EQ(Keys(f.engine.m_endpointIndex), index) << c.what;
            EXPECT_TRUE(f.result.undo.empty()) << c.what;
            EXPECT_TRUE(f.engine.m_pickList.empty());
        }
    }
}

TEST(FilletPicked, CornerAtRadiusZeroExtendsOrCutsWhatIsOpen) {
    // Two lines short of each other: both extended to the corner.
    Fixture f;
    // The lines grow to (10,0), one from x = 8 and the other from y = 3. With radius 0 no arc is
    // added, so there are two undo records and no third.
    ASSERT_EQ(f.Run({Line(0, 0, 8, 0), Line(10, 3, 10, 10)}, 0, 1, 0, {4, 0, 0}, {10, 6, 0}), 1);
    EXPECT_TRUE(PointsCoincide(f.engine.m_drawing.m_arrElements[0].end, {10, 0, 0}));
    EXPECT_TRUE(PointsCoincide(f.engine.m_drawing.m_arrElements[1].start, {10, 0, 0}));
    ASSERT_EQ(f.result.undo.size(), 2u);
    EXPECT_EQ(f.result.undo[0].count, 2);
    ExpectIndexFresh(f.engine);

    // One line already ends at the corner: only the other changes, one record.
    Fixture g;
    ASSERT_EQ(g.Run({Line(0, 0, 10, 0), Line(10, 3, 10, 10)}, 1, 0, 0, {10, 6, 0}, {4, 0, 0}), 1);
    ASSERT_EQ(g.result.undo.size(), 1u);
    EXPECT_EQ(g.result.undo[0].index, 1);
    // The count in the first record follows the number of modified elements, so a line that
    // already fits gets no record and is not counted.
    EXPECT_EQ(g.result.undo[0].count, 1);
    EXPECT_EQ(g.engine.m_drawing.m_arrElements[0].end, (Point3{10, 0, 0}));
    ExpectIndexFresh(g.engine);

    // Crossing lines keep the parts on which they were clicked.
    for (bool swapped : {false, true}) {
        Fixture h;
        const std::vector<PathElement> cross = {Line(-10, 0, 10, 0), Line(0, -10, 0, 10)};
        // The clicks select the right half of the horizontal line and the lower half of the
        // vertical one, so a different end is cut on each.
        const Point3 k{6, 0, 0}, j{0, -4, 0};
        ASSERT_EQ(swapped ? h.Run(cross, 1, 0, 0, j, k) : h.Run(cross, 0, 1, 0, k, j), 1);
        const auto& e = h.engine.m_drawing.m_arrElements;
        EXPECT_TRUE(PointsCoincide(e[0].start, {0, 0, 0}));
        EXPECT_EQ(e[0].end, (Point3{10, 0, 0}));
        EXPECT_EQ(e[1].start, (Point3{0, -10, 0}));
        EXPECT_TRUE(PointsCoincide(e[1].end, {0, 0, 0}));
        ExpectIndexFresh(h.engine);
    }

    // A line into an arc it does not reach: the line is extended, the arc
    // keeps the part from its start, where it was clicked, to the corner.
    Fixture a;
    // The line's extension meets the circle at (-5,0), halfway along the arc from 90 to 270
    // degrees. Clicking at the arc's start keeps the first 90 degrees.
    ASSERT_EQ(a.Run({Line(-10, 0, -7, 0), Arc(0, 0, 5, 90, 180)}, 0, 1, 0, {-9, 0, 0}, {0, 5, 0}), 1);
    const auto& e = a.engine.m_drawing.m_arrElements;
    EXPECT_TRUE(PointsCoincide(e[0].end, {-5, 0, 0}));
    EXPECT_TRUE(PointsCoincide(e[1].start, {0, 5, 0}));
    EXPECT_TRUE(PointsCoincide(e[1].end, {-5, 0, 0}));
    EXPECT_NEAR(e[1].sweep, kPi / 2, 1e-9);
    EXPECT_EQ(a.result.undo.size(), 2u);
    ExpectIndexFresh(a.engine);
    Fixture b;
    // x = -3 meets the circle at y = 4 and y = -4, but the upper half circle contains just the
    // first. The click at (-3,8) keeps the line above it.
    ASSERT_EQ(b.Run({Arc(0, 0, 5, 0, 180), Line(-3, -10, -3, 10)}, 0, 1, 0, {5, 0, 0}, {-3, 8, 0}), 1);
    const auto& g2 = b.engine.m_drawing.m_arrElements;
    EXPECT_EQ(g2[0].start, (Point3{5, 0, 0}));
    EXPECT_TRUE(PointsCoincide(g2[0].end, {-3, 4, 0}));
    EXPECT_NEAR(g2[0].radius, 5, 1e-9);
    EXPECT_GT(g2[0].sweep, 0);
    EXPECT_TRUE(PointsCoincide(g2[1].start, {-3, 4, 0}));
    EXPECT_EQ(g2[1].end, (Point3{-3, 10, 0}));
    ExpectIndexFresh(b.engine);
}

TEST(FilletPicked, PromptCarriesTheRadiusWithoutTheLocale) {
    // The expected bytes are in code page 936, with a point as decimal mark and no padding zeros.
    EXPECT_EQ(TrackEngine::FilletPrompt(2.5),
              Cp936(u8"拾取倒圆角的第一边,按shift点击后可以输入圆半径(当前圆角半径:2.5):"));
    EXPECT_EQ(TrackEngine::FilletPrompt(0), Cp936(u8"拾取倒圆角的第一边,按shift点击后可以输入圆半径(当前圆角半径:0):"));
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

// Uses Fixture and the helpers above: an unnamed namespace reopened in the same translation unit
// is the same namespace.
TEST(FilletPicked, LineAndArcInEitherPickOrder) {
    using namespace test;
    for (double r : {0.5, 1.0, 2.0}) {
        for (bool arcFirst : {false, true}) {
            // A line leaving the upper half circle at (4, 3) to the right; the
            // fillet sits outside the circle, above the line.
            const std::vector<PathElement> drawing = {Line(4, 3, 20, 3), Arc(0, 0, 5, 0, 180)};
            const Point3 k{15, 3, 0}, j{0, 5, 0};
            Fixture f;
            const int res = arcFirst ? f.Run(drawing, 1, 0, r, j, k) : f.Run(drawing, 0, 1, r, k, j);
            ASSERT_EQ(res, 1) << r << " " << arcFirst;
            const auto& els = f.engine.m_drawing.m_arrElements;
            ASSERT_EQ(els.size(), 3u);
            const PathElement& fillet = els[2];
            // The centre is r above the line, at y = 3 + r, and 5 + r from the circle's centre
            // because the circles touch from outside. For r = 1 that gives x = sqrt(36 - 16),
            // about 4.472.
            const Point3 c{std::sqrt((5 + r) * (5 + r) - (3 + r) * (3 + r)), 3 + r, 0};
            EXPECT_NEAR(fillet.centre.x, c.x, 1e-9);
            EXPECT_NEAR(fillet.centre.y, c.y, 1e-9);
            EXPECT_DOUBLE_EQ(fillet.radius, r);
            EXPECT_GT(fillet.sweep, 0);
            EXPECT_LE(fillet.sweep, kPi);
            // The line now starts, and the arc now starts, where the fillet touches them.
            EXPECT_NEAR(els[0].start.x, c.x, 1e-9);
            EXPECT_EQ(els[0].end, drawing[0].end);
            EXPECT_NEAR(PointDistance(els[1].start, {0, 0, 0}), 5, 1e-9);
            // Together with the distance of 5 from the origin this pins down one point, as the
            // centres are exactly 5 + r apart. For r = 1 it is about (3.727, 3.333).
            EXPECT_NEAR(PointDistance(els[1].start, c), r, 1e-9);
            EXPECT_EQ(els[1].end, drawing[1].end);
            EXPECT_TRUE((PointsCoincide(fillet.start, els[0].start) && PointsCoincide(fillet.end, els[1].start)) ||
                        (PointsCoincide(fillet.end, els[0].start) && PointsCoincide(fillet.start, els[1].start)));
            ASSERT_EQ(f.result.undo.size(), 3u);
            // This holds for both pick orders, unlike two lines, whose records follow the picks.
            EXPECT_EQ(f.result.undo[0].index, 0);  // the line's record first
            EXPECT_EQ(f.result.undo[0].count, 2);
            EXPECT_EQ(f.result.undo[1].index, 1);
            EXPECT_EQ(f.result.undo[2].op, CEditUndoRecord::kAdded);
            EXPECT_TRUE(NoNaN(els));
            ExpectIndexFresh(f.engine);
        }
    }
}

}  // namespace
}  // namespace sparvik
