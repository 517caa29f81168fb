/*
 * Drives ComputeCutInDirection with hand-made picks and compares the two arrow angles, in radians,
 * with known directions on a square, a circle and an open path. Each pick pairs a drawing with a
 * list of entries, and the drawing goes in beside the pick. The first test runs a table of closed
 * shapes, the second the free start of an open path.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cam/cut_in_direction.h"
#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"

namespace sparvik {
namespace {

using namespace test;

TEST(CutInDirection, ArrowsAndTheNeighbourOfAJoint) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const Contour circle = {Circle(0, 0, 5)};
    // An entry of ~0 is -1 and means element 0 run against its drawn direction. A minus sign could
    // not mark element 0 this way.
    const std::vector<int> forward = {0, 1, 2, 3}, firstBackward = {~0, 1, 2, 3}, one = {0};
    struct Case {
        const char* name;
        const Contour* drawing;
        const std::vector<int>* list;
        uint8_t state;
        int cutInPos;
        Point3 p;
        bool reversed;
        // At the corner (10, 0) element 1 leaves upwards, kPi / 2, and element 0 leads back to the
        // left, kPi.
        double a1, a2;
        int cutInEntry, startEntry;
        bool swapped;
    } cases[] = {
        // A corner in list order: the element after it leads, the one
        // before it is the alternative, whichever of the two was hit.
        {"corner, hit on the element before", &square, &forward, 4, 0, {10, 0, 0}, false, kPi / 2, kPi, 1, 0, true},
        {"corner, hit on the element after", &square, &forward, 4, 1, {10, 0, 0}, false, kPi / 2, kPi, 1, 0, false},
        {"inside a line", &square, &forward, 4, 0, {5, 0, 0}, false, 0, kPi, 0, 0, false},
        {"inside a line run backwards", &square, &firstBackward, 4, 0, {5, 0, 0}, false, kPi, 0, ~0, ~0, false},
        {"a circle", &circle, &one, 4, 0, {0, 5, 0}, false, kPi, 0, 0, 0, false},
        {"sides of a line", &square, &forward, 5, 0, {5, 0, 0}, false, kPi / 2, 3 * kPi / 2, 0, 0, false},
        {"sides of a line, cut reversed", &square, &forward, 5, 0, {5, 0, 0}, true, 3 * kPi / 2, kPi / 2, 0, 0, false},
        {"sides of a circle", &circle, &one, 5, 0, {0, 5, 0}, false, 3 * kPi / 2, kPi / 2, 0, 0, false},
    };
    for (const Case& c : cases) {
        CutInPick pick;
        pick.pickState = c.state;
        pick.pickList = c.list;
        pick.cutInPos = c.cutInPos;
        pick.chainPos = c.cutInPos;
        pick.stepCutInEntry = (*c.list)[static_cast<size_t>(c.cutInPos)];
        pick.travelReversed = c.reversed;
        pick.point = c.p;
        const CutInArrows a = ComputeCutInDirection(*c.drawing, pick, GeomTolerance{});
        EXPECT_NEAR(a.arrow1, c.a1, 1e-9) << c.name;
        EXPECT_NEAR(a.arrow2, c.a2, 1e-9) << c.name;
        // The rows with state 5 are judged by their angles alone; the entries and the swap flag in
        // them are filler.
        if (c.state == 4) {
            EXPECT_EQ(a.cutInEntry, c.cutInEntry) << c.name;
            EXPECT_EQ(a.startEntry, c.startEntry) << c.name;
            EXPECT_EQ(a.swapped, c.swapped) << c.name;
        }
    }
}

TEST(CutInDirection, OpenEndsHaveNoNeighbour) {
    const Contour path = {Line(0, 0, 10, 0), Line(10, 0, 10, 10)};
    const std::vector<int> list = {0, 1};
    CutInPick pick;
    pick.pickList = &list;
    // Without this the last element would count as the neighbour before element 0.
    pick.closed = false;
    pick.cutInPos = 0;
    pick.point = {0, 0, 0};
    const CutInArrows a = ComputeCutInDirection(path, pick, GeomTolerance{});
    EXPECT_FALSE(a.onJoint);
    EXPECT_NEAR(a.arrow1, 0, 1e-12);
    EXPECT_EQ(a.startEntry, 0);
}

}  // namespace
}  // namespace sparvik
