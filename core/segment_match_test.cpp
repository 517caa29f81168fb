/*
 * Checks both ways of matching a device segment. Program3B parses real 3B lines so that an element
 * and its line agree, Seg writes a segment in one line, and the tables pair them with the expected
 * result. Since a failed geometric comparison falls back to the text, a case that expects 0 has to
 * fail both, and one that expects 1 with numbers other than the line's passes by geometry alone.
 */
#include "core/segment_match.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "core/entity_data.h"

namespace sparvik {
namespace {

// A set parsed from 3B lines (micrometres), so that element i and line i belong together.
CEntityData Program3B(std::initializer_list<const char*> lines) {
    // The text must be complete and the parse state and bounds set before Parse3B runs, as it
    // works on the set's own members.
    CEntityData set;
    for (const char* l : lines) set.m_strText += std::string(l) + "\r\n";
    set.m_nParseState = -1;
    set.ResetBounds();
    set.Parse3B();
    return set;
}

// The arguments follow the order of DeviceSegment's fields. Tag 0 is neither of the two tags the
// matcher knows, so the segment is rebuilt with attribute 0.
DeviceSegment Seg(int32_t x, int32_t y, uint32_t j, uint8_t g, uint8_t z, uint8_t tag = 0) {
    return DeviceSegment{x, y, j, g, z, tag};
}

// The pairs at 2 and 3 units mark both sides of the tolerance: 3002 for 3000 passes although the
// text differs, 3003 does not. The wrong-axis cases have the right extents, so only the axis rule
// and the text can reject them.
TEST(MatchDeviceSegment, GeometryOfLinesAndArcs) {
    const struct {
        const char* line;
        DeviceSegment seg;
        int expected;
        const char* why;
    } cases[] = {
        {"B5000B0B5000GXL3", Seg(5000, 0, 5000, 0, 11), 1, "leftwards: q 3, device code 11"},
        {"B5000B0B5000GXL3", Seg(5000, 0, 5000, 0, 10), 0, "device code 10 is L4"},
        {"B3000B3000B3000GXL1", Seg(3000, 3000, 3000, 0, 8), 1, "equal extents expect GX"},
        {"B3000B3000B3000GXL1", Seg(3000, 3000, 3000, 1, 8), 0, "GY where X = Y"},
        {"B3000B4000B4000GYL1", Seg(3002, 3998, 4000, 1, 8), 1, "2 off in x and y"},
        {"B3000B4000B4000GYL1", Seg(3003, 4000, 4000, 1, 8), 0, "3 off in x"},
        {"B3000B4000B4000GYL1", Seg(3000, 4003, 4000, 1, 8), 0, "3 off in y"},
        {"B3000B4000B4000GYL1", Seg(3000, 4000, 4000, 0, 8), 0, "GX where X < Y"},
        {"B0B2000B2000GYL2", Seg(0, 2000, 2000, 1, 9), 1, "straight up is q 2"},
        {"B0B2000B2000GYL4", Seg(0, 2000, 2000, 1, 10), 1, "straight down is q 4, device 10"},
        {"B3000B4000B4000GYL1 ;D5", Seg(3000, 4000, 4000, 1, 8, 0xD5), 1, "after-pause tag"},
        {"B1000B0B2000GYNR1", Seg(1000, 0, 2000, 1, 7), 1, "half circle NR1 (device 7)"},
        {"B1000B0B2000GYNR1", Seg(1002, 0, 2000, 1, 7, 0xA5), 1, "radius 2 off"},
        {"B1000B0B2000GYNR1", Seg(1003, 0, 2000, 1, 7), 0, "radius 3 off"},
        {"B1000B0B2000GYNR1", Seg(1000, 0, 1000, 1, 7), 0, "a quarter for a half circle"},
        // Arcs are compared by offsets, length and radius, not by their turn.
        {"B1000B0B2000GYNR1", Seg(1000, 0, 2000, 1, 0), 1, "the mirrored half circle"},
        {"B0B1000B1000GXSR2", Seg(0, 1000, 1000, 0, 1), 1, "quarter SR2"},
        {"B1000B0B2000GYNR1", Seg(5000, 0, 5000, 0, 11), 0, "line segment for an arc"},
        {"B5000B0B5000GXL3", Seg(1000, 0, 2000, 1, 7), 0, "arc segment for a line"},
        {"B5000B0B5000GXL3", Seg(5000, 0, 5000, 0, 12), 0, "no such segment code"},
        {"B5000B0B5000GXL3", Seg(0, 0, 0, 0, 0), 0, "arc on its centre builds nothing"},
    };
    for (const auto& c : cases) {
        const CEntityData top = Program3B({c.line});
        // Index 0 is used below, so each line must have produced exactly one element.
        ASSERT_EQ(top.m_arrElements.size(), 1u) << c.line;
        const CEntityData bottom;
        // The bottom set is empty; face 1 keeps it out of the comparison.
        EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, c.seg, 0, 1), c.expected) << c.line << ": " << c.why;
    }
}

