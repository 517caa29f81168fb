// The attribute lookup and the hover text of a generated track.
#include <gtest/gtest.h>

#include <cstring>

#include "cam/element_attr.h"
#include "cam/tests/shapes.h"
#include "cam/track_attribute.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {
using namespace test;

// A lead-in line whose record says: offset, cut count, direction, pass.
PathElement LeadIn(float offset, uint8_t cuts = 1, uint8_t dir = 1, uint8_t ccw = 1, uint8_t pass = 0,
                   uint8_t segment = kSegLeadIn) {
    PathElement e = Line(0, -1, 0, 0);
    // The low four bits are 5 and not 1, so the lookup does not take this line for a lead line,
    // which would end its walk before the record is read.
    e.moveFlags = 5;
    e.segmentKind = segment;
    TrackAttributeRecord r;
    r.tag = kElementAttrTagA;
    r.offset = offset;
    r.cutCount = cuts;
    r.closed = dir;
    r.ccw = ccw;
    r.cutIndex = pass;
    r.WriteAt(e, 72);
    return e;
}

// Bit 0x04 of sideBits stays clear, so the hover text includes the settings, and the lookup walks
// past this element because it is neither lead-in, tab piece nor lead-out.
PathElement Contour(double x) {
    PathElement e = Line(x, 0, x + 1, 0);
    e.moveFlags = 5;
    e.sideBits = 1;
    return e;
}

CEntityData Track(std::vector<PathElement> v) {
    CEntityData t;
    t.m_arrElements = std::move(v);
    // Each code line carries the number of its element, so an expected text shows which lines were
    // taken and in what order.
    for (size_t i = 0; i < t.m_arrElements.size(); ++i) t.m_arrLines.push_back("L" + std::to_string(i));
    return t;
}

TEST(FindElementAttr, WalksDownToTheGoverningRecord) {
    PathElement jump = Line(5, 5, 0, -1);
    // This value alone turns the line into a lead line for the lookup.
    jump.moveFlags = 1;
    PathElement leadOutBreak = LeadIn(0.2f, 1, 1, 1, 0, kSegLeadOut);
    // Byte 13 of the record is the mark that lets a lead-out end the walk; leadOutPlain is left
    // without it.
    leadOutBreak.Bytes()[72 + 13] = 1;
    PathElement leadOutPlain = LeadIn(0.3f, 1, 1, 1, 0, kSegLeadOut);
    PathElement untagged = LeadIn(0.4f);
    // Clears only the tag, so the element still is a lead-in but no longer stops the walk.
    std::memset(untagged.Bytes() + 72, 0, 4);
    // From index 9 the walk remembers the plain lead-out at 8, replaces it by the untagged lead-in
    // at 6 and ends at the lead line at 4, so 6 is the answer.
    const CEntityData t = Track({LeadIn(0.1f), Contour(0), leadOutBreak, Contour(1), jump, Contour(2), untagged,
                                 Contour(3), leadOutPlain, Contour(4)});
    struct Case {
        int index;
        bool found;
        int element;
        size_t offset;
    } cases[] = {
        {-1, true, 0, 88},   // before the track: element 0's area
        {1, true, 0, 72},    // the lead-in before it
        {3, true, 2, 72},    // a lead-out without jump break-cut stops the walk
        {5, true, 4, 56},    // a lead line stops the walk and gives its own area
        {7, true, 6, 72},    // an untagged lead-in is remembered when nothing else is met
        {9, true, 6, 72},    // a plain lead-out is remembered, the walk goes on to the lead-in below
        {10, false, 0, 0},   // past the end: none
    };
    for (const Case& c : cases) {
        const auto ref = FindElementAttr(t, c.index);
        ASSERT_EQ(ref.has_value(), c.found) << c.index;
        // An empty optional must not be dereferenced below.
        if (!c.found) continue;
        EXPECT_EQ(ref->element, c.element) << c.index;
        EXPECT_EQ(ref->offset, c.offset) << c.index;
    }
    EXPECT_FALSE(FindElementAttr(CEntityData{}, 0).has_value());
    // A negative index normally yields element 0, which an empty track does not have.
    EXPECT_FALSE(FindElementAttr(CEntityData{}, -1).has_value());
}

