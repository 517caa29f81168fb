/*
 * Pins down what BuildProgramText leaves in a device's working pair, and how RenumberCodeLine
 * relabels one line. The range tests go through RangeText, mostly with the millimetre task of
 * GeneratedTask; the load tests call BuildProgramText directly, mostly with the micrometre program
 * of ReadProgram. A test builds a source and a context, runs the builder on its own CDeviceInfo,
 * then compares text, elements, roles, lengths and extents of m_workTop and m_workBottom. Sources
 * keep elements and lines index for index, because a range [first, end) selects from both at once.
 * Where a device is used twice, the second call has to replace the results of the first.
 */
#include "config/device_program_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "config/device_task.h"
#include "core/program_text.h"
#include "config/tests/task_elements.h"

namespace sparvik {
namespace tasktest {
// A task's program text as the 3B writer makes it.
void WriteTask3B(std::vector<PathElement>& elements, std::vector<std::string>& lines, std::string& text) {
    // The dialect is given twice, in the writer's own field and as an argument, and the two have
    // to agree. The writer may change the element list as well as fill the lines and the text, so
    // callers must take counts and indices after this call.
    CodeWriterDevice writer;
    writer.m_nCodeType = kDialect3B;
    WriteProgramCode(elements, lines, text, kDialect3B, writer);
}
}  // namespace tasktest

namespace {

using tasktest::Line;
using tasktest::Marker;

// Spelled out rather than taken from kDevicePauseLine, so that a change to the constant in the
// header makes these tests fail.
const std::string kPause = "N     : D\r\n";

// One source record: an element and the code line that belongs to it.
struct Row {
    PathElement element;
    std::string line;
};

// Appends to both arrays in step, so element i and line i stay together. It does not empty the set
// first.
void Fill(CEntityData& set, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        set.m_arrElements.push_back(r.element);
        set.m_arrLines.push_back(r.line);
    }
}

// A generated single-profile task in mm, one line per element as the code
// writers leave them (markers that write nothing have an empty line, a
// dropped 3B line a blank).
CEntityData GeneratedTask() {
    // The nine records hold five moves that write code and four records that need special
    // treatment: parameters, taper, a dropped line and a circle without text. Range tests rely on
    // these indices; the jump, for example, is record 3.
    CEntityData s;
    s.m_bUnitMM = 1;
    s.m_fThickness = 20.0f;
    s.m_strFileName = "DIE.QTK";
    s.m_strTaskFileName = "DIE";
    Fill(s, {
                {Marker(kKindParameters), "N     : (CUSTOM=0 PW=12 PG=60 PC=4 WS=3 LS=0 FW=0 TW=1)"},
                {Line(0, 0, 2, 0, kSegLeadIn), "N    1: B   2000 B      0 B   2000 GX   L1 ;    2.000 ,      0.000"},
                {Line(2, 0, 2, 10), "N    2: B      0 B  10000 B  10000 GY   L2 ;    2.000 ,     10.000"},
                {Line(2, 10, 5, 10, kSegJump), "N    3: B   3000 B      0 B   3000 GX   L1 JT;  5.000 ,     10.000"},
                {Marker(kKindTaper), "N     : ( DEG = 1.500 )"},
                {Line(5, 10, 5, 0), "N    4: B      0 B  10000 B  10000 GY   L4 ;    5.000 ,      0.000"},
                {Marker(kKindDropped), " "},
                {Marker(kKindCircle), ""},
                {Line(5, 0, 0, 0, kSegLeadOut), "N    5: B   5000 B      0 B   5000 GX   L3 ;    0.000 ,      0.000"},
            });
    // Counts all five moves, the jump included, which gives 30. The cut length is smaller because
    // the jump is left out of it.
    s.m_dTotalLength = 2 + 10 + 3 + 10 + 5;
    return s;
}

// Range mode ignores the load mode, so the 0 passed here has no meaning. The end index is
// exclusive. The default context holds empty functions, so a test with a taper task has to supply
// its own rebuild function.
void RangeText(CDeviceInfo& d, CEntityData& source, int first, int end, const CEntityData* partner = nullptr,
               const ProgramTextContext& context = {}) {
    BuildProgramText(d, source, partner, 0, first, end, true, context);
}

TEST(BuildProgramTextRange, WholeTaskIsRenumberedWithPausesAroundTheJump) {
    CDeviceInfo d;
    d.m_nTransferMode = kTransferAnswerBack;
    CEntityData task = GeneratedTask();
    RangeText(d, task, 0, static_cast<int>(task.m_arrElements.size()));

    const std::string expected =
        "N    1: B   2000 B      0 B   2000 GX   L1 ;    2.000 ,      0.000\r\n"
        "N    2: B      0 B  10000 B  10000 GY   L2 ;    2.000 ,     10.000\r\n"
        "N     : D\r\n"
        "N    3: B   3000 B      0 B   3000 GX   L1 JT;  5.000 ,     10.000\r\n"
        "N     : D\r\n"
        "N    4: B      0 B  10000 B  10000 GY   L4 ;    5.000 ,      0.000\r\n"
        "N    5: B   5000 B      0 B   5000 GX   L3 ;    0.000 ,      0.000\r\n"
        "DD\r\n";
    const CEntityData& top = d.m_workTop;
    // The text has eight lines but the set keeps only five: pause lines and the closing DD exist
    // in the text alone, and the stored lines carry no line break. Code that walks elements and
    // lines together depends on this.
    EXPECT_EQ(top.m_strText, expected);
    // Parameters (below transfer mode 4), taper and dropped records and the
    // circle without a line take no element and no number.
    ASSERT_EQ(top.m_arrElements.size(), 5u);
    ASSERT_EQ(top.m_arrLines.size(), 5u);
    EXPECT_EQ(top.m_nLineCount, 5);  // what the trace's counter shows
    EXPECT_EQ(top.m_arrLines[2], "N    3: B   3000 B      0 B   3000 GX   L1 JT;  5.000 ,     10.000");
    for (const PathElement& e : top.m_arrElements) {
        // The z of a top element is the task's thickness, 20 mm, at both ends of the move.
        EXPECT_EQ(e.start.z, 20.0);
        EXPECT_EQ(e.end.z, 20.0);
    }
    EXPECT_EQ(top.m_arrElements[2].segmentKind, kSegJump);
    // The last element sent gets the end mark whatever role it had; here it was the lead-out.
    EXPECT_EQ(top.m_arrElements.back().segmentKind, kSegEndMark);
    // A single profile: the bottom carries the same elements without a text
    // and without the wire's upper end.
    ASSERT_EQ(d.m_workBottom.m_arrElements.size(), 5u);
    EXPECT_EQ(d.m_workBottom.m_arrElements[0].start.z, 0.0);
    EXPECT_TRUE(d.m_workBottom.m_strText.empty());
    // The value 1 means the top is the reference profile, 0 that the bottom is.
    EXPECT_EQ(d.m_nWorkTaskValue, 1);

    // Lengths, origin, extents and the task block of the working pair.
    EXPECT_DOUBLE_EQ(top.m_dTotalLength, 30.0);
    // The end mark has replaced the lead-out's role before the sum, so the
    // lead-out counts as cut; the jump does not.
    EXPECT_DOUBLE_EQ(top.m_dLength2, 27.0);
    EXPECT_EQ(top.m_nJumpCount, 1);
    EXPECT_EQ(top.m_nElementCount, 5);
    // The origin is the start of the first element sent, with the top's z.
    EXPECT_EQ(top.m_ptOrigin, (Point3{0, 0, 20}));
    EXPECT_EQ(top.m_strTaskFileName, "DIE");
    EXPECT_EQ(top.m_dMaxX, 5.0);
    EXPECT_EQ(top.m_dMaxY, 10.0);
    EXPECT_EQ(top.m_dMinX, 0.0);
    EXPECT_EQ(top.m_dMaxZ, 20.0);
    EXPECT_EQ(d.m_workBottom.m_dTotalLength, 30.0);
    EXPECT_EQ(top.m_strFileName, "DIE.QTK");
}

TEST(BuildProgramTextRange, APartialRangeIsNumberedFromOne) {
    CDeviceInfo d;
    CEntityData task = GeneratedTask();
    RangeText(d, task, 2, 6);  // source lines 3 to 6
    EXPECT_EQ(d.m_workTop.m_strText,
              "N    1: B      0 B  10000 B  10000 GY   L2 ;    2.000 ,     10.000\r\n"
              "N     : D\r\n"
              "N    2: B   3000 B      0 B   3000 GX   L1 JT;  5.000 ,     10.000\r\n"
              "N     : D\r\n"
              "N    3: B      0 B  10000 B  10000 GY   L4 ;    5.000 ,      0.000\r\n"
              "DD\r\n");
    ASSERT_EQ(d.m_workTop.m_arrElements.size(), 3u);
    // The last element here is an ordinary cut, so the end mark follows the end of the range and
    // not the lead-out of the task.
    EXPECT_EQ(d.m_workTop.m_arrElements.back().segmentKind, kSegEndMark);
    // Record 2 starts at (2, 0), so a partial range moves the origin away from the start of the
    // whole task.
    EXPECT_EQ(d.m_workTop.m_ptOrigin, (Point3{2, 0, 20}));
    EXPECT_EQ(d.m_workTop.m_nJumpCount, 1);
}

TEST(BuildProgramTextRange, DeletingPausesWritesNoneAndClearsTheJumpRole) {
    CDeviceInfo d;
    // Only the pause lines go. The jump keeps its code line and its number, but its role becomes
    // an ordinary contour move in the working copy.
    d.m_bDeletePauses = 1;
    CEntityData task = GeneratedTask();
    RangeText(d, task, 0, 9);
    EXPECT_EQ(d.m_workTop.m_strText.find("N     : D"), std::string::npos);
    EXPECT_EQ(d.m_workTop.m_strText,
              "N    1: B   2000 B      0 B   2000 GX   L1 ;    2.000 ,      0.000\r\n"
              "N    2: B      0 B  10000 B  10000 GY   L2 ;    2.000 ,     10.000\r\n"
              "N    3: B   3000 B      0 B   3000 GX   L1 JT;  5.000 ,     10.000\r\n"
              "N    4: B      0 B  10000 B  10000 GY   L4 ;    5.000 ,      0.000\r\n"
              "N    5: B   5000 B      0 B   5000 GX   L3 ;    0.000 ,      0.000\r\n"
              "DD\r\n");
    EXPECT_EQ(d.m_workTop.m_arrElements[2].segmentKind, kSegContour);
    // The jump no longer counts as one.
    EXPECT_EQ(d.m_workTop.m_nJumpCount, 0);
    // The source keeps its roles.
    EXPECT_EQ(task.m_arrElements[3].segmentKind, kSegJump);
}

// With this transfer mode the parameter record takes part like a move: its blank label becomes
// number 1 and the moves shift up by one. The range ends on the jump, which shows that the pause
// after a jump is written even when no line follows, directly before DD.
TEST(BuildProgramTextRange, ParameterLinesAreNumberedForControllersThatTakeThem) {
    CDeviceInfo d;
    d.m_nTransferMode = kTransferControllerB;
    CEntityData task = GeneratedTask();
    RangeText(d, task, 0, 4);
    EXPECT_EQ(d.m_workTop.m_strText,
              "N    1: (CUSTOM=0 PW=12 PG=60 PC=4 WS=3 LS=0 FW=0 TW=1)\r\n"
              "N    2: B   2000 B      0 B   2000 GX   L1 ;    2.000 ,      0.000\r\n"
              "N    3: B      0 B  10000 B  10000 GY   L2 ;    2.000 ,     10.000\r\n"
              "N     : D\r\n"
              "N    4: B   3000 B      0 B   3000 GX   L1 JT;  5.000 ,     10.000\r\n"
              "N     : D\r\n"
              "DD\r\n");
    ASSERT_EQ(d.m_workTop.m_arrElements.size(), 4u);
    EXPECT_EQ(d.m_workTop.m_arrElements[0].kind, kKindParameters);
    // A parameter record keeps its bytes (no upper end is written into it).
    EXPECT_EQ(std::memcmp(&d.m_workTop.m_arrElements[0], &task.m_arrElements[0], sizeof(PathElement)), 0);
    EXPECT_EQ(d.m_workBottom.m_arrElements[0].kind, kKindParameters);
}

// Neighbouring jumps share one pause instead of getting two in a row. The zero-length jump between
// j1 and j2 adds neither a line nor a second pause, while the one between c and d still causes a
// single pause. Seven records therefore give five numbered lines and four pauses.
TEST(BuildProgramTextRange, PausesAroundJumpsInARowAndJumpsWithoutALine) {
    CDeviceInfo d;
    CEntityData s;
    s.m_bUnitMM = 1;
    PathElement zeroJump = Line(3, 0, 3, 0, kSegJump);  // a zero-length jump writes no line
    Fill(s, {
                {Line(0, 0, 1, 0), "N    1: a"},
                {Line(1, 0, 2, 0, kSegJump), "N    2: j1"},
                {zeroJump, ""},
                {Line(2, 0, 3, 0, kSegJump), "N    3: j2"},
                {Line(3, 0, 4, 0), "N    4: c"},
                {zeroJump, ""},
                {Line(4, 0, 5, 0), "N    5: d"},
            });
    RangeText(d, s, 0, 7);
    EXPECT_EQ(d.m_workTop.m_strText, "N    1: a\r\n" + kPause + "N    2: j1\r\n" + kPause + "N    3: j2\r\n" +
                                         kPause + "N    4: c\r\n" + kPause + "N    5: d\r\nDD\r\n");
    EXPECT_EQ(d.m_workTop.m_arrElements.size(), 5u);
}

TEST(BuildProgramTextRange, RangeBeyondTheTaskIsClamped) {
    CDeviceInfo d;
    CEntityData task = GeneratedTask();
    // With nine elements and five lines the smaller count sets the limit. The range -3 to 1000
    // becomes 0 to 5, which covers parameters, two cuts, the jump and the taper marker, so three
    // elements remain.
    task.m_arrLines.resize(5);  // fewer lines than elements
    RangeText(d, task, -3, 1000);
    EXPECT_EQ(d.m_workTop.m_arrElements.size(), 3u);
    EXPECT_EQ(d.m_workTop.m_strText.substr(d.m_workTop.m_strText.size() - 4), "DD\r\n");
    // A start behind the end gives an empty range and not an error. The text is then just the end
    // line, and the three elements of the call before are gone.
    RangeText(d, task, 7, 2);
    EXPECT_EQ(d.m_workTop.m_strText, "DD\r\n");
    EXPECT_TRUE(d.m_workTop.m_arrElements.empty());
}

// Both profiles are numbered from 1 on their own and get their own pauses, end line and end mark.
// This differs from a single-profile task, whose bottom has elements but no text.
TEST(BuildProgramTextRange, TwoFaceTaskWritesBothProfilesAlignedToTheTop) {
    CDeviceInfo d;
    CEntityData top, bottom;
    top.m_bUnitMM = bottom.m_bUnitMM = 1;
    top.m_nTrackMode = 2;
    top.m_fThickness = 30.0f;
    top.m_dTotalLength = 100.0;  // longer than the bottom: the top is the reference
    Fill(top, {
                  {Marker(kKindParameters), "N     : (CUSTOM=1)"},
                  {Line(0, 0, 2, 0, kSegLeadIn), "N    1: T lead"},
                  {Line(2, 0, 2, 4, kSegJump), "N    2: T jump"},
                  {Line(2, 4, 0, 0, kSegLeadOut), "N    3: T out"},
              });
    Fill(bottom, {
                     {Marker(kKindParameters), "N     : (CUSTOM=1)"},
                     {Line(0.5, 1, 2.5, 1, kSegLeadIn), "N    1: B lead"},
                     {Line(2.5, 1, 2.5, 6, kSegJump), "N    2: B jump"},
                     {Line(2.5, 6, 0.5, 1, kSegLeadOut), "N    3: B out"},
                 });
    RangeText(d, top, 0, 4, &bottom);

    EXPECT_EQ(d.m_workTop.m_strText, "N    1: T lead\r\n" + kPause + "N    2: T jump\r\n" + kPause +
                                         "N    3: T out\r\nDD\r\n");
    EXPECT_EQ(d.m_workBottom.m_strText, "N    1: B lead\r\n" + kPause + "N    2: B jump\r\n" + kPause +
                                            "N    3: B out\r\nDD\r\n");
    ASSERT_EQ(d.m_workBottom.m_arrLines.size(), 3u);
    ASSERT_EQ(d.m_workBottom.m_arrElements.size(), 3u);
    // Moved by (-0.5, -1) so that both start at the same point.
    EXPECT_EQ(d.m_workBottom.m_arrElements[1].end, (Point3{2, 5, 0}));
    EXPECT_EQ(d.m_workBottom.m_arrElements.back().segmentKind, kSegEndMark);
    EXPECT_EQ(d.m_workTop.m_arrElements.back().segmentKind, kSegEndMark);
    EXPECT_EQ(d.m_nWorkTaskValue, 1);
    // The z of 30 shows that this origin is the top's, since the bottom's own elements lie at z 0.
    EXPECT_EQ(d.m_workBottom.m_ptOrigin, (Point3{0, 0, 30}));  // the top's block travels to the bottom
}

TEST(BuildProgramTextRange, TaperTaskTakesTheRebuiltBottomAndCanMakeItTheReference) {
    CDeviceInfo d;
    CEntityData task = GeneratedTask();
    task.m_nTrackMode = 1;
    // Set far too low on purpose, so that the comparison of lengths picks the bottom as the
    // reference.
    task.m_dTotalLength = 1.0;  // shorter than the rebuilt bottom
    ProgramTextContext context;
    // Stands in for the programming view's rebuild: it doubles x and leaves y alone. The length is
    // set again because the builder sums it; adding the x and y distances is exact here since the
    // moves run parallel to an axis. Markers are passed on unchanged, and the builder still has to
    // filter them out, as the count of five below shows.
    context.rebuildTaperContour = [](const CEntityData& source, CEntityData& out) {
        for (PathElement e : source.m_arrElements) {
            if (e.kind == kKindLine) {
                e.start.x *= 2;
                e.end.x *= 2;
                e.length = std::abs(e.end.x - e.start.x) + std::abs(e.end.y - e.start.y);
            }
            out.m_arrElements.push_back(e);
        }
    };
    RangeText(d, task, 0, 9, nullptr, context);

    EXPECT_EQ(d.m_nWorkTaskValue, 0);
    ASSERT_EQ(d.m_workBottom.m_arrElements.size(), 5u);
    // The last move started at x 5, doubled to 10.
    EXPECT_EQ(d.m_workBottom.m_arrElements[4].start.x, 10.0);
    // No text and no end mark for a plain taper's bottom.
    EXPECT_TRUE(d.m_workBottom.m_strText.empty());
    EXPECT_EQ(d.m_workBottom.m_arrElements[4].segmentKind, kSegLeadOut);
    // The top's extents come from the reference (bottom) profile.
    EXPECT_EQ(d.m_workTop.m_dMaxX, 10.0);
    // The bottom is summed and its block copied to the top.
    EXPECT_DOUBLE_EQ(d.m_workTop.m_dTotalLength, 4 + 10 + 6 + 10 + 10);
}

// Sending a whole generated task renumbers its lines to the numbers the code
// writer gave them and puts the pauses where the writer put them: the text
// is the writer's own, closed by "DD".
TEST(BuildProgramTextRange, AWholeWrittenTaskComesBackAsTheWriterWroteIt) {
    // Runs the same task with and without pauses. The arc, two jumps in a row and a pause move
    // together cover the places where the writer's pauses and the builder's could differ.
    for (int deletePauses : {0, 1}) {
        CEntityData task;
        task.m_bUnitMM = 1;
        task.m_fThickness = 10.0f;
        task.m_arrElements = {
            Line(0, 0, 2, 0, kSegLeadIn),
            Line(2, 0, 2, 0.0002),  // below a micrometre: dropped by the 3B writer
            tasktest::Arc(2, 5, 5, 3 * std::numbers::pi / 2, std::numbers::pi / 2),
            Line(7, 5, 7, 5),  // a zero-length jump: removed by the writer
            Line(7, 5, 20, 5, kSegJump),
            Line(20, 5, 30, 5, kSegJump),
            Line(30, 5, 30, 0, kSegPause),
            Line(30, 0, 0, 0, kSegLeadOut),
        };
        // Line was called without a role for this element, so the jump role and the flag are set
        // by hand before the writer runs.
        task.m_arrElements[3].segmentKind = kSegJump;
        task.m_arrElements[3].moveFlags = 1;
        tasktest::WriteTask3B(task.m_arrElements, task.m_arrLines, task.m_strText);
        // Eight elements go in and seven come back: the writer removes the zero-length jump, but
        // keeps a record with a blank line for the move of 0.0002 mm. Both arrays must still match
        // in size.
        ASSERT_EQ(task.m_arrElements.size(), 7u);
        ASSERT_EQ(task.m_arrLines.size(), 7u);

        CDeviceInfo d;
        d.m_bDeletePauses = deletePauses;
        RangeText(d, task, 0, 7);
        std::string expected = task.m_strText + "DD\r\n";
        if (deletePauses) {
            // Removes one pause per pass and searches again from the start until none is left.
            for (size_t p; (p = expected.find(kPause)) != std::string::npos;) expected.erase(p, kPause.size());
        }
        EXPECT_EQ(d.m_workTop.m_strText, expected);
        EXPECT_EQ(d.m_workTop.m_arrElements.size(), 6u);  // the dropped line has no place
    }
}

// The label is normally six characters, N and five places, but grows with the number: N123456 must
// go as a whole, and 100000 must be written in full. A label without digits is replaced too, and a
// G-code line needs no colon. A line as short as N yields just the new label. Text without a label
// loses its first six characters, so ABCDEFGH keeps GH.
TEST(RenumberCodeLine, ReplacesTheWritersLabelHoweverWide) {
    struct Case {
        int n;
        const char* line;
        const char* expected;
    } cases[] = {
        {1, "N    3: B 1 B 2 B 2 GY L1", "N    1: B 1 B 2 B 2 GY L1"},
        {7, "N123456: B 1", "N    7: B 1"},
        {100000, "N    1: B", "N100000: B"},
        {9, "N    1 G01 X   1.0000", "N    9 G01 X   1.0000"},
        {2, "N     : (CUSTOM=3)", "N    2: (CUSTOM=3)"},
        {4, "N", "N    4"},
        {5, "ABCDEFGH", "N    5GH"},
    };
    for (const Case& c : cases) EXPECT_EQ(RenumberCodeLine(c.n, c.line), c.expected) << c.line;
}

// ---- loads for the machine program panel ----------------------------------

// A 3B program as read from a file, in micrometres, with its own pause
// lines, a comment in CP936 and a trailing "DD".
CEntityData ReadProgram() {
    CEntityData s;
    s.m_bUnitMM = 0;
    s.m_fThickness = 12.5f;
    s.m_strFileName = "P1.3B";
    // Six text lines stand against three stored ones. The comment, the pause and DD exist only in
    // the text, so a test can tell whether the text was copied or put together from the stored
    // lines.
    s.m_strText =
        "; \xB2\xE2\xCA\xD4 D\r\n"
        "N    1: B   1000 B      0 B   1000 GX   L1\r\n"
        "N     : D\r\n"
        "N    2: B      0 B   1000 B   1000 GY   L2 JT\r\n"
        "N    3: B   1000 B      0 B   1000 GX   L3\r\n"
        "DD\r\n";
    Fill(s, {
                {Line(0, 0, 1000, 0), "N    1: B   1000 B      0 B   1000 GX   L1"},
                {Line(1000, 0, 1000, 1000, kSegPause), "N    2: B      0 B   1000 B   1000 GY   L2 JT"},
                {Line(1000, 1000, 0, 1000), "N    3: B   1000 B      0 B   1000 GX   L3"},
            });
    s.m_dTotalLength = 3000;
    return s;
}

TEST(BuildProgramTextLoad, AWholeProgramKeepsItsTextByteForByte) {
    CDeviceInfo d;
    CEntityData program = ReadProgram();
    ProgramTextContext context;
    context.typedThickness = 40.0;
    // The range covers all three elements, so the selection must have no effect. It counts only
    // for a partial load.
    context.selectedText = "N    2: ignored";
    BuildProgramText(d, program, nullptr, kProgramWhole, 0, 3, false, context);

    const CEntityData& top = d.m_workTop;
    EXPECT_EQ(top.m_strText, program.m_strText);
    ASSERT_EQ(top.m_arrElements.size(), 3u);
    EXPECT_EQ(top.m_arrLines, program.m_arrLines);
    EXPECT_EQ(top.m_nLineCount, 3);
    // The typed 40 mm becomes 40000 because the program is in micrometres. Only the z values and
    // extents use it: the thickness field of both working sets stays at the program's 12.5.
    EXPECT_EQ(top.m_arrElements[0].start.z, 40000.0);  // typed mm on a micrometre program
    EXPECT_EQ(top.m_dMaxZ, 40000.0);
    EXPECT_EQ(top.m_arrElements.back().segmentKind, kSegEndMark);
    EXPECT_EQ(top.m_arrElements[1].segmentKind, kSegPause);
    ASSERT_EQ(d.m_workBottom.m_arrElements.size(), 3u);
    EXPECT_EQ(d.m_workBottom.m_arrElements[0].start.z, 0.0);
    EXPECT_EQ(d.m_workBottom.m_arrElements.back().segmentKind, kSegEndMark);
    EXPECT_EQ(d.m_nWorkTaskValue, 1);
    for (const CEntityData* w : {&d.m_workTop, &d.m_workBottom}) {
        EXPECT_EQ(w->m_nTrackMode, 0);
        EXPECT_EQ(w->m_fThickness, 12.5f);
        // A program that is not a generated task passes its file name on as the task name.
        EXPECT_EQ(w->m_strTaskFileName, "P1.3B");
        EXPECT_DOUBLE_EQ(w->m_dTotalLength, 3000.0);
        EXPECT_EQ(w->m_bUnitMM, 0);
    }
    EXPECT_EQ(top.m_ptOrigin, (Point3{0, 0, 40000}));
    EXPECT_EQ(d.m_workBottom.m_ptOrigin, (Point3{0, 0, 40000}));  // the top's block is copied over
    EXPECT_EQ(program.m_fThickness, 12.5f);                          // the source keeps its own
}

// Trailing blanks and empty lines are cut from the selection before the end line is added. A
// selection that already ends in DD gets no second one and also loses its last line break. A pause
// line ends in a single D and must not be taken for the end line, so DD still follows it.
TEST(BuildProgramTextLoad, APartialRangeSendsTheSelectionEndedByExactlyOneDD) {
    struct Case {
        const char* selected;
        const char* expected;
    } cases[] = {
        {"N    2: B      0 B   1000 B   1000 GY   L2 JT\r\nN    3: B   1000\r\n \t\r\n",
         "N    2: B      0 B   1000 B   1000 GY   L2 JT\r\nN    3: B   1000\r\nDD\r\n"},
        {"N    2: B\r\nDD\r\n", "N    2: B\r\nDD"},
        {"N    2: B\r\nDD", "N    2: B\r\nDD"},
        {"", "DD\r\n"},
        {"N     : D  \r\n", "N     : D\r\nDD\r\n"},
    };
    for (const Case& c : cases) {
        CDeviceInfo d;
        CEntityData program = ReadProgram();
        ProgramTextContext context;
        context.selectedText = c.selected;
        context.typedThickness = 1.0;
        BuildProgramText(d, program, nullptr, kProgramWhole, 1, 3, false, context);
        EXPECT_EQ(d.m_workTop.m_strText, c.expected) << c.selected;
        // The elements come from the range 1 to 3 and not from the selected text, so their count
        // is the same in each case.
        EXPECT_EQ(d.m_workTop.m_arrElements.size(), 2u);
    }
}

// Without pauses the text is joined from the stored code lines instead of copied. The comment line
// therefore disappears along with the pause, and DD is added at the end.
TEST(BuildProgramTextLoad, DeletingPausesJoinsTheLinesAndClearsPauseMarks) {
    CDeviceInfo d;
    d.m_bDeletePauses = 1;
    CEntityData program = ReadProgram();
    BuildProgramText(d, program, nullptr, kProgramWhole, 0, 3, false, {});
    EXPECT_EQ(d.m_workTop.m_strText,
              "N    1: B   1000 B      0 B   1000 GX   L1\r\n"
              "N    2: B      0 B   1000 B   1000 GY   L2 JT\r\n"
              "N    3: B   1000 B      0 B   1000 GX   L3\r\n"
              "DD\r\n");
    // The pause role has to go together with the pause line, or the element would still be marked
    // for a stop that the text no longer has.
    EXPECT_EQ(d.m_workTop.m_arrElements[1].segmentKind, kSegContour);
}

TEST(BuildProgramTextLoad, TopFaceProgramTakesTheTypedThicknessAndLeavesTheBottomEmpty) {
    CDeviceInfo d;
    // A leftover element from an earlier load, which loading a top face has to clear.
    d.m_workBottom.m_arrElements = {Line(0, 0, 1, 1)};
    CEntityData program = ReadProgram();
    program.m_bUnitMM = 1;
    ProgramTextContext context;
    context.typedThickness = 35.5;
    BuildProgramText(d, program, nullptr, kProgramTopFace, 0, 3, false, context);
    EXPECT_TRUE(d.m_workBottom.m_arrElements.empty());
    // A top-face load writes the typed thickness back into the source, while a whole load leaves
    // the source as it was. This is one reason why the source is not const.
    EXPECT_EQ(program.m_fThickness, 35.5f);
    for (const CEntityData* w : {&d.m_workTop, &d.m_workBottom}) {
        EXPECT_EQ(w->m_nTrackMode, 2);
        EXPECT_EQ(w->m_fThickness, 35.5f);
    }
    EXPECT_EQ(d.m_workTop.m_arrElements[2].end.z, 35.5);
    EXPECT_EQ(d.m_workTop.m_strText, program.m_strText);
    EXPECT_EQ(d.m_workTop.m_arrElements.back().segmentKind, kSegEndMark);
}

// The machine's views fit the top set's extents: a program loaded from a
// file (whole, top face or a part of it) frames its own elements, not the
// empty extents of the reset.
TEST(BuildProgramTextLoad, TheTopFramesTheLoadedElements) {
    // ReadProgram sets no extents, so the expected values must come from the loaded elements. The
    // range 0 to 1 holds only the move along y 0, which makes the largest y 0. The range 1 to 3
    // still reaches x 0 through the end of the last move.
    struct Case {
        uint8_t mode;
        int first, end;
        double minX, minY, maxX, maxY;
    } cases[] = {
        {kProgramWhole, 0, 3, 0, 0, 1000, 1000},
        {kProgramTopFace, 0, 3, 0, 0, 1000, 1000},
        {kProgramWhole, 0, 1, 0, 0, 1000, 0},
        {kProgramWhole, 1, 3, 0, 0, 1000, 1000},
    };
    for (const Case& c : cases) {
        CDeviceInfo d;
        CEntityData program = ReadProgram();
        ProgramTextContext context;
        context.typedThickness = 10.0;
        BuildProgramText(d, program, nullptr, c.mode, c.first, c.end, false, context);
        const CEntityData& top = d.m_workTop;
        const std::string label = "mode " + std::to_string(c.mode) + " [" + std::to_string(c.first) + ", " +
                                  std::to_string(c.end) + ")";
        EXPECT_DOUBLE_EQ(top.m_dMinX, c.minX) << label;
        EXPECT_DOUBLE_EQ(top.m_dMinY, c.minY) << label;
        EXPECT_DOUBLE_EQ(top.m_dMaxX, c.maxX) << label;
        EXPECT_DOUBLE_EQ(top.m_dMaxY, c.maxY) << label;
        EXPECT_EQ(top.m_dMaxZ, 10000.0) << label;
    }
}

// This load touches only the bottom. The typed 2 mm goes into the thickness field as 2000
// micrometres, and the elements stay at z 0.
TEST(BuildProgramTextLoad, BottomFaceProgramIsCopiedUnchanged) {
    CDeviceInfo d;
    d.m_workTop.m_strText = "top stays";
    CEntityData program = ReadProgram();
    ProgramTextContext context;
    context.typedThickness = 2.0;
    context.selectedText = "N    3: B   1000 \r\n";
    BuildProgramText(d, program, nullptr, kProgramBottomFace, 0, 3, false, context);
    EXPECT_EQ(d.m_workBottom.m_strText, program.m_strText);
    EXPECT_EQ(d.m_workBottom.m_fThickness, 2000.0f);
    EXPECT_EQ(d.m_workBottom.m_arrElements[0].start.z, 0.0);
    EXPECT_EQ(d.m_workBottom.m_arrElements.back().segmentKind, kSegEndMark);
    EXPECT_EQ(d.m_workTop.m_strText, "top stays");

    // A partial bottom load takes the selection with its trailing blank and adds no DD, unlike a
    // partial whole-program load. The origin is the start of element 2.
    BuildProgramText(d, program, nullptr, kProgramBottomFace, 2, 3, false, context);
    EXPECT_EQ(d.m_workBottom.m_strText, "N    3: B   1000 \r\n");  // the selection as it is
    EXPECT_EQ(d.m_workBottom.m_arrElements.size(), 1u);
    EXPECT_EQ(d.m_workBottom.m_ptOrigin, (Point3{1000, 1000, 0}));
}

// The check works on the pair already loaded and passes the working top as its own source. The
// larger total length decides the reference, and that length is copied to the other profile: 10
// becomes 20 in the top, or 5 becomes 10 in the bottom.
TEST(BuildProgramTextLoad, CheckMakesTheLongerProfileTheReference) {
    for (bool bottomLonger : {true, false}) {
        CDeviceInfo d;
        d.m_workTop.m_bUnitMM = 1;
        d.m_workTop.m_arrElements = {Line(0, 0, 10, 0)};
        d.m_workBottom.m_arrElements = {Line(0, 0, bottomLonger ? 20 : 5, 0)};
        d.m_workTop.m_dTotalLength = 10;
        d.m_workBottom.m_dTotalLength = bottomLonger ? 20 : 5;
        d.m_workBottom.m_dMaxX = 20;
        // All elements lie on y 0, so a -3 in the top later proves that the bottom's stored
        // extents were taken over and not computed again.
        d.m_workBottom.m_dMinY = -3;
        ProgramTextContext context;
        context.typedThickness = 8.0;
        BuildProgramText(d, d.m_workTop, nullptr, kProgramCheck, 0, 1, false, context);
        if (bottomLonger) {
            EXPECT_EQ(d.m_nWorkTaskValue, 0);
            EXPECT_EQ(d.m_workTop.m_dMaxX, 20.0);
            EXPECT_EQ(d.m_workTop.m_dMinY, -3.0);
            EXPECT_EQ(d.m_workTop.m_dMaxZ, 8.0);
            EXPECT_EQ(d.m_workTop.m_nProfileSign, 1);
            EXPECT_EQ(d.m_workBottom.m_nProfileSign, 1);
            EXPECT_DOUBLE_EQ(d.m_workTop.m_dTotalLength, 20.0);
        } else {
            EXPECT_EQ(d.m_nWorkTaskValue, 1);
            EXPECT_LT(d.m_workTop.m_nProfileSign, 0);
            EXPECT_LT(d.m_workBottom.m_nProfileSign, 0);
            EXPECT_DOUBLE_EQ(d.m_workBottom.m_dTotalLength, 10.0);
        }
        EXPECT_EQ(d.m_workTop.m_arrElements.size(), 1u);  // the pair itself is kept
    }
}

TEST(BuildProgramTextLoad, WholeTaperTaskBuildsItsBottomWithTheDevicesBuilder) {
    CDeviceInfo d;
    CEntityData task = GeneratedTask();
    task.m_nTrackMode = 1;
    // For a whole taper task this sign picks the reference: negative gives the top (value 1),
    // positive the bottom (value 0).
    task.m_nProfileSign = -1;
    task.m_fThickness = 15.0f;
    int calls = 0;
    ProgramTextContext context;
    context.typedThickness = 99.0;  // not used: a taper task has its own thickness
    // The builder must already get the filled working top, because it needs the task's thickness
    // of 15. Moving y by -1 makes the bottom easy to tell apart from a copy of the top.
    context.buildTaperBottom = [&](CDeviceInfo& device, const CEntityData& top, CEntityData& out) {
        ++calls;
        EXPECT_EQ(&device, &d);
        EXPECT_EQ(top.m_fThickness, 15.0f);
        for (PathElement e : top.m_arrElements) {
            e.start.y -= 1;
            e.end.y -= 1;
            out.m_arrElements.push_back(e);
        }
    };
    BuildProgramText(d, task, nullptr, kProgramWhole, 0, 9, false, context);
    EXPECT_EQ(calls, 1);
    // A whole load does not filter, so the markers stay and all nine records arrive. Element 0 is
    // the parameter record, which is why the checks below look at element 1.
    ASSERT_EQ(d.m_workBottom.m_arrElements.size(), 9u);
    EXPECT_EQ(d.m_workBottom.m_arrElements[1].start.y, -1.0);
    EXPECT_EQ(d.m_workTop.m_arrElements[1].start.z, 15.0);
    EXPECT_EQ(d.m_nWorkTaskValue, 1);
    EXPECT_EQ(d.m_workTop.m_strTaskFileName, "DIE");  // the task's block, not the file name
    EXPECT_EQ(d.m_workTop.m_nTrackMode, 1);

    task.m_nProfileSign = 1;
    BuildProgramText(d, task, nullptr, kProgramWhole, 0, 9, false, context);
    EXPECT_EQ(d.m_nWorkTaskValue, 0);
    EXPECT_EQ(d.m_workTop.m_dMinY, -1.0);  // extended by the reference bottom
}

TEST(BuildProgramTextLoad, AWorkingSetAsSourceIsReadBeforeItIsEmptied) {
    CDeviceInfo d;
    d.m_workTop = ReadProgram();
    // The source is the very set that the builder empties and fills again. Without a copy taken
    // first, the program would be lost before it is read. The expected text comes from a new
    // ReadProgram, since the working top no longer holds an untouched original.
    BuildProgramText(d, d.m_workTop, nullptr, kProgramWhole, 0, 3, false, {});
    EXPECT_EQ(d.m_workTop.m_arrElements.size(), 3u);
    EXPECT_EQ(d.m_workTop.m_strText, ReadProgram().m_strText);
    EXPECT_EQ(d.m_workBottom.m_arrElements.size(), 3u);
}

}  // namespace
}  // namespace sparvik
