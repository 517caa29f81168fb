/*
 * Pins the start block byte by byte, and the segment, alarm, taper, pairing and selection rules by
 * small tables of cases. Programs are built in memory from the Line, Record and FullArc helpers,
 * so no device or file is needed. Most groups have a builder that yields an accepted case, such as
 * Geometry, TaperGroup or Face, and each refusal then changes one thing in it. Expected texts go
 * through Cp936 because the functions return the alarm and taper messages in that code page.
 */
#include "control/start_run.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cam/track_attribute.h"
#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// The length is worked out from the end points so that the totals test can rely on it. Coordinates
// have no unit of their own: the program's flag decides between micrometres and mm.
PathElement Line(double x0, double y0, double x1, double y1, uint8_t seg = kSegContour) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    e.segmentKind = seg;
    return e;
}
// Stands for an element that is no motion. Everything but the kind keeps what ZeroElement gives
// it.
PathElement Record(uint8_t kind) {
    PathElement e = ZeroElement();
    e.kind = kind;
    return e;
}
// A whole turn of radius r about (cx, cy) starting on its right.
PathElement FullArc(double cx, double cy, double r, bool ccw = true) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    // Start and end are the same point, which is what lets FindContourEnd take the arc as a closed
    // contour by itself.
    e.start = e.end = {cx + r, cy, 0};
    e.centre = {cx, cy, 0};
    e.radius = r;
    e.sweep = ccw ? 2 * M_PI : -2 * M_PI;
    e.length = 2 * M_PI * r;
    return e;
}

// Bytes are compared as unsigned numbers; a plain char may be signed, and 0x80 and above would
// then read as negative.
std::vector<uint8_t> U(const std::string& s) { return {s.begin(), s.end()}; }
// A refused block becomes an empty vector, so a comparison fails with a readable difference
// instead of reading an empty optional.
std::vector<uint8_t> U(const std::optional<std::string>& s) { return s ? U(*s) : std::vector<uint8_t>{}; }

// Unit-long lines in a row along X. The defaults give a plain program; the mode and the converted
// flag choose the other kinds.
CEntityData Program(size_t n, uint8_t mode = 0, int converted = 0) {
    CEntityData p;
    for (size_t i = 0; i < n; ++i) p.m_arrElements.push_back(Line(double(i), 0, double(i + 1), 0));
    p.SetCutMode(mode);
    p.SetTaperTwoProfiles(converted);
    return p;
}

// A plain block is run byte, kind byte and two 16-bit segments. 300 is 0x012C, hence the pair 2C
// 01.
TEST(StartBlock, PlainRunsCarryBothSegments) {
    CEntityData p = Program(300);
    StartValues v;
    v.startSegment = 1;
    v.endSegment = 300;
    EXPECT_EQ(U(BuildStartBlock(p, v)), (std::vector<uint8_t>{0, 0, 1, 0, 0x2C, 0x01}));
    v.backward = true;
    // Backward from 300 to 2: the end comes first in the block, so 2, 0 stands before 2C 01.
    v.startSegment = 300;
    v.endSegment = 2;
    v.run = RunKind::Simulated;
    EXPECT_EQ(U(BuildStartBlock(p, v)), (std::vector<uint8_t>{1, 0, 2, 0, 0x2C, 0x01}));
    // The same hand request gives 3 backward and 2 forward, so the run byte alone tells the
    // direction of a hand run.
    v.run = RunKind::Hand;
    EXPECT_EQ(U(BuildStartBlock(p, v))[0], 3);
    v.backward = false;
    EXPECT_EQ(U(BuildStartBlock(p, v))[0], 2);
    EXPECT_EQ(StartCommandCode(false, false), 11);
    EXPECT_EQ(StartCommandCode(true, false), 18);
    // A backward hand run uses the hand code, not the backward one.
    EXPECT_EQ(StartCommandCode(true, true), 155);
}

// Values that fit their fields, with the thickness of 40 mm given in micrometres. Tests on a
// millimetre program must set the thickness again, or it would be read as 40 metres.
StartValues Geometry() {
    StartValues v;
    v.wheelDistance = 300.0f;
    v.wheelDiameter = 31.0f;
    v.lowerWheelHeight = 50.0f;
    v.minArcRadius = 0.5f;
    v.thickness = 40000.0f;
    return v;
}

TEST(StartBlock, BackwardTaperWithNegativeAngle) {
    CEntityData p = Program(40, 1);
    StartValues v = Geometry();
    // Backward adds the second segment number, which makes the block 25 bytes and moves the
    // geometry to offset 6.
    v.backward = true;
    v.startSegment = 40;
    v.endSegment = 1;
    v.taperAngle = -1.5f;
    const auto b = U(BuildStartBlock(p, v));
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 6)), (std::vector<uint8_t>{0, 1, 1, 0, 40, 0}));
    // 300000, 40000, 50000, 15500, 500 as 24 bits low byte first.
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 6, b.begin() + 21)),
              (std::vector<uint8_t>{0xE0, 0x93, 0x04, 0x40, 0x9C, 0x00, 0x50, 0xC3, 0x00, 0x8C, 0x3C, 0x00, 0xF4,
                                    0x01, 0x00}));
    // 1.5 degrees is 1500000 millionths, 0x16E360. The minus sign only sets the top bit, so the
    // last byte is 0x80 and the rest is the same as for +1.5.
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 21, b.end())), (std::vector<uint8_t>{0x60, 0xE3, 0x16, 0x80}));
}