TEST(FindElementAttr, ReadsBothLayouts) {
    PathElement b = Line(0, 0, 1, 0);
    b.segmentKind = kSegLeadIn;
    // The record is written byte by byte, so the test pins the positions of layout B and would
    // notice a shift in the reader. Layout A is read in the hover text test.
    uint8_t* p = b.Bytes() + 72;
    const uint32_t tag = kElementAttrTagB;
    const float off = -0.25f;
    std::memcpy(p, &tag, 4);
    p[4] = 3;
    std::memcpy(p + 8, &off, 4);
    p[12] = 1, p[13] = 0, p[14] = 1, p[15] = 1, p[17] = 2;
    const ElementAttr a = ReadElementAttr(b, 72);
    EXPECT_EQ(a.tag, kElementAttrTagB);
    EXPECT_EQ(a.cutCount, 3);
    // The value -0.25 is exact in binary, so plain equality holds.
    EXPECT_EQ(a.offset, -0.25f);
    EXPECT_EQ(a.directionRecorded, 1);
    EXPECT_EQ(a.ccw, 0);
    EXPECT_EQ(a.leaveEdge, 1);
    EXPECT_EQ(a.overcut, 1);
    EXPECT_EQ(a.passIndex, 2);
}

TEST(TrackToolTip, TextOfTheHoveredElement) {
    EXPECT_EQ(TrimmedFixed3(0.1), "0.1");
    EXPECT_EQ(TrimmedFixed3(2.0), "2.");
    EXPECT_EQ(TrimmedFixed3(-0.125), "-0.125");
    EXPECT_EQ(TrimmedFixed3(10.0), "10.");

    PathElement connecting = Contour(1);
    // Bit 0x04 suppresses the settings even though a lead-in governs this element.
    connecting.sideBits = 4;
    PathElement paused = Contour(2);
    paused.segmentKind = kSegPause;
    PathElement param = ZeroElement();
    param.kind = kKindParameters;
    PathElement taper = ZeroElement();
    taper.kind = kKindTaper;
    taper.SetTaper3B(1.5f);
    // The direction is not recorded here, which drops the direction and cut lines; the break-cut
    // mark is printed outside that condition and remains.
    PathElement noBreak = LeadIn(0.5f, 1, 0, 0);
    noBreak.Bytes()[72 + 13] = 1;
    struct Case {
        const char* what;
        // In a row without a lead-in the lookup falls back to element 0, where neither tag is
        // found, so no settings follow the code lines.
        std::vector<PathElement> track;
        // The first entry decides whether there is any text. A later one outside the track, such
        // as 7 in the pause row, is skipped.
        std::vector<int> hover;
        bool taper;
        std::string expect;
    } cases[] = {
        {"offset and direction", {LeadIn(0.1f), Contour(0)}, {1}, false, "L1\n偏移量值: 0.1\n切割旋向: 逆时针"},
        {"second of three cuts, clockwise", {LeadIn(2.0f, 3, 1, 0, 1), Contour(0)}, {1}, false,
         "L1\n偏移量值: 2.\n切割旋向: 顺时针\n切割次数: 3[2]"},
        {"taper angle in taper mode", {taper, LeadIn(0.1f), Contour(0)}, {2}, true,
         "L2\n偏移量值: 0.1\n切割旋向: 逆时针\n单边锥度: 1.5"},
        {"no direction: only the offset and the break-cut mark", {noBreak, Contour(0)}, {1}, false,
         "L1\n偏移量值: 0.5\n无跳步破割"},
        {"connecting line: code and marks only", {LeadIn(0.1f), param, connecting}, {2}, false,
         "L2\n段前有高频参数"},
        {"pause mark", {LeadIn(0.1f), paused}, {1, 0, 7}, false,
         "L1\nL0\n偏移量值: 0.1\n切割旋向: 逆时针\n段末有暂停"},
        {"no record: code lines only", {Contour(0), Contour(1)}, {1}, false, "L1"},
        {"element 0 never has a parameter mark", {param}, {0}, false, "L0"},
        {"hover outside the track", {Contour(0)}, {3}, false, ""},
    };
    for (const Case& c : cases) {
        std::string got = Cp936ToUtf8(TrackToolTipText(Track(c.track), c.hover, c.taper));
        // Folding the line ends lets the table use a plain \n. The loop ends because each
        // replacement removes one pair and creates none.
        for (size_t k; (k = got.find("\r\n")) != std::string::npos;) got.replace(k, 2, "\n");
        EXPECT_EQ(got, c.expect) << c.what;
    }
    // Long hover lists stop after twenty code lines.
    std::vector<PathElement> many(30, Contour(0));
    std::vector<int> all;
    for (int i = 0; i < 30; ++i) all.push_back(i);
    const std::string text = Cp936ToUtf8(TrackToolTipText(Track(many), all, false));
    // L0 to L19 make up the twenty lines; the entry for L20 brings the dots instead of its code.
    EXPECT_NE(text.find("L19"), std::string::npos);
    EXPECT_EQ(text.find("L20"), std::string::npos);
    EXPECT_NE(text.find("…"), std::string::npos);
}

}  // namespace
}  // namespace sparvik
