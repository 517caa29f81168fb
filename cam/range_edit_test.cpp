/*
 * Checks two editing operations of the track engine on small square contours. The first fixture
 * feeds a single square to OffsetContourRange, with taper angles set in the engine's segment
 * records, and compares the offset points with the source geometry. The second loads a track of
 * two squares, puts a replacement contour into the scratch entity, sets the command and range
 * fields and runs ApplySegmentEdit. It then checks the joints, the element count and the callbacks
 * that a recording host has counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_engine.h"

namespace sparvik {
namespace {

using namespace test;

// Counts the engine's callbacks so that a test can tell whether an edit regenerated code, merged
// or repainted. Messages are dropped, so no test can assert on them.
class RecordingHost : public TrackEngineHost {
public:
    void ShowMessage(const std::string&, const std::string&, Icon) override {}
    void RegenerateCodeAndShow(bool trackA) override { regenerated.push_back(trackA); }
    void ComputeTrackTotals() override { ++totals; }
    void TrackMerged() override { ++merged; }
    void InvalidateView() override { ++repaints; }
    std::vector<bool> regenerated;
    int totals = 0, merged = 0, repaints = 0;
};

// Returns one text line per break between consecutive moves, so comparing with an empty string
// prints the failing indexes. Elements outside the line to circle kinds are skipped without
// becoming prev, so a marker between two moves cannot hide a gap.
std::string Gaps(const std::vector<PathElement>& v) {
    std::string gaps;
    const PathElement* prev = nullptr;
    for (size_t i = 0; i < v.size(); ++i) {
        const PathElement& e = v[i];
        if (e.kind < kKindLine || e.kind > kKindCircle) continue;
        if (prev && PointDistance(prev->end, e.start) > 1e-6) gaps += "gap before " + std::to_string(i) + "\n";
        prev = &e;
    }
    return gaps;
}

// The source id -1 matches none of the drawing elements 0..3, so a lead has no segment record and
// no taper of its own.
PathElement Lead(double x1, double y1, double x2, double y2, uint8_t segment) {
    PathElement l = Line(x1, y1, x2, y2);
    l.sideBits = kSideReversalLocked;
    l.segmentKind = segment;
    l.moveFlags = 5;
    l.sourceId = -1;
    return l;
}

// A generated track of a square: lead-in, the closed walk (codes 1, 0, 0,
// 2), lead-out; the drawing elements 0..3 have segment records.
std::vector<PathElement> SquareTrack() {
    std::vector<PathElement> v;
    v.push_back(Lead(5, 5, 0, 0, kSegLeadIn));
    const Contour sq = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const int codes[] = {1, 0, 0, 2};
    for (int i = 0; i < 4; ++i) {
        PathElement e = sq[static_cast<size_t>(i)];
        // The code sits above the low three bits, so the four sides get 10, 2, 2 and 18.
        e.sideBits = static_cast<uint8_t>(2 | codes[i] << 3);
        e.moveFlags = 5;
        v.push_back(e);
    }
    v.push_back(Lead(0, 0, 5, 5, kSegLeadOut));
    return v;
}

// The ids are registered in the order 0 to 3 because the tests use the drawing element number as
// the index into m_segRefs.
struct TaperRange : ::testing::Test {
    TrackEngine engine;
    CEntityData source;
    void SetUp() override {
        source.m_arrElements = SquareTrack();
        for (int i = 0; i < 4; ++i) engine.FindIdIndex(i, 1);
        for (auto& r : engine.m_segRefs) r.taperAngle = 0.0;
    }
};

TEST_F(TaperRange, ZeroTapersGiveTheSamePoints) {
    std::vector<PathElement> out;
    // The thickness is deliberately not zero: 40 x tan(0) is still 0, so the points must stay
    // where they were.
    ASSERT_EQ(engine.OffsetContourRange(source, out, 0, 6, 0.0, 40.0, false), 1);
    ASSERT_EQ(out.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(PointDistance(out[i].start, source.m_arrElements[i].start), 0, 1e-9) << i;
        EXPECT_NEAR(PointDistance(out[i].end, source.m_arrElements[i].end), 0, 1e-9) << i;
    }
}

TEST_F(TaperRange, OneTaperedSegmentMovesByThicknessTimesTan) {
    engine.m_segRefs[1].taperAngle = 10.0;  // the right side
    // 20 x tan(10 degrees) is about 3.53.
    const double thickness = 20.0, d = thickness * std::tan(10.0 * 0.017453292519943295);
    std::vector<PathElement> out;
    for (bool side : {false, true}) {
        ASSERT_EQ(engine.OffsetContourRange(source, out, 0, 6, 0.0, thickness, side), 1);
        // out is reused for both sides, so this also proves that a call replaces the earlier
        // result and does not append to it.
        ASSERT_EQ(out.size(), 6u);
        EXPECT_EQ(Gaps(out), "");
        const Contour sq = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        // The right side lies d away from its source; its neighbours stay
        // on theirs and are rejoined to it.
        for (double t : {0.0, 0.5, 1.0}) {
            // Track index 2 is drawing element 1, since the lead-in takes index 0. Distances are
            // taken to the carrier, not to the segment, because a rejoined neighbour may run past
            // its old corner, for example to x = 13.53.
            EXPECT_NEAR(DistanceToCarrier(sq[1], PointAt(out[2], t)), d, 1e-9);
            EXPECT_NEAR(DistanceToCarrier(sq[0], PointAt(out[1], t)), 0, 1e-9);
            EXPECT_NEAR(DistanceToCarrier(sq[2], PointAt(out[3], t)), 0, 1e-9);
        }
        // One side setting gives x near 13.53 and the other near 6.47, hence the absolute value.
        EXPECT_NEAR(std::fabs(out[2].start.x - 10), d, 1e-9);
    }
}

TEST_F(TaperRange, TapersNearNinetyDegreesAreRefusedNotBuiltPastTheElementLimit) {
    // tan(90 degrees) in doubles is 1.6e16: the side would move 6.5e17 mm.
    std::vector<PathElement> out;
    // The last angle is short of 90 but its tangent is about 5.7e11, so a check for exactly 90
    // would let it through.
    for (double angle : {90.0, -90.0, 89.9999999999}) {
        engine.m_segRefs[1].taperAngle = angle;
        for (bool side : {false, true})
            EXPECT_EQ(engine.OffsetContourRange(source, out, 0, 6, 0.0, 40.0, side), 0) << angle << " " << side;
    }
    // The largest angle a taper may have still builds at the largest thickness.
    engine.m_segRefs[1].taperAngle = 30.0;
    // 40 x tan(30 degrees) moves the side by about 23.1.
    EXPECT_EQ(engine.OffsetContourRange(source, out, 0, 6, 0.0, 40.0, true), 1);
    for (const PathElement& e : out) EXPECT_TRUE(ElementWithinLimits(e));
}

TEST_F(TaperRange, FailureReturnsZeroAndLeavesTheSourceAlone) {
    // An arc whose offset radius would fall below zero.
    std::vector<PathElement> v = SquareTrack();
    // Replaces the right side by a half circle of radius 5 about (10, 5), from (10, 0) to (10,
    // 10), so the joints with its neighbours still fit.
    PathElement arc = Arc(10, 5, 5, -90, 180);
    arc.sourceId = 1;
    arc.sideBits = 2;
    v[2] = arc;
    source.m_arrElements = v;
    engine.m_segRefs[1].taperAngle = 45.0;
    std::vector<PathElement> out;
    const std::vector<PathElement> before = source.m_arrElements;
    // tan(45 degrees) is 1, so the offset equals the thickness: 30 against a radius of 5.
    EXPECT_EQ(engine.OffsetContourRange(source, out, 0, 6, 0.0, 30.0, false), 0);
    // The other way the arc grows; 30 mm outwards its path would swing
    // across the square's far side and is refused there.
    EXPECT_EQ(engine.OffsetContourRange(source, out, 0, 6, 0.0, 2.0, true), 1);
    EXPECT_EQ(engine.OffsetContourRange(source, out, 0, 6, 0.0, 30.0, true), 0);
    // Must be an ASSERT, as the next line reads the first entry.
    ASSERT_FALSE(engine.m_offsetBreaches.empty());
    EXPECT_LT(engine.m_offsetBreaches[0].x, 0.0);
    EXPECT_EQ(engine.OffsetContourRange(source, out, 2, 9, 0.0, 30.0, false), 0);  // a range beyond the track
    ASSERT_EQ(source.m_arrElements.size(), before.size());
    // A byte comparison notices a change in any field, not just in the points.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(std::memcmp(&source.m_arrElements[i], &before[i], sizeof(PathElement)), 0);
}

// A program track of two squares; the local range is the second square's
// contour (elements 7..10).
struct SegmentEdit : ::testing::Test {
    TrackEngine engine;
    RecordingHost host;
    void SetUp() override {
        engine.SetHost(&host);
        std::vector<PathElement> t = SquareTrack();
        std::vector<PathElement> second = SquareTrack();
        for (auto& e : second) {
            PathElement moved;
            TrackEngine::TranslateElement(e, moved, 20, 0);
            e = moved;
        }
        t.back().end = second.front().start;  // the lead-out runs on to the next lead-in
        // The end point was written directly, so the length has to be recomputed for the line that
        // now runs from (0, 0) to (25, 5).
        UpdateElementLength(t.back());
        t.insert(t.end(), second.begin(), second.end());
        engine.m_trackA.m_arrElements = t;
        // Both bounds are inclusive. Elements 0..5 are the first square with its leads, 6 is the
        // second lead-in and 11 the second lead-out.
        engine.m_rangeFirst = 7;
        engine.m_rangeLast = 10;
        engine.m_rangeInA = 1;
    }
    // A replacement for the range: the second square's contour shrunk by 1.
    std::vector<PathElement> Inner(double shift = 0.0) {
        std::vector<PathElement> v;
        // shift raises only the lower two corners; the upper edge stays at y = 9.
        const Contour sq = Polygon({{21, 1 + shift}, {29, 1 + shift}, {29, 9}, {21, 9}});
        for (const PathElement& e : sq) v.push_back(e);
        return v;
    }
    const std::vector<PathElement>& Track() const { return engine.m_trackA.m_arrElements; }
};

TEST_F(SegmentEdit, NoRangeChangesNothingAndRepaintsNothing) {
    engine.m_rangeFirst = -1;
    engine.m_scratch.m_arrElements = Inner();
    const size_t n = Track().size();
    engine.ApplySegmentEdit();
    EXPECT_EQ(Track().size(), n);
    EXPECT_EQ(host.repaints, 0);
    EXPECT_EQ(host.merged, 0);
    EXPECT_TRUE(host.regenerated.empty());
}

TEST_F(SegmentEdit, EveryCommandKeepsContinuity) {
    struct Case {
        const char* name;
        uint8_t cmd;
        uint8_t keep;
        bool empty;
        int merged;
    };
    const Case cases[] = {
        {"replace the marked range", 3, 1, false, 0},
        {"insert before a marked range", 2, 1, false, 1},
        {"replace a moved-out range", 1, 0, false, 1},
        {"reorder", 4, 0, false, 1},
        {"delete one element", 0, 0, true, 0},
        {"put the buffer back", 1, 0, true, 0},
    };
    for (const Case& c : cases) {
        // The previous case has edited the track, so it is rebuilt. The host is reset by
        // assignment, which keeps the address the engine holds.
        SetUp();
        host = RecordingHost();
        engine.m_trackEditCmd = c.cmd;
        engine.m_rangeKeep = c.keep;
        auto& t = engine.m_trackA.m_arrElements;
        // With keep at 0 the track shrinks from 12 to 8 elements before the edit; the delete case
        // is the exception and still has its range in place.
        if (!c.keep && !(c.empty && c.cmd == 0)) {
            // The range was moved out into the buffer.
            engine.m_rangeBuffer.assign(t.begin() + 7, t.begin() + 11);
            t.erase(t.begin() + 7, t.begin() + 11);
        }
        // The reorder command gets a whole track with its leads, the others a bare contour. The
        // buffer is cleared otherwise, since the engine outlives the case.
        if (!c.empty) engine.m_scratch.m_arrElements = c.cmd == 4 ? SquareTrack() : Inner();
        else engine.m_scratch.m_arrElements.clear();
        engine.ApplySegmentEdit();
        EXPECT_EQ(Gaps(Track()), "") << c.name;
        EXPECT_EQ(host.merged, c.merged) << c.name;
        EXPECT_EQ(host.regenerated.size(), 1u) << c.name;
        EXPECT_EQ(host.totals, 1) << c.name;
        EXPECT_GE(host.repaints, 1) << c.name;
        EXPECT_EQ(engine.m_crosshairShown, 0);
    }
}

TEST_F(SegmentEdit, AJointBelowAMicronGetsNoConnectingLine) {
    engine.m_trackEditCmd = 2;
    engine.m_rangeKeep = 1;
    // The inserted contour ends exactly where the marked range starts.
    std::vector<PathElement> s = {Line(15, 5, 20, 0)};
    s[0].sourceId = -1;
    engine.m_scratch.m_arrElements = s;
    const size_t n = Track().size();
    engine.ApplySegmentEdit();
    // Only the inserted line is added, so 12 elements become 13.
    EXPECT_EQ(Track().size(), n + 1);
    EXPECT_EQ(Track()[7].segmentKind, kSegPause);  // marked instead
    EXPECT_EQ(host.merged, 1);
    // A longer joint gets a jump line.
    SetUp();
    host = RecordingHost();
    engine.m_trackEditCmd = 2;
    engine.m_rangeKeep = 1;
    s = {Line(15, 5, 18, 0)};
    engine.m_scratch.m_arrElements = s;
    engine.ApplySegmentEdit();
    // The inserted line lands at 7 and the jump at 8, bridging the 2 units from (18, 0) to (20,
    // 0).
    ASSERT_EQ(Track().size(), n + 2);
    EXPECT_EQ(Track()[8].moveFlags, 1);
    EXPECT_EQ(Track()[8].segmentKind, kSegJump);
    EXPECT_EQ(Gaps(Track()), "");
}

}  // namespace
}  // namespace sparvik