TEST(StartBlock, ForwardTaperHasNoEndSegmentAndMillimetreThicknessIsScaled) {
    CEntityData p = Program(40, 1);
    p.m_bUnitMM = 1;
    StartValues v = Geometry();
    // 40 mm must give the same three bytes as 40000 micrometres does in the backward test.
    v.thickness = 40.0f;
    v.startSegment = 3;
    v.endSegment = 40;
    v.taperAngle = 1.5f;
    const auto b = U(BuildStartBlock(p, v));
    // Offsets of this layout: start at 2, distance at 4, thickness at 7, height at 10, radius at
    // 13, arc radius at 16, angle at 19.
    ASSERT_EQ(b.size(), 23u);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[4], 0xE0);  // geometry straight after the start segment
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 7, b.begin() + 10)), (std::vector<uint8_t>{0x40, 0x9C, 0x00}));
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 19, b.end())), (std::vector<uint8_t>{0x60, 0xE3, 0x16, 0x00}));
}

// Forward, the bottom start is start plus end, 10 + 40 = 50, with or without a leading record.
// Backward it is 40 + 1 = 41, and the record adds one more.
TEST(StartBlock, TwoProfileRunsNameTheBottomStart) {
    struct Row {
        bool backward;
        bool leadingRecord;
        uint16_t bottom;
    } rows[] = {{false, false, 10 + 40}, {false, true, 10 + 40}, {true, false, 41}, {true, true, 42}};
    for (const Row& r : rows) {
        CEntityData p = Program(40, 2);
        if (r.leadingRecord) p.m_arrElements[0] = Record(kKindParameters);
        StartValues v = Geometry();
        v.backward = r.backward;
        v.startSegment = r.backward ? 40 : 10;
        v.endSegment = r.backward ? 1 : 40;
        const auto b = U(BuildStartBlock(p, v));
        ASSERT_EQ(b.size(), r.backward ? 25u : 23u);
        EXPECT_EQ(b[1], 2);
        // The last four bytes are the bottom start and two fixed bytes, so counting from the end
        // finds them in both block lengths.
        const size_t at = b.size() - 4;
        EXPECT_EQ(b[at] | (b[at + 1] << 8), r.bottom) << r.backward << r.leadingRecord;
        EXPECT_EQ(b[at + 2], 2);
        EXPECT_EQ(b[at + 3], 2);
    }
    // A converted taper pair runs as two profiles.
    EXPECT_EQ(ProgramKindOf(Program(3, 1, 1)), ProgramKind::SpecialShape);
    // Mode 4 is just above the range that carries geometry.
    EXPECT_EQ(ProgramKindOf(Program(3, 4)), ProgramKind::Plain);
}

// Each row spoils a single value through its own small function and names the field that the
// refusal has to begin with. Rows in modes 1 and 2 show that both geometry kinds are checked.
TEST(StartBlock, ValuesOutsideTheirFieldsAreRefusedNeverWrappedOrZeroed) {
    struct Row {
        const char* what;
        uint8_t mode;
        bool unitMM;
        void (*set)(StartValues&);
        const char8_t* field;
    } rows[] = {
        {"negative taper thickness", 1, false, [](StartValues& v) { v.thickness = -40000.0f; }, u8"工件厚度"},
        {"20 m thickness", 1, false, [](StartValues& v) { v.thickness = 20e6f; }, u8"工件厚度"},
        {"NaN thickness", 1, false, [](StartValues& v) { v.thickness = NAN; }, u8"工件厚度"},
        {"3000 degrees", 1, false, [](StartValues& v) { v.taperAngle = 3000.0f; }, u8"工件单边锥度"},
        {"infinite angle", 1, false, [](StartValues& v) { v.taperAngle = -INFINITY; }, u8"工件单边锥度"},
        {"negative centre distance", 1, false, [](StartValues& v) { v.wheelDistance = -300.0f; }, u8"两导轮中心距"},
        {"zero centre distance", 2, false, [](StartValues& v) { v.wheelDistance = 0.0f; }, u8"两导轮中心距"},
        {"two-profile -25 mm", 2, true, [](StartValues& v) { v.thickness = -25.0f; }, u8"工件厚度"},
        {"NaN diameter", 2, false, [](StartValues& v) { v.wheelDiameter = NAN; }, u8"导轮直径"},
        {"huge height", 1, false, [](StartValues& v) { v.lowerWheelHeight = 1e20f; }, u8"下导轮到台面高度"},
        {"negative arc radius", 1, false, [](StartValues& v) { v.minArcRadius = -1.0f; }, u8"等圆弧最小半径"},
    };
    for (const Row& r : rows) {
        CEntityData p = Program(4, r.mode);
        p.m_bUnitMM = r.unitMM;
        StartValues v = Geometry();
        // Geometry gives micrometres, so the millimetre row needs its own accepted thickness
        // before it is spoiled.
        if (r.unitMM) v.thickness = 40.0f;
        v.startSegment = 1;
        v.endSegment = 4;
        // Built once with accepted values first, so the refusal below can only come from the one
        // value that set changes.
        ASSERT_TRUE(BuildStartBlock(p, v)) << r.what;
        r.set(v);
        EXPECT_FALSE(BuildStartBlock(p, v)) << r.what;
        // rfind with position 0 tests whether the message starts with the field's name.
        EXPECT_EQ(StartValuesProblem(p, v).rfind(reinterpret_cast<const char*>(r.field), 0), 0u)
            << r.what << ": " << StartValuesProblem(p, v);
    }
    // A plain run carries no geometry, so its geometry is not asked about.
    StartValues v;
    v.wheelDistance = NAN;
    v.endSegment = 4;
    EXPECT_TRUE(BuildStartBlock(Program(4), v));
}

