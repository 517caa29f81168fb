#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/entity_data.h"
#include "core/parse_3b.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;

std::string Program(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines) text += std::string(l) + "\r\n";
    return text;
}

void Parse(CEntityData& set, const std::string& text, bool labelled = false) {
    set.m_strText = text;
    set.m_nParseState = -1;
    set.m_ptCurrent = {};
    set.ResetBounds();
    if (labelled)
        set.ParseLabelled3B();
    else
        set.Parse3B();
}

TEST(Parse3BLineWord, MovesByDirectionAndCountAxis) {
    const struct {
        const char* word;
        double ex, ey, length;
    } cases[] = {
        {"B1000B0B1000GXL1", 1000, 0, 1000},
        {"B0B0B1000GYL2", 0, 1000, 1000},
        {"B3000B4000B4000GYL3", -3000, -4000, 5000},  // J is not used when x or y is given
        {"B0B0B500GXL4", 500, 0, 500},
        {"B0B0B500GYL4", 0, -500, 500},
        {"B 300 B 400 B 400 G X L 1", 300, 400, 500},  // blanks inside the word are dropped
        {"B300B0B300GXL2", -300, 0, 300},
    };
    for (const auto& c : cases) {
        CEntityData set;
        set.ResetBounds();
        set.m_ptCurrent = {10, 20, 0};
        ASSERT_EQ(set.Parse3BLineWord(c.word, false, 0), 1) << c.word;
        const PathElement& e = set.m_arrElements.at(0);
        EXPECT_EQ(e.kind, kKindLine);
        EXPECT_EQ(e.start, (Point3{10, 20, 0})) << c.word;
        EXPECT_EQ(e.end, (Point3{10 + c.ex, 20 + c.ey, 0})) << c.word;
        EXPECT_DOUBLE_EQ(e.length, c.length) << c.word;
        EXPECT_EQ(set.m_ptCurrent, e.end);
        EXPECT_EQ(set.m_dMaxX, 10 + c.ex);
        EXPECT_EQ(set.m_dMinY, 20 + c.ey);
    }
}

TEST(Parse3BLineWord, RejectsWhatIsNotALineWord) {
    const char* bad[] = {
        "B1000B0B1000GZL1",   // no count axis
        "B1000B0B1000GXL5",   // no such direction
        "B1000B0B1000XXL1",   // no G
        "B1000B0GXL1",        // two B fields only
        "B99999999999B0B1GXL1",  // a count no controller can hold
        "BGXL",
    };
    for (const char* w : bad) {
        CEntityData set;
        EXPECT_EQ(set.Parse3BLineWord(w, false, 0), 0) << w;
        EXPECT_TRUE(set.m_arrElements.empty()) << w;
        EXPECT_EQ(set.m_ptCurrent, Point3{}) << w;
    }
}

TEST(Parse3BLineWord, ZeroCountMarksThePreviousElementAsPause) {
    CEntityData set;
    set.ResetBounds();
    ASSERT_EQ(set.Parse3BLineWord("B1000B0B1000GXL1", false, 0), 1);
    EXPECT_EQ(set.Parse3BLineWord("B100B200B0GXL1", false, 0), 0);
    ASSERT_EQ(set.m_arrElements.size(), 1u);
    EXPECT_EQ(set.m_arrElements[0].segmentKind, kSegPause);
}

struct ArcCase {
    const char* word;
    Point3 start;
    Point3 centre;
    Point3 end;
    double radius, startAngle, sweep;
};

