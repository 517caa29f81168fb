// Chaining contours and the hit tests on pick lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// Drives contour chaining in the view, and the hit test, pick list, range and end-point index code
// of its engine, on small drawings built in place. A typical test fills a ViewFixture through
// SetDrawing, makes one call and compares the returned code, the list and the state left behind.
// Chaining writes marks into the drawing's elements and a closed flag into the engine, so the
// chaining tables build a new fixture for each case. HitTestList depends on that same flag, which
// its test therefore sets by hand before each call.
struct ChainCase {
    const char* name;
    std::vector<PathElement> drawing;
    int click;
    // 0 means the contour closed and 1 that it stayed open. Later tests also meet 2, when nothing
    // was added, and 3, when a stray line was dropped and the new contour closed.
    uint8_t result;
    // An element walked from its end to its start is stored as ~index. Plain negation would not
    // do, because element 0 reversed must differ from element 0: ~0 is -1.
    std::vector<int> list;  // expected pick list
    double joinGap = 0.03;
    // Number of joins that had to bridge a gap. Ends 0.3 apart give one mark with a joinGap of
    // 0.5, and with 0.2 the chain stops there instead.
    int gapMarks = 0;
};

TEST(ChainContour, Table) {
    // The squares are clicked on different elements, and the open cases show that the walking
    // direction is not always the drawn one. In the mixed square, element 1 runs from (10,10) to
    // (10,0) while the contour goes up from (10,0), hence ~1.
    const ChainCase cases[] = {
        {"closed square", Square(), 1, 0, {1, 2, 3, 0}},
        {"square drawn with mixed directions", {Line(0, 0, 10, 0), Line(10, 10, 10, 0), Line(10, 10, 0, 10), Line(0, 0, 0, 10)},
         0, 0, {0, ~1, 2, ~3}},
        {"open polyline from its middle", {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 20, 10)}, 1, 1, {0, 1, 2}},
        {"single line walked from both ends", {Line(0, 0, 10, 0), Line(10, 0, 10, 10)}, 1, 1, {~1, ~0}},
        {"T-junction stops the chain", {Line(0, 0, 10, 0), Line(10, 0, 20, 0), Line(10, 0, 10, 10)}, 0, 1, {~0}},
        {"gap within the join tolerance joins with a mark",
         {Line(0, 0, 10, 0), Line(10.3, 0, 20, 0)}, 0, 1, {0, 1}, 0.5, 1},
        {"gap beyond the join tolerance stops", {Line(0, 0, 10, 0), Line(10.3, 0, 20, 0)}, 0, 1, {~0}, 0.2, 0},
        {"full circle is closed", {Circle(0, 0, 5), Line(20, 0, 30, 0)}, 0, 0, {0}},
        {"arc and line close a slot", {Arc(0, 0, 5, 90, 180), Line(0, -5, 0, 5)}, 0, 0, {0, 1}},
    };
    for (const ChainCase& k : cases) {
        ViewFixture f;
        f.view.m_engine.m_settings.maxJoinGap = k.joinGap;
        f.SetDrawing(k.drawing);
        std::vector<int> list;
        const uint8_t r = f.view.ChainContour(k.click, list, false, false, true);
        EXPECT_EQ(r, k.result) << k.name;
        // A closed list may start anywhere; compare it rotated to the click.
        std::vector<int> got = list;
        // Only a closed list may be rotated: an open one has a real first and last element, so its
        // order must match as it stands. The search ignores direction, so an element walked the
        // wrong way still fails the comparison below. If the element is missing, the iterator is
        // end() and the rotate changes nothing.
        if (k.result == 0 && !got.empty()) {
            auto it = std::find_if(got.begin(), got.end(), [&](int e) { return (e >= 0 ? e : ~e) == (k.list[0] >= 0 ? k.list[0] : ~k.list[0]); });
            std::rotate(got.begin(), it, got.end());
        }
        EXPECT_EQ(got, k.list) << k.name;
        // The upper four bits of moveFlags tell how an element was picked: 0x20 on a closed
        // contour, 0x10 on an open one. The mask 0xF0 keeps the lower bits out of the comparison.
        const uint8_t mark = k.result == 0 ? 0x20 : 0x10;
        for (int e : list) EXPECT_EQ(f.view.m_drawing.m_arrElements[size_t(e >= 0 ? e : ~e)].moveFlags & 0xF0, mark) << k.name;
        EXPECT_EQ(int(f.view.m_gapMarks.size()), k.gapMarks) << k.name;
        // The engine's flag must agree with the result, since later hit tests read the flag and
        // not the return value.
        EXPECT_EQ(f.view.m_engine.m_contourClosed, k.result == 0) << k.name;
    }
}

