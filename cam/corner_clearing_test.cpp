/*
 * Exercises how TrackEngine clears sharp corners by putting a short out-and-back pair of lines,
 * the spur, between two contour elements. A fixture holds one engine with a fixed wire, and the
 * tests go from the inset and the sharpness check through single insertions to a pass over a whole
 * track whose first element carries the contour's attributes. Spurs are recognised by their field
 * values and measured against lengths worked out for right angles. A separate test copies a device
 * record into the track parameters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cam/tests/shapes.h"
#include "cam/track_attribute.h"
#include "cam/track_engine.h"
#include "config/device_info.h"

namespace sparvik {
namespace {

using test::kPi;
using test::Line;

constexpr uint8_t kSpurSegment = 13;

// The side bits decide where the spur goes: with 1 the right angle's spur runs up and to the left,
// with 2 down and to the right.
PathElement Contour(PathElement e, uint8_t side = 1) {
    e.sideBits = side;
    e.segmentKind = kSegContour;
    return e;
}

// The locked side bits alone would not do, since the lead lines built below are locked as well.
bool IsSpur(const PathElement& e) {
    return e.kind == kKindLine && e.segmentKind == kSpurSegment && e.sideBits == kSideReversalLocked &&
           e.sourceId == -1 && e.moveFlags == 5;
}

// GoogleTest builds a new fixture for each test, so changed parameters do not reach the next test.
// Within one test they stay set until written again.
class CornerClearing : public ::testing::Test {
protected:
    void SetUp() override {
        // Left-turning corners of a contour offset to the left are cleared.
        engine.m_offsetSideLeft = true;
        // Half of this wire is the 0.09 from which the expected spur lengths start, and with mode
        // 1 the inset is 0.099.
        engine.m_params.wireDia = 0.18f;
        engine.m_params.cornerClearMode = 1;
        engine.m_params.cutCount = 1;
    }
    // A left-turning right angle at the origin: in along +x, out along +y.
    std::vector<PathElement> RightAngle(uint8_t side = 1) {
        return {Contour(Line(-10, 0, 0, 0), side), Contour(Line(0, 0, 0, 10), side)};
    }
    // Length of the spur a right angle gets when the corner is offset by t.
    double SpurLength(double t) const { return t * std::sqrt(2.0) - engine.CornerClearInset(); }

    TrackEngine engine;
};

TEST_F(CornerClearing, InsetFollowsWireAndDepthChange) {
    struct Case {
        float wire;
        int mode;
        double inset;
    };
    // In these rows modes 0 and 1 give 0.55 times the wire (0.18 gives 0.099, 0.2 gives 0.11).
    // Modes 20 and -20 give 0.1 minus the mode in thousandths, so 0.08 and 0.12.
    const Case cases[] = {{0.18f, 1, 0.099}, {0.18f, 20, 0.08}, {0.18f, -20, 0.12}, {0.2f, 0, 0.11}};
    for (const Case& c : cases) {
        engine.m_params.wireDia = c.wire;
        engine.m_params.cornerClearMode = c.mode;
        EXPECT_NEAR(engine.CornerClearInset(), c.inset, 1e-7) << c.mode;
    }
}

TEST_F(CornerClearing, SharpCornerTest) {
    const PathElement in = Line(-10, 0, 0, 0);
    struct Case {
        const char* name;
        PathElement before, after;
        int entryBefore, entryAfter;
        uint8_t dirFlag;
        int side;
        double threshold;
        int noOffset;
        bool closed;
        int sharp;
    };
    // The comparison is strict: the turn to (10, 10) is exactly 45 degrees and gives 0, while a
    // threshold of zero lets a turn of under 6 degrees count. Backward storage is told by an entry
    // of -1, which is ~0, or for both elements at once by the direction flag.
    const Case cases[] = {
        {"left right angle", in, Line(0, 0, 0, 10), 0, 0, 0, 0, kPi / 4, 0, false, 1},
        {"left right angle, offset on the turn side", in, Line(0, 0, 0, 10), 0, 0, 0, 1, kPi / 4, 0, false, 0},
        {"right right angle", in, Line(0, 0, 0, -10), 0, 0, 0, 1, kPi / 4, 0, false, 1},
        {"turn equal to the threshold", in, Line(0, 0, 10, 10), 0, 0, 0, 0, kPi / 4, 0, false, 0},
        {"small turn, no threshold", in, Line(0, 0, 10, 1), 0, 0, 0, 0, 0.0, 0, false, 1},
        {"before stored backwards", Line(0, 0, -10, 0), Line(0, 0, 0, 10), -1, 0, 0, 0, kPi / 4, 0, false, 1},
        {"both stored backwards, flag", Line(0, 0, -10, 0), Line(0, 10, 0, 0), 0, 0, 1, 0, kPi / 4, 0, false, 1},
        {"open contour without offset", in, Line(0, 0, 0, 10), 0, 0, 0, 0, kPi / 4, 1, false, 0},
        {"closed contour without offset", in, Line(0, 0, 0, 10), 0, 0, 0, 0, kPi / 4, 1, true, 1},
    };
    for (const Case& c : cases) {
        // All three settings are written for each row, because the rows share one engine and would
        // otherwise inherit the previous values.
        engine.m_settings.sharpCornerAngle = c.threshold;
        engine.m_params.noOffset = c.noOffset;
        engine.m_contourClosed = c.closed;
        EXPECT_EQ(engine.IsSharpCorner(c.before, c.after, c.entryBefore, c.entryAfter, c.dirFlag, c.side), c.sharp)
            << c.name;
    }
}

TEST_F(CornerClearing, SpurRunsFromTheCornerTowardsTheIdealCornerAndBack) {
    std::vector<PathElement> set = RightAngle();
    // The second argument is the index of the element after the corner, the third that of the
    // element before it. The result counts the inserted elements.
    ASSERT_EQ(engine.InsertCornerClearing(set, 1, 0, 0.1, 1, 0, 0), 2);
    ASSERT_EQ(set.size(), 4u);
    EXPECT_TRUE(IsSpur(set[1]));
    EXPECT_TRUE(IsSpur(set[2]));
    // First cut: the corner is offset by half the wire plus 0.015 to the left.
    const double along = SpurLength(0.09 + 0.015) / std::sqrt(2.0);
    EXPECT_NEAR(set[1].start.x, 0, 1e-12);
    // The ideal corner lies 0.105 * 1.4142 = 0.1485 away on the diagonal. Less the inset of 0.099
    // the spur is 0.0495 long, which is 0.035 along each axis.
    EXPECT_NEAR(set[1].end.x, -along, 1e-7);
    EXPECT_NEAR(set[1].end.y, along, 1e-7);
    // The way back swaps the end points exactly, compared without tolerance, so the contour stays
    // joined at the corner.
    EXPECT_EQ(set[2].start, set[1].end);
    EXPECT_EQ(set[2].end, set[1].start);
    EXPECT_NEAR(set[1].length, along * std::sqrt(2.0), 1e-7);
    EXPECT_EQ(set[3].end.y, 10);

    // Side bits other than 1 send the spur to the other side.
    std::vector<PathElement> other = RightAngle(2);
    ASSERT_EQ(engine.InsertCornerClearing(other, 1, 0, 0.1, 1, 0, 0), 2);
    EXPECT_GT(other[1].end.x, 0);
    EXPECT_LT(other[1].end.y, 0);

    // The element before stored backwards, given as ~index.
    std::vector<PathElement> backwards = {Contour(Line(0, 0, 0, 10)), Contour(Line(0, 0, -10, 0))};
    // ~1 says that element 1 is travelled from (-10, 0) to the origin. The element after the
    // corner has index 0, so the pair lands at 0 and 1, ahead of both sides.
    ASSERT_EQ(engine.InsertCornerClearing(backwards, 0, ~1, 0.1, 1, 0, 0), 2);
    EXPECT_NEAR(backwards[0].end.x, -along, 1e-7);
    EXPECT_TRUE(IsSpur(backwards[1]));
}

TEST_F(CornerClearing, CornersThatGetNoSpur) {
    struct Case {
        const char* name;
        std::vector<PathElement> set;
        int side;
        int noOffset;
        int cutIndex;
    };
    std::vector<PathElement> apart = RightAngle();
    // A gap of 0.01 is already enough for the two sides not to count as a corner.
    apart[1].start.x = 0.01;
    std::vector<PathElement> lead = RightAngle();
    lead[1].sideBits = kSideReversalLocked;
    std::vector<PathElement> shallow = {Contour(Line(-10, 0, 0, 0)), Contour(Line(0, 0, 10, 10))};
    const Case cases[] = {
        {"offset on the other side", RightAngle(), 0, 0, 0},
        {"open contour without offset", RightAngle(), 1, 1, 0},
        {"ends apart", apart, 1, 0, 0},
        {"lead line", lead, 1, 0, 0},
        {"turn at the threshold", shallow, 1, 0, 0},
        {"cut index beyond the cuts", RightAngle(), 1, 0, 9},
    };
    // Each case is copied because the table is const and the call takes a vector it may insert
    // into.
    for (Case c : cases) {
        engine.m_params.noOffset = c.noOffset;
        size_t before = c.set.size();
        EXPECT_EQ(engine.InsertCornerClearing(c.set, 1, 0, 0.1, c.side, static_cast<uint8_t>(c.cutIndex), 0), 0)
            << c.name;
        EXPECT_EQ(c.set.size(), before) << c.name;
    }
}

TEST_F(CornerClearing, DepthFollowsTheCutAndItsStep) {
    // Cuts 1 and 2 shrink the corner offset to 0.072: a spur of 0.1018,
    // too short for the second cut and long enough for the third, whose
    // inset is 0.005 smaller.
    for (int cut : {1, 2}) engine.m_params.cutSteps[static_cast<size_t>(cut)] = {-20, 2};
    std::vector<PathElement> second = RightAngle();
    EXPECT_EQ(engine.InsertCornerClearing(second, 1, 0, 0.1, 1, 1, 0), 0);
    std::vector<PathElement> third = RightAngle();
    ASSERT_EQ(engine.InsertCornerClearing(third, 1, 0, 0.1, 1, 2, 0), 2);
    EXPECT_NEAR(third[1].length, 0.072 * std::sqrt(2.0) - (0.099 - 0.005), 1e-7);

    // Clearing in one cut only: that cut's step decides, whatever cut is
    // being built, unless the run is marked as the last cut.
    engine.m_params.cutCount = 2;
    engine.m_params.clearOneCutOnly = 1;
    engine.m_params.clearCutIndex = 1;
    // 10 + 10 adds 0.02, so cut 0 is built with the step of cut 1: 0.125 * 1.4142 - 0.099 =
    // 0.0778.
    engine.m_params.cutSteps[1] = {10, 10};
    std::vector<PathElement> one = RightAngle();
    ASSERT_EQ(engine.InsertCornerClearing(one, 1, 0, 0.1, 1, 0, 0), 2);
    EXPECT_NEAR(one[1].length, SpurLength(0.09 + 0.02 + 0.015), 1e-7);
    std::vector<PathElement> last = RightAngle();
    // With 90 as the last argument the step of cut 1 drops out and the length is 0.0495 again.
    ASSERT_EQ(engine.InsertCornerClearing(last, 1, 0, 0.1, 1, 0, 90), 2);
    EXPECT_NEAR(last[1].length, SpurLength(0.09 + 0.015), 1e-7);
}

// A closed square cut counter-clockwise, entered by a carrier of the
// contour's attribute record.
std::vector<PathElement> SquareTrack(const PathElement& carrier) {
    // The carrier must come first, so that the sides stand at indices 1 to 4, where the loop below
    // numbers them.
    std::vector<PathElement> t = {carrier};
    t.push_back(Contour(Line(0, 0, 10, 0)));
    t.push_back(Contour(Line(10, 0, 10, 10)));
    t.push_back(Contour(Line(10, 10, 0, 10)));
    t.push_back(Contour(Line(0, 10, 0, 0)));
    for (int i = 1; i <= 4; ++i) t[static_cast<size_t>(i)].sourceId = i - 1;
    PathElement out = Line(0, 0, -5, -5);
    out.segmentKind = kSegLeadOut;
    out.sideBits = kSideReversalLocked;
    t.push_back(out);
    return t;
}

// Builds the element that hands the contour's record to the range pass. Each form keeps the record
// at its own byte offset, and it is written last because form 1 replaces the whole element and
// would wipe it.
PathElement Carrier(int form, uint8_t closed) {
    TrackAttributeRecord rec;
    rec.tag = kTrackAttributeTag;
    rec.offset = 0.1f;
    rec.closed = closed;
    PathElement e = Line(-5, -5, 0, 0);
    e.sideBits = kSideReversalLocked;
    size_t at = 72;
    if (form == 0) {
        e.segmentKind = kSegLeadIn;
        e.moveFlags = 1;
    } else if (form == 1) {
        e = ZeroElement();
        e.kind = kKindParameters;
        at = 88;
    } else {
        e.segmentKind = kSegJump;
        e.moveFlags = 1;
        at = 56;
    }
    rec.WriteAt(e, at);
    return e;
}

TEST_F(CornerClearing, RangePassClearsEveryCornerOfAClosedContour) {
    for (int form : {0, 1, 2}) {
        std::vector<PathElement> track = SquareTrack(Carrier(form, 0x81));
        EXPECT_EQ(engine.ScanRangeAttributes(track, 0, static_cast<int>(track.size())), 2) << form;
        // Four corners with two elements each add 8 to the 6 elements of the track.
        ASSERT_EQ(track.size(), 6u + 8u) << form;
        int spurs = 0;
        for (const PathElement& e : track) spurs += IsSpur(e);
        EXPECT_EQ(spurs, 8) << form;
        // The closing corner's spur stands before the first side.
        EXPECT_TRUE(IsSpur(track[1])) << form;
        EXPECT_EQ(track[1].start, (Point3{0, 0, 0})) << form;
        EXPECT_TRUE(engine.m_firstPass);
    }
}

TEST_F(CornerClearing, RangePassOnAnOpenRunAndOnSegmentsOfAnotherCut) {
    std::vector<PathElement> open = SquareTrack(Carrier(0, 0));
    // An open run has only the three inner corners, hence 6 new elements. With no pair put before
    // the first side the result is 0 instead of 2.
    EXPECT_EQ(engine.ScanRangeAttributes(open, 0, static_cast<int>(open.size())), 0);
    EXPECT_EQ(open.size(), 6u + 6u);

    // Segments picked for special treatment are cleared only in the chosen cut.
    engine.m_params.clearOneCutOnly = 1;
    engine.m_params.clearCutIndex = 1;
    engine.FindIdIndex(0, 1);
    std::vector<PathElement> picked = SquareTrack(Carrier(0, 0x81));
    engine.ScanRangeAttributes(picked, 0, static_cast<int>(picked.size()));
    // The size stays at 6, so not even the closing corner was cleared.
    EXPECT_EQ(picked.size(), 6u);

    std::vector<PathElement> empty = SquareTrack(Carrier(0, 0x81));
    // An empty range gives back its own start index and adds nothing.
    EXPECT_EQ(engine.ScanRangeAttributes(empty, 3, 3), 3);
    EXPECT_EQ(empty.size(), 6u);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

TEST(TrackParams, TakenFromTheDeviceRecord) {
    CDeviceInfo device;
    // Neighbouring fields get different values, so that a swapped or shifted copy shows up.
    device.m_fWireDiameter = 0.2f;
    device.m_nCutCount = 3;
    device.m_bNoOffset = 1;
    device.m_cornerClearMode = -20;
    device.m_bClearOneCut = 0;
    device.m_nCornerCutPos = 1;
    device.m_cutSteps[2].allowance = -7;
    device.m_cutSteps[2].sparkGap = 12;
    device.m_cutSteps[6].sparkGap = 99;
    device.m_cutSteps[7].sparkGap = 55;  // the special pass, not a cut
    TrackParams p = TrackParamsFromDevice(device);
    EXPECT_EQ(p.wireDia, 0.2f);
    EXPECT_EQ(p.cutCount, 3);
    EXPECT_EQ(p.noOffset, 1);
    EXPECT_EQ(p.cornerClearMode, -20);
    EXPECT_EQ(p.clearOneCutOnly, 0);
    EXPECT_EQ(p.clearCutIndex, 1);
    EXPECT_EQ(p.cutSteps[2].allowance, -7);
    EXPECT_EQ(p.cutSteps[2].sparkGap, 12);
    EXPECT_EQ(p.cutSteps[6].sparkGap, 99);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

// A range the builder cleared already (break-cut and spliced contours) gets
// no second spur pair at any corner, the closing one included.
TEST_F(CornerClearing, RangePassOverAClearedRangeAddsNothing) {
    for (int form : {0, 1, 2}) {
        std::vector<PathElement> track = SquareTrack(Carrier(form, 0x81));
        engine.ScanRangeAttributes(track, 0, static_cast<int>(track.size()));
        // A copy is needed because the second pass works on the same vector in place.
        const std::vector<PathElement> once = track;
        engine.ScanRangeAttributes(track, 0, static_cast<int>(track.size()));
        ASSERT_EQ(track.size(), once.size()) << form;
        for (size_t i = 0; i < track.size(); ++i) EXPECT_EQ(track[i].end, once[i].end) << form << " " << i;
    }
}

}  // namespace
}  // namespace sparvik