TEST(Parse3BArcWord, WalksTheCountAroundTheCircle) {
    const ArcCase cases[] = {
        // Count along Y runs 5000 up to the top and 5000 down: a half turn.
        {"B5000B0B10000GYNR1", {5000, 0, 0}, {0, 0, 0}, {-5000, 0, 0}, 5000, 0, kPi},
        // J = 4R clockwise along X: a full circle back to the start.
        {"B0B5000B20000GXSR2", {0, 5000, 0}, {0, 0, 0}, {0, 5000, 0}, 5000, kPi / 2, -2 * kPi},
        // A quarter counter-clockwise, count along X.
        {"B5000B0B5000GXNR1", {5000, 0, 0}, {0, 0, 0}, {0, 5000, 0}, 5000, 0, kPi / 2},
        // Third quadrant, clockwise, count along Y: up to y = centre y.
        {"B3000B4000B4000GYSR3", {0, 0, 0}, {3000, 4000, 0}, {-2000, 4000, 0}, 5000,
         kPi + std::acos(0.6), kPi - (kPi + std::acos(0.6))},
    };
    for (const ArcCase& c : cases) {
        CEntityData set;
        set.ResetBounds();
        set.m_ptCurrent = c.start;
        ASSERT_EQ(set.Parse3BArcWord(c.word), 1) << c.word;
        const PathElement& e = set.m_arrElements.at(0);
        EXPECT_EQ(e.kind, kKindArc) << c.word;
        EXPECT_EQ(e.start, c.start) << c.word;
        EXPECT_EQ(e.centre, c.centre) << c.word;
        EXPECT_EQ(e.radius, c.radius) << c.word;
        EXPECT_NEAR(e.startAngle, c.startAngle, 1e-9) << c.word;
        EXPECT_EQ(e.end, c.end) << c.word;
        EXPECT_EQ(set.m_ptCurrent, c.end) << c.word;
        EXPECT_NEAR(e.length, std::fabs(e.sweep) * e.radius, 1e-6) << c.word;
        EXPECT_EQ(e.arcPlane, 0);
    }
}

TEST(Parse3BArcWord, SweepOfTheStatedExamples) {
    {
        CEntityData set;
        set.m_ptCurrent = {5000, 0, 0};
        ASSERT_EQ(set.Parse3BArcWord("B5000B0B10000GYNR1"), 1);
        EXPECT_NEAR(set.m_arrElements[0].sweep, kPi, 1e-12);
    }
    {
        CEntityData set;
        set.m_ptCurrent = {0, 5000, 0};
        ASSERT_EQ(set.Parse3BArcWord("B0B5000B20000GXSR2"), 1);
        EXPECT_NEAR(set.m_arrElements[0].sweep, -2 * kPi, 1e-12);
    }
    {
        // 12000 along X from (3000, 4000) counter-clockwise: 8000 down to
        // x = -R, then 4000 back up: x = -1000 below the centre.
        CEntityData set;
        set.ResetBounds();
        ASSERT_EQ(set.Parse3BArcWord("B3000B4000B12000GXNR1"), 1);
        const PathElement& e = set.m_arrElements[0];
        EXPECT_EQ(e.end.x, -3000 - 1000);
        EXPECT_EQ(e.end.y, -4000 - 4899);  // sqrt(5000^2 - 1000^2) = 4898.98 rounds away
        EXPECT_GT(e.sweep, kPi);
        // The arc passes the circle's left and top points: the extents hold them.
        EXPECT_EQ(set.m_dMinX, -8000);
        EXPECT_EQ(set.m_dMaxY, 1000);
    }
}