TEST(ChainContour, AnExactChainIsFoundAlikeFromEachOfItsElements) {
    // Box programming chains each element of the box once unless it lay on
    // an open contour already found exactly: every element of that contour
    // must give the same contour and result.
    std::vector<PathElement> column;
    // Each end is computed by the same expression as the next start, (i + 1) * 0.1, so neighbours
    // share bit-identical points. Adding up 0.1 for one side only could leave tiny differences,
    // and the chain would no longer be exact.
    for (int i = 0; i < 3000; ++i) column.push_back(Line(0, i * 0.1, 0, (i + 1) * 0.1));
    struct Case {
        const char* name;
        std::vector<PathElement> drawing;
        int click;
        // Expected m_chainExact. Ends 0.0004 apart already make it false, although PointsCoincide
        // would take them as one point, and so does a closed contour with perfect joints.
        bool exact;
        double joinGap = 0.03;
    } cases[] = {
        {"open polyline", {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 20, 10), Line(20, 10, 20, 0)}, 2, true},
        {"polyline drawn both ways", {Line(0, 0, 10, 0), Line(10, 10, 10, 0), Line(10, 10, 20, 10)}, 0, true},
        {"ends at junctions", {Line(0, 0, 10, 0), Line(10, 0, 20, 0), Line(10, 0, 10, 10), Line(20, 0, 30, 5),
                               Line(20, 0, 30, -5)}, 2, true},
        {"3,000 elements up one vertical", column, 1500, true},
        {"a bridged gap is not exact", {Line(0, 0, 10, 0), Line(10.3, 0, 20, 0), Line(20, 0, 20, 5)}, 1, false, 0.5},
        {"ends nearly shared are not exact", {Line(0, 0, 10, 0), Line(10.0004, 0, 20, 0)}, 0, false},
        {"a closed contour is not remembered", Square(), 1, false},
    };
    for (const Case& k : cases) {
        ViewFixture f;
        f.view.m_engine.m_settings.maxJoinGap = k.joinGap;
        f.SetDrawing(k.drawing);
        std::vector<int> list;
        const uint8_t r = f.view.ChainContour(k.click, list, true, false, false);
        EXPECT_EQ(f.view.m_chainExact, k.exact) << k.name;
        // For an inexact chain only the flag is checked; the promise of the same contour from each
        // element is not made for it.
        if (!k.exact) continue;
        EXPECT_EQ(r, 1) << k.name;
        // Strips the direction and sorts, because another start element may give the same contour
        // in the opposite direction. The vector is taken by value, so the list being looped over
        // keeps its order.
        auto elements = [](std::vector<int> v) {
            for (int& e : v) e = e >= 0 ? e : ~e;
            std::sort(v.begin(), v.end());
            return v;
        };
        // Samples long chains to keep the test quick: 3000 elements give a step of 60 and so 50
        // starts. A list of 4 gives 4 / 50 = 0, which max raises to 1; a step of 0 would never
        // end.
        for (size_t i = 0; i < list.size(); i += std::max<size_t>(1, list.size() / 50)) {
            const int from = list[i] >= 0 ? list[i] : ~list[i];
            std::vector<int> again;
            EXPECT_EQ(f.view.ChainContour(from, again, true, false, false), r) << k.name << " from " << from;
            EXPECT_TRUE(f.view.m_chainExact) << k.name << " from " << from;
            EXPECT_EQ(elements(again), elements(list)) << k.name << " from " << from;
        }
    }
    // The backward walk keeps the order of the contour.
    ViewFixture f;
    f.SetDrawing(column);
    std::vector<int> list;
    f.view.ChainContour(1500, list, true, false, false);
    ASSERT_EQ(list.size(), column.size());
    // Equality with i also proves that no element is stored reversed, as those are negative.
    // ASSERT stops at the first mismatch instead of reporting up to 3000 of them.
    for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], static_cast<int>(i));
}

// With the third argument true the chain is still found and reported as closed, but it goes to
// m_hoverChain and the list, and the elements get no pick marks.
TEST(ChainContour, HoverLeavesTheDrawingBitsAlone) {
    ViewFixture f;
    f.SetDrawing(Square());
    std::vector<int> list;
    EXPECT_EQ(f.view.ChainContour(2, list, true, false, true), 0);
    for (const PathElement& e : f.view.m_drawing.m_arrElements) EXPECT_EQ(e.moveFlags, 0);
    EXPECT_EQ(f.view.m_hoverChain.size(), 4u);
}

