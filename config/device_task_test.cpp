/*
 * Checks the task functions on small hand-built element lists whose lengths and offsets can be
 * worked out on paper. Plain tests cover the capability rules, the totals, the pairing and the
 * wire correction. A fixture with a two-profile task serves the start-segment tests and records
 * what reaches the send callback. PanelRecorder does the same for the device tile, keeping its
 * calls in order.
 */
#include "config/device_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "config/tests/task_elements.h"

namespace sparvik {
namespace {

using tasktest::Arc;
using tasktest::Line;
using tasktest::Marker;

// The rows sit on both sides of each limit: transfer modes 5 and 6, kind 1 at versions 5 and 6,
// kind 2 at versions 1 and 2. Kind 85 fails even at version 200, and kind 3 passes at version 0.
TEST(IsWireCodeCapable, TransferModeAndControllerGenerations) {
    struct Case {
        int mode, kind, version;
        bool capable;
    };
    const Case cases[] = {
        {1, 1, 40, true},  {5, 1, 40, true},  {6, 1, 40, false}, {7, 1, 40, false}, {1, 1, 6, true},
        {1, 1, 5, false},  {1, 2, 2, true},   {1, 2, 1, false},  {1, 85, 200, false}, {3, 3, 0, true},
    };
    for (const Case& c : cases) {
        // A new record for each row, so that no value carries over from the row before.
        CDeviceInfo d;
        d.m_nTransferMode = static_cast<uint8_t>(c.mode);
        d.m_nControllerKind = static_cast<uint8_t>(c.kind);
        d.m_nControllerVersion = static_cast<uint8_t>(c.version);
        EXPECT_EQ(IsWireCodeCapable(d), c.capable) << c.mode << " " << c.kind << " " << c.version;
    }
}

// A task with a lead-in, a cut, a jump, a cut, a lead-out and records that
// do not move the wire (their lengths must not count).
std::vector<PathElement> CutsAndJumps() {
    return {
        Marker(kKindParameters),
        Line(0, 0, 2, 0, kSegLeadIn),        // 2 cut
        Line(2, 0, 2, 10),                   // 10 cut
        Line(2, 10, 5, 10, kSegJump),        // 3 jump
        Marker(kKindTaper),
        Arc(5, 5, 5, std::numbers::pi / 2, -std::numbers::pi / 2),  // 7.853981... cut
        Line(10, 5, 10, 1, kSegLeadOut),     // 4 lead-out: total, not cut
        Line(10, 1, 10, 0, kSegLeadOut2),    // 1 lead-out of the other kind: cut
        Marker(kKindCircle),                 // a full circle is no task motion
    };
}

TEST(SumTrackLengths, CountsCutsJumpsAndCopiesTheBlockToTheOtherProfile) {
    CDeviceInfo d;
    d.m_taskTop.m_arrElements = CutsAndJumps();
    d.m_taskTop.m_strTaskFileName = "PART.QTK";
    d.m_taskTop.m_ptOrigin = {1, 2, 3};
    d.m_taskTop.m_fThickness = 25.0f;
    // This line would give a total of 100 by itself; the bottom must end with the top's figures
    // instead, which shows that they were copied and not summed.
    d.m_taskBottom.m_arrElements = {Line(0, 0, 100, 0)};
    d.m_workTop.m_dTotalLength = -1;  // the working pair is not touched

    SumTrackLengths(d, false, 0);

    // Radius 5 times a sweep of half pi, about 7.854, which makes the total about 27.854 and the
    // cut length about 20.854.
    const double arc = 5 * std::numbers::pi / 2;
    const CEntityData& top = d.m_taskTop;
    EXPECT_DOUBLE_EQ(top.m_dTotalLength, 2 + 10 + 3 + arc + 4 + 1);
    EXPECT_DOUBLE_EQ(top.m_dLength2, 2 + 10 + arc + 1);
    EXPECT_EQ(top.m_nJumpCount, 1);
    // Nine is the size of the list: the two markers and the circle are counted although they add
    // no length.
    EXPECT_EQ(top.m_nElementCount, 9);
    const CEntityData& bottom = d.m_taskBottom;
    EXPECT_DOUBLE_EQ(bottom.m_dTotalLength, top.m_dTotalLength);
    EXPECT_DOUBLE_EQ(bottom.m_dLength2, top.m_dLength2);
    EXPECT_EQ(bottom.m_nJumpCount, 1);
    EXPECT_EQ(bottom.m_nElementCount, 9);
    EXPECT_EQ(bottom.m_strTaskFileName, "PART.QTK");
    EXPECT_EQ(bottom.m_ptOrigin, (Point3{1, 2, 3}));
    EXPECT_EQ(bottom.m_fThickness, 25.0f);
    EXPECT_EQ(bottom.m_arrElements.size(), 1u);  // only the block travels
    EXPECT_EQ(d.m_workTop.m_dTotalLength, -1);
}

// The top sums to 13 with 10 of cut, the bottom to 25 with 21 of cut. The differing element
// counts, 2 and 3, show which profile's block was copied last.
TEST(SumTrackLengths, BothProfilesEndWithTheBottomTotals) {
    CDeviceInfo d;
    d.m_workTop.m_arrElements = {Line(0, 0, 3, 0, kSegJump), Line(3, 0, 13, 0)};
    d.m_workBottom.m_arrElements = {Line(0, 0, 4, 0, kSegJump), Line(4, 0, 24, 0), Line(24, 0, 25, 0)};
    SumTrackLengths(d, true, 2);
    for (const CEntityData* s : {&d.m_workTop, &d.m_workBottom}) {
        EXPECT_DOUBLE_EQ(s->m_dTotalLength, 25);
        EXPECT_DOUBLE_EQ(s->m_dLength2, 21);
        EXPECT_EQ(s->m_nJumpCount, 1);
        EXPECT_EQ(s->m_nElementCount, 3);
    }

    SumTrackLengths(d, true, 1);  // the bottom alone
    EXPECT_DOUBLE_EQ(d.m_workTop.m_dTotalLength, 25);
    // The bottom's block is overwritten as well, so its element count becomes 2 while its list
    // still holds three elements.
    SumTrackLengths(d, true, 0);  // the top alone
    EXPECT_DOUBLE_EQ(d.m_workTop.m_dTotalLength, 13);
    EXPECT_DOUBLE_EQ(d.m_workBottom.m_dTotalLength, 13);
    EXPECT_EQ(d.m_workBottom.m_nElementCount, 2);
}

// The first motion elements start at (0, 0) and (0.5, 1), so the moving elements shift by (-0.5,
// -1). The bottom's line end (9.5, 1) lands on (9, 0) and its arc centre (9.5, 5) on (9, 4).
TEST(PairProfiles, MovesTheBottomToTheTopsStartAndKeepsLeadingMarkers) {
    CEntityData top, bottom, out;
    top.m_arrElements = {Marker(kKindParameters), Marker(kKindTaper), Line(0, 0, 10, 0),
                         Arc(10, 5, 5, -std::numbers::pi / 2, std::numbers::pi), Marker(kKindParameters)};
    bottom.m_arrElements = {Marker(kKindParameters, 3), Marker(kKindTaper, 4), Line(0.5, 1, 9.5, 1),
                            Arc(9.5, 5, 4, -std::numbers::pi / 2, std::numbers::pi), Marker(kKindParameters, 5)};
    // An element already in the output has to survive, so the paired ones begin at index 1.
    out.m_arrElements = {Line(-1, -1, -2, -2)};  // pairing appends

    PairProfiles(top, bottom, out);

    ASSERT_EQ(out.m_arrElements.size(), 6u);
    // Comparing the bytes shows that no field of a leading marker was changed, whichever fields a
    // marker uses.
    EXPECT_EQ(std::memcmp(&out.m_arrElements[1], &bottom.m_arrElements[0], sizeof(PathElement)), 0);
    EXPECT_EQ(std::memcmp(&out.m_arrElements[2], &bottom.m_arrElements[1], sizeof(PathElement)), 0);
    const PathElement& line = out.m_arrElements[3];
    EXPECT_DOUBLE_EQ(line.start.x, 0.0);
    EXPECT_DOUBLE_EQ(line.start.y, 0.0);
    EXPECT_DOUBLE_EQ(line.end.x, 9.0);
    EXPECT_DOUBLE_EQ(line.end.y, 0.0);
    const PathElement& arc = out.m_arrElements[4];
    EXPECT_DOUBLE_EQ(arc.centre.x, 9.0);
    EXPECT_DOUBLE_EQ(arc.centre.y, 4.0);
    // The arc's end points come from angles and carry rounding, hence the tolerance; its centre
    // was given directly. The end goes from y = 9 to y = 8.
    EXPECT_NEAR(arc.start.x, 9.0, 1e-12);
    EXPECT_NEAR(arc.start.y, 0.0, 1e-12);
    EXPECT_NEAR(arc.end.y, 8.0, 1e-12);
    EXPECT_DOUBLE_EQ(arc.radius, 4.0);
    // A marker after the first motion element is not moved.
    EXPECT_EQ(std::memcmp(&out.m_arrElements[5], &bottom.m_arrElements[4], sizeof(PathElement)), 0);
}

// The shift is (-5, -5), which takes the second bottom line's end from (7, 5) to (2, 0). The top's
// third line has no counterpart and gives no output.
TEST(PairProfiles, StopsAtTheShorterProfile) {
    CEntityData top, bottom, out;
    top.m_arrElements = {Line(0, 0, 1, 0), Line(1, 0, 2, 0), Line(2, 0, 3, 0)};
    bottom.m_arrElements = {Line(5, 5, 6, 5), Line(6, 5, 7, 5)};
    PairProfiles(top, bottom, out);
    ASSERT_EQ(out.m_arrElements.size(), 2u);
    EXPECT_DOUBLE_EQ(out.m_arrElements[1].end.x, 2.0);
    EXPECT_DOUBLE_EQ(out.m_arrElements[1].end.y, 0.0);

    CEntityData none;
    // With an empty bottom the shared range is empty, and the function has to return before it
    // reads a start point.
    PairProfiles(top, CEntityData{}, none);
    EXPECT_TRUE(none.m_arrElements.empty());
}

// ---- the start segment of a resumed task ----------------------------------

struct SentCommand {
    // The callback's arguments without the device, which the recording callback compares itself.
    uint8_t code;
    std::string payload;
    uint8_t tag;
    bool sendNow;
};

// The top holds six elements, with markers at indexes 0 and 3. Segment numbers count from 1, so
// segment 4 names the second marker. The bottom has the same layout with other coordinates, which
// shows from which profile an origin was taken.
class FindStartSegmentTest : public ::testing::Test {
protected:
    // Also called by hand to restore lists, origins and units between the rows of a test. It
    // leaves the segment number, the run direction and the recorded commands alone, so such a test
    // sets or clears those itself.
    void SetUp() override {
        // Top in mm: marker, lead-in, cut, marker, cut back, lead-out.
        d.m_taskTop.m_bUnitMM = 1;
        d.m_taskTop.m_arrElements = {Marker(kKindParameters), Line(1, 1, 11, 1, kSegLeadIn),
                                     Line(11, 1, 11, 6),      Marker(kKindTaper),
                                     Line(11, 6, -2, 6),      Line(-2, 6, 1, 1, kSegLeadOut)};
        d.m_taskBottom.m_bUnitMM = 1;
        d.m_taskBottom.m_arrElements = {Marker(kKindParameters), Line(2, 2, 12, 2, kSegLeadIn),
                                        Line(12, 2, 12, 8),      Marker(kKindTaper),
                                        Line(12, 8, -3, 8),      Line(-3, 8, 2, 2, kSegLeadOut)};
        // Each origin begins at its profile's first start, so one that has moved shows that a
        // segment was found.
        d.m_taskTop.m_ptOrigin = {1, 1, 0};
        d.m_taskBottom.m_ptOrigin = {2, 2, 0};
    }

