/*
 * Checks the text generation against exact expected texts and against state left behind by earlier
 * calls. Most tests start from one small eight-element track, so the one-shot writer, the element
 * walk with its view state, the filling of the code boxes and the worker pass are compared with
 * the same reference strings. The worker tests call the pass synchronously for its results and use
 * a real thread with a gate only for the request rules. A last test writes thousands of random
 * moves and reads them back with the 3B parser. Lists are built anew for each run because writing
 * can remove or mark elements.
 */
#include "core/program_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <numbers>

#include "core/tests/nc_test_elements.h"

namespace sparvik {
namespace {

using testing::MakeArc;
using testing::MakeLine;

constexpr double kPi = std::numbers::pi;

// A small track: a lead-in, a contour with an arc, a lead-out, a jump to a
// second contour with a lead-in, a cut followed by a pause and a lead-out.
std::vector<PathElement> SmallTrack() {
    // The elements join end to start, as the writers walk from one end point to the next. The arc
    // has centre (0, 3), radius 2, start angle 0 and a sweep of half a turn, so it runs from (2,
    // 3) over the top at Y 5 to (-2, 3). The jump is index 4 and the pause is on index 6; tests
    // below rely on both positions.
    return {
        MakeLine(0, 0, 2, 0, kSegLeadIn),
        MakeLine(2, 0, 2, 3),
        MakeArc(0, 3, 2, 0, kPi),
        MakeLine(-2, 3, -2, 0, kSegLeadOut),
        MakeLine(-2, 0, 10, 0, kSegJump, 1),
        MakeLine(10, 0, 10, -1, kSegLeadIn),
        MakeLine(10, -1, 12, -1, kSegPause),
        MakeLine(12, -1, 10, -1, kSegLeadOut),
    };
}

const char* const kSmallTrack3B =
    "N    1: B   2000 B      0 B    2000 GX   L1 ;    2.000 ,      0.000\r\n"
    "N    2: B      0 B   3000 B    3000 GY   L2 ;    2.000 ,      3.000\r\n"
    "N    3: B   2000 B      0 B    4000 GY  NR1 ;   -2.000 ,      3.000\r\n"
    "N    4: B      0 B   3000 B    3000 GY   L4 ;   -2.000 ,      0.000\r\n"
    "N     : D\r\n"
    "N    5: B  12000 B      0 B   12000 GX   L1 JT; 10.000 ,      0.000\r\n"
    "N     : D\r\n"
    "N    6: B      0 B   1000 B    1000 GY   L4 ;   10.000 ,     -1.000\r\n"
    "N    7: B   2000 B      0 B    2000 GX   L1 ;   12.000 ,     -1.000\r\n"
    "N     : D\r\n"
    "N    8: B   2000 B      0 B    2000 GX   L3 ;   10.000 ,     -1.000\r\n";

const char* const kSmallTrackIso =
    "N      G90 G92 X0.0 Y0.0;\r\n"
    "N    1 G01 X   2.0000 Y   0.0000;\r\n"
    "N    2 G01 X   2.0000 Y   3.0000;\r\n"
    "N    3 G03 X  -2.0000 Y   3.0000 I  -2.0000 J   0.0000;\r\n"
    "N    4 G01 X  -2.0000 Y   0.0000;\r\n"
    "N      M00;\r\n"
    "N    5 G00 X  10.0000 Y   0.0000;\r\n"
    "N      M00;\r\n"
    "N    6 G01 X  10.0000 Y  -1.0000;\r\n"
    "N    7 G01 X  12.0000 Y  -1.0000;\r\n"
    "N      M00;\r\n"
    "N    8 G01 X  10.0000 Y  -1.0000;\r\n";

const char* const kSmallTrackHfIso =
    "N      G90 G92 X0.0 Y0.0 Z40.000\r\n"
    "N    1 G01 X   2.0000 Y   0.0000  { LEAD IN }\r\n"
    "N    2 G01 X   2.0000 Y   3.0000\r\n"
    "N    3 G03 X  -2.0000 Y   3.0000 I   0.0000 J   3.0000\r\n"
    "N    4 G01 X  -2.0000 Y   0.0000  { LEAD OUT }\r\n"
    "N      M00\r\n"
    "N    5 G00 X  10.0000 Y   0.0000\r\n"
    "N      M00\r\n"
    "N    6 G01 X  10.0000 Y  -1.0000  { LEAD IN }\r\n"
    "N    7 G01 X  12.0000 Y  -1.0000\r\n"
    "N      M00\r\n"
    "N    8 G01 X  10.0000 Y  -1.0000  { LEAD OUT }\r\n";

// The default thickness of 40 is what the golden HF header prints as Z40.000, so changing it
// breaks that text. The tolerance keeps its default.
CodeWriterDevice Device(int dialect, uint8_t cutKind = 0, float thickness = 40.0f) {
    CodeWriterDevice d;
    d.m_nCodeType = dialect;
    d.m_nCutKind = cutKind;
    d.m_fThickness = thickness;
    return d;
}

// The lines of a text without their CR LF, pause lines left out.
std::vector<std::string> NumberedLines(const std::string& text) {
    // The number is right-aligned to end at index 5, so the first digit of an element line is
    // found before index 6. In a header such as "N      G90" the first digit is at index 8, and a
    // 3B pause has none, which makes the search return npos; both are left out.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // A last line without CR LF is taken to the end of the text. Stepping past it by two then
        // puts the position beyond the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Element lines carry a number; pauses and headers do not.
        if (line.size() > 5 && line.find_first_of("0123456789") < 6) out.push_back(line);
        at = end + 2;
    }
    return out;
}

// Both 3B dialects must give the same text even though one runs with cut kind 1: lead comments and
// the Z word have no 3B form. The ISO G case shows the same for its own text.
TEST(WriteProgramCode, WholeProgramGoldenTexts) {
    struct Case {
        int dialect;
        uint8_t cutKind;
        const char* text;
    } cases[] = {
        {kDialect3B, 0, kSmallTrack3B},
        {kDialectHf3B, 1, kSmallTrack3B},
        {kDialectIsoG, 1, kSmallTrackIso},
        {kDialectHfG, 1, kSmallTrackHfIso},
    };
    for (const Case& c : cases) {
        std::vector<PathElement> list = SmallTrack();
        std::vector<std::string> lines;
        std::string text;
        WriteProgramCode(list, lines, text, c.dialect, Device(c.dialect, c.cutKind));
        EXPECT_EQ(text, c.text) << "dialect " << c.dialect;
        // The sizes are asserted first, so a wrong count stops the test before the entries are
        // compared. That comparison works because no element of this track leaves a blank entry;
        // blank ones would be missing from the numbered lines of the text.
        ASSERT_EQ(lines.size(), list.size());
        ASSERT_EQ(list.size(), 8u);
        // Every element's entry is its own line of the text.
        std::vector<std::string> numbered;
        for (const std::string& l : lines) numbered.push_back(l);
        std::vector<std::string> fromText;
        for (const std::string& l : NumberedLines(text)) fromText.push_back(l);
        EXPECT_EQ(numbered, fromText);
    }
}

// An ISO text normally opens with its G92 line, so this also pins that no header is written when
// there is nothing to cut.
TEST(WriteProgramCode, EmptyListGivesEmptyTextInEveryDialect) {
    for (int d = 0; d < 5; ++d) {
        std::vector<PathElement> list;
        std::vector<std::string> lines;
        std::string text;
        WriteProgramCode(list, lines, text, d, Device(d, 1));
        EXPECT_EQ(text, "");
        EXPECT_TRUE(lines.empty());
    }
}

TEST(WriteProgramCode, ZeroLengthJumpDisappearsFromListAndText) {
    for (int dialect : {kDialect3B, kDialectIsoG}) {
        std::vector<PathElement> list = SmallTrack();
        // A jump that goes nowhere, between the first two cuts.
        list.insert(list.begin() + 1, MakeLine(2, 0, 2.0004, 0, kSegJump, 1));
        std::vector<std::string> lines;
        std::string text;
        WriteProgramCode(list, lines, text, dialect, Device(dialect));
        EXPECT_EQ(list.size(), 8u);
        EXPECT_EQ(lines.size(), 8u);
        EXPECT_EQ(text, dialect == kDialect3B ? kSmallTrack3B : kSmallTrackIso);
        EXPECT_EQ(list[1].end, (Point3{2, 3, 0})) << "the element after it moved up and was written once";
    }
}

// A jump has a pause before and after it. Between two jumps these are the same stop, so three M00
// lines are expected here, not four. This is what the pause-written flag carried from element to
// element is for.
TEST(WriteProgramCode, TwoJumpsInARowShareOnePause) {
    std::vector<PathElement> list = {
        MakeLine(0, 0, 1, 0),
        MakeLine(1, 0, 5, 0, kSegJump, 1),
        MakeLine(5, 0, 5, 5, kSegJump, 1),
        MakeLine(5, 5, 6, 5),
    };
    std::vector<std::string> lines;
    std::string text;
    WriteProgramCode(list, lines, text, kDialectIsoG, Device(kDialectIsoG));
    EXPECT_EQ(text,
              "N      G90 G92 X0.0 Y0.0;\r\n"
              "N    1 G01 X   1.0000 Y   0.0000;\r\n"
              "N      M00;\r\n"
              "N    2 G00 X   5.0000 Y   0.0000;\r\n"
              "N      M00;\r\n"
              "N    3 G00 X   5.0000 Y   5.0000;\r\n"
              "N      M00;\r\n"
              "N    4 G01 X   6.0000 Y   5.0000;\r\n");
}

// The entry list must stay aligned with the element list even where an element writes no numbered
// line. Of these seven elements two get a number, yet there are seven entries, and the second
// numbered line is 2 because comments and pauses leave the counter alone.
TEST(WriteProgramCode, EntriesForElementsWithoutMotionLines) {
    PathElement circle = MakeArc(0, 0, 1, 0, 2 * kPi);
    circle.kind = kKindCircle;
    PathElement param = ZeroElement();
    param.kind = kKindParameters;
    // The expected comment line shows how the stored values are printed: the pulse width 10 as
    // PW=10, the gap ratio 6.0 as PG=60, and the stored TW of 0 as TW=1.
    param.SetParamPulseWidth(10);
    param.SetParamGapRatio(6.0f);
    param.SetParamCustomCode(1);
    param.SetParamTw(0);
    PathElement taper = ZeroElement();
    taper.kind = kKindTaper;
    taper.SetTaper3B(1.5f);
    PathElement marker = ZeroElement();
    marker.segmentKind = kSegPause;  // a kind 0 record still ends in a pause
    std::vector<PathElement> list = {
        param, MakeLine(0, 0, 1, 0), circle, MakeLine(1, 0, 1.0004, 0), taper, marker, MakeLine(1, 0, 1, 1),
    };
    std::vector<std::string> lines;
    std::string text;
    WriteProgramCode(list, lines, text, kDialect3B, Device(kDialect3B));
    EXPECT_EQ(text,
              "N     : (CUSTOM=1 PW=10 PG=60 PC=0 WS=0 LS=0 FW=0 TW=1)\r\n"
              "N    1: B   1000 B      0 B    1000 GX   L1 ;    1.000 ,      0.000\r\n"
              "N     : ( DEG = 1.500 )\r\n"
              "N     : D\r\n"
              "N    2: B      0 B   1000 B    1000 GY   L2 ;    1.000 ,      1.000\r\n");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "") << "a full circle writes no line";
    EXPECT_EQ(lines[3], " ") << "a 3B line of zero counts";
    // A cut too short for a 3B count stays in the list and is marked as dropped, whereas a
    // zero-length jump is erased. Indexes behind it therefore do not shift.
    EXPECT_EQ(list[3].kind, kKindDropped);
    // The marker's pause does reach the text as a D line, but its entry stays empty because a
    // pause belongs to no element line.
    EXPECT_EQ(lines[5], "");
}