TEST(ChainContour, NextClickJoinsEitherEndOrRestartsFromAStrayLine) {
    // Two separate pieces: an L of two lines and a far line.
    ViewFixture f;
    // Elements 0, 1 and 3 join into a U that is open between (0,0) and (0,10), which is why the
    // result is 1 and the list holds three. Element 2 touches none of them.
    f.SetDrawing({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(50, 50, 60, 50), Line(10, 10, 0, 10)});
    std::vector<int> list;
    // The chain of element 0 already reaches 3 (through 1); nothing left to add.
    EXPECT_EQ(f.view.ChainContour(0, list, false, false, true), 1);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(f.view.ChainContour(1, list, false, false, true), 2);  // already in the list
    // A single stray line is dropped when the next click does not touch it.
    std::vector<int> single{2};
    // The first chain left its marks on 0, 1 and 3. They are cleared, and element 2 gets the open
    // mark 0x10, so that drawing and list agree that only element 2 is picked.
    for (PathElement& e : f.view.m_drawing.m_arrElements) e.moveFlags = 0;
    f.view.m_drawing.m_arrElements[2].moveFlags = 0x10;
    EXPECT_EQ(f.view.ChainContour(0, single, false, false, true), 1);
    // The dropped line is remembered in m_retryElem and loses its mark. The three entries left are
    // the U, without element 2.
    EXPECT_EQ(f.view.m_retryElem, 2);
    EXPECT_EQ(f.view.m_drawing.m_arrElements[2].moveFlags, 0);
    EXPECT_EQ(single.size(), 3u);
}

TEST(ChainContour, RestartOnAClosedContourReportsThree) {
    ViewFixture f;
    auto d = Square();
    d.push_back(Line(50, 50, 60, 50));
    f.SetDrawing(d);
    // Element 4 is the stray line, away from the square. The click on element 0 drops it, so the
    // list ends with the four sides and not five entries.
    std::vector<int> list{4};
    EXPECT_EQ(f.view.ChainContour(0, list, false, false, true), 3);
    EXPECT_EQ(list.size(), 4u);
}

TEST(ChainContour, ClickJoinsAStrayLineToTheListEnd) {
    ViewFixture f;
    // 0 and 2 do not share an end point exactly but lie within the gap.
    f.view.m_engine.m_settings.maxJoinGap = 0.5;
    // The ends at 10 and 10.2 are 0.2 apart, within the 0.5 allowed. Element 1 starts 10 further
    // on from the end of element 2, so the chain cannot run into it.
    f.SetDrawing({Line(0, 0, 10, 0), Line(30, 0, 40, 0), Line(10.2, 0, 20, 0)});
    std::vector<int> list{0};
    EXPECT_EQ(f.view.ChainContour(2, list, false, false, true), 1);
    EXPECT_EQ(list, (std::vector<int>{0, 2}));
}

TEST(ChainContour, ChainingModeOneSkipsElementsWithoutSource) {
    ViewFixture f;
    f.system.m_virtualDevice.m_nChainMode = 1;
    auto d = Square();
    f.SetDrawing(d);
    // Taking element 2 out of the square leaves 3, 0 and 1, so the same drawing now chains as an
    // open contour of three. The id is changed in the view's own drawing, after SetDrawing.
    f.view.m_drawing.m_arrElements[2].sourceId = -1;
    std::vector<int> list;
    EXPECT_EQ(f.view.ChainContour(0, list, false, false, false), 1);
    EXPECT_EQ(list.size(), 3u);
}

TEST(ChainContour, ChainingModeTwoRefusesADeletedStart) {
    ViewFixture f;
    f.system.m_virtualDevice.m_nChainMode = 2;
    f.SetDrawing(Square());
    f.view.m_drawing.m_arrElements[1].segmentKind = kSegDeleted;
    std::vector<int> list;
    EXPECT_EQ(f.view.ChainContour(1, list, false, false, true), 2);
    EXPECT_TRUE(list.empty());
}

TEST(ChainContour, BadStartElementAddsNothing) {
    ViewFixture f;
    f.SetDrawing(Square());
    std::vector<int> list;
    // The values cover below the range, one past the last of the four elements, and far outside.
    // Each must be refused with 2 before it is used as an index.
    for (int s : {-1, 4, 1000}) EXPECT_EQ(f.view.ChainContour(s, list, false, false, true), 2);
    EXPECT_TRUE(list.empty());
}

// ---- hit tests -------------------------------------------------------------

