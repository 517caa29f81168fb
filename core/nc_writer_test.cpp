/*
 * Pins the exact text the writers produce, so a change of one blank or digit in a program line
 * fails here. The line and arc tests build an element, a running position and a line counter, call
 * the writer, then check the text together with what the call did to the position and the counter.
 * That state passes by reference and carries over between calls, so cases that expect number 1
 * begin with a fresh counter. Arcs are also checked against densely sampled geometry, and the
 * count walk is called on its own. The closing tests cover the unnumbered lines: pause, header,
 * parameters and taper.
 */
#include "core/nc_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/nc_rounding.h"
#include "core/tests/nc_test_elements.h"

namespace sparvik {
namespace {

using testing::MakeArc;
using testing::MakeLine;

// Multiples of this value are not exact in a double: the cosine of kPi / 2 comes out near 6e-17,
// not zero. Arc end points are therefore compared with a small tolerance and not for equality.
constexpr double kPi = std::numbers::pi;

// The tolerance member keeps its default, so the expected texts here hold for the default angle
// tolerance.
LineWriterOptions Options(int dialect, uint8_t cutKind = 0, bool upper = false) {
    LineWriterOptions o;
    o.dialect = dialect;
    o.cutKind = cutKind;
    o.upper = upper;
    return o;
}

// ---- 3B lines --------------------------------------------------------------

TEST(Line3B, WritesGoldenLinesForEveryDirection) {
    // The digit after L follows half-open quadrants: +x belongs to 1, +y to 2, -x to 3 and -y to
    // 4, so a move along an axis still has one definite digit. The count is the larger of the two
    // offsets and G names its axis. For (2, -3) that gives 3000, GY and L4.
    struct Case {
        double x, y;
        const char* line;
        double nx, ny;  // position afterwards
    } cases[] = {
        {3, 0, "N    1: B   3000 B      0 B    3000 GX   L1 ;    3.000 ,      0.000", 3, 0},
        {0, 2, "N    1: B      0 B   2000 B    2000 GY   L2 ;    0.000 ,      2.000", 0, 2},
        {-1.5, 0, "N    1: B   1500 B      0 B    1500 GX   L3 ;   -1.500 ,      0.000", -1.5, 0},
        {0, -4, "N    1: B      0 B   4000 B    4000 GY   L4 ;    0.000 ,     -4.000", 0, -4},
        // Equal counts count X.
        {1, 1, "N    1: B   1000 B   1000 B    1000 GX   L1 ;    1.000 ,      1.000", 1, 1},
        {-1, 1, "N    1: B   1000 B   1000 B    1000 GX   L2 ;   -1.000 ,      1.000", -1, 1},
        {2, -3, "N    1: B   2000 B   3000 B    3000 GY   L4 ;    2.000 ,     -3.000", 2, -3},
        {-2.5, -0.25, "N    1: B   2500 B    250 B    2500 GX   L3 ;   -2.500 ,     -0.250", -2.5, -0.25},
        // Half a micrometre is one count; a move that keeps only one axis
        // takes the quadrant it enters.
        {0.0005, 0, "N    1: B      1 B      0 B       1 GX   L1 ;    0.001 ,      0.000", 0.001, 0},
        {0.0003, -0.0007, "N    1: B      0 B      1 B       1 GY   L4 ;    0.000 ,     -0.001", 0, -0.001},
        {-0.0004, 0.0009, "N    1: B      0 B      1 B       1 GY   L2 ;    0.000 ,      0.001", 0, 0.001},
    };
    // For straight lines both micrometre dialects must give identical text; the end correction of
    // dialect 1 shows in arcs.
    for (int dialect : {kDialect3B, kDialectHf3B}) {
        for (const Case& c : cases) {
            PathElement e = MakeLine(0, 0, c.x, c.y);
            Point3 pos{0, 0, 0};
            std::string line;
            int32_t counter = 0;
            ASSERT_EQ(FormatLineCode(e, pos, line, counter, {0, 0, 0}, Options(dialect)), 1);
            EXPECT_EQ(line, c.line) << c.x << "," << c.y;
            EXPECT_EQ(counter, 1);
            // The position must hold the written end and not the drawn one: a move of 0.0005 is
            // written as one count, so x ends at 0.001.
            EXPECT_NEAR(pos.x, c.nx, 1e-12);
            EXPECT_NEAR(pos.y, c.ny, 1e-12);
            EXPECT_EQ(e.kind, kKindLine);
        }
    }
}

// Both offsets are 0.0004, which is 0 counts each. The return value and the new kind tell the
// caller that there is no line; the text, the counter and the position must all stay as passed, or
// the next line would get a wrong number or start from a wrong place.
TEST(Line3B, MoveBelowHalfAMicrometreIsDroppedWithoutALineNumber) {
    PathElement e = MakeLine(5, 5, 5.0004, 4.9996);
    Point3 pos{5, 5, 0};
    std::string line = "untouched";
    int32_t counter = 7;
    EXPECT_EQ(FormatLineCode(e, pos, line, counter, {0, 0, 0}, Options(kDialect3B)), 0);
    EXPECT_EQ(e.kind, kKindDropped);
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(line, "untouched");
    EXPECT_EQ(pos, (Point3{5, 5, 0}));
}

// The counter holds the last number used and is raised before it is written, so 41 gives N 42. The
// comment is the end point less the origin, 13 - 10 = 3, while the running position stays in
// absolute coordinates.
TEST(Line3B, NumbersFromTheCounterAndCommentsFromTheOrigin) {
    PathElement e = MakeLine(10, 5, 13, 5);
    Point3 pos{10, 5, 0};
    std::string line;
    int32_t counter = 41;
    FormatLineCode(e, pos, line, counter, {10, 5, 0}, Options(kDialect3B));
    EXPECT_EQ(line, "N   42: B   3000 B      0 B    3000 GX   L1 ;    3.000 ,      0.000");
    EXPECT_EQ(counter, 42);
}

// The position comment never says -0.000 for a point on the origin's line.
TEST(Line3B, ACommentValueThatRoundsToZeroHasNoSign) {
    // The end less the origin is (-0.0003, -0.0002), which three decimals would print as -0.000
    // without special care.
    PathElement e = MakeLine(0, 0, 12, 0, kSegContour, 1);
    Point3 pos{};
    std::string line;
    int32_t counter = 0;
    FormatLineCode(e, pos, line, counter, {12.0003, 0.0002, 0}, Options(kDialect3B));
    EXPECT_EQ(line, "N    1: B  12000 B      0 B   12000 GX   L1 ;    0.000 ,      0.000");
    e = MakeLine(0, 0, 12, 0, kSegJump, 1);
    // The first call moved the position to (12, 0). Without this reset the second line would have
    // zero length and be dropped. The counter is left running, hence N 2.
    pos = {};
    FormatLineCode(e, pos, line, counter, {12.0003, 0.0002, 0}, Options(kDialect3B));
    EXPECT_EQ(line, "N    2: B  12000 B      0 B   12000 GX   L1 JT;  0.000 ,      0.000");
}

// A jump's suffix takes the place of the blanks before the comment's
// values, which stay in the column of the other lines.
TEST(Line3B, JumpSuffixesTightenTheComment) {
    // The JT and JK suffixes use up blanks that other lines have after the semicolon, so 12.000
    // ends in the same column in all three texts. The rapid kind gets no suffix in this dialect.
    struct Case {
        uint8_t segmentKind;
        const char* line;
    } cases[] = {
        {kSegJump, "N    1: B  12000 B      0 B   12000 GX   L1 JT; 12.000 ,      0.000"},
        {kSegJumpJK, "N    1: B  12000 B      0 B   12000 GX   L1 JK; 12.000 ,      0.000"},
        {kSegRapid, "N    1: B  12000 B      0 B   12000 GX   L1 ;   12.000 ,      0.000"},
    };
    for (const Case& c : cases) {
        PathElement e = MakeLine(0, 0, 12, 0, c.segmentKind, 1);
        Point3 pos{};
        std::string line;
        int32_t counter = 0;
        FormatLineCode(e, pos, line, counter, {}, Options(kDialect3B));
        EXPECT_EQ(line, c.line);
    }
}

// The controller executes the rounded counts; the writer follows it, so a
// chain of lines never drifts from the drawing by more than the last count.
TEST(Line3B, ChainOfLinesAccumulatesNoRoundingError) {
    // Each count is taken from the position actually reached. The second line runs from 0.333 to
    // 0.6667, which is 0.3337 and so 334 counts. Rounding each drawn length alone would give 333
    // three times and end at 0.999.
    const double xs[] = {0.3334, 0.6667, 1.0};
    const char* lines[] = {
        "N    1: B    333 B      0 B     333 GX   L1 ;    0.333 ,      0.000",
        "N    2: B    334 B      0 B     334 GX   L1 ;    0.667 ,      0.000",
        "N    3: B    333 B      0 B     333 GX   L1 ;    1.000 ,      0.000",
    };
    // Position and counter are declared outside the loop because the chain is what is being
    // tested: each line must begin where the previous one was written to end.
    Point3 pos{};
    int32_t counter = 0;
    double from = 0;
    for (int i = 0; i < 3; ++i) {
        PathElement e = MakeLine(from, 0, xs[i], 0);
        std::string line;
        FormatLineCode(e, pos, line, counter, {}, Options(kDialect3B));
        EXPECT_EQ(line, lines[i]);
        from = xs[i];
    }
    EXPECT_DOUBLE_EQ(pos.x, 1.0);
}

// ---- ISO lines ---------------------------------------------------------------

TEST(LineIso, WritesGoldenLinesPerDialect) {
    // The coordinates are the end point less the origin: 3.5 - 1 = 2.5 and -4.25 - 1 = -5.25. Jump
    // and rapid kinds turn G01 into G00. The upper flag changes the letters to U V in dialect 3
    // but has no effect in dialect 2, and lead comments need both dialect 3 and a cut kind other
    // than 0.
    struct Case {
        int dialect;
        uint8_t cutKind;
        bool upper;
        uint8_t segmentKind;
        const char* line;
    } cases[] = {
        {kDialectIsoG, 0, false, kSegContour, "N   10 G01 X   2.5000 Y  -5.2500;"},
        {kDialectIsoG, 1, true, kSegLeadIn, "N   10 G01 X   2.5000 Y  -5.2500;"},
        {kDialectIsoG, 0, false, kSegJump, "N   10 G00 X   2.5000 Y  -5.2500;"},
        {kDialectIsoG, 0, false, kSegRapid, "N   10 G00 X   2.5000 Y  -5.2500;"},
        {kDialectIsoG, 0, false, kSegRapid2, "N   10 G00 X   2.5000 Y  -5.2500;"},
        {kDialectIsoVariant, 0, false, kSegContour, "N   10 G01 X   2.5000 Y  -5.2500;"},
        {kDialectIsoVariant, 0, false, kSegJump, "N   10 G00 X   2.5000 Y  -5.2500;"},
        {kDialectHfG, 0, false, kSegContour, "N   10 G01 X   2.5000 Y  -5.2500"},
        {kDialectHfG, 0, true, kSegContour, "N   10 G01 U   2.5000 V  -5.2500"},
        {kDialectHfG, 0, false, kSegLeadIn, "N   10 G01 X   2.5000 Y  -5.2500"},
        {kDialectHfG, 1, false, kSegLeadIn, "N   10 G01 X   2.5000 Y  -5.2500  { LEAD IN }"},
        {kDialectHfG, 3, true, kSegLeadIn, "N   10 G01 U   2.5000 V  -5.2500  { LEAD IN }"},
        {kDialectHfG, 1, false, kSegLeadOut, "N   10 G01 X   2.5000 Y  -5.2500  { LEAD OUT }"},
        {kDialectHfG, 2, false, kSegLeadOut2, "N   10 G01 X   2.5000 Y  -5.2500  { LEAD OUT }"},
        {kDialectHfG, 1, false, kSegJump, "N   10 G00 X   2.5000 Y  -5.2500"},
    };
    for (const Case& c : cases) {
        PathElement e = MakeLine(1, 2, 3.5, -4.25, c.segmentKind);
        // The position is deliberately neither the element's start (1, 2) nor its end, so a writer
        // that read it or moved it would fail the case.
        Point3 pos{7, 7, 0};
        std::string line;
        int32_t counter = 9;
        ASSERT_EQ(FormatLineCode(e, pos, line, counter, {1, 1, 0}, Options(c.dialect, c.cutKind, c.upper)), 1);
        EXPECT_EQ(line, c.line) << c.dialect << " " << int(c.segmentKind);
        EXPECT_EQ(counter, 10);
        EXPECT_EQ(pos, (Point3{7, 7, 0})) << "ISO lines leave the position";
    }
}

// The number is used up even though no text is written, unlike a 3B move that rounds to nothing. A
// caller that tells the two apart has the return value: 1 here, 0 there.
TEST(LineIso, UnknownDialectWritesNothingButUsesALineNumber) {
    PathElement e = MakeLine(0, 0, 1, 1);
    Point3 pos{};
    std::string line = "as passed";
    int32_t counter = 3;
    EXPECT_EQ(FormatLineCode(e, pos, line, counter, {}, Options(5)), 1);
    EXPECT_EQ(line, "as passed");
    EXPECT_EQ(counter, 4);
    PathElement arc = MakeArc(0, 0, 1, 0, 1);
    EXPECT_EQ(FormatArcCode(arc, pos, line, counter, {}, Options(9)), 1);
    EXPECT_EQ(line, "as passed");
    EXPECT_EQ(counter, 5);
}

// ---- ISO arcs ----------------------------------------------------------------

TEST(ArcIso, WritesGoldenArcsPerDialect) {
    // The centre is (2, 1) and the arc starts at (3, 1). Dialects 2 and 4 give the centre from the
    // arc's start, 2 - 3 = -1 and 1 - 1 = 0; dialect 3 gives it from the origin, 2 and 1. The sign
    // of the sweep picks G03 or G02, and the upper profile swaps I J for K L.
    struct Case {
        int dialect;
        bool upper;
        double sweep;
        const char* line;
    } cases[] = {
        {kDialectIsoG, false, kPi / 2, "N    1 G03 X   2.0000 Y   2.0000 I  -1.0000 J   0.0000;"},
        {kDialectIsoG, false, -kPi / 2, "N    1 G02 X   2.0000 Y   0.0000 I  -1.0000 J   0.0000;"},
        {kDialectIsoVariant, false, kPi / 2, "N    1 G03 X   2.0000 Y   2.0000 I  -1.0000 J   0.0000;"},
        {kDialectHfG, false, kPi / 2, "N    1 G03 X   2.0000 Y   2.0000 I   2.0000 J   1.0000"},
        {kDialectHfG, true, kPi / 2, "N    1 G03 U   2.0000 V   2.0000 K   2.0000 L   1.0000"},
        {kDialectHfG, false, -kPi / 2, "N    1 G02 X   2.0000 Y   0.0000 I   2.0000 J   1.0000"},
    };
    for (const Case& c : cases) {
        PathElement e = MakeArc(2, 1, 1, 0, c.sweep);
        Point3 pos{9, 9, 0};
        std::string line;
        int32_t counter = 0;
        FormatArcCode(e, pos, line, counter, {0, 0, 0}, Options(c.dialect, 1, c.upper));
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(counter, 1);
        EXPECT_EQ(pos, (Point3{9, 9, 0}));
    }
}

// ---- 3B arcs -----------------------------------------------------------------

TEST(Arc3B, QuarterArcsStartingOnEachAxisInBothSenses) {
    // A start on an axis belongs to two quadrants, so the digit is the one the arc moves into:
    // from +x it is 1 counter-clockwise (NR) and 4 clockwise (SR). The two B words are the start
    // offsets from the centre, without sign. Each end lies on the axis across from the counted
    // one: for an end at (0, 10) X is counted, and it travels from 10 to 0.
    struct Case {
        double startAngle, sweep;
        const char* line;
        double ex, ey;
    } cases[] = {
        {0, kPi / 2, "N    1: B  10000 B      0 B   10000 GX  NR1 ;    0.000 ,     10.000", 0, 10},
        {0, -kPi / 2, "N    1: B  10000 B      0 B   10000 GX  SR4 ;    0.000 ,    -10.000", 0, -10},
        {kPi / 2, kPi / 2, "N    1: B      0 B  10000 B   10000 GY  NR2 ;  -10.000 ,      0.000", -10, 0},
        {kPi / 2, -kPi / 2, "N    1: B      0 B  10000 B   10000 GY  SR1 ;   10.000 ,      0.000", 10, 0},
        {kPi, kPi / 2, "N    1: B  10000 B      0 B   10000 GX  NR3 ;    0.000 ,    -10.000", 0, -10},
        {kPi, -kPi / 2, "N    1: B  10000 B      0 B   10000 GX  SR2 ;    0.000 ,     10.000", 0, 10},
        {3 * kPi / 2, kPi / 2, "N    1: B      0 B  10000 B   10000 GY  NR4 ;   10.000 ,      0.000", 10, 0},
        {3 * kPi / 2, -kPi / 2, "N    1: B      0 B  10000 B   10000 GY  SR3 ;  -10.000 ,      0.000", -10, 0},
    };
    for (int dialect : {kDialect3B, kDialectHf3B}) {
        for (const Case& c : cases) {
            PathElement e = MakeArc(0, 0, 10, c.startAngle, c.sweep);
            // The 3B writers move the position to the end they wrote, so each case has to begin
            // again at the arc's start.
            Point3 pos = e.start;
            std::string line;
            int32_t counter = 0;
            FormatArcCode(e, pos, line, counter, {0, 0, 0}, Options(dialect));
            // Dialect 1 moves the end along the counting axis by what the
            // count adds to the travel, which can leave a -0.000 in the
            // comment; the code words are the same.
            const std::string golden = c.line;
            // One branch of the conditional is a temporary, so the result is a temporary too;
            // binding it to a const reference keeps it alive to the end of the loop body.
            const std::string& expected = dialect == kDialect3B ? golden : golden.substr(0, golden.find(" ;"));
            EXPECT_EQ(dialect == kDialect3B ? line : line.substr(0, line.find(" ;")), expected)
                << "dialect " << dialect << " start " << c.startAngle << " sweep " << c.sweep;
            // Only the comment text is allowed to differ for dialect 1. The position it reaches
            // must still agree with the arc's end to within 1e-9.
            EXPECT_NEAR(pos.x, c.ex, 1e-9);
            EXPECT_NEAR(pos.y, c.ey, 1e-9);
            EXPECT_EQ(counter, 1);
        }
    }
}

// Y climbs from 4 to 5 and falls back to 3, so its travel is 1 + 2 = 3 and the count is 3000,
// although the start and end heights differ by just 1. The B words 3000 and 4000 are the start
// offsets.
TEST(Arc3B, ArcOffTheAxesCountsThroughTheExtremeItPasses) {
    // From (3, 4) counter-clockwise to (-4, 3) on a circle of 5 about the
    // origin: the end lies nearer the x axis, so Y is counted, up to the top
    // (1) and down again (2).
    const double a0 = std::atan2(4.0, 3.0);
    const double a1 = std::atan2(3.0, -4.0);
    PathElement e = MakeArc(0, 0, 5, a0, a1 - a0);
    for (int dialect : {kDialect3B, kDialectHf3B}) {
        Point3 pos = e.start;
        std::string line;
        int32_t counter = 0;
        FormatArcCode(e, pos, line, counter, {}, Options(dialect));
        EXPECT_EQ(line, "N    1: B   3000 B   4000 B    3000 GY  NR1 ;   -4.000 ,      3.000") << dialect;
    }
}

TEST(Arc3B, FullCircles) {
    // Start and end coincide, so the end's place alone decides the axis: an end on the x axis
    // counts Y. Over a whole turn the counted coordinate travels four radii, 4 * 5000 = 20000. A
    // count taken from the difference of start and end would be zero.
    struct Case {
        double startAngle, sweep;
        const char* line;
    } cases[] = {
        {0, 2 * kPi, "N    1: B   5000 B      0 B   20000 GY  NR1 ;    5.000 ,      0.000"},
        {0, -2 * kPi, "N    1: B   5000 B      0 B   20000 GY  SR4 ;    5.000 ,      0.000"},
        {kPi / 2, 2 * kPi, "N    1: B      0 B   5000 B   20000 GX  NR2 ;    0.000 ,      5.000"},
    };
    for (int dialect : {kDialect3B, kDialectHf3B}) {
        for (const Case& c : cases) {
            PathElement e = MakeArc(0, 0, 5, c.startAngle, c.sweep);
            Point3 pos = e.start;
            std::string line;
            int32_t counter = 0;
            FormatArcCode(e, pos, line, counter, {}, Options(dialect));
            const std::string golden = c.line;
            const std::string& expected = dialect == kDialect3B ? golden : golden.substr(0, golden.find(" ;"));
            EXPECT_EQ(dialect == kDialect3B ? line : line.substr(0, line.find(" ;")), expected) << dialect;
            EXPECT_NEAR(pos.x, e.start.x, 1e-9);
            EXPECT_NEAR(pos.y, e.start.y, 1e-9);
        }
    }
}

TEST(Arc3B, ArcOfTinyRadiusIsWrittenAsALine) {
    // Radius 0.003, sweep 2 rad: long enough to be an arc, too small to cut
    // as one. The substitute line keeps the arc's role.
    PathElement e = MakeArc(1, 1, 0.003, 0, 2.0);
    // The arc runs from (1.003, 1) to about (0.99875, 1.00273). The offsets of -0.00425 and
    // 0.00273 round to 4 and 3 counts, so X is counted and the move points into quadrant 2. The
    // micrometre dialects print the end they reached, 0.999, while the ISO dialects print the
    // drawn end, 0.9988.
    struct Case {
        int dialect;
        uint8_t segmentKind;
        const char* line;
    } cases[] = {
        {kDialect3B, kSegContour, "N    1: B      4 B      3 B       4 GX   L2 ;    0.999 ,      1.003"},
        {kDialectHf3B, kSegJump, "N    1: B      4 B      3 B       4 GX   L2 JT;  0.999 ,      1.003"},
        {kDialectIsoG, kSegContour, "N    1 G01 X   0.9988 Y   1.0027;"},
        {kDialectHfG, kSegLeadIn, "N    1 G01 X   0.9988 Y   1.0027  { LEAD IN }"},
    };
    for (const Case& c : cases) {
        e.segmentKind = c.segmentKind;
        Point3 pos = e.start;
        std::string line;
        int32_t counter = 0;
        EXPECT_EQ(FormatArcCode(e, pos, line, counter, {}, Options(c.dialect, 1)), 1);
        EXPECT_EQ(line, c.line);
        // The substitute must not leak into the caller's element, which stays an arc. The loop
        // depends on this too, since the same element is written again for the next dialect.
        EXPECT_EQ(e.kind, kKindArc);
    }
    // When the substitute rounds to nothing, nothing is written.
    PathElement closed = MakeArc(1, 1, 0.003, 0, 6.2);
    // A sweep of 6.2 stops about 0.083 rad short of a full turn. At radius 0.003 the gap is about
    // 0.00025 mm, below half a count in both axes, so the substitute line is dropped.
    Point3 pos = closed.start;
    std::string line;
    int32_t counter = 0;
    EXPECT_EQ(FormatArcCode(closed, pos, line, counter, {}, Options(kDialect3B)), 0);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(counter, 0);
}

// Reads the fields of a written 3B arc line.
struct Parsed3B {
    // An empty code means the line could not be read; callers check it before they trust the
    // numbers.
    int x = 0, y = 0, count = 0;
    char axis = 0;
    std::string code;
};

Parsed3B Parse3BArc(const std::string& line) {
    Parsed3B p;
    char axis = 0, n = 0, r = 0, d = 0;
    int number = 0;
    // Blanks before a number are skipped by %d, but %c reads a blank as a character, so the blanks
    // in the format before the code letters are needed to pass over the padding. All eight fields
    // must be read before the code is filled in.
    const int got = std::sscanf(line.c_str(), "N%d: B%d B%d B %d G%c %c%c%c", &number, &p.x, &p.y, &p.count, &axis, &n,
                                &r, &d);
    if (got == 8) {
        p.axis = axis;
        p.code = std::string{n, r, d};
    }
    return p;
}

// Against an arc sampled densely: the counted axis is the one the end point
// lies across, the count is the travel of that coordinate, the code is the
// sense and the start quadrant, and the end the controller reaches is the
// arc's end within the rounding of the counts. In the 3B dialect the end
// also lies on whole micrometres about the counting centre.
TEST(Arc3B, RandomArcsAgreeWithTheirGeometry) {
    // The fixed seed repeats the same arcs on every run with one build. Another standard library
    // may draw different ones, because the distributions and the order in which the two centre
    // coordinates are drawn are not fixed by the language.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> radius(0.05, 400.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * kPi);
    // The margins keep the sweep away from nothing and from a full turn. The smallest radius,
    // 0.05, is far above the 0.004 at which an arc would be written as a line.
    std::uniform_real_distribution<double> sweepSize(0.02, 2 * kPi - 0.02);
    std::uniform_real_distribution<double> coord(-300.0, 300.0);
    for (int i = 0; i < 3000; ++i) {
        const double r = radius(rng);
        const double a0 = angle(rng);
        const double sweep = (i % 2 ? 1 : -1) * sweepSize(rng);
        PathElement e = MakeArc(coord(rng), coord(rng), r, a0, sweep);
        const double endAngle = a0 + sweep;
        // The end direction is taken on the unit circle, so the choice of axis does not depend on
        // the radius or the centre.
        const double ex = std::cos(endAngle), ey = std::sin(endAngle);
        // Skip ends near a window boundary and starts near an axis: there
        // the choice hangs on the last micrometre.
        if (std::fabs(std::fabs(ex) - std::fabs(ey)) < 0.01) continue;
        // This limit is a distance in mm, hence the factor r, while the window test above compares
        // directions. It also ensures that neither the cosine nor the sine is zero where the
        // expected quadrant is worked out below.
        if (std::fabs(std::cos(a0)) * r < 0.01 || std::fabs(std::sin(a0)) * r < 0.01) continue;
        for (int dialect : {kDialect3B, kDialectHf3B}) {
            Point3 pos = e.start;
            std::string line;
            int32_t counter = 0;
            FormatArcCode(e, pos, line, counter, {}, Options(dialect));
            const Parsed3B p = Parse3BArc(line);
            ASSERT_FALSE(p.code.empty()) << line;
            const bool countX = std::fabs(ey) > std::fabs(ex);
            EXPECT_EQ(p.axis, countX ? 'X' : 'Y') << line;
            // Summing the absolute steps gives the exact travel wherever the coordinate runs one
            // way. Something is lost only in a step that passes an extreme, at most r * dt * dt /
            // 4: with r = 400 and 20000 steps that is about 0.00001 mm, far inside the 0.006
            // allowed for the count.
            double travel = 0;
            const int steps = 20000;
            double prev = countX ? e.start.x : e.start.y;
            for (int k = 1; k <= steps; ++k) {
                const double t = a0 + sweep * k / steps;
                const double u = countX ? e.centre.x + r * std::cos(t) : e.centre.y + r * std::sin(t);
                travel += std::fabs(u - prev);
                prev = u;
            }
            // The controller's circle runs through the rounded start offsets.
            EXPECT_NEAR(p.count / 1000.0, travel, 0.006) << line;
            const int quadrant = std::cos(a0) > 0 ? (std::sin(a0) > 0 ? 1 : 4) : (std::sin(a0) > 0 ? 2 : 3);
            EXPECT_EQ(p.code, std::string(sweep > 0 ? "NR" : "SR") + char('0' + quadrant)) << line;
            // The written offsets have no sign; the quadrant digit compared above is what places
            // the start on the right side of the centre.
            EXPECT_EQ(p.x, ToMicrons(r * std::cos(a0)));
            EXPECT_EQ(p.y, ToMicrons(r * std::sin(a0)));
            // The end is allowed a few micrometres because it follows from the rounded count and
            // not from the drawing. The message carries the full arc so that a failing case can be
            // rebuilt by itself.
            EXPECT_NEAR(pos.x, e.end.x, 0.003) << line << " d" << dialect << " c(" << e.centre.x << "," << e.centre.y << ") r " << r << " a0 " << a0 << " sw " << sweep;
            EXPECT_NEAR(pos.y, e.end.y, 0.003) << line;
        }
    }
}

TEST(Arc3B, CountWalkReachesTheEndOnWholeMicrometres) {
    // The count walk of a quarter arc of 10 from +x, counter-clockwise,
    // counting X over 10: the top of the circle.
    double x = 10, y = 0;
    // The offsets go in as magnitudes, with the digit giving their signs, and come back signed in
    // the same variables. That is why x and y are set again before each walk.
    Arc3BCount(x, y, 10.0, 10.0, 1, true, true);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 10.0);
    // Counting Y over 7 from (3, 4) on radius 5, counter-clockwise: 1 up to
    // the top, 6 down the far side: (-4, -2)... rounded to micrometres.
    x = 3;
    y = 4;
    // The walk goes from y = 4 up to 5, then 6 down to y = -1. On the left side x is then -sqrt(25
    // - 1), about -4.899. The expected value adds the rounding bias to the magnitude in
    // micrometres before cutting it off, which is how the result is pushed away from zero.
    Arc3BCount(x, y, 7.0, 5.0, 1, false, true);
    EXPECT_DOUBLE_EQ(y, -1.0);
    EXPECT_DOUBLE_EQ(x, std::trunc(-std::sqrt(24.0) * 1000 - ArcRoundingBias(5000)) / 1000);
    // A count longer than the circle keeps walking round it.
    x = 5;
    y = 0;
    // One lap counts 20, so 25 is a full circle and 5 more: up to the top, down 10 to the bottom
    // and up 10 to the top again, ending at (0, 5).
    Arc3BCount(x, y, 25.0, 5.0, 1, false, true);
    EXPECT_DOUBLE_EQ(x, 0.0);
    EXPECT_DOUBLE_EQ(y, 5.0);
    // Clockwise from -y on radius 2 counting X over 3: 2 to the left end,
    // 1 back.
    x = 0;
    y = 2;
    // Digit 3 with magnitudes (0, 2) is the start (0, -2). Clockwise the walk reaches (-2, 0)
    // after 2 and comes back 1 on the upper side, so x is -1 and y is positive, the root of 3.
    Arc3BCount(x, y, 3.0, 2.0, 3, true, false);
    EXPECT_DOUBLE_EQ(x, -1.0);
    EXPECT_DOUBLE_EQ(y, std::trunc(std::sqrt(3.0) * 1000 + ArcRoundingBias(2000)) / 1000);
}

// ---- pause, header, parameters, taper -----------------------------------------

TEST(OtherLines, PauseAndHeaderPerDialect) {
    const char* pauses[] = {"N     : D\r\n", "N     : D\r\n", "N      M00;\r\n", "N      M00\r\n", "N      M00\r\n"};
    // The loop index is the dialect value itself, so the order of the expected texts must follow
    // the dialect numbers.
    for (int d = 0; d < 5; ++d) {
        std::string line = "old";
        FormatPause(line, d);
        EXPECT_EQ(line, pauses[d]);
    }
    std::string line = "old";
    FormatPause(line, 5);
    EXPECT_EQ(line, "old");

    // Dialects without a header leave the text as it was and do not clear it, so a caller has to
    // start from an empty text. The height appears for a flag above 0; both 0 and -1 leave it out.
    // 40.5 is exact in a float, so its three decimals are certain.
    struct Case {
        int dialect;
        int8_t z;
        const char* text;
    } cases[] = {
        {kDialect3B, 3, "previous"},
        {kDialectHf3B, 3, "previous"},
        {kDialectIsoG, 3, "N      G90 G92 X0.0 Y0.0;\r\n"},
        {kDialectHfG, 3, "N      G90 G92 X0.0 Y0.0 Z40.500\r\n"},
        {kDialectHfG, 0, "N      G90 G92 X0.0 Y0.0\r\n"},
        {kDialectHfG, -1, "N      G90 G92 X0.0 Y0.0\r\n"},
        {kDialectIsoVariant, 3, "previous"},
    };
    for (const Case& c : cases) {
        std::string text = "previous";
        FormatProgramHeader(text, c.dialect, c.z, 40.5f);
        EXPECT_EQ(text, c.text);
    }
}

// The gap is passed as a ratio to the pulse width and the last value as one less than the number
// printed: width 12 with ratio 5 prints PG=60, and 2 prints TW=3.
PathElement ParamElement(uint8_t code, uint8_t pw, float ratio, uint8_t pc, int8_t ws, uint8_t ls, uint8_t fw,
                         uint8_t twLessOne) {
    PathElement e = ZeroElement();
    e.kind = kKindParameters;
    e.SetParamCustomCode(code);
    e.SetParamPulseWidth(pw);
    e.SetParamGapRatio(ratio);
    e.SetParamPulseCurrent(pc);
    e.SetParamWireSpeed(ws);
    e.SetParamLs(ls);
    e.SetParamFw(fw);
    e.SetParamTw(twLessOne);
    return e;
}

TEST(OtherLines, ParameterLinesPerDialect) {
    const PathElement e = ParamElement(2, 12, 5.0f, 5, 3, 0, 4, 2);
    // The custom code 2 appears in a different place per dialect: as CUSTOM, as PULSE-VOLTAGE and
    // as the M number. Dialect 4 has no parameter line, and there the old text must be cleared,
    // not kept.
    struct Case {
        int dialect;
        const char* line;
    } cases[] = {
        {kDialect3B, "N     : (CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)"},
        {kDialectHf3B, "N     : (CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)"},
        {kDialectIsoG, "N      (PULSE-WIDTH=12,PULSE-GAP=60,PULSE-CURRENT=5,PULSE-VOLTAGE=2,WIRE-SPEED=3);"},
        {kDialectHfG, "N      M2"},
        {kDialectIsoVariant, ""},
    };
    for (const Case& c : cases) {
        std::string line = "old";
        FormatParamCode(e, line, c.dialect);
        EXPECT_EQ(line, c.line);
    }
    // The same code is mapped in two ways. As a voltage, 5 is still written while 6 and the larger
    // codes here become 0. As an M number, 0 becomes M10 and 150 is held at M99. The negative wire
    // speed checks that the value is written as a signed number.
    struct CodeCase {
        uint8_t code;
        const char* iso;
        const char* hf;
    } codes[] = {
        {0, "PULSE-VOLTAGE=0", "N      M10"},
        {5, "PULSE-VOLTAGE=5", "N      M5"},
        {6, "PULSE-VOLTAGE=0", "N      M6"},
        {99, "PULSE-VOLTAGE=0", "N      M99"},
        {150, "PULSE-VOLTAGE=0", "N      M99"},
    };
    for (const CodeCase& c : codes) {
        const PathElement p = ParamElement(c.code, 10, 2.0f, 1, -4, 0, 0, 0);
        std::string line;
        FormatParamCode(p, line, kDialectIsoG);
        EXPECT_NE(line.find(c.iso), std::string::npos) << line;
        EXPECT_NE(line.find("WIRE-SPEED=-4"), std::string::npos) << line;
        FormatParamCode(p, line, kDialectHfG);
        EXPECT_EQ(line, c.hf);
    }
}

// The gap is stored as a float ratio to the width; the written gap must be
// the one that was read, for every width and gap.
TEST(OtherLines, PulseGapSurvivesTheFloatRatio) {
    // Dividing and multiplying back in float can land just below the whole gap, and plain
    // truncation would then print one less. All gaps up to 255 are tried, plus a few up to 65535.
    // Width 0 is left out because the ratio divides by it.
    std::vector<int> gaps;
    for (int g = 0; g < 256; ++g) gaps.push_back(g);
    for (int g : {300, 1000, 4095, 12345, 40000, 65535}) gaps.push_back(g);
    for (int w = 1; w < 256; ++w) {
        for (int g : gaps) {
            const PathElement p = ParamElement(1, static_cast<uint8_t>(w), static_cast<float>(g) / static_cast<float>(w),
                                               1, 1, 0, 0, 0);
            std::string line;
            FormatParamCode(p, line, kDialect3B);
            // The blanks on both sides make the match exact; without the last one, PG=6 would also
            // be found in PG=60.
            const std::string expected = " PG=" + std::to_string(g) + " ";
            ASSERT_NE(line.find(expected), std::string::npos) << "PW " << w << " PG " << g << ": " << line;
        }
    }
    // A ratio that is not a whole gap still truncates.
    const PathElement p = ParamElement(1, 3, 4.5f, 1, 1, 0, 0, 0);
    // Here 3 * 4.5 = 13.5 must give 13. The correction for float error may therefore not be
    // ordinary rounding, which would give 14.
    std::string line;
    FormatParamCode(p, line, kDialect3B);
    EXPECT_NE(line.find(" PG=13 "), std::string::npos) << line;
}

TEST(OtherLines, TaperLinesPerDialect) {
    // The element carries two angles. Dialect 2 takes the second: a positive one gives G51, zero
    // or a negative one gives G52, and the number is printed without its sign, so -1.5 becomes G52
    // A1.500. An infinite first angle empties the dialect 3 line even though the second is finite.
    struct Case {
        float angle3B, angleIso;
        int dialect;
        const char* line;
    } cases[] = {
        {1.5f, 1.5f, kDialect3B, "N     : ( DEG = 1.500 )"},
        {-2.25f, -2.25f, kDialectHf3B, "N     : ( DEG = -2.250 )"},
        {1.5f, 1.5f, kDialectIsoG, "N      G51 A1.500;"},
        {1.5f, -1.5f, kDialectIsoG, "N      G52 A1.500;"},
        {0.0f, 0.0f, kDialectIsoG, "N      G52 A0.000;"},
        {0.0f, -0.0f, kDialectIsoG, "N      G52 A0.000;"},
        {3.0f, 3.0f, kDialectHfG, ";;;;;; DEG = 3.000"},
        {3.0f, 3.0f, kDialectIsoVariant, ";;;;;; DEG = 3.000"},
        {3.0f, 3.0f, 5, ""},
        // An angle that is not a number has no line: never "A-nan" or "inf".
        {NAN, NAN, kDialect3B, ""},
        {1.5f, -NAN, kDialectIsoG, ""},
        {INFINITY, 1.5f, kDialectHfG, ""},
        {1.5f, -INFINITY, kDialectIsoG, ""},
    };
    for (const Case& c : cases) {
        PathElement e = ZeroElement();
        e.kind = kKindTaper;
        e.SetTaper3B(c.angle3B);
        e.SetTaperIso(c.angleIso);
        // The old text must be gone in every case: an unknown dialect or an angle that is not
        // finite gives an empty line, whereas the pause writer leaves the text alone for an
        // unknown dialect.
        std::string line = "old";
        FormatTaperCode(e, line, c.dialect);
        EXPECT_EQ(line, c.line);
    }
}

}  // namespace
}  // namespace sparvik