// ---- the programming view's walk ------------------------------------------------

TEST(FormatElementCode, TrackWalkKeepsItsStateInTheView) {
    CEntityData set;
    set.m_arrElements = SmallTrack();
    CodeWriterState state;
    std::vector<CTrackHistoryRecord> history;
    RegenerateTrackCode(set, history, false, state, Device(kDialect3B));
    EXPECT_EQ(set.m_strText, kSmallTrack3B);
    // The counter and the element count agree here only because each of the eight elements writes
    // one numbered line; blank moves would make them differ.
    EXPECT_EQ(state.m_nCodeLine, 8);
    EXPECT_EQ(state.m_nCodeLineCount, 8);
    EXPECT_EQ(state.m_nCodeElements, 8);
    EXPECT_EQ(state.m_bCodeFirst, 0);
    EXPECT_EQ(set.m_ptOrigin, (Point3{0, 0, 0}));
    EXPECT_NEAR(state.m_ptCodePos.x, 10, 1e-12);
    EXPECT_NEAR(state.m_ptCodePos.y, -1, 1e-12);
    ASSERT_EQ(set.m_arrLines.size(), 8u);
    EXPECT_EQ(set.m_arrLines[4], "N    5: B  12000 B      0 B   12000 GX   L1 JT; 10.000 ,      0.000");

    // One record before the jump line, one at the end.
    ASSERT_EQ(history.size(), 2u);
    // The record is taken before the jump and its pause are written, so cutting the text back to
    // this length leaves the first four lines. Index 4, counter 4 and position (-2, 0) describe
    // that same moment, and an undo needs all four values to match.
    EXPECT_EQ(history[0].textLength, static_cast<int32_t>(std::string(kSmallTrack3B).find("N     : D")))
        << "the pause before the jump is not yet written";
    EXPECT_EQ(history[0].elementIndex, 4);
    EXPECT_EQ(history[0].lineCounter, 4);
    EXPECT_NEAR(history[0].position.x, -2, 1e-12);
    EXPECT_EQ(history[1].textLength, static_cast<int32_t>(set.m_strText.size()));
    EXPECT_EQ(history[1].elementIndex, 8);
    EXPECT_EQ(history[1].lineCounter, 8);

    // A further element from the temporary track continues the numbering.
    std::vector<PathElement> temporary = {MakeLine(10, -1, 10, -3)};
    // Index 8 minus the 8 elements already written selects element 0 of the temporary track. The
    // counter goes on from 8 to 9, and the line starts from the kept position (10, -1), which
    // gives the count 2000. A plain cut returns false, so a following jump would write its own
    // pause.
    const bool pause = FormatElementCode(set, 8, false, false, state, Device(kDialect3B), &temporary);
    EXPECT_FALSE(pause);
    ASSERT_EQ(set.m_arrLines.size(), 9u);
    EXPECT_EQ(set.m_arrLines[8], "N    9: B      0 B   2000 B    2000 GY   L4 ;   10.000 ,     -3.000");
}