TEST(PointsCoincide, StrictlyBelowOneMicrometreInBothAxes) {
    // The limit holds for each axis by itself, not for the distance: 0.0009 in both x and y is
    // about 0.00127 apart and still counts as the same point. A difference of exactly 0.001 does
    // not, and z is ignored, even when it differs by 200.
    struct Case {
        Point3 a, b;
        bool same;
    } cases[] = {{{0, 0, 0}, {0.0009, 0.0009, 5}, true},
                 {{0, 0, 0}, {0.001, 0, 0}, false},
                 {{0, 0, 0}, {0, -0.001, 0}, false},
                 {{1, 1, 100}, {1, 1, -100}, true}};
    for (const Case& c : cases) EXPECT_EQ(PointsCoincide(c.a, c.b), c.same);
}

TEST(HitTestList, ClosedContourReportsTheSecondElementAtAVertex) {
    ViewFixture f;
    f.SetDrawing(Square());
    std::vector<int> list;
    f.view.ChainContour(0, list, false, false, false);  // closed: 0 1 2 3
    struct Case {
        Point3 p;
        bool closed, backwards;
        // For a hit, where is 0 at the element's start, 1 at its end and -1 in between. An element
        // of -2 marks a case that expects no hit, and its where is not checked.
        int element, where;
    } cases[] = {
        {{10, 0, 0}, true, false, 1, 0},   // joint of 0 and 1: the later one
        {{10, 0, 0}, false, false, 0, 1},  // open: the first hit
        {{0, 0, 0}, true, false, 3, 1},    // joint of 0 and 3 wraps past the end
        {{5, 0, 0}, true, false, 0, -1},   // one hit on a closed contour ends after one cycle
        {{5, 10, 0}, true, true, 2, -1},
        {{5, 5, 0}, true, false, -2, 0},   // inside: no hit
    };
    for (const Case& c : cases) {
        // Overrides the flag ChainContour left, so the same list can be tested as closed and as
        // open. At (10,0) this alone changes the answer from element 1 at its start to element 0
        // at its end.
        f.view.m_engine.m_contourClosed = c.closed;
        int element = -2, where = -2;
        const bool hit = f.view.m_engine.HitTestList(list, c.p, element, where, c.backwards, true);
        EXPECT_EQ(hit, c.element != -2);
        if (hit) {
            EXPECT_EQ(element, c.element) << c.p.x << "," << c.p.y;
            EXPECT_EQ(where, c.where) << c.p.x << "," << c.p.y;
        }
    }
}

TEST(HitTestElements, SkipsLeadLinesAndRecords) {
    ViewFixture f;
    PathElement lead = Line(0, 0, 10, 0);
    lead.moveFlags = 1;
    // The point (4,0) lies on the lines at 0, 1 and 3. Index 0 is skipped for its moveFlags of 1
    // and index 1 for its kind, so 3 must be found. The arc at 2 has radius 5 and sweeps from 0 to
    // 90 degrees, so (0,5) is its end, while (-5,0) is on its circle but outside the sweep.
    std::vector<PathElement> v{lead, PathElement(Line(0, 0, 10, 0)), Arc(0, 0, 5, 0, 90)};
    v[1].kind = kKindParameters;
    v.push_back(Line(0, 0, 10, 0));
    int index = -1, where = -2;
    ASSERT_TRUE(f.view.m_engine.HitTestElements(v, {4, 0, 0}, index, where));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(where, -1);
    ASSERT_TRUE(f.view.m_engine.HitTestElements(v, {0, 5, 0}, index, where));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(where, 1);
    EXPECT_FALSE(f.view.m_engine.HitTestElements(v, {-5, 0, 0}, index, where));  // off the arc's sweep
}

TEST(PickList, FreeEndsFindAndCommonLine) {
    ViewFixture f;
    f.SetDrawing({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 20, 10)});
    TrackEngine& e = f.view.m_engine;
    std::vector<int> list{0, 1, 2};
    struct Case {
        Point3 p;
        uint8_t cuts;
        // 1 when the point is the free start of the list, 2 when it is the free end, 0 when it is
        // neither. The joint at (10,0) belongs to two elements and so gives 0.
        int match;
        Point3 thread;
        int reversed;
    } cases[] = {{{0, 0, 0}, 2, 1, {0, 0, 0}, 0},
                 {{20, 10, 0}, 2, 2, {20, 10, 0}, 1},
                 {{0, 0, 0}, 1, 1, {20, 10, 0}, 0},  // odd cut count: the wire ends at the other end
                 {{10, 0, 0}, 1, 0, {-1, -1, 0}, -1}};
    for (const Case& c : cases) {
        e.m_params.cutCount = c.cuts;
        // Values that no match here produces, set again for each case, so the last case proves
        // that a failed match leaves both fields untouched.
        e.m_threadPoint = {-1, -1, 0};
        e.m_travelReversed = -1;
        EXPECT_EQ(e.MatchPickListEnd(list, c.p, true), c.match);
        EXPECT_EQ(e.m_threadPoint, c.thread);
        EXPECT_EQ(e.m_travelReversed, c.reversed);
    }
    // Element 1 is in the list twice, reversed at position 1 and forward at position 3, so the
    // answer shows which position wins.
    e.m_pickList = {0, ~1, 2, 1};
    EXPECT_EQ(e.FindInPickList(1), 3);  // the last position is tried first
    EXPECT_EQ(e.FindInPickList(2), 2);
    EXPECT_EQ(e.FindInPickList(7), -1);
    // The points (10,10) and (10,0) are the two ends of element 1. With (0,0) as the other point
    // each still lies on some line, but no single line has both, hence -1.
    e.m_pickPoint2 = {10, 10, 0};
    e.m_pickPoint = {10, 0, 0};
    EXPECT_EQ(e.CommonLineOfPoints(), 1);
    e.m_pickPoint = {0, 0, 0};
    EXPECT_EQ(e.CommonLineOfPoints(), -1);
}