    StartSegmentResult Run() {
        return FindStartSegment(d, [this](CDeviceInfo& device, uint8_t code, const std::string& payload, uint8_t tag,
                                          bool sendNow) {
            // The callback must get the caller's own record, not a copy of it.
            EXPECT_EQ(&device, &d);
            sent.push_back({code, payload, tag, sendNow});
            return 0;
        });
    }

    CDeviceInfo d;
    std::vector<SentCommand> sent;
};

// Adds the bytes one at a time because payloads contain zeros, at which a string built from a
// plain literal would end.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

TEST_F(FindStartSegmentTest, ForwardRunQueuesTheOffsetOfTheNextMotionElement) {
    // Index 3 is passed over and index 4 starts at (11, 6); the task's first start is (1, 1) at
    // index 1.
    d.m_nTaskSegment = 4;  // the taper marker: the next motion element is the cut back
    EXPECT_EQ(Run(), StartSegmentResult::kQueued);
    EXPECT_EQ(d.m_taskTop.m_ptOrigin, (Point3{11, 6, 0}));
    EXPECT_EQ(d.m_taskBottom.m_ptOrigin, (Point3{12, 8, 0}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 165);
    EXPECT_EQ(sent[0].tag, 99);
    EXPECT_FALSE(sent[0].sendNow);
    // dx = 10 mm, dy = 5 mm in micrometres, most significant byte first.
    EXPECT_EQ(sent[0].payload, Bytes({0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x13, 0x88}));
}

TEST_F(FindStartSegmentTest, ReverseRunUsesTheEndOfThePreviousMotionElement) {
    d.m_bRunReverse = 1;
    // The search goes from index 3 down to 2, and in a reverse run the end of that element counts,
    // not its start.
    d.m_nTaskSegment = 4;  // back from the marker to the cut that ends at (11, 6)
    EXPECT_EQ(Run(), StartSegmentResult::kQueued);
    EXPECT_EQ(d.m_taskTop.m_ptOrigin, (Point3{11, 6, 0}));
    EXPECT_EQ(d.m_taskBottom.m_ptOrigin, (Point3{12, 8, 0}));

    sent.clear();
    d.m_nTaskSegment = 6;  // a lead-out ending left of and below the start: negative offsets
    // Index 5 is a motion element itself, so no search is needed. Its end less the first start is
    // (-1.5 - 1, -0.25 - 1).
    d.m_taskTop.m_arrElements[5] = Line(-2, 6, -1.5, -0.25, kSegLeadOut);
    EXPECT_EQ(Run(), StartSegmentResult::kQueued);
    ASSERT_EQ(sent.size(), 1u);
    // dx = -2.5 mm = -2500 = 0xFFFFF63C, dy = -1.25 mm = -1250 = 0xFFFFFB1E.
    EXPECT_EQ(sent[0].payload, Bytes({0xFF, 0xFF, 0xF6, 0x3C, 0xFF, 0xFF, 0xFB, 0x1E}));
}

TEST_F(FindStartSegmentTest, NothingIsQueuedWhenTheControllerHoldsTheOffset) {
    d.m_nTaskSegment = 3;
    // Segment 3 starts at (11, 1), which is 10 mm and 0 mm from the first start. The two sevens
    // differ from anything computed here and show that the later values are not compared.
    d.m_nControllerValues = {10000, 0, 7, 7};
    EXPECT_EQ(Run(), StartSegmentResult::kUnchanged);
    EXPECT_TRUE(sent.empty());
    // The origin moves although no command goes out.
    EXPECT_EQ(d.m_taskTop.m_ptOrigin, (Point3{11, 1, 0}));
}

TEST_F(FindStartSegmentTest, SegmentZeroKeepsTheOriginsAndStillReportsTheirOffset) {
    d.m_nTaskSegment = 0;
    d.m_taskTop.m_ptOrigin = {1.0004, 3, 0};  // 0.4 um and 2 mm
    EXPECT_EQ(Run(), StartSegmentResult::kQueued);
    EXPECT_EQ(d.m_taskTop.m_ptOrigin, (Point3{1.0004, 3, 0}));
    EXPECT_EQ(d.m_taskBottom.m_ptOrigin, (Point3{2, 2, 0}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, Bytes({0, 0, 0, 0, 0x00, 0x00, 0x07, 0xD0}));
}

// With the unit flag at 0 the factor is 1, and the difference between the coordinates goes out as
// it stands.
TEST_F(FindStartSegmentTest, MicrometreTasksAreNotScaled) {
    d.m_taskTop.m_bUnitMM = 0;
    d.m_nTaskSegment = 6;
    EXPECT_EQ(Run(), StartSegmentResult::kQueued);
    ASSERT_EQ(sent.size(), 1u);
    // (-2, 6) - (1, 1) = (-3, 5) micrometres.
    EXPECT_EQ(sent[0].payload, Bytes({0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 5}));
}

// The first two rows fail against the six top elements. In the last two, indexes 4 and 5 exist in
// the top, but the bottom has been cut to four and five elements.
TEST_F(FindStartSegmentTest, ASegmentBeyondEitherProfileIsRefusedWithoutHarm) {
    struct Case {
        int segment;
        bool reverse;
        size_t bottomSize;
    };
    const Case cases[] = {
        {7, false, 6},     // past the top
        {1000000, true, 6},
        {5, false, 4},     // the bottom lacks the element
        {6, true, 5},
    };
    for (const Case& c : cases) {
        // The row before has shortened the bottom, and resize alone would fill it up with empty
        // elements.
        SetUp();
        sent.clear();
        d.m_taskBottom.m_arrElements.resize(c.bottomSize);
        d.m_nTaskSegment = c.segment;
        d.m_bRunReverse = c.reverse;
        EXPECT_EQ(Run(), StartSegmentResult::kRefused) << c.segment;
        EXPECT_TRUE(sent.empty());
        // Both origins still at their first values show that the refusal comes before either is
        // written, also when the top by itself would have been valid.
        EXPECT_EQ(d.m_taskTop.m_ptOrigin, (Point3{1, 1, 0}));
        EXPECT_EQ(d.m_taskBottom.m_ptOrigin, (Point3{2, 2, 0}));
    }
}

// An empty bottom means a single-profile task: its size is not held against the segment, and its
// origin stays where it was.
TEST_F(FindStartSegmentTest, ASingleProfileTaskNeedsNoBottom) {
    d.m_taskBottom.m_arrElements.clear();
    d.m_nTaskSegment = 3;
    EXPECT_EQ(Run(), StartSegmentResult::kQueued);
    EXPECT_EQ(d.m_taskTop.m_ptOrigin, (Point3{11, 1, 0}));
    EXPECT_EQ(d.m_taskBottom.m_ptOrigin, (Point3{2, 2, 0}));
}

TEST_F(FindStartSegmentTest, NoMotionElementToStartFrom) {
    // Only markers after the segment (forward) or before it (reverse).
    d.m_taskTop.m_arrElements.resize(4);
    // Four elements are left, the last a marker. Forwards the search runs from index 3 off the
    // end; in reverse, segment 1 is the marker at index 0 and the search runs off the front.
    d.m_nTaskSegment = 4;
    EXPECT_EQ(Run(), StartSegmentResult::kNotFound);
    d.m_bRunReverse = 1;
    d.m_nTaskSegment = 1;
    EXPECT_EQ(Run(), StartSegmentResult::kNotFound);
    // A list without motion is reported before the segment number is looked at, so this result
    // differs from kNotFound.
    d.m_taskTop.m_arrElements = {Marker(kKindParameters)};
    EXPECT_EQ(Run(), StartSegmentResult::kNoMotion);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(d.m_taskTop.m_ptOrigin, (Point3{1, 1, 0}));
}

// ---- lengths shown on the device tile --------------------------------------

struct PanelRecorder : DevicePanelView {
    // Both kinds of call go into one list, so the comparison checks their order as well as their
    // values; to_string writes six decimals.
    void SetLengths(double total, double cut) override {
        calls.push_back("lengths " + std::to_string(total) + " " + std::to_string(cut));
    }
    void RepaintNow() override { calls.push_back("repaint"); }
    std::vector<std::string> calls;
};

// At segment 4 the current index is 3. Forwards, indexes 0 to 2 are done: a cut of 2 and a jump of
// 3. In reverse, indexes 4 and 5 are: a jump of 5 and a cut of 6. The whole top list gives 8 of
// jumps and 12 of cuts.
TEST(PushViewExtents, AddsTheDonePartOfTheReferenceProfileWhileAJobRuns) {
    struct Case {
        bool running, reverse, topIsReference;
        int segment;
        double jumps, cuts;
    };
    // Reference lengths by index: 1 marker, 2 cut, 3 jump, 4 cut, 5 jump, 6 cut
    // (top); the bottom is twice as long.
    const Case cases[] = {
        {true, false, true, 4, 3, 2},      // done: indexes 0..2
        {true, false, false, 4, 6, 4},
        {true, true, true, 4, 5, 6},       // done: indexes 4..5
        {true, false, true, 1, 0, 0},
        {true, false, true, 99, 8, 12},    // beyond the list: everything
        {true, true, true, -5, 8, 12},
        {false, false, true, 4, 0, 0},     // no job: nothing added
    };
    for (const Case& c : cases) {
        CDeviceInfo d;
        d.m_taskTop.m_arrElements = {Marker(kKindParameters), Line(0, 0, 2, 0), Line(2, 0, 5, 0, kSegJump),
                                     Line(5, 0, 9, 0),         Line(9, 0, 14, 0, kSegJump), Line(14, 0, 20, 0)};
        d.m_taskBottom.m_arrElements = {Marker(kKindParameters), Line(0, 0, 4, 0), Line(4, 0, 10, 0, kSegJump),
                                        Line(10, 0, 18, 0),       Line(18, 0, 28, 0, kSegJump), Line(28, 0, 40, 0)};
        d.m_taskTop.m_dTotalLength = 20;
        d.m_taskTop.m_dLength2 = 12;
        // The two states differ in the low bits alone; the upper bit is set in both and must not
        // count as a running job.
        d.m_nRunState = c.running ? 0x11 : 0x10;
        d.m_bRunReverse = c.reverse;
        d.m_nTaskValue = c.topIsReference;
        d.m_nTaskSegment = c.segment;
        // Set to a value other than 0 so that the clearing shows, also in the row without a job.
        d.m_nRunProgress1 = d.m_nRunProgress2 = 9;
        // A value to begin with shows that finished jumps are added to the field and do not
        // replace it.
        d.m_dJumpDone = 0.5;
        PanelRecorder panel;
        PushViewExtents(d, &panel);
        EXPECT_DOUBLE_EQ(d.m_dJumpDone, 0.5 + c.jumps) << c.segment << " " << c.reverse;
        // Read from the top even in the row where the bottom is the reference, since the distance
        // is gathered there.
        EXPECT_DOUBLE_EQ(d.m_taskTop.m_dSimDistance, c.cuts) << c.segment << " " << c.reverse;
        EXPECT_EQ(d.m_nRunProgress1, 0);
        EXPECT_EQ(d.m_nRunProgress2, 0);
        EXPECT_EQ(panel.calls, (std::vector<std::string>{"lengths 20.000000 12.000000", "repaint"}));
    }
    CDeviceInfo d;
    PushViewExtents(d, nullptr);  // no tile yet
}

// ---- wire length of an inclined wire --------------------------------------

TEST(TaperLengthCorrection, InclinationFromTheAxisOffsets) {
    CDeviceInfo d;
    d.m_fGuideDiameter = 31.0f;
    d.m_fGuideDistance = 300.0f;
    d.m_nControllerVersion = 40;
    d.m_nPosU = 0;
    // Without a U offset the secant is exactly 1 and the difference vanishes, so no tolerance is
    // needed.
    EXPECT_EQ(TaperLengthCorrection(d, 0), 0.0);

    // Older controllers: t = U / (1000 L) = 0.01.
    d.m_nPosU = 3000;
    d.m_nPosV = 123456;  // not used before version 77
    const double secant = std::sqrt(1.0 + 0.01 * 0.01);
    EXPECT_NEAR(TaperLengthCorrection(d, 0), 31.0 * (secant - 1.0) * 500.0, 1e-12);
    EXPECT_NEAR(TaperLengthCorrection(d, 1), 31.0 * (secant - 1.0) * 0.5, 1e-15);

    // From version 77 the V offset counts: U = 500, sqrt(300^2 + 400^2) = 500,
    // so t = 1.
    d.m_nControllerVersion = 77;
    // 0.3 times 1000 gives the 300 of a 3-4-5 triangle with the V offset of 400. With t at 1 the
    // secant is the square root of 2.
    d.m_fGuideDistance = 0.3f;
    d.m_nPosU = 500;
    d.m_nPosV = 400;
    const double expected = 31.0 * (std::sqrt(2.0) - 1.0) * 0.5;
    EXPECT_NEAR(TaperLengthCorrection(d, 1), expected, 1e-6);  // 0.3f is not exactly 0.3
}

TEST(TaperLengthCorrection, NoGuideDistanceGivesNoCorrection) {
    CDeviceInfo d;
    d.m_nPosU = 1000;
    d.m_fGuideDistance = 0.0f;
    for (int version : {40, 77}) {
        d.m_nControllerVersion = static_cast<uint8_t>(version);
        // V has to be 0 here: from version 77 another V would keep the denominator above zero and
        // give a correction even without a guide distance.
        d.m_nPosV = 0;
        const double c = TaperLengthCorrection(d, 0);
        // Dividing by the zero distance would give infinity or NaN, so a finite result is asked
        // for before the exact one.
        EXPECT_TRUE(std::isfinite(c)) << version;
        EXPECT_EQ(c, 0.0) << version;
    }
}

}  // namespace
}  // namespace sparvik
