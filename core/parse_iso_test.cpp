#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/entity_data.h"
#include "core/program_loader.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;

// A set in the state the loader leaves it in before an ISO parse.
void ParseIsoText(CEntityData& set, const std::string& text, bool absoluteCentre = false) {
    set.m_strText = text;
    set.m_nParseState = -1;
    set.m_ptCurrent = {};
    set.m_ptOffset = {};
    set.m_nFirstX = set.m_nFirstY = set.m_nFirstZ = -1;
    set.m_nArcPlane = -1;
    set.m_nModalMotion = -1;
    set.m_dMinX = set.m_dMinY = set.m_dMinZ = kBoundsHuge;
    set.m_dMaxX = set.m_dMaxY = set.m_dMaxZ = -kBoundsHuge;
    set.m_arrLines.clear();
    set.ParseIso(true, absoluteCentre);
}

struct LineCase {
    const char* text;
    std::vector<Point3> ends;  // end point of each element, in order
};

TEST(ParseIso, StraightMovesAndModalState) {
    const LineCase cases[] = {
        {"G92X0Y0\r\nG01X10Y0\r\n", {{10, 0, 0}}},
        // A line with only an axis word moves with the modal code.
        {"G92X0Y0\r\nG00X5\r\nY5\r\n", {{5, 0, 0}, {5, 5, 0}}},
        // A line whose G list is not empty but holds no motion makes no move.
        {"G92X0Y0\r\nG01X1Y1\r\nG90X10Y10\r\n", {{1, 1, 0}}},
        // A cutter compensation code with axis words runs the modal motion.
        {"G92X0Y0\r\nG01X1Y1\r\nG41X10Y10\r\n", {{1, 1, 0}, {10, 10, 0}}},
        // Block skip: no move. A ';' comment after the move keeps the move.
        {"G92X0Y0\r\n/G01X5\r\nG01X6;X9\r\n", {{6, 0, 0}}},
        {"G92X0Y0\r\nG01X5(Y9)\r\n", {{5, 0, 0}}},
        // M02 ends the parse before the line's move; so does a tenth G code.
        {"G92X0Y0\r\nG01X5M02\r\nG01X6\r\n", {}},
        {"G92X0Y0\r\nG01X1\r\nG1G1G1G1G1G1G1G1G1G1X5\r\nG01X6\r\n", {{1, 0, 0}}},
        // Incremental moves.
        {"G92X0Y0\r\nG91\r\nG01X10Y0\r\nX0Y5\r\n", {{10, 0, 0}, {10, 5, 0}}},
        // A work offset stored, then selected.
        {"G92X0Y0\r\nG54X100Y0\r\nG54\r\nG01X10Y0\r\n", {{110, 0, 0}}},
        // A local offset over the selected work offset.
        {"G92X0Y0\r\nG52X5Y5\r\nG01X0Y0\r\n", {{5, 5, 0}}},
        // G92 after a move shifts what follows by the difference.
        {"G92X0Y0\r\nG01X10Y0\r\nG92X0Y0\r\nG01X5Y0\r\n", {{10, 0, 0}, {15, 0, 0}}},
        // U, V, W stand for X, Y, Z; a later word of an axis wins.
        {"G92X0Y0Z0\r\nG01U3V4W5\r\n", {{3, 4, 5}}},
        // Two motion codes on one line make two moves, each with all the words.
        {"G92X0Y0\r\nG01X5G01Y5\r\n", {{5, 5, 0}, {5, 5, 0}}},
        // A number too long for any machine makes its word absent.
        {"G92X0Y0\r\nG01X1000000000000000000000000Y2\r\n", {{0, 2, 0}}},
        {"G92X0Y0\r\nG99999999999999X5\r\n", {}},
    };
    for (const LineCase& c : cases) {
        CEntityData set;
        ParseIsoText(set, c.text);
        ASSERT_EQ(set.m_arrElements.size(), c.ends.size()) << c.text;
        for (size_t i = 0; i < c.ends.size(); ++i) EXPECT_EQ(set.m_arrElements[i].end, c.ends[i]) << c.text << " #" << i;
    }
}