TEST(SelectLocalRange, TakesTheContourBetweenLeadLinesAndFreesItsDrawing) {
    ViewFixture f;
    f.SetDrawing(Square());
    auto& t = f.view.m_trackA.m_arrElements;
    PathElement lead = Line(-5, 0, 0, 0);
    lead.moveFlags = 1;
    lead.sourceId = -1;
    t.push_back(lead);
    for (int i = 0; i < 4; ++i) {
        // Each track element carries in sourceId the index of the drawing element it was made
        // from, which is how the range finds its way back to the drawing.
        PathElement e = f.view.m_drawing.m_arrElements[size_t(i)];
        e.sourceId = i;
        t.push_back(e);
        f.view.m_drawing.m_arrElements[size_t(i)].sourceId = -1;
    }
    PathElement bad = Line(0, 0, 0, -5);
    bad.sourceId = 4000;  // from a file whose drawing is not this one
    t.push_back(bad);
    t.push_back(lead);
    t.push_back(Line(-5, 0, -5, -5));
    f.view.m_engine.SelectLocalRange(2, false, true);
    EXPECT_EQ(f.view.m_engine.m_rangeInA, 1);
    EXPECT_EQ(f.view.m_engine.m_rangeFirst, 1);
    // The track holds lead, four sides, the element with id 4000, lead, and one line. The range is
    // what lies between the leads, 1 to 5; those five move to the buffer and three stay.
    EXPECT_EQ(f.view.m_engine.m_rangeLast, 5);
    EXPECT_EQ(f.view.m_engine.m_rangeBuffer.size(), 5u);
    EXPECT_EQ(t.size(), 3u);
    // -2 replaces the -1 set above on all four sides. The id 4000 is beyond the drawing's four
    // elements, so it must be skipped and not written through; the size check shows the drawing
    // did not grow either.
    for (const PathElement& e : f.view.m_drawing.m_arrElements) EXPECT_EQ(e.sourceId, -2);
    EXPECT_EQ(f.view.m_drawing.m_arrElements.size(), 4u);
    // Nothing made from that element any more.
    f.view.m_engine.SelectLocalRange(2, false, true);
    EXPECT_EQ(f.view.m_engine.m_rangeFirst, -1);
    // A failed selection must also empty the buffer, or the five elements of the first call would
    // pass for the new range.
    EXPECT_TRUE(f.view.m_engine.m_rangeBuffer.empty());
}

TEST(EndpointIndex, RenumberAndRemoveKeepTheIndexInStep) {
    ViewFixture f;
    f.SetDrawing(Square());
    TrackEngine& e = f.view.m_engine;
    auto& d = f.view.m_drawing.m_arrElements;
    // Remove element 1 by hand the way an edit does.
    e.RemoveSegmentRef(d[1].start, 1);
    e.RemoveSegmentRef(d[1].end, 1);
    d.erase(d.begin() + 1);
    e.RenumberEndpoints(1, true);
    EXPECT_TRUE(SameIndex(e.m_endpointIndex, RebuiltIndex(d)));
    // And put a line back at index 0.
    e.RenumberEndpoints(0, false);
    d.insert(d.begin(), Line(3, 3, 4, 4));
    e.InsertEndpoint(3, 3, 0, 0, 0);
    e.InsertEndpoint(4, 4, 0, 0, 1);
    EXPECT_TRUE(SameIndex(e.m_endpointIndex, RebuiltIndex(d)));
    EXPECT_EQ(e.RemoveSegmentRef({99, 99, 0}, 0), -1);
}

}  // namespace
}  // namespace sparvik