// Shows that the field limits and the 24-bit slots agree: the largest lengths come out as 8000000,
// below the 16777215 that 24 bits hold, so nothing is cut off at a limit.
TEST(StartBlock, TheLargestValuesOfTheFieldsGoOutWhole) {
    CEntityData p = Program(4, 1);
    p.m_bUnitMM = 1;
    StartValues v = Geometry();
    v.wheelDistance = float(kWheelDistanceField.max);
    v.thickness = float(kThicknessField.max);
    v.wheelDiameter = float(kWheelDiameterField.max);
    v.taperAngle = float(kTaperAngleField.min);
    v.endSegment = 4;
    const auto b = U(BuildStartBlock(p, v));
    ASSERT_EQ(b.size(), 23u);
    auto at24 = [&](size_t i) { return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16); };
    EXPECT_EQ(at24(4), 8000000);
    EXPECT_EQ(at24(7), 8000000);
    // The diameter slot carries the radius in micrometres, so the largest diameter reaches 8000000
    // through a factor of 500 and not 1000.
    EXPECT_EQ(at24(13), 8000000);
    // The lowest angle goes out as 89000000 with the top bit set. The last byte is widened to
    // unsigned before its shift, since shifting it into an int's sign bit would spoil the sum.
    EXPECT_EQ(b[19] | (b[20] << 8) | (b[21] << 16) | (uint32_t(b[22]) << 24), 89000000u | 0x80000000u);
}