TEST(ParseIso, FeedMovesCutAndRapidsDoNot) {
    CEntityData set;
    ParseIsoText(set, "G92X0Y0\r\nG00X5Y0\r\nG01X10Y0F100\r\n");
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    EXPECT_EQ(set.m_arrElements[0].moveFlags, 1);
    EXPECT_EQ(set.m_arrElements[0].segmentKind, 0);
    EXPECT_EQ(set.m_arrElements[1].moveFlags, 0);
    EXPECT_EQ(set.m_arrElements[1].segmentKind, kSegJump);
    EXPECT_EQ(set.m_arrElements[1].start, (Point3{5, 0, 0}));
    EXPECT_DOUBLE_EQ(set.m_arrElements[1].length, 5);
    EXPECT_EQ(set.m_bHasFeed, 1);
    EXPECT_EQ(set.m_bAbsRapid, 1);
    ASSERT_EQ(set.m_arrLines.size(), 2u);
    EXPECT_EQ(set.m_arrLines[1], "G01X10Y0F100");
}

TEST(ParseIso, DecimalPointsMeanMillimetres) {
    const struct {
        const char* text;
        int unitMM;
    } cases[] = {
        {"G92X0Y0\r\nG01X10Y0\r\n", 0},
        {"G92X0Y0\r\nG01X10.0Y0\r\n", 1},
        {"G92X0Y0\r\nG01X10Y0I2.5\r\n", 0},  // only axis words count
        {"G92X0Y0\r\nG01U.5\r\n", 1},
    };
    for (const auto& c : cases) {
        CEntityData set;
        ParseIsoText(set, c.text);
        EXPECT_EQ(set.m_bUnitMM, c.unitMM) << c.text;
    }
}

TEST(ParseIso, FirstKnownAxesInAbsoluteMode) {
    CEntityData set;
    ParseIsoText(set, "G90\r\nG00X5\r\nG01Y7\r\n");
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    // y is not known at the first move: it starts and ends at the same y.
    EXPECT_EQ(set.m_arrElements[0].start, (Point3{5, 0, 0}));
    EXPECT_EQ(set.m_arrElements[0].end, (Point3{5, 0, 0}));
    EXPECT_EQ(set.m_nFirstX, 0);
    EXPECT_EQ(set.m_nFirstY, 1);
    EXPECT_EQ(set.m_nFirstZ, -1);
    EXPECT_EQ(set.m_arrElements[1].start, (Point3{5, 7, 0}));
}

struct ArcCase {
    const char* text;
    bool absoluteCentre;
    Point3 centre;
    double radius, startAngle, sweep;
    int plane;
};