// Neither the 0.0003 cut nor the 0.0004 jump gets a line or a number, but the jump's pause is
// still written once. The list keeps its four elements because the view addresses them by index,
// and the blank entries keep the lines aligned with it.
TEST(FormatElementCode, SkipsZeroMovesWithoutEntries) {
    CEntityData set;
    set.m_arrElements = {MakeLine(0, 0, 1, 0), MakeLine(1, 0, 1.0003, 0), MakeLine(1, 0, 1, 0.0004, kSegJump, 1),
                         MakeLine(1, 0, 1, 1)};
    CodeWriterState state;
    std::vector<CTrackHistoryRecord> history;
    RegenerateTrackCode(set, history, false, state, Device(kDialect3B));
    EXPECT_EQ(set.m_arrElements.size(), 4u) << "the track walk removes nothing";
    EXPECT_EQ(set.m_strText,
              "N    1: B   1000 B      0 B    1000 GX   L1 ;    1.000 ,      0.000\r\n"
              "N     : D\r\n"
              "N    2: B      0 B   1000 B    1000 GY   L2 ;    1.000 ,      1.000\r\n");
    ASSERT_EQ(set.m_arrLines.size(), 4u);
    EXPECT_EQ(set.m_arrLines[1], "");
    EXPECT_EQ(set.m_arrLines[2], "");
}