// Covers both ends of 1..n in each direction, and the order rule backward. The rows with 200000
// elements show the field limit at work: 65535 passes, while 65536 is refused although such an
// element exists.
TEST(StartRange, Table) {
    struct Row {
        bool backward;
        uint32_t start, end;
        size_t n;
        bool ok;
    } rows[] = {
        {false, 1, 10, 10, true},      {false, 0, 10, 10, false},    {false, 11, 10, 10, false},
        {false, 1, 11, 10, false},     {true, 10, 1, 10, true},      {true, 1, 10, 10, false},
        {true, 10, 0, 10, false},      {true, 11, 1, 10, false},     {false, 65535, 65535, 200000, true},
        {false, 65536, 70000, 200000, false}, {true, 70000, 1, 200000, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StartRangeValid(r.backward, r.start, r.end, r.n), r.ok) << r.backward << " " << r.start << " " << r.end;
}

// The bottom start of a two-profile run is a 16-bit field of its own: a
// sum or count past it would start the lower guide at another segment.
TEST(StartRange, TwoProfileBottomStartMustFitItsField) {
    // Each pair of rows sits on either side of 65535. Forward, 25535 + 40000 is exactly 65535 and
    // one more is too much. Backward, 65534 elements give 65535, but a leading record makes it
    // 65536.
    struct Row {
        size_t n;
        bool backward, leadingRecord;
        uint32_t start, end;
        bool ok;
    } rows[] = {
        {40000, false, false, 1, 40000, true},      {40000, false, false, 25535, 40000, true},
        {40000, false, false, 25536, 40000, false}, {65534, true, false, 65534, 1, true},
        {65534, true, true, 65534, 1, false},       {65535, true, false, 65535, 1, false},
    };
    for (const Row& r : rows) {
        CEntityData p = Program(r.n, 2);
        if (r.leadingRecord) p.m_arrElements[0] = Record(kKindParameters);
        EXPECT_EQ(StartSegmentsFit(p, r.backward, r.start, r.end), r.ok) << r.n << " " << r.start << " " << r.end;
        // Programs of one profile carry no bottom start.
        EXPECT_EQ(StartSegmentsFit(Program(r.n, 0), r.backward, r.start, r.end),
                  StartRangeValid(r.backward, r.start, r.end, r.n));
    }
}

// Segment numbers are 1-based and results are indexes. From segment 2 the forward search passes
// the records at 1 and 2 and stops at 3; from segment 3 the backward one ends at 0.
TEST(StartPoint, SkipsRecordsInTheRunDirection) {
    CEntityData p;
    p.m_arrElements = {Line(0, 0, 1, 0), Record(kKindParameters), Record(kKindTaper), Line(1, 0, 2, 0)};
    EXPECT_EQ(FindStartElement(p, 2, false), 3u);
    EXPECT_EQ(FindStartElement(p, 3, true), 0u);
    EXPECT_EQ(FindStartElement(p, 1, false), 0u);
    // 0 and 5 lie just outside a program of four elements and give nothing, whatever the
    // direction.
    EXPECT_FALSE(FindStartElement(p, 0, false));
    EXPECT_FALSE(FindStartElement(p, 5, false));
    // Without the last line, only records remain after segment 2, so a forward search runs off the
    // end.
    p.m_arrElements.pop_back();
    EXPECT_FALSE(FindStartElement(p, 2, false));
}

// The lengths are 10 for the lead-in, 5 for the jump, 5 for the last line and 2 pi for a half turn
// of radius 2. The jump counts in the total but not in the cutting length.
TEST(RunLengths, CountLinesAndArcsInTheRangeCuttingWithoutJumps) {
    CEntityData p;
    p.m_arrElements = {Line(0, 0, 10, 0, kSegLeadIn), Line(10, 0, 10, 5, kSegJump), FullArc(0, 0, 1),
                       Record(kKindParameters), Line(10, 5, 13, 9)};
    p.m_arrElements[2].kind = kKindCircle;  // a full circle counts nothing
    PathElement arc = FullArc(0, 0, 2);
    arc.sweep = M_PI;
    arc.length = 2 * M_PI;
    p.m_arrElements.push_back(arc);
    RunLengths all = SumSegmentRangeLengths(p, 1, 6, false);
    EXPECT_DOUBLE_EQ(all.total, 10 + 5 + 5 + 2 * M_PI);
    EXPECT_DOUBLE_EQ(all.cutting, 10 + 5 + 2 * M_PI);
    // Only the jump and the line at index 4 have a length in this range: 10 in total, 5 of it
    // cutting.
    RunLengths back = SumSegmentRangeLengths(p, 5, 2, true);  // elements 1..4
    EXPECT_DOUBLE_EQ(back.total, 10);
    EXPECT_DOUBLE_EQ(back.cutting, 5);
    // An end past the program is taken as its last element, leaving the line and the arc.
    RunLengths beyond = SumSegmentRangeLengths(p, 5, 99, false);
    EXPECT_DOUBLE_EQ(beyond.total, 5 + 2 * M_PI);
}

// ---- alarms ----

const std::string kPause = Cp936(u8"请注意|进入暂停状态");
// Each alert has one bar where the device name goes, so every spoken text below also exercises the
// replacement.
const std::string kFinish = Cp936(u8"请注意|加工完成");
const std::string kFault = Cp936(u8"请注意|出现故障");
const std::string kName = Cp936(u8"1号设备");

AlarmText Compose(int code, int repeat) { return ComposeAlarmText(code, repeat, kPause, kFinish, kFault, kName); }

// Asks for three repeats and still expects a single fault alert and a single table text. Only code
// 8 may raise stepLoss.
TEST(Alarm, EveryTableCodeIsSaidOnceAfterTheFaultAlert) {
    for (int code : {8, 16, 24, 32, 40, 56, 64, 72, 96}) {
        const AlarmText a = Compose(code, 3);
        ASSERT_TRUE(a.stateLabel) << code;
        EXPECT_EQ(*a.stateLabel, AlarmTableText(code));
        EXPECT_EQ(a.spoken, Cp936(u8"请注意,1号设备出现故障,") + AlarmTableText(code) + ",") << code;
        EXPECT_EQ(a.stepLoss, code == 8);
    }
    EXPECT_EQ(Cp936ToUtf8(Compose(32, 3).spoken),
              "请注意,1号设备出现故障,无高频超时,请检查是否断丝或者丝桶组件等发生故障,");
}

// Codes 0, 1 and 2 repeat their alert with a comma after each, the last one included. The other
// codes listed are multiples of 8 that the table has no text for, and they must set no label
// either.
TEST(Alarm, RunAlertsRepeatAndUnnamedCodesSayNothing) {
    EXPECT_EQ(Cp936ToUtf8(Compose(0, 3).spoken),
              "请注意,1号设备进入暂停状态,请注意,1号设备进入暂停状态,请注意,1号设备进入暂停状态,");
    EXPECT_EQ(Cp936ToUtf8(Compose(1, 1).spoken), "请注意,1号设备加工完成,");
    EXPECT_EQ(Cp936ToUtf8(Compose(2, 2).spoken), "请注意,1号设备出现故障,请注意,1号设备出现故障,");
    for (int code : {48, 80, 88, 104, 112, 120}) {
        const AlarmText a = Compose(code, 3);
        EXPECT_TRUE(a.spoken.empty()) << code;
        EXPECT_FALSE(a.stateLabel) << code;
    }
}

// Code 8 would set both a label and stepLoss; with no repeats it does neither, so the caller's
// label stays as it was.
TEST(Alarm, NoRepeatsComposeNothingAndKeepTheLabel) {
    const AlarmText a = Compose(8, 0);
    EXPECT_TRUE(a.spoken.empty());
    EXPECT_FALSE(a.stateLabel);
    EXPECT_FALSE(a.stepLoss);
}

// Of the two 0x7C bytes in this text only the second is a bar of its own. The first belongs to the
// character begun by 0x81 and has to survive.
TEST(Alarm, BarsInsideDoubleByteCharactersStay) {
    // 0x81 0x7C is one GBK character whose second byte is '|'.
    const std::string text = std::string("\x81\x7C") + "A|B";
    EXPECT_EQ(ReplaceBarsWithName(text, "N"), std::string("\x81\x7C") + "A,NB");
    EXPECT_EQ(ReplaceBarsWithName("|", "N"), ",N");
    EXPECT_EQ(ReplaceBarsWithName("\x81", "N"), "\x81");  // a lone lead byte at the end
}

// ---- start dialog segments ----

TEST(StartSegments, OpeningSwapAndRepair) {
    // Index 0 backward means the whole program, so the start is the last segment and not the
    // first.
    StartSegments s = InitialSegments(0, true, 40, ProgramKind::Plain);
    EXPECT_EQ(s.start, 40u);
    EXPECT_EQ(s.end, 1u);
    // Index 9 is segment 10. The bottom numbers are shifted by the 40 upper segments: 10 + 40 =
    // 50, ending at 2 * 40 = 80.
    s = InitialSegments(9, false, 40, ProgramKind::SpecialShape);
    EXPECT_EQ(s.start, 10u);
    EXPECT_EQ(s.bottomStart, 50u);
    EXPECT_EQ(s.bottomEnd, 80u);
    // Backward the bottom runs down from 80 to 41, the lower profile's first number.
    s = InitialSegments(0, true, 40, ProgramKind::SpecialShape);
    EXPECT_EQ(s.bottomStart, 80u);
    EXPECT_EQ(s.bottomEnd, 41u);
    // A swap gives the same numbers as opening at the program start in that direction.
    s = SwappedSegments(true, 40, ProgramKind::SpecialShape);
    EXPECT_EQ(s.start, 40u);
    EXPECT_EQ(s.end, 1u);
    EXPECT_EQ(s.bottomStart, 80u);
    EXPECT_EQ(s.bottomEnd, 41u);
    s = SwappedSegments(false, 40, ProgramKind::SpecialShape);
    EXPECT_EQ(s.start, 1u);
    EXPECT_EQ(s.end, 40u);
    EXPECT_EQ(s.bottomStart, 41u);

    CEntityData p = Program(40);
    // 0 and numbers above 40 are replaced by the limit that suits the direction; the last row is
    // in range and must come back unchanged.
    struct Row {
        bool backward;
        uint32_t start, end, wantStart, wantEnd;
    } rows[] = {{false, 0, 0, 1, 40}, {false, 41, 99, 1, 40}, {true, 0, 0, 40, 1}, {true, 41, 41, 40, 1},
                {false, 5, 7, 5, 7}};
    for (const Row& r : rows) {
        StartSegments x{r.start, r.end};
        RepairSegments(x, r.backward, p);
        EXPECT_EQ(x.start, r.wantStart);
        EXPECT_EQ(x.end, r.wantEnd);
    }
    // Index 4 is segment 5, the very end that is asked for below.
    p.m_arrElements[4] = Record(kKindParameters);
    StartSegments x{20, 5};
    RepairSegments(x, true, p);
    EXPECT_EQ(x.end, 6u);  // a backward run ends past the process record
}

// ---- ordinary taper ----

// Lead-in, square contour of side 10 mm (in um), lead-out back to the start.
std::vector<PathElement> TaperGroup(double x, bool ccw = true) {
    std::vector<PathElement> v;
    v.push_back(Line(x - 5000, 0, x, 0));
    // The sides run right, up, left, down for a counterclockwise square, and up first for a
    // clockwise one. Either way the group is six elements: lead-in at 0, sides at 1 to 4, lead-out
    // at 5. Segment kinds are left as plain contour for the code or the test to mark.
    if (ccw) {
        v.push_back(Line(x, 0, x + 10000, 0));
        v.push_back(Line(x + 10000, 0, x + 10000, 10000));
        v.push_back(Line(x + 10000, 10000, x, 10000));
        v.push_back(Line(x, 10000, x, 0));
    } else {
        v.push_back(Line(x, 0, x, 10000));
        v.push_back(Line(x, 10000, x + 10000, 10000));
        v.push_back(Line(x + 10000, 10000, x + 10000, 0));
        v.push_back(Line(x + 10000, 0, x, 0));
    }
    v.push_back(Line(x, 0, x - 5000, 0));
    return v;
}

TEST(PointsNear, ToleranceFollowsTheUnit) {
    // Both axes are off by 9.999, about 14 in a straight line, and the points still count as one,
    // because the axes are tested separately.
    EXPECT_TRUE(PointsNear({0, 0, 0}, {9.999, -9.999, 0}, false));
    EXPECT_FALSE(PointsNear({0, 0, 0}, {10, 0, 0}, false));
    EXPECT_TRUE(PointsNear({0, 0, 0}, {0.009, 0, 0}, true));
    EXPECT_FALSE(PointsNear({0, 0, 0}, {0.01, 0, 0}, true));
    // A comparison with NaN is false, so a broken coordinate never closes a contour.
    EXPECT_FALSE(PointsNear({0, 0, 0}, {NAN, 0, 0}, false));
}

// Index 4 is the side that returns to the start. Moved by 9 it still closes the square; moved by
// 10 it no longer does, as the tolerance is exclusive.
TEST(OrdinaryTaper, ClosureWithinNineMicrometresOnly) {
    for (double gap : {9.0, 10.0}) {
        CEntityData p;
        p.m_arrElements = TaperGroup(0);
        p.m_arrElements[4].end.x += gap;
        EXPECT_EQ(FindContourEnd(p, 1), gap < 10 ? 4 : -1) << gap;
    }
}

TEST(OrdinaryTaper, RecognisesGroupsMarksLeadsAndSignsByTurn) {
    CEntityData p;
    p.m_arrElements = TaperGroup(0, true);
    // The second square turns the other way, so the two groups must get opposite signs. With the
    // jump line at index 6, its lead-in is at 7 and its lead-out at 12.
    auto second = TaperGroup(50000, false);
    p.m_arrElements.push_back(Line(-5000, 0, 45000, 0));  // jump line
    p.m_arrElements.insert(p.m_arrElements.end(), second.begin(), second.end());
    ASSERT_TRUE(RecognizeOrdinaryTaper(p, 1.5f, 40.0f, "a.3b"));
    EXPECT_EQ(p.CutMode(), 1);
    EXPECT_FLOAT_EQ(p.m_fThickness, 40000.0f);
    EXPECT_FLOAT_EQ(p.Taper(), 1.5f);
    EXPECT_EQ(p.m_strFileName, "a.3b");
    const auto& v = p.m_arrElements;
    EXPECT_EQ(v[0].segmentKind, kSegLeadIn);
    EXPECT_EQ(v[0].moveFlags, 5);
    EXPECT_FLOAT_EQ(v[0].Taper3B(), 1.5f);
    EXPECT_FLOAT_EQ(v[0].TaperIso(), 1.5f);
    EXPECT_EQ(v[5].segmentKind, kSegLeadOut);
    EXPECT_EQ(v[7].segmentKind, kSegLeadIn);
    // Clockwise, so the stored 1.5 turns negative here while the first lead-in keeps it positive.
    EXPECT_FLOAT_EQ(v[7].TaperIso(), -1.5f);
    EXPECT_EQ(v[12].segmentKind, kSegLeadOut);
}

// Begins with the shortest accepted shape, one closed arc between two leads: the arc's centre at
// -1000 and radius 1000 put its start on the lead-in's end.
TEST(OrdinaryTaper, ShapesThatAreRefused) {
    CEntityData closedArc;
    closedArc.m_arrElements = {Line(-5000, 0, 0, 0), FullArc(-1000, 0, 1000), Line(0, 0, -5000, 0)};
    EXPECT_TRUE(RecognizeOrdinaryTaper(closedArc, 1.0f, 40.0f, "x"));

    // The contour closes at index 4, but there is no element 5 to serve as lead-out.
    CEntityData noLeadOut;
    noLeadOut.m_arrElements = TaperGroup(0);
    noLeadOut.m_arrElements.pop_back();
    EXPECT_FALSE(RecognizeOrdinaryTaper(noLeadOut, 1.0f, 40.0f, "x"));

    // The lead-out is found at 5 while the last element is 6. The refusal comes after the marks
    // were written, so this program can serve for the ClearTaper check below.
    CEntityData trailing;
    trailing.m_arrElements = TaperGroup(0);
    trailing.m_arrElements.push_back(Line(-5000, 0, -9000, 0));
    EXPECT_FALSE(RecognizeOrdinaryTaper(trailing, 1.0f, 40.0f, "x"));

    // Two elements are turned away before anything is marked.
    CEntityData tooShort;
    tooShort.m_arrElements = {Line(0, 0, 1, 0), Line(1, 0, 0, 0)};
    EXPECT_FALSE(RecognizeOrdinaryTaper(tooShort, 1.0f, 40.0f, "x"));

    // Clearing takes the lead-ins back and leaves the lead-outs marked.
    const auto changed = ClearTaper(trailing);
    // Index 0 held the only lead-in, so it alone is reported as changed.
    EXPECT_EQ(changed, std::vector<size_t>{0});
    EXPECT_EQ(trailing.CutMode(), 0);
    EXPECT_EQ(trailing.m_arrElements[0].segmentKind, kSegContour);
    EXPECT_EQ(trailing.m_arrElements[5].segmentKind, kSegLeadOut);
}

// Starts in taper mode with a usable angle, so a test can see the mode being cleared on failure.
CEntityData Marked(std::vector<PathElement> v) {
    CEntityData p;
    p.m_arrElements = std::move(v);
    p.SetCutMode(1);
    p.SetTaper(2.0f);
    return p;
}

TEST(ValidateTaper, MessagesInOrderOfTheirChecks) {
    // TaperGroup with its leads already marked, since the validation reads marks and does not look
    // for closed contours itself.
    auto group = [](double x, bool ccw = true) {
        auto v = TaperGroup(x, ccw);
        v.front().segmentKind = kSegLeadIn;
        v.back().segmentKind = kSegLeadOut;
        return v;
    };
    struct Row {
        const char8_t* message;
        std::vector<PathElement> elements;
        float angle = 2.0f;
    };
    // One fault for each message: a jump on a side of the square, and a contour that lacks its
    // closing lead.
    auto jumpInside = group(0);
    jumpInside[2].segmentKind = kSegJump;
    auto unpaired = group(0);
    unpaired.pop_back();
    auto twoGroups = group(0);
    auto next = group(50000);
    auto betweenBad = twoGroups;
    // The arc lands at index 6, after the first group has closed, where only a line leading to the
    // next contour is accepted.
    betweenBad.push_back(FullArc(0, 0, 5));  // an arc between contours
    betweenBad.insert(betweenBad.end(), next.begin(), next.end());
    auto noLead = group(0);
    noLead[0].segmentKind = kSegContour;
    std::vector<Row> rows;
    // The structure here is correct and only the angle is 0, so the message must come from the
    // angle check.
    rows.push_back({u8"没有设定锥度。", group(0), 0.0f});
    rows.push_back({u8"首条代码必须是引线。", noLead});
    rows.push_back({u8"两个锥度轮廓之间必须为跳步线。", betweenBad});
    rows.push_back({u8"锥度轮廓中间不应该有跳步。", jumpInside});
    rows.push_back({u8"引导线不成对。", unpaired});
    for (Row& r : rows) {
        CEntityData p = Marked(r.elements);
        p.SetTaper(r.angle);
        EXPECT_EQ(ValidateTaperProgram(p, false, 0, 0), Cp936(r.message)) << Cp936ToUtf8(Cp936(r.message));
        // Every refusal, whatever its message, has to take the program out of taper mode.
        EXPECT_EQ(p.CutMode(), 0);
    }
}

// Indexes: the clockwise group at 0 to 5, the line at 6, a taper record at 7 and the second group
// at 8 to 13. The line is accepted because the record follows it, even though the next lead-in is
// one further on.
TEST(ValidateTaper, PassesMarksJumpsAndSignsTheFirstLeadOnly) {
    auto v = TaperGroup(0, false);
    v.front().segmentKind = kSegLeadIn;
    v.back().segmentKind = kSegLeadOut;
    v.push_back(Line(-5000, 0, 45000, 0));  // to become a jump
    v.push_back(Record(kKindTaper));
    auto second = TaperGroup(50000);
    second.front().segmentKind = kSegLeadIn;
    second.back().segmentKind = kSegLeadOut;
    v.insert(v.end(), second.begin(), second.end());
    CEntityData p = Marked(v);
    // The panel's 3.0 replaces the 2.0 that Marked stored, and 20 mm becomes 20000 in the program.
    EXPECT_EQ(ValidateTaperProgram(p, true, 3.0f, 20.0f), "");
    EXPECT_EQ(p.CutMode(), 1);
    EXPECT_FLOAT_EQ(p.Taper(), 3.0f);
    EXPECT_FLOAT_EQ(p.m_fThickness, 20000.0f);
    EXPECT_EQ(p.m_arrElements[6].segmentKind, kSegJump);
    EXPECT_FLOAT_EQ(p.m_arrElements[0].TaperIso(), -3.0f);  // clockwise
    EXPECT_FLOAT_EQ(p.m_arrElements[8].TaperIso(), 0.0f);   // later leads are not signed
}

// ---- two-profile pairs ----

PathElement LeadWithAttr(uint8_t offsetFlag, uint8_t ccw) {
    PathElement e = Line(-5, 0, 0, 0, kSegLeadIn);  // a generated lead-in keeps its record at 72
    TrackAttributeRecord r;
    r.tag = kTrackAttributeTag;
    // This value decides whether directions are compared at all: the table below uses 0, 1 and
    // 129.
    r.closed = offsetFlag;
    r.ccw = ccw;
    r.WriteAt(e, 72);
    return e;
}

// The contour begins at index 1 and its attribute sits on the lead-in before it, so the comparison
// also depends on the lookup finding the record from the contour's index.
CEntityData Face(uint8_t offsetFlag, uint8_t ccw) {
    CEntityData p;
    p.m_arrElements = {LeadWithAttr(offsetFlag, ccw), Line(0, 0, 10, 0), Line(10, 0, 0, 0),
                       Line(0, 0, -5, 0, kSegLeadOut)};
    p.SetCutMode(2);
    return p;
}

// Two equal faces pass first; the later rows change the attribute, the count, the top's mode, a
// segment kind or a trailing record.
TEST(TracksCompatible, Table) {
    EXPECT_TRUE(AreTracksCompatible(Face(1, 1), Face(1, 1)));
    EXPECT_FALSE(AreTracksCompatible(Face(1, 1), Face(1, 0)));    // opposite directions, offset set
    EXPECT_TRUE(AreTracksCompatible(Face(0, 1), Face(0, 0)));     // offset 0: directions not compared
    EXPECT_FALSE(AreTracksCompatible(Face(129, 1), Face(0, 1)));  // offset side differs
    // 129 and 1 share the lowest bit, the only one that has to agree.
    EXPECT_TRUE(AreTracksCompatible(Face(129, 1), Face(1, 1)));
    CEntityData shorter = Face(1, 1);
    shorter.m_arrElements.pop_back();
    EXPECT_FALSE(AreTracksCompatible(Face(1, 1), shorter));
    CEntityData plain = Face(1, 1);
    // Mode 0 on the top face refuses the pair although the elements match.
    plain.SetCutMode(0);
    EXPECT_FALSE(AreTracksCompatible(plain, Face(1, 1)));
    CEntityData seg = Face(1, 1);
    seg.m_arrElements[2].segmentKind = kSegJump;
    EXPECT_FALSE(AreTracksCompatible(Face(1, 1), seg));
    CEntityData rec = Face(1, 1), rec2 = Face(1, 1);
    // The motion elements are identical; only the kinds of the closing records differ.
    rec.m_arrElements.push_back(Record(kKindParameters));
    rec2.m_arrElements.push_back(Record(kKindTaper));
    EXPECT_FALSE(AreTracksCompatible(rec, rec2));
    EXPECT_FALSE(AreTracksCompatible(CEntityData{}, CEntityData{}));
}

TEST(DeviceReady, OfflineAndExecutingRefused) {
    CDeviceInfo d;
    d.m_bOffline = 1;
    EXPECT_EQ(CheckDeviceReady(d), Cp936(u8"USB通讯离线状态不能完成该操作。"));
    d.m_bOffline = 0;
    // 17 is 0x11 and 33 is 0x21: the low four bits are 1 in all three, whatever the upper ones
    // hold.
    for (uint8_t s : {1, 17, 33}) {
        d.m_nRunState = s;
        EXPECT_EQ(CheckDeviceReady(d), Cp936(u8"操作失败，设备当前正在运行程序。")) << int(s);
    }
    for (uint8_t s : {0, 2, 3}) {
        d.m_nRunState = s;
        EXPECT_EQ(CheckDeviceReady(d), "") << int(s);
    }
}

TEST(TransferUnderWay, PendingFlagOrQueuedProgram) {
    CDeviceInfo d;
    EXPECT_FALSE(TransferUnderWay(d));
    d.m_queue.emplace_back();
    // A queued message with another code does not count as a transfer; only 105 and 130 do.
    d.m_queue.back().m_nCode = 144;
    EXPECT_FALSE(TransferUnderWay(d));
    for (uint8_t code : {105, 130}) {
        d.m_queue.back().m_nCode = code;
        EXPECT_TRUE(TransferUnderWay(d));
    }
    d.m_queue.clear();
    // The queue is empty by now, so the flag alone must be enough.
    d.m_bTransferPending = 1;
    EXPECT_TRUE(TransferUnderWay(d));
}

TEST(SelectionRange, WholeLinesOfTheBlock) {
    const std::vector<std::string> lines = {"N1 B0B0B100GX L1", "B5B5B5GY L2", "B1B1B1GX L3", "B5B5B5GY L2",
                                            "DD"};
    auto r = SelectionToRange(lines, "B5B5B5GY L2\r\nB1B1B1GX L3\r\n");
    EXPECT_EQ(r.first, 1);
    EXPECT_EQ(r.last, 4);  // the repeated line counts at its last place
    r = SelectionToRange(lines, "nothing");
    EXPECT_EQ(r.first, -1);
    EXPECT_EQ(r.last, -1);
    r = SelectionToRange(lines, "");
    EXPECT_EQ(r.first, -1);
    // A match on the last line gives 5, the number of lines, which is a valid past-the-end value.
    r = SelectionToRange(lines, "DD");
    EXPECT_EQ(r.first, 4);
    EXPECT_EQ(r.last, 5);
}

}  // namespace
}  // namespace sparvik