TEST(ParseIso, Arcs) {
    const ArcCase cases[] = {
        // R > 0: the arc of at most a half turn, over the top for G02.
        {"G92X0Y0\r\nG02X10Y0R5\r\n", false, {5, 0, 0}, 5, kPi, -kPi, 0},
        {"G92X0Y0\r\nG03X10Y0R5\r\n", false, {5, 0, 0}, 5, kPi, kPi, 0},
        // A negative R gives the other centre: more than a half turn.
        {"G92X0Y0\r\nG02X6Y0R-5\r\n", false, {3, 4, 0}, 5, 2 * kPi - std::acos(-0.6),
         std::acos(-0.6) - std::acos(0.6) - 2 * kPi, 0},
        // I and J as offsets from the start.
        {"G92X1Y0\r\nG02X11Y0I5J0\r\n", false, {6, 0, 0}, 5, kPi, -kPi, 0},
        // Offsets that miss the end by more than 5 %: the centre is the point (I, J).
        {"G92X10Y0\r\nG02X0Y10I0J0\r\n", false, {0, 0, 0}, 10, 0, -1.5 * kPi, 0},
        // End equal to the start: a full circle.
        {"G17\r\nG92X0Y0\r\nG03X0Y0I5J0\r\n", false, {5, 0, 0}, 5, kPi, 2 * kPi, 0},
        // Absolute-centre files: the same words are the centre itself.
        {"G92X10Y0\r\nG03X10Y20I10J10\r\n", true, {10, 10, 0}, 10, 1.5 * kPi, kPi, 0},
        {"G92X10Y0\r\nG03X10Y20I10J10\r\n", false, {20, 10, 0}, std::sqrt(200.0), 1.25 * kPi, 1.5 * kPi, 0},
        // The plane is found from the words: X, Z and R give ZX.
        {"G92X0Y0Z0\r\nG02X10Z0R5\r\n", false, {5, 0, 0}, 5, 1.5 * kPi, -kPi, 1},
    };
    for (const ArcCase& c : cases) {
        CEntityData set;
        ParseIsoText(set, c.text, c.absoluteCentre);
        ASSERT_EQ(set.m_arrElements.size(), 1u) << c.text;
        const PathElement& e = set.m_arrElements[0];
        EXPECT_EQ(e.kind, kKindArc) << c.text;
        EXPECT_NEAR(e.centre.x, c.centre.x, 1e-9) << c.text;
        EXPECT_NEAR(e.centre.y, c.centre.y, 1e-9) << c.text;
        EXPECT_NEAR(e.centre.z, c.centre.z, 1e-9) << c.text;
        EXPECT_NEAR(e.radius, c.radius, 1e-9) << c.text;
        EXPECT_NEAR(e.startAngle, c.startAngle, 1e-9) << c.text;
        EXPECT_NEAR(e.sweep, c.sweep, 1e-9) << c.text;
        EXPECT_NEAR(e.length, c.radius * std::fabs(c.sweep), 1e-9) << c.text;
        EXPECT_EQ(e.arcPlane, c.plane) << c.text;
        EXPECT_EQ(e.moveFlags, 0);
    }
}

// Start and end a little apart in their distance from the centre (a
// rounded file): the angles still point at the actual start and end.
TEST(ParseIso, ArcAnglesPointAtTheStartAndEnd) {
    const char* texts[] = {"G92X10Y0\r\nG03X0Y10.01I-10J0\r\n", "G92X10.01Y0\r\nG03X0Y10I-10.01J0\r\n",
                           "G92X-3Y4.002\r\nG02X3Y-4I3J-4.002\r\n"};
    for (const char* text : texts) {
        CEntityData set;
        ParseIsoText(set, text);
        ASSERT_EQ(set.m_arrElements.size(), 1u) << text;
        const PathElement& e = set.m_arrElements[0];
        const double a0 = std::atan2(e.start.y - e.centre.y, e.start.x - e.centre.x);
        const double a1 = std::atan2(e.end.y - e.centre.y, e.end.x - e.centre.x);
        EXPECT_NEAR(std::remainder(e.startAngle - a0, 2 * kPi), 0.0, 1e-9) << text;
        EXPECT_NEAR(std::remainder(e.startAngle + e.sweep - a1, 2 * kPi), 0.0, 1e-9) << text;
        EXPECT_NEAR(e.length, e.radius * std::fabs(e.sweep), 1e-9) << text;
    }
}

TEST(ParseIso, ArcExtentsTakeThePointsItPasses) {
    CEntityData set;
    ParseIsoText(set, "G92X0Y0\r\nG02X10Y0R5\r\n");
    EXPECT_EQ(set.m_dMaxY, 5);
    EXPECT_EQ(set.m_dMinY, 0);
    EXPECT_EQ(set.m_dMinX, 0);
    EXPECT_EQ(set.m_dMaxX, 10);
}