// The start and end points an arc's centre, radius and angles give lie on
// the points the arc runs between, within the code's micrometre: the trace
// and the length totals of a read-back program follow the program.
TEST(Parse3BArcWord, AnglesFollowTheStartAndEndPoints) {
    auto check = [](const char* word, Point3 start) {
        CEntityData set;
        set.ResetBounds();
        set.m_ptCurrent = start;
        ASSERT_EQ(set.Parse3BArcWord(word), 1) << word;
        const PathElement& e = set.m_arrElements.at(0);
        const double a1 = e.startAngle + e.sweep;
        EXPECT_NEAR(e.centre.x + e.radius * std::cos(e.startAngle), e.start.x, 1.0) << word;
        EXPECT_NEAR(e.centre.y + e.radius * std::sin(e.startAngle), e.start.y, 1.0) << word;
        EXPECT_NEAR(e.centre.x + e.radius * std::cos(a1), e.end.x, 1.0) << word;
        EXPECT_NEAR(e.centre.y + e.radius * std::sin(a1), e.end.y, 1.0) << word;
        EXPECT_NEAR(e.length, std::fabs(e.sweep) * e.radius, 1e-6) << word;
    };
    // A line the station's own writer produced: the start lies 70 um along
    // the arc from the X axis, not on it.
    check("B6272B70B2642GXSR4", {6272, -70, 0});
    {
        CEntityData set;
        set.ResetBounds();
        set.m_ptCurrent = {6272, -70, 0};
        ASSERT_EQ(set.Parse3BArcWord("B6272B70B2642GXSR4"), 1);
        // Quadrant 4: the start lies below the centre.
        EXPECT_NEAR(set.m_arrElements[0].startAngle, 2 * kPi - std::atan2(70.0, 6272.0), 1e-9);
        EXPECT_LT(set.m_arrElements[0].sweep, 0.0);
    }
    // Every quadrant, both senses, both count axes, short and long counts.
    const char* senses[] = {"SR1", "SR2", "SR3", "SR4", "NR1", "NR2", "NR3", "NR4"};
    const int offsets[][2] = {{6272, 70}, {70, 6272}, {3, 4}, {4000, 3000}, {1, 9999}, {12345, 6789}};
    for (const auto& o : offsets)
        for (const char* sense : senses)
            for (const char* axis : {"GX", "GY"})
                for (int j : {1, 7, 2642, o[0] + o[1]}) {
                    const int q = sense[2] - '0';
                    const double x = (q == 1 || q == 4) ? o[0] : -o[0], y = (q == 1 || q == 2) ? o[1] : -o[1];
                    const std::string word = "B" + std::to_string(o[0]) + "B" + std::to_string(o[1]) + "B" +
                                             std::to_string(j) + axis + sense;
                    check(word.c_str(), {x, y, 0});
                }
}

TEST(Add3BArc, DirectionCodesFourToSevenNameTheQuadrantsBackwards) {
    // Code 2 (quadrant 3) from a text word and code 5 (quadrant 3) from a
    // controller record give the same arc.
    CEntityData a, b;
    ASSERT_EQ(a.Add3BArc(3000, 4000, 4000, true, false, 2, 0), 1);
    ASSERT_EQ(b.Add3BArc(3000, 4000, 4000, true, false, 5, 0), 1);
    EXPECT_EQ(a.m_arrElements[0].centre, b.m_arrElements[0].centre);
    EXPECT_EQ(a.m_arrElements[0].end, b.m_arrElements[0].end);
    CEntityData c;
    EXPECT_EQ(c.Add3BArc(3000, 4000, 4000, true, false, 8, 0), 0);
    EXPECT_EQ(c.Add3BArc(0, 0, 4000, true, false, 1, 0), 0);  // no circle around the start
    EXPECT_TRUE(c.m_arrElements.empty());
}

TEST(Add3BArc, RadiusIsRoundedWithTheBias) {
    // r = sqrt(1^2 + 1^2) = 1.414 + 0.65 = 2.06 -> R 2; r = sqrt(2) * 3 = 4.24 + 0.5375 -> 4.
    CEntityData set;
    ASSERT_EQ(set.Add3BArc(1, 1, 1, false, true, 0, 0), 1);
    EXPECT_EQ(set.m_arrElements[0].radius, 2);
    ASSERT_EQ(set.Add3BArc(3, 3, 1, false, true, 0, 0), 1);
    EXPECT_EQ(set.m_arrElements[1].radius, 4);
}

