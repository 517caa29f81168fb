/*
 * Checks which way round a contour runs, as judged from the sums of its left and right turns. The
 * shape tests feed the same contours to the picked-list and the stored-range entry points,
 * forwards and reversed, and expect the answer to flip with each reversal. The sampling tests at
 * the end go one level down and compare the summed angles themselves, where an error could hide
 * behind a plain 1 or 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cam/tests/shapes.h"
#include "cam/track_engine.h"

namespace sparvik {
namespace {

using test::Arc;
using test::kPi;
using test::Line;

std::vector<int> Forward(size_t n) {
    std::vector<int> list;
    for (size_t i = 0; i < n; ++i) list.push_back(static_cast<int>(i));
    return list;
}

// The same contour walked the other way: entries reversed and complemented.
std::vector<int> Backward(const std::vector<int>& list) {
    // The complement marks an entry as walked backwards, because a minus sign could not mark
    // element 0: {0, 1, 2} becomes {-3, -2, -1}.
    std::vector<int> out;
    for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(~*it);
    return out;
}

// Order and elements are both turned round; with the order alone reversed, an element's end would
// no longer meet the start of the next.
std::vector<PathElement> StoredReversed(const std::vector<PathElement>& contour) {
    std::vector<PathElement> out;
    for (auto it = contour.rbegin(); it != contour.rend(); ++it) out.push_back(test::Reversed(*it));
    return out;
}

struct Shape {
    const char* name;
    std::vector<PathElement> elements;  // counter-clockwise, in travel order
};

// Right turns inside a shape must not outweigh the closed loop. In the deep notch, picked as 5
// chords of 36 degrees, the walk turns left 72 into the arc, right 4 * 36 = 144 along it and left
// 72 out of it. With the four square corners that makes L = 504 and R = 144, one full turn apart.
std::vector<Shape> CounterClockwiseShapes() {
    return {
        {"square", {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10), Line(0, 10, 0, 0)}},
        {"line and semicircle", {Line(-5, 0, 5, 0), Arc(0, 0, 5, 0, 180)}},
        {"line and small arc", {Line(-5, 0, 5, 0), Arc(0, -12, 13, 22.619864948040426, 134.76027010391914)}},
        {"arcs both ways",
         {Line(0, 0, 10, 0), Line(10, 0, 10, 3), Arc(10, 5, 2, -90, 180), Line(10, 7, 10, 10), Line(10, 10, 7, 10),
          Arc(5, 10, 2, 0, -180), Line(3, 10, 0, 10), Line(0, 10, 0, 0)}},
        {"deep clockwise notch",
         {Line(0, 0, 20, 0), Line(20, 0, 20, 20), Line(20, 20, 14, 20), Arc(10, 20, 4, 0, -180),
          Line(6, 20, 0, 20), Line(0, 20, 0, 0)}},
    };
}

TEST(ContourDirection, PickedContoursBothWays) {
    for (const Shape& s : CounterClockwiseShapes()) {
        TrackEngine engine;
        engine.m_drawing.m_arrElements = s.elements;
        std::vector<int> list = Forward(s.elements.size());
        EXPECT_EQ(engine.SelectionIsCounterClockwise(list), 1) << s.name;
        // The last element now comes first, so the semicircle shape opens with its arc and the
        // closing turn returns to that arc's first chord.
        EXPECT_EQ(engine.SelectionIsCounterClockwise(Backward(list)), 0) << s.name << " walked backwards";
        // Stored the other way round: walking it in stored order is clockwise.
        engine.m_drawing.m_arrElements = StoredReversed(s.elements);
        EXPECT_EQ(engine.SelectionIsCounterClockwise(list), 0) << s.name << " drawn in reverse";
        // The two reversals cancel out, so the travel is counter-clockwise again.
        EXPECT_EQ(engine.SelectionIsCounterClockwise(Backward(list)), 1) << s.name << " drawn in reverse, backwards";
    }
}

TEST(ContourDirection, StoredRangesBothWays) {
    for (const Shape& s : CounterClockwiseShapes()) {
        TrackEngine engine;
        const int last = static_cast<int>(s.elements.size()) - 1;
        EXPECT_EQ(engine.RangeOrientation(s.elements, 0, last), 1) << s.name;
        EXPECT_EQ(engine.RangeOrientation(StoredReversed(s.elements), 0, last), 0) << s.name;
        // Parameter records between the elements carry no geometry.
        std::vector<PathElement> withRecords = {Line(50, 50, 60, 60)};
        for (const PathElement& e : s.elements) {
            PathElement rec = ZeroElement();
            rec.kind = kKindParameters;
            // Neither the sweep nor the start may reach the sums: the walk skips this kind before
            // reading them.
            rec.sweep = -1e9;
            rec.start = {99, -99, 0};
            withRecords.push_back(rec);
            withRecords.push_back(e);
        }
        // The range includes its last index, and starting at 1 keeps the stray line at index 0 out
        // of the walk.
        EXPECT_EQ(engine.RangeOrientation(withRecords, 1, static_cast<int>(withRecords.size()) - 1), 1) << s.name;
    }
}

TEST(ContourDirection, SingleElementFollowsItsSweep) {
    TrackEngine engine;
    engine.m_drawing.m_arrElements = {test::Circle(0, 0, 5, true), test::Circle(0, 0, 5, false), Line(0, 0, 1, 0)};
    EXPECT_EQ(engine.SelectionIsCounterClockwise({0}), 1);
    EXPECT_EQ(engine.SelectionIsCounterClockwise({1}), 0);
    EXPECT_EQ(engine.SelectionIsCounterClockwise({~0}), 1);  // the sweep alone decides
    EXPECT_EQ(engine.SelectionIsCounterClockwise({2}), 0);
    const auto& els = engine.m_drawing.m_arrElements;
    EXPECT_EQ(engine.RangeOrientation(els, 0, 0), 1);
    EXPECT_EQ(engine.RangeOrientation(els, 1, 1), 0);
}

TEST(ContourDirection, DegenerateElementsDoNotDecide) {
    TrackEngine engine;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PathElement damaged = Arc(10, 5, 0, 0, 90);
    // The chord count caps this sweep at a full turn, giving 9 chords when picked; with radius 0
    // none of them has a length, so no turn is added.
    damaged.sweep = 1e300;
    PathElement notANumber = Line(10, 10, 10, 10);
    notANumber.kind = kKindArc;
    notANumber.sweep = nan;
    engine.m_drawing.m_arrElements = {Line(0, 0, 10, 0),  Line(10, 0, 10, 0), Line(10, 0, 10, 10), damaged,
                                      Line(10, 10, 0, 10), Line(0, 10, 0, 0), notANumber};
    std::vector<int> list = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(engine.SelectionIsCounterClockwise(list), 1);
    EXPECT_EQ(engine.SelectionIsCounterClockwise(Backward(list)), 0);
    // The arc with no usable sweep opens the walk but yields no first chord, so the line after it
    // must supply the direction that the closing turn comes back to.
    EXPECT_EQ(engine.SelectionIsCounterClockwise({6, 0, 2, 4, 5}), 1);
    EXPECT_EQ(engine.RangeOrientation(engine.m_drawing.m_arrElements, 0, 6), 1);
}

TEST(ArcSampling, ChordsAndTurnsOfASemicircle) {
    TrackEngine engine;
    const PathElement half = Arc(0, 0, 5, 0, 180);
    struct Case {
        int n;
        int direction;
        double firstChord;
        double left, right;
    };
    // A chord heads half a step past the tangent at its start. With 5 chords of 36 degrees the
    // first heads 90 + 18 = 108, and the 4 turns between chords add 144 to the left. Backwards
    // with 3 chords it heads 90 - 30 = 60, then turns right 2 * 60 = 120.
    const Case cases[] = {
        {5, 1, kPi / 2 + kPi / 10, 4 * kPi / 5, 0},
        {3, 1, kPi / 2 + kPi / 6, 2 * kPi / 3, 0},
        {3, -1, kPi / 3, 0, 2 * kPi / 3},
    };
    for (const Case& c : cases) {
        double previous = 0, L = 0, R = 0;
        double first = engine.SampleArcTurns(half, true, c.n, c.direction, previous, L, R);
        EXPECT_NEAR(first, c.firstChord, 1e-12) << c.n;
        EXPECT_NEAR(L, c.left, 1e-12) << c.n;
        EXPECT_NEAR(R, c.right, 1e-12) << c.n;
    }
    // Not the first element: the turn into the first chord counts too.
    double previous = 0, L = 0, R = 0;
    // The previous direction of 0 stands for a walk arriving along +x, so 108 degrees come on top
    // of the 144.
    engine.SampleArcTurns(half, false, 5, 1, previous, L, R);
    EXPECT_NEAR(L, 4 * kPi / 5 + kPi / 2 + kPi / 10, 1e-12);
}

TEST(ArcSampling, TurnAccumulation) {
    struct Case {
        double x, left, right;
    };
    // Exactly half a turn keeps its sign's side; beyond that the shorter way round counts, so 1.5
    // pi is a right turn of pi / 2.
    const Case cases[] = {
        {kPi, kPi, 0},           {-kPi, 0, kPi},          {0.5, 0.5, 0},        {-0.5, 0, 0.5},
        {1.5 * kPi, 0, kPi / 2}, {-1.5 * kPi, kPi / 2, 0}, {0.0, 0, 0},
    };
    for (const Case& c : cases) {
        double L = 0, R = 0;
        TrackEngine::AccumulateTurn(c.x, L, R);
        EXPECT_NEAR(L, c.left, 1e-15) << c.x;
        EXPECT_NEAR(R, c.right, 1e-15) << c.x;
    }
}

}  // namespace
}  // namespace sparvik