TEST(ParseIso, BadArcsAddNothing) {
    const struct {
        const char* text;
        size_t elements;
        Point3 position;  // current position afterwards
    } cases[] = {
        // R too small for the chord: nothing changes.
        {"G92X0Y0\r\nG02X10Y0R4\r\n", 0, {0, 0, 0}},
        // The end is not on the circle: dropped, but the position moves on.
        {"G92X0Y0\r\nG02X9Y0I5J0\r\n", 0, {9, 0, 0}},
        {"G92X0Y0\r\nG02X9Y0I5J0\r\nG01X20\r\n", 1, {20, 0, 0}},
        // No plane can be found from X alone.
        {"G92X0Y0\r\nG02X9R5\r\n", 0, {0, 0, 0}},
        // Start, end and centre in one point: no circle.
        {"G92X0Y0\r\nG02X0Y0I0J0\r\n", 0, {0, 0, 0}},
        {"G92X0Y0\r\nG02X0Y0R0\r\n", 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        CEntityData set;
        ParseIsoText(set, c.text);
        EXPECT_EQ(set.m_arrElements.size(), c.elements) << c.text;
        EXPECT_EQ(set.m_ptCurrent, c.position) << c.text;
        for (const PathElement& e : set.m_arrElements) EXPECT_TRUE(std::isfinite(e.length)) << c.text;
    }
}

// Each word is capped as written, but G91 moves and G92 offsets add up: the
// position itself stays within the element limit.
TEST(ParseIso, IncrementalMovesAndG92CannotGrowThePositionWithoutBound) {
    std::string text = "G92X0Y0\r\nG91\r\n";
    for (int i = 0; i < 2000; ++i) text += "G01X900000000000\r\nG92X0\r\n";
    CEntityData set;
    ParseIsoText(set, text);
    EXPECT_TRUE(WithinElementLimit(set.m_ptCurrent.x));
    EXPECT_TRUE(WithinElementLimit(set.m_ptOffset.x));
    for (const PathElement& e : set.m_arrElements) EXPECT_TRUE(ElementWithinLimits(e));

    // A move that would leave the limit is a bad line; the next sound one
    // starts from where the position was.
    CEntityData two;
    ParseIsoText(two, "G92X0Y0\r\nG91\r\nG01X900000000\r\nG01X900000000\r\nG01X5\r\nG02X0Y0I-2000000000J0\r\n");
    ASSERT_EQ(two.m_arrElements.size(), 2u);
    EXPECT_EQ(two.m_arrElements[1].end, (Point3{900000005, 0, 0}));
    EXPECT_EQ(two.m_ptCurrent, (Point3{900000005, 0, 0}));
}

TEST(ParseIso, TextAfterTheLastLineEndIsNotRead) {
    CEntityData set;
    ParseIsoText(set, "G92X0Y0\r\nG01X5\r\nG01X9");
    ASSERT_EQ(set.m_arrElements.size(), 1u);
    EXPECT_EQ(set.m_nLineCount, 2);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

TEST(ParseIso, TaperLinesOfTheWriters) {
    CEntityData set;
    ParseIsoText(set, "G92X0Y0\r\nN      G51 A1.500;\r\nG01X5Y0\r\nN      G52 A0.750;\r\n;;;;;; DEG = 2.000\r\n"
                      "G52X1Y1A3\r\nG01X0Y0\r\n");
    ASSERT_EQ(set.m_arrElements.size(), 5u);
    EXPECT_EQ(set.m_arrElements[0].kind, kKindTaper);
    EXPECT_FLOAT_EQ(set.m_arrElements[0].TaperIso(), 1.5f);
    EXPECT_EQ(set.m_arrElements[1].kind, kKindLine);
    EXPECT_FLOAT_EQ(set.m_arrElements[2].TaperIso(), -0.75f);
    EXPECT_FLOAT_EQ(set.m_arrElements[3].TaperIso(), 2.0f);
    // G52 with axis words stays a local offset.
    EXPECT_EQ(set.m_arrElements[4].end, (Point3{1, 1, 0}));
    EXPECT_EQ(set.m_arrLines.size(), 5u);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

void Put32(std::string& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o += static_cast<char>(v >> (8 * i));
}

// Everything a load pass leaves of an ISO text, as bytes.
std::string LoadedIsoImage(const std::string& text) {
    CEntityData set;
    set.m_strFileName = "odd.nc";
    set.m_strText = text;
    set.RunLoadPass(LoadContext{});
    std::string o;
    Put32(o, static_cast<uint32_t>(set.m_arrElements.size()));
    for (const PathElement& e : set.m_arrElements) o.append(reinterpret_cast<const char*>(e.Bytes()), sizeof e);
    Put32(o, static_cast<uint32_t>(set.m_arrLines.size()));
    for (const std::string& l : set.m_arrLines) {
        Put32(o, static_cast<uint32_t>(l.size()));
        o += l;
    }
    for (int32_t v : {set.m_nCodeKind, int32_t{set.m_bUnitMM}, set.m_bHasFeed, set.m_bAbsRapid, set.m_nFirstX,
                      set.m_nFirstY, set.m_nFirstZ, set.m_nLineCount, set.m_nModalMotion, set.m_nArcPlane})
        Put32(o, static_cast<uint32_t>(v));
    for (double d : {set.m_dMinX, set.m_dMaxX, set.m_dMinY, set.m_dMaxY, set.m_dMinZ, set.m_dMaxZ, set.m_dTotalLength})
        o.append(reinterpret_cast<const char*>(&d), sizeof d);
    return o;
}

std::string ReadFixture(const char* name) {
    std::ifstream in(std::filesystem::path(SPARVIK_TEST_DATA) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The reader takes numbers and masks double-byte characters in one pass of
// its own; odd lines (blanks inside numbers, signs, bare points, numbers of
// 19 digits and more, out of range, double-byte characters before and
// inside comments, a lead byte at the end, comment marks as trail bytes,
// taper comments, offsets, M02) give the elements, lines and state the
// reader gave before, byte for byte (iso_odd_lines.bin was written by it,
// and written again when arc angles came to follow the arcs' actual start
// and end points: two arcs changed, one whose ends lie 0.5 and 1.5 from its
// centre).
TEST(ParseIso, OddLinesReadAsBefore) {
    const std::string text = ReadFixture("iso_odd_lines.nc");
    const std::string before = ReadFixture("iso_odd_lines.bin");
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(LoadedIsoImage(text) == before);
}

// Every number of up to 19 digits reads as std::from_chars reads it, to
// the last bit, the quick way or not.
TEST(ParseIso, NumbersReadAsFromChars) {
    std::mt19937_64 rng(57);
    std::string text = "G92X0Y0\r\n";
    std::vector<std::string> numbers;
    for (int i = 0; i < 20000; ++i) {
        std::string digits = std::to_string(rng() >> (rng() % 64));
        digits = digits.substr(0, 1 + rng() % 20);
        if (rng() % 2) digits.insert(rng() % (digits.size() + 1), ".");
        if (rng() % 3 == 0) digits.insert(0, "-");
        double v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec != std::errc() || !WithinElementLimit(v)) continue;  // beyond what an element holds
        numbers.push_back(digits);
        text += "G01X" + digits + "Y1\r\n";
    }
    CEntityData set;
    ParseIsoText(set, text);
    ASSERT_EQ(set.m_arrElements.size(), numbers.size());
    for (size_t k = 0; k < numbers.size(); ++k) {
        double want = 0;
        std::from_chars(numbers[k].data(), numbers[k].data() + numbers[k].size(), want);
        want += 0.0;  // the reader adds the local offset (0 here): -0 becomes 0
        const double got = set.m_arrElements[k].end.x;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << numbers[k];
    }
}

}  // namespace
}  // namespace sparvik