// A track whose leading elements write nothing (zero moves, records with
// no form) is regenerated as the element-by-element walk writes it: the
// first written move still starts the program, in every dialect.
TEST(RegenerateTrackCode, LeadingSilentElementsWriteAsTheElementWalk) {
    PathElement dropped = ZeroElement();
    dropped.kind = kKindDropped;
    // Two silent elements come before a zero-length jump, and another follows it. The first real
    // move is index 4, so code that ties the program start to index 0 would fail here.
    const std::vector<PathElement> track = {MakeLine(2, 2, 2, 2), dropped, MakeLine(2, 2, 2, 2, kSegJump, 1),
                                            dropped, MakeLine(2, 2, 5, 2), MakeLine(5, 2, 5, 6, kSegJump, 1),
                                            MakeLine(5, 6, 1, 6)};
    for (int dialect = kDialect3B; dialect < kDialectCount; ++dialect) {
        SCOPED_TRACE(dialect);
        CEntityData walked;
        walked.m_arrElements = track;
        CodeWriterState walkState;
        bool pause = false;
        int32_t textBeforeJump = -1;
        for (int i = 0; i < static_cast<int>(track.size()); ++i) {
            // The length is noted just before the jump at index 2 is handed over, which is the
            // moment the regeneration takes its history record for it.
            if (i == 2) textBeforeJump = static_cast<int32_t>(walked.m_strText.size());
            pause = FormatElementCode(walked, i, pause, false, walkState, Device(dialect));
        }
        CEntityData regenerated;
        regenerated.m_arrElements = track;
        // Old entries must be cleared by the regeneration. If they were kept, the comparison with
        // the freshly walked set would fail.
        regenerated.m_arrLines = {"stale", "stale"};
        CodeWriterState state;
        std::vector<CTrackHistoryRecord> history;
        RegenerateTrackCode(regenerated, history, false, state, Device(dialect));
        EXPECT_FALSE(regenerated.m_strText.empty());
        EXPECT_EQ(regenerated.m_strText, walked.m_strText);
        EXPECT_EQ(regenerated.m_arrLines, walked.m_arrLines);
        EXPECT_EQ(state.m_nCodeLine, walkState.m_nCodeLine);
        EXPECT_EQ(state.m_ptCodePos, walkState.m_ptCodePos);
        EXPECT_EQ(regenerated.m_ptOrigin, walked.m_ptOrigin);
        // Three records are two jumps, at indexes 2 and 5, plus the one at the end. The
        // zero-length jump gets its record although it writes no line.
        ASSERT_EQ(history.size(), 3u);
        EXPECT_EQ(history[0].elementIndex, 2);
        EXPECT_EQ(history[0].textLength, textBeforeJump);
    }
}