// The elements are filled in by hand and their lines are G code without any B, so the text
// fallback cannot match and each result comes from the geometry alone.
TEST(MatchDeviceSegment, MillimetreProgramsAreScaled) {
    CEntityData top;
    top.m_bUnitMM = 1;
    PathElement line = ZeroElement();
    line.kind = kKindLine;
    line.end = {-1.5, 0, 0};
    line.length = 1.5;
    PathElement arc = ZeroElement();
    arc.kind = kKindArc;
    arc.start = {1, 0, 0};
    arc.end = {-1, 0, 0};
    arc.radius = 1.0;
    arc.startAngle = 0;
    arc.sweep = std::numbers::pi;
    arc.length = std::numbers::pi;
    top.m_arrElements = {line, arc};
    top.m_arrLines = {"G01 X-1.5", "G03 X-1 I-1"};
    const CEntityData bottom;
    // -1.5 mm becomes an extent of 1500, and its direction, straight left, calls for device code
    // 11.
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, Seg(1500, 0, 1500, 0, 11), 0, 1), 1);
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, Seg(1503, 0, 1503, 0, 11), 0, 1), 0);
    // A count of 2000 at radius 1000 makes a half circle of about 3141.6, the element's pi mm in
    // micrometres.
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, Seg(1000, 0, 2000, 1, 7), 1, 1), 1);
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, Seg(1000, 0, 1000, 1, 7), 1, 1), 0);  // half the length
}

// The faces differ in both direction code and number of elements, so a result shows which face was
// consulted and whose count limited the index.
TEST(MatchDeviceSegment, FaceChoiceIndexBoundsAndOtherKinds) {
    const CEntityData top = Program3B({"B1000B0B1000GXL1", "B1000B0B1000GXL1"});
    const CEntityData bottom = Program3B({"B1000B0B1000GXL2"});
    // l1 fits only the top's lines and l2 only the bottom's.
    const DeviceSegment l1 = Seg(1000, 0, 1000, 0, 8), l2 = Seg(1000, 0, 1000, 0, 9);
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0x00, l1, 0, 0), 1);  // bit 6 clear: top
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0x40, l1, 0, 0), 0);  // bit 6 set: bottom
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0x40, l2, 0, 0), 1);
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0x40, l2, 0, 1), 0);  // face 1 is the top whatever the bits
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0x00, l2, 0, 7), 1);  // any other face is the bottom
    // An index equal to the element count, or a controller's negative or
    // huge index, is no element of either face.
    for (int face : {1, 2}) {
        const CEntityData& set = face == 1 ? top : bottom;
        const int count = static_cast<int>(set.m_arrElements.size());
        // The segment does fit the last element, as the next check shows, so the 0 here comes from
        // the index alone.
        EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, face == 1 ? l1 : l2, count, face), 0);
        EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, face == 1 ? l1 : l2, count - 1, face), 1);
    }
    // Index 1 exists in the top set, but the limit is that of the chosen face.
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, l2, 1, 2), 0);  // inside the top's count only
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, l1, -1, 1), 0);
    EXPECT_EQ(MatchDeviceSegment(top, bottom, 0, l1, 0x7fffffff, 1), 0);
    // Two elements but one line: index 1 passes the element count and is stopped by the line
    // count.
    CEntityData short_lines = top;
    short_lines.m_arrLines.resize(1);
    EXPECT_EQ(MatchDeviceSegment(short_lines, bottom, 0, l1, 1, 1), 0);  // element without its line

    CEntityData params = Program3B({"B1000B0B1000GXL1"});
    const uint8_t record[9] = {1, 2, 0, 10, 0, 3, 0, 4, 5};
    params.AddParamElement(record, 0);
    // The parameter element needs a line as well; without it index 1 would fail the line count and
    // give 0 instead of 2.
    params.m_arrLines.push_back("PARAM");
    // The kind of the element decides before the segment is looked at, so a segment that would fit
    // element 0 still gives 2.
    EXPECT_EQ(MatchDeviceSegment(params, bottom, 0, l1, 1, 1), 2);
}