TEST(Parse3B, PausesMarkTheMoveAfterThemAsAJump) {
    CEntityData set;
    Parse(set, Program({"B1000B0B1000GXL1", "D", "B0B0B500GXL1", "D", "B0B0B500GXL1", "B0B0B500GXL1"}));
    ASSERT_EQ(set.m_arrElements.size(), 4u);
    EXPECT_EQ(set.m_arrElements[0].segmentKind, kSegPause);
    EXPECT_EQ(set.m_arrElements[1].moveFlags, 1);
    EXPECT_EQ(set.m_arrElements[1].segmentKind, kSegPause);
    // The second pause came two lines after the first: the move after it cuts.
    EXPECT_EQ(set.m_arrElements[2].moveFlags, 0);
    EXPECT_EQ(set.m_arrElements[3].moveFlags, 0);
    EXPECT_EQ(set.m_arrLines.size(), 4u);
    EXPECT_EQ(set.m_arrLines[1], "B0B0B500GXL1");
}

TEST(Parse3B, JumpMarks) {
    const struct {
        std::vector<const char*> lines;
        std::vector<std::pair<int, int>> kindsAndFlags;  // segment kind, moveFlags per element
    } cases[] = {
        // A JT right after a pause takes the pause mark away from the move before.
        {{"B1000B0B1000GXL1", "D", "B0B0B500GXL1 JT"}, {{0, 0}, {2, 7}}},
        {{"B1000B0B1000GXL1", "B0B0B500GXL1 JK"}, {{0, 0}, {14, 7}}},
        // A pause after a JT jump does not mark the jump.
        {{"B1000B0B1000GXL1 JT", "D", "B0B0B500GXL1"}, {{2, 7}, {0, 1}}},
        // A bad line counts as a pause for the move after it.
        {{"B1000B0B1000GXL1", "B1B2B3GZL1", "B0B0B500GXL1"}, {{0, 0}, {0, 1}}},
        // "DD" ends the program, also inside a comment.
        {{"B1000B0B1000GXL1", "DD", "B0B0B500GXL1"}, {{6, 0}}},
        {{"B1000B0B1000GXL1", "; ADDED", "B0B0B500GXL1"}, {{6, 0}}},
        // A line without B whose comment holds a D is a pause.
        {{"B1000B0B1000GXL1", "// Done", "B0B0B500GXL1"}, {{5, 0}, {0, 1}}},
        // A B inside a comment is no move; a line that is nothing does not count.
        {{"B1000B0B1000GXL1", "; B1000B0B1000GXL1", "N", "B0B0B500GXL1"}, {{0, 0}, {0, 0}}},
        // The trail byte of a Chinese character is not a D (0xB0 0x44).
        {{"B1000B0B1000GXL1", "; \xB0\x44\xB0\x44", "B0B0B500GXL1"}, {{0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        std::string text;
        for (const char* l : c.lines) text += std::string(l) + "\r\n";
        CEntityData set;
        Parse(set, text);
        ASSERT_EQ(set.m_arrElements.size(), c.kindsAndFlags.size()) << text;
        for (size_t i = 0; i < c.kindsAndFlags.size(); ++i) {
            EXPECT_EQ(set.m_arrElements[i].segmentKind, c.kindsAndFlags[i].first) << text << " element " << i;
            EXPECT_EQ(set.m_arrElements[i].moveFlags, c.kindsAndFlags[i].second) << text << " element " << i;
        }
    }
}

TEST(Parse3B, KeepsWholeLinesAndStopsAtTheLastLineEnd) {
    CEntityData set;
    Parse(set, "N1 B1000B0B1000GXL1 ; first\r\nB0B0B500GYL2\r\nB0B0B500GXL1");
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    EXPECT_EQ(set.m_nParseState, 3);
    ASSERT_EQ(set.m_arrLines.size(), 2u);
    EXPECT_EQ(set.m_arrLines[0], "N1 B1000B0B1000GXL1 ; first");
    EXPECT_EQ(set.m_ptCurrent, (Point3{1000, 500, 0}));
    EXPECT_EQ(set.m_dMaxX, 1000);
    EXPECT_EQ(set.m_dMaxY, 500);
}

// Relative moves add up; a move past the element limit is a bad line, so
// nothing the reader makes is refused when it is stored and read back.
TEST(Parse3B, MovesStayWithinTheElementLimit) {
    CEntityData set;
    Parse(set, Program({"B999999999B0B999999999GXL1", "B999999999B0B999999999GXL1", "B0B1000B1000GYL1",
                        "B0B999999999B999999999GYL1"}));
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    for (const PathElement& e : set.m_arrElements) EXPECT_TRUE(ElementWithinLimits(e));
    EXPECT_EQ(set.m_arrElements[1].start, (Point3{999999999, 0, 0}));
    EXPECT_EQ(set.m_ptCurrent, (Point3{999999999, 1000, 0}));
}

TEST(Parse3B, TextWithoutStartAddsNothing) {
    for (const char* text : {"", "hello\r\n", "B1000B0B1000GXL1\n", "D\r\nDD\r\n"}) {
        CEntityData set;
        Parse(set, text);
        EXPECT_TRUE(set.m_arrElements.empty()) << text;
        EXPECT_LT(set.m_nParseState, 0) << text;
    }
}

TEST(Parse3B, ParameterRecord) {
    CEntityData set;
    Parse(set, Program({"(CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)", "B1000B0B1000GXL1"}));
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    const PathElement& p = set.m_arrElements[0];
    EXPECT_EQ(p.kind, kKindParameters);
    EXPECT_EQ(p.ParamPulseWidth(), 12);
    EXPECT_EQ(p.ParamPulseWidth2(), 12);
    EXPECT_EQ(p.ParamPulseInterval(), 60);
    EXPECT_FLOAT_EQ(p.ParamGapRatio(), 5.0f);
    EXPECT_EQ(p.ParamPowerAmp(), 5);
    EXPECT_EQ(p.ParamPulseCurrent(), 5);
    EXPECT_EQ(p.ParamWireSpeed(), 3);
    EXPECT_EQ(p.ParamLs(), 0);
    EXPECT_EQ(p.ParamFw(), 4);
    EXPECT_EQ(p.ParamCustomCode(), 2);
    EXPECT_EQ(p.ParamCurrentX10(), 40);
    EXPECT_EQ(p.ParamTw(), 2);
    // The record does not move: the line starts at the origin.
    EXPECT_EQ(set.m_arrElements[1].start, Point3{});
    EXPECT_EQ(set.m_arrLines[0], "(CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)");
}

TEST(Parse3B, ParameterRecordWithMissingKeysReadsZeros) {
    CEntityData set;
    Parse(set, Program({"B1000B0B1000GXL1", "(CUSTOM=7 PW=0 PG=9"}));
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    const PathElement& p = set.m_arrElements[1];
    EXPECT_EQ(p.ParamCustomCode(), 7);
    EXPECT_EQ(p.ParamPulseInterval(), 9);
    EXPECT_FLOAT_EQ(p.ParamGapRatio(), 18.0f);  // no pulse width: gap / 0.5
    EXPECT_EQ(p.ParamPowerAmp(), 0);
}

TEST(AddParamElement, ControllerRecord) {
    const uint8_t record[9] = {4, 10, 1, 44, 0, 6, 0, 9, 2};
    CEntityData plain, kind6;
    plain.AddParamElement(record, 0);
    kind6.AddParamElement(record, 6);
    const PathElement& p = plain.m_arrElements.at(0);
    EXPECT_EQ(p.ParamTw(), 3);
    EXPECT_EQ(p.ParamPulseWidth(), 10);
    EXPECT_EQ(p.ParamPulseInterval(), 300);
    EXPECT_FLOAT_EQ(p.ParamGapRatio(), 30.0f);
    EXPECT_EQ(p.ParamPowerAmp(), 6);
    EXPECT_EQ(p.ParamLs(), 2);
    EXPECT_EQ(p.ParamCurrentX10(), 30);
    EXPECT_EQ(p.ParamCustomCode(), 1);
    EXPECT_EQ(p.ParamWireSpeed(), 9);
    const PathElement& q = kind6.m_arrElements.at(0);
    EXPECT_EQ(q.ParamCustomCode(), 9);
    EXPECT_EQ(q.ParamWireSpeed(), 8);
    CEntityData shortRecord;
    shortRecord.AddParamElement(std::span(record, 5), 0);
    EXPECT_TRUE(shortRecord.m_arrElements.empty());
}

TEST(Strip4BField, DropsTheFourthField) {
    EXPECT_EQ(Strip4BField("B1000B2000B2000B40D GXL1", true), "B1000B2000B2000 GXL1");
    EXPECT_EQ(Strip4BField("B1000B2000B2000B40D GYNR1", true), "B1000B2000B2000 GYNR1");
    EXPECT_EQ(Strip4BField("B1000B2000B2000B40DGXL1", true), "B1000B2000B2000 GXL1");
    EXPECT_EQ(Strip4BField("B1000B2000B2000B40D GXL1", false), "B1000B2000B2000B40D GXL1");
    EXPECT_EQ(Strip4BField("GB", true), "GB");
}

TEST(ParseLabelled3B, LabelsAndFourBWords) {
    CEntityData set;
    const std::string text = Program({"%", "N1: B1000B0B1000B40D GXL1", "N2: B1000B2000B2000B40D GYNR1",
                                      "N3: D", "N4: B0B0B500B0D GXL1"});
    set.m_strText = text;
    set.m_nParseState = -1;
    set.ResetBounds();
    // The labelled dialect starts at the label's ':'.
    set.m_nParseState = static_cast<int32_t>(text.find(':'));
    ASSERT_EQ(CEntityData::Is4BProgram(text, set.m_nParseState), 1);
    set.ParseLabelled3B();
    ASSERT_EQ(set.m_arrElements.size(), 3u);
    EXPECT_EQ(set.m_arrElements[0].end, (Point3{1000, 0, 0}));
    EXPECT_EQ(set.m_arrElements[1].kind, kKindArc);
    EXPECT_EQ(set.m_arrElements[1].segmentKind, kSegPause);
    EXPECT_EQ(set.m_arrElements[2].moveFlags, 1);
    EXPECT_EQ(set.m_arrLines[0], "N1: B1000B0B1000B40D GXL1");
}

TEST(ParseLabelled3B, ThreeFieldWordsAreNotStripped) {
    const std::string text = Program({"N1: B1000B0B1000GXL1", "N2: B0B0B500GYL2 JT"});
    EXPECT_EQ(CEntityData::Is4BProgram(text, 2), 0);
    CEntityData set;
    set.m_strText = text;
    set.m_nParseState = 2;
    set.ResetBounds();
    set.ParseLabelled3B();
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    // No jump marks in this dialect.
    EXPECT_EQ(set.m_arrElements[1].segmentKind, 0);
    EXPECT_EQ(set.m_arrElements[1].end, (Point3{1000, 500, 0}));
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

TEST(Parse3B, TaperLinesAreTaperRecordsNotPauses) {
    for (bool labelled : {false, true}) {
        CEntityData set;
        const std::string text = Program({"N     1: B1000B0B1000GXL1", "N     : ( DEG = 1.500 )", "N     2: B0B0B500GXL1",
                                          "N     : ( DEG = -0.250 )"});
        set.m_strText = text;
        set.m_nParseState = labelled ? static_cast<int32_t>(text.find(':')) : -1;
        set.ResetBounds();
        if (labelled)
            set.ParseLabelled3B();
        else
            set.Parse3B();
        ASSERT_EQ(set.m_arrElements.size(), 4u) << labelled;
        EXPECT_EQ(set.m_arrElements[0].segmentKind, 0) << labelled;
        EXPECT_EQ(set.m_arrElements[1].kind, kKindTaper);
        EXPECT_FLOAT_EQ(set.m_arrElements[1].Taper3B(), 1.5f);
        EXPECT_EQ(set.m_arrElements[2].moveFlags, 0) << labelled;
        EXPECT_FLOAT_EQ(set.m_arrElements[3].Taper3B(), -0.25f);
        EXPECT_EQ(set.m_arrLines.size(), 4u);
        EXPECT_EQ(set.m_arrLines[1], "N     : ( DEG = 1.500 )");
    }
}

}  // namespace
}  // namespace sparvik