// A 3B line holds differences, so its start matters. To reach (4, 4) from the end of the cut at
// (4, 0) takes 0 and 4000 in direction L2; from the anchor (1, 0) it takes 3000 and 4000 in L1. An
// ISO line names the absolute target, so the anchor changes nothing there.
TEST(FormatElementCode, JumpAnchorMovesOnly3BJumps) {
    auto run = [](int dialect, bool anchor) {
        CEntityData set;
        set.m_arrElements = {MakeLine(0, 0, 4, 0), MakeLine(4, 0, 4, 4, kSegJump, 1)};
        CodeWriterState state;
        state.m_bJumpAnchor = anchor ? 1 : 0;
        state.m_ptJumpAnchor = {1, 0, 0};
        std::vector<CTrackHistoryRecord> history;
        RegenerateTrackCode(set, history, false, state, Device(dialect));
        return set.m_arrLines[1];
    };
    EXPECT_EQ(run(kDialect3B, false), "N    2: B      0 B   4000 B    4000 GY   L2 JT;  4.000 ,      4.000");
    EXPECT_EQ(run(kDialect3B, true), "N    2: B   3000 B   4000 B    4000 GY   L1 JT;  4.000 ,      4.000");
    EXPECT_EQ(run(kDialectIsoG, true), run(kDialectIsoG, false));
}

// ---- showing the view's tracks --------------------------------------------------

struct RecordingSink : CodeBoxSink {
    std::vector<std::string> events;
    void ClearFileListSelection() override { events.push_back("clear"); }
    void SetCodeText(Box box, const std::string& text, bool caretAtEnd) override {
        // An event reads "box2^:123": the box number, a caret mark when the caret goes to the end,
        // and the text length. Storing all calls in one list lets the tests check their order as
        // well.
        events.push_back("box" + std::to_string(box) + (caretAtEnd ? "^" : "") + ":" + std::to_string(text.size()));
    }
};

TEST(RegenerateCodeAndShow, FillsTheCodeBoxesOfTheTracks) {
    CEntityData a, b;
    a.m_arrElements = SmallTrack();
    b.m_arrElements = {MakeLine(0, 0, 1, 0)};
    std::vector<CTrackHistoryRecord> ha, hb;
    CodeWriterState state;
    TrackCodeView view;
    view.trackA = &a;
    view.trackB = &b;
    view.historyA = &ha;
    view.historyB = &hb;
    view.state = &state;
    int rebuilt = 0;
    view.rebuildTaperContour = [&](const CEntityData&, CEntityData& out) {
        ++rebuilt;
        out.m_arrElements = {MakeLine(0, 0, 0, 2)};
    };

    // Plain cutting, shown: track A goes to both boxes.
    RecordingSink sink;
    // The file list selection is cleared before any box is filled. Box 2 comes next with the caret
    // at its end, then box 1 without moving the caret.
    EXPECT_EQ(RegenerateCodeAndShow(view, Device(kDialectIsoG), sink, true), 0);
    const std::string aSize = std::to_string(a.m_strText.size());
    EXPECT_EQ(sink.events, (std::vector<std::string>{"clear", "box2^:" + aSize, "box1:" + aSize}));
    EXPECT_EQ(a.m_strText, kSmallTrackIso);
    EXPECT_EQ(rebuilt, 0);
    EXPECT_EQ(state.m_nCodeElements, 8);

    // Taper programming: the bottom is rebuilt, written whole and shown too.
    view.taperProgramming = true;
    RecordingSink taper;
    RegenerateCodeAndShow(view, Device(kDialectHfG, 1), taper, true);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(b.m_strText, "N      G90 G92 X0.0 Y0.0 Z40.000\r\nN    1 G01 X   0.0000 Y   2.0000\r\n");
    EXPECT_EQ(taper.events[2], "box3^:" + std::to_string(b.m_strText.size()));
    // U and V words mark the upper profile, so finding them shows that track A was written with
    // the upper flag. The bottom above has plain X and Y.
    EXPECT_NE(a.m_strText.find("U   2.0000 V   0.0000"), std::string::npos) << "the top is the upper profile";

    // Not shown: track B is regenerated into the second box.
    RecordingSink hidden;
    view.taperProgramming = false;
    RegenerateCodeAndShow(view, Device(kDialect3B), hidden, false);
    // The line to (0, 2) is still the one left by the taper step, now written in 3B: with taper
    // programming off nothing rebuilds track B, but its text is made again from its elements.
    EXPECT_EQ(b.m_strText, "N    1: B      0 B   2000 B    2000 GY   L2 ;    0.000 ,      2.000\r\n");
    EXPECT_EQ(hidden.events[1], "box2^:" + std::to_string(b.m_strText.size()));
    // The walk state now belongs to track B with its single element. A temporary track would
    // continue from there and no longer from track A's eight.
    EXPECT_EQ(state.m_nCodeElements, 1);
}