// The text comparison has no tolerance: a count of 4001 for 4000 is a mismatch. Spelling is free,
// though: signs, leading zeros and blanks change the word but not its fields.
TEST(MatchSegmentText, WholeWordAndFieldByField) {
    const DeviceSegment line = Seg(3000, 4000, 4000, 1, 8);
    const DeviceSegment arc = Seg(1000, 0, 2000, 1, 7);
    // In "BBB5000GXL1" the second and third B directly follow the first, so x and y are empty and
    // read 0. In the CP936 case, 0x42 is the letter B; unmasked, it would be taken for the start
    // of the word.
    const struct {
        DeviceSegment seg;
        const char* text;
        int expected;
    } cases[] = {
        {line, "B3000B4000B4000GYL1", 1},
        {line, "B3000B4000B4000GYL1;cut here", 1},
        {line, "B 3000 B 4000 B 4000 GY L1 // with blanks", 1},
        {line, "N0010 B3000B4000B4000GYL1", 1},
        {line, "B+3000B4000B4000GYL1", 1},          // not the printed word, same fields
        {line, "B3000B4000B04000GYL1", 1},
        {line, "B3000B4000B4000GYL1 JT", 1},        // text after the word
        {line, "; B3000B4000B4000GYL1", 0},         // the word is a comment
        {line, "B3000B4000B4000GXL1", 0},
        {line, "B3000B4000B4000GYL2", 0},
        {line, "B3000B4000B4000GYSR1", 0},
        {line, "B3000B4000B4001GYL1", 0},
        {line, "B3000B4000B99999999999999999999999GYL1", 0},  // overflow is a mismatch
        {line, "B3000B4000B4000GYL", 0},            // nothing after the L
        {line, "B3000B4000B4000L1", 0},             // no G
        {line, "B3000B4000GYL1", 0},                // two fields
        {line, "GYL1", 0},
        {line, "", 0},
        {line, "\xB2\x42 B3000B4000B4000GYL1", 1},  // a CP936 character whose second byte is 'B'
        {arc, "B1000B0B2000GYNR1", 1},
        {arc, "B1000 B0 B2000 GY NR1 ; arc", 1},
        {arc, "B1000B0B2000GYSR1", 0},
        {arc, "B1000B0B2000GYNR4", 0},
        {Seg(1000, 0, 2000, 1, 0), "B1000B0B2000GYSR1", 1},
        {Seg(5000, 0, 5000, 0, 10), "B5000B0B5000GXL4", 1},
        {Seg(5000, 0, 5000, 0, 11), "B5000B0B5000GXL3", 1},
        {Seg(0, 0, 5000, 0, 8), "BBB5000GXL1", 1},  // empty fields read 0 as in the program reader
        {Seg(-5, 0, 5, 0, 8), "B-5B0B5GXL1", 1},
        {Seg(5000, 0, 5000, 0, 12), "B5000B0B5000GXL1", 0},
    };
    // The segment is not printed on failure, only the line, so cases that share a line are told
    // apart by their expected value.
    for (const auto& c : cases) EXPECT_EQ(MatchSegmentText(c.seg, c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace sparvik