// ---- the regeneration worker ----------------------------------------------------

CEntityData StoredTrack(int dialect) {
    CEntityData set;
    set.m_arrElements = SmallTrack();
    // A stored count of zero makes the pass produce no text, so it has to be set along with the
    // elements. The dialect comes from the set itself, not from a device, and the length is chosen
    // to exceed 16 bits.
    set.m_nStoredCount = static_cast<int32_t>(set.m_arrElements.size());
    set.m_nTrackCodeType = static_cast<uint8_t>(dialect);
    set.m_dTotalLength = 70000.7;
    set.m_fThickness = 25.0f;
    return set;
}

RegenerateRequest HeaderRequest() {
    RegenerateRequest r;
    r.buildHeader = [](std::string& text, const CEntityData&) { text = "********\r\nHEADER\r\n"; };
    return r;
}

TEST(RegenerateThreadProc, OnePassWritesHeaderWalkAndTerminator) {
    const std::string body3B = kSmallTrack3B;
    // The text is cut after its first CR LF, which removes the G92 line; the expected ISO text
    // below puts that line back itself and adds the terminator.
    const std::string bodyIso = std::string(kSmallTrackIso).substr(std::string(kSmallTrackIso).find("\r\n") + 2);
    struct Case {
        int dialect;
        std::string text;
        int32_t codeKind;
    } cases[] = {
        {kDialect3B, "********\r\nHEADER\r\n" + body3B + "DD\r\n", 0},
        {kDialectIsoG, "N      G90 G92 X0.0 Y0.0;\r\n" + bodyIso + "N      M02;\r\n", 2},
        {kDialectHfG, "N      G90 G92 X0.0 Y0.0\r\n", 2},
    };
    for (const Case& c : cases) {
        CEntityData set = StoredTrack(c.dialect);
        std::string handed;
        RegenerateRequest req = HeaderRequest();
        req.onDone = [&](std::string text) { handed = std::move(text); };
        ASSERT_TRUE(RegenerateThreadProc(set, req));
        if (c.dialect == kDialectHfG) {
            EXPECT_EQ(set.m_strText.substr(0, c.text.size()), c.text);
            EXPECT_EQ(set.m_strText.substr(set.m_strText.size() - 12), "N      M02\r\n");
        } else {
            EXPECT_EQ(set.m_strText, c.text);
        }
        EXPECT_EQ(handed, set.m_strText);
        EXPECT_EQ(set.m_nCodeKind, c.codeKind);
        // Pauses, header and terminator are not counted, so the line count is the eight elements.
        EXPECT_EQ(set.m_nLineCount, 8);
        EXPECT_EQ(set.m_nCutLength, 65535) << "70,000 mm does not fit 16 bits: the largest value, not a wrap";
        EXPECT_EQ(set.m_bLoaded, 1);
        EXPECT_EQ(set.m_bUnitMM, 1);
        EXPECT_EQ(set.m_arrLines.size(), 8u);
        EXPECT_DOUBLE_EQ(set.m_dMaxX, 12);
        EXPECT_DOUBLE_EQ(set.m_dMinY, -1);
        // Both arc ends lie at Y 3, so 5 comes from the centre's 3 plus the radius 2. Bounds taken
        // from end points alone would give 3.
        EXPECT_DOUBLE_EQ(set.m_dMaxY, 5) << "the arc's top";
    }
}

// This dialect gets the header block that the ISO G text lacks. Its pauses have no semicolon
// although its moves do, and its text ends in a percent sign without a line end.
TEST(RegenerateThreadProc, VariantDialectEndsWithItsTerminator) {
    CEntityData set = StoredTrack(kDialectIsoVariant);
    ASSERT_TRUE(RegenerateThreadProc(set, HeaderRequest()));
    EXPECT_EQ(set.m_strText.substr(0, 18), "********\r\nHEADER\r\n");
    EXPECT_NE(set.m_strText.find("N    3 G03 X  -2.0000 Y   3.0000 I  -2.0000 J   0.0000;\r\n"), std::string::npos);
    EXPECT_NE(set.m_strText.find("N      M00\r\nN    5 G00"), std::string::npos);
    const std::string end = "N      T85 T87 M02;\r\n%";
    EXPECT_EQ(set.m_strText.substr(set.m_strText.size() - end.size()), end);
}

TEST(RegenerateThreadProc, SecondProfileIsWrittenWhenItExisted) {
    for (bool existed : {false, true}) {
        CEntityData set = StoredTrack(kDialectIsoG);
        set.m_nTrackMode = 2;
        auto second = std::make_shared<CEntityData>();
        second->m_arrElements = {MakeLine(0, 0, 0, 1), MakeLine(0, 1, 0, 1.0002, kSegJump, 1)};
        second->m_strText = "stale";
        RegenerateRequest req = HeaderRequest();
        req.secondProfile = second;
        req.secondExisted = existed;
        ASSERT_TRUE(RegenerateThreadProc(set, req));
        if (existed) {
            // The jump of 0.0002 is removed from the second profile's list and writes no pause
            // either. This text has no M02 terminator, unlike that of the stored track itself.
            EXPECT_EQ(second->m_strText, "N      G90 G92 X0.0 Y0.0;\r\nN    1 G01 X   0.0000 Y   1.0000;\r\n");
            EXPECT_EQ(second->m_arrElements.size(), 1u);
            EXPECT_EQ(second->m_nLineCount, 1);
        } else {
            // A profile that did not exist before the lookup is left untouched, even though the
            // request carries a pointer to it.
            EXPECT_EQ(second->m_strText, "stale");
        }
    }
}

// The fraction is cut off, not rounded: 1234.9 gives 1234 and 65534.99 gives 65534. From 65535
// upwards the result stays at 65535.
TEST(RegenerateThreadProc, CutLengthIsWholeMillimetresCappedAtSixteenBits) {
    const struct {
        double total;
        uint16_t cut;
    } cases[] = {{1234.9, 1234}, {65534.99, 65534}, {65535.5, 65535}, {70000.7, 65535}, {1.0e7, 65535}, {0.4, 0}};
    for (const auto& c : cases) {
        CEntityData set = StoredTrack(kDialect3B);
        set.m_dTotalLength = c.total;
        ASSERT_TRUE(RegenerateThreadProc(set, HeaderRequest()));
        EXPECT_EQ(set.m_nCutLength, c.cut) << c.total;
    }
}

TEST(RegenerateThreadProc, UnstoredSetGetsNoTextAndAStopHandsNothingBack) {
    CEntityData set = StoredTrack(kDialect3B);
    set.m_nStoredCount = 0;
    set.m_strText = "old";
    // Having nothing stored is not a failure: the pass completes and returns true, but it clears
    // the old text and sets the cut length to 0 despite the total length still in the set.
    ASSERT_TRUE(RegenerateThreadProc(set, HeaderRequest()));
    EXPECT_EQ(set.m_strText, "");
    EXPECT_EQ(set.m_nCutLength, 0);

    CEntityData stopped = StoredTrack(kDialect3B);
    std::stop_source source;
    // The stop is requested before the pass begins, so the result does not depend on timing. The
    // set must stay unloaded, or a later unforced start would skip it.
    source.request_stop();
    bool handed = false;
    RegenerateRequest req = HeaderRequest();
    req.onDone = [&](std::string) { handed = true; };
    EXPECT_FALSE(RegenerateThreadProc(stopped, req, source.get_token()));
    EXPECT_FALSE(handed);
    EXPECT_EQ(stopped.m_bLoaded, 0);
    EXPECT_EQ(stopped.m_arrElements.size(), 8u) << "a stopped pass loses no elements";
}

// A gate the first pass waits at, so that requests arrive while it runs.
struct Gate {
    // One condition variable serves both directions, each with its own flag. The flags are changed
    // under the mutex and tested by the waits, so a notification sent before the other side waits
    // is not lost. Once opened, the gate stays open.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool reached = false;
    void Wait() {
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        // Waiting releases the mutex, which lets the other thread see that the gate was reached
        // and then open it.
        cv.wait(lock, [&] { return open; });
    }
    void AwaitReached() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return reached; });
    }
    void Open() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(StartRegenerateThread, ForcedRequestsWhileRunningGiveExactlyOneMorePass) {
    CEntityData set = StoredTrack(kDialect3B);
    Gate gate;
    // The counters are changed on the worker and read by the test thread, hence atomic. The
    // callbacks hold references to locals, so the test has to wait for the worker before these go
    // out of scope.
    std::atomic<int> passes{0};
    std::atomic<int> gatedPasses{0};
    RegenerateRequest first;
    first.buildHeader = [&](std::string& text, const CEntityData&) {
        ++gatedPasses;
        gate.Wait();
        text.clear();
    };
    first.onDone = [&](std::string) { ++passes; };
    StartRegenerateThread(set, false, first);
    // From here the worker is known to be inside its first pass, so the three requests below
    // arrive while it runs and not before or after.
    gate.AwaitReached();
    EXPECT_TRUE(set.WorkerRunning());

    RegenerateRequest again;
    std::string handed;
    again.buildHeader = [](std::string& text, const CEntityData&) { text = "AGAIN\r\n"; };
    again.onDone = [&](std::string text) {
        handed = std::move(text);
        ++passes;
    };
    StartRegenerateThread(set, false, again);  // unforced: ignored
    StartRegenerateThread(set, true, again);
    StartRegenerateThread(set, true, again);  // recorded once
    gate.Open();
    set.WaitWorker();
    EXPECT_EQ(passes.load(), 2);
    // The gated header builder ran once while two passes completed, so the second pass used the
    // newer request's callbacks and not those it was started with.
    EXPECT_EQ(gatedPasses.load(), 1);
    EXPECT_EQ(handed.substr(0, 7), "AGAIN\r\n");
    EXPECT_EQ(set.m_bLoaded, 1);

    // Loaded now: an unforced start does nothing, a forced one runs again.
    StartRegenerateThread(set, false, again);
    set.WaitWorker();
    EXPECT_EQ(passes.load(), 2);
    StartRegenerateThread(set, true, again);
    set.WaitWorker();
    EXPECT_EQ(passes.load(), 3);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

// What the writer says the controller reaches (the comment of each line)
// is where the 3B reader ends each element when it reads the text back:
// both walk the same counts on the same rounded circles.
TEST(RoundTrip3B, ReadBackEndsWhereTheWriterSaidTheWireWouldBe) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<PathElement> list;
    Point3 p{0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        PathElement e;
        if (unit(rng) < 0.4) {
            e = MakeLine(p.x, p.y, p.x + 40 * (unit(rng) - 0.5), p.y + 40 * (unit(rng) - 0.5));
        } else {
            // Multiplying two random numbers favours small radii while still reaching about 300,
            // so both tight and wide arcs occur.
            const double r = 0.2 + 300 * unit(rng) * unit(rng);
            const double a0 = 2 * kPi * unit(rng);
            // The sweep lies between 0.05 and 6.25 radians in either direction. It stays below a
            // full turn of about 6.283, where start and end would coincide.
            const double sweep = (unit(rng) < 0.5 ? -1 : 1) * (0.05 + 6.2 * unit(rng));
            // The centre is set back from the current point by the radius along the start angle:
            // for p (10, 0), r 5 and a0 0 it is (5, 0), so the arc starts at p.
            e = MakeArc(p.x - r * std::cos(a0), p.y - r * std::sin(a0), r, a0, sweep);
            // The start computed through sine and cosine can differ from p in the last digits.
            // Storing p itself keeps the chain joined exactly.
            e.start = p;
        }
        list.push_back(e);
        p = e.end;
    }
    std::vector<std::string> lines;
    std::string text;
    WriteProgramCode(list, lines, text, kDialect3B, Device(kDialect3B));
    // Writing a whole program does not add the terminator, so the DD that ends a stored 3B program
    // is appended here.
    text += ProgramTerminator(kDialect3B);

    CEntityData read;
    read.m_strText = text;
    read.m_nParseState = -1;
    read.Parse3B();
    std::vector<std::pair<double, double>> said;
    for (const std::string& line : lines) {
        // A blank entry is a move whose counts are all zero. It has no line in the text, so the
        // reader makes no element for it and it must not be counted.
        if (line == " ") continue;
        double x = 0, y = 0;
        // The end point follows the semicolon in the line's comment, for example "2.000 ,
        // 3.000". A result of 2 means both numbers were read.
        ASSERT_EQ(std::sscanf(line.c_str() + line.find(';') + 1, "%lf , %lf", &x, &y), 2) << line;
        said.emplace_back(x, y);
    }
    ASSERT_EQ(read.m_arrElements.size(), said.size());
    int off = 0;
    for (size_t i = 0; i < said.size(); ++i) {
        const PathElement& e = read.m_arrElements[i];
        // The reader works in thousandths, so a written 2.000 is compared as 2000. The tolerance
        // of 0.01 is far below one count, so an end point off by a single count is found.
        const bool same = std::fabs(e.end.x - said[i].first * 1000) < 0.01 && std::fabs(e.end.y - said[i].second * 1000) < 0.01;
        // The counter goes up for every mismatch, but details are printed for the first five only,
        // which keeps the output short when an early error shifts all later elements.
        if (!same && ++off <= 5) {
            ADD_FAILURE() << "element " << i << ": read (" << e.end.x << ", " << e.end.y << ") written "
                          << read.m_arrLines[i];
        }
    }
    EXPECT_EQ(off, 0);
}

}  // namespace
}  // namespace sparvik
