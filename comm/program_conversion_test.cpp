#include "comm/program_conversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>

#include "comm/comm_fixture_test.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using testing::Bytes;

PathElement Line(double x0, double y0, double x1, double y1, uint8_t seg = kSegContour) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    e.segmentKind = seg;
    return e;
}

PathElement Arc(double x0, double y0, double x1, double y1, double length, uint8_t seg = kSegContour) {
    PathElement e = Line(x0, y0, x1, y1, seg);
    e.kind = kKindArc;
    e.length = length;
    return e;
}

PathElement Param(uint8_t custom) {
    PathElement e = ZeroElement();
    e.kind = kKindParameters;
    const int32_t cut = 2;
    std::memcpy(e.Bytes() + 60, &cut, 4);
    e.SetParamGapRatio(6.0f);
    e.SetParamPulseWidth(40);     // 68
    e.SetParamPulseCurrent(7);    // 69
    e.SetParamWireSpeed(3);       // 74
    e.SetParamCustomCode(custom); // 76
    e.Bytes()[77] = 77;
    e.Bytes()[78] = 78;
    e.Bytes()[79] = 79;
    e.SetParamLs(80);
    e.Bytes()[81] = 0xA5;
    e.Bytes()[82] = 82;
    e.SetParamFw(83);
    e.Bytes()[84] = 84;
    e.Bytes()[56] = 56;
    return e;
}

// A profile of micrometre elements; line text i goes with element i.
struct Profile {
    CEntityData set;
    Profile& Add(const PathElement& e, std::string line = "N    1: B 1 B 2 B 2 GY L1") {
        set.m_arrElements.push_back(e);
        set.m_arrLines.push_back(std::move(line));
        return *this;
    }
};

std::string Text(const CEntityData& top, const CEntityData* bottom = nullptr) {
    ConversionInput in;
    in.top = &top;
    in.bottom = bottom;
    return BuildCodeText(in);
}

TEST(ConvertProgram, LineTextsBecomeWordsWithTheirTerminators) {
    const struct {
        const char* line;
        const char* word;
    } cases[] = {
        {"N    1: B   100 B   200 B   200 GY  L1", "B100B200B200GYL1"},
        {"N    2: B 5 B 5 B 5 GX SR2   ", "B5B5B5GXSR2"},
        {"B1 B2 B2 GY NR4 ; comment B", "B1B2B2GYNR4"},
        {"N    3: B 1 B 0 B 1 GX L1 JT", "B1B0B1GXL1"},
        {"B1 B0 B1 GX L3;JK", "B1B0B1GXL3"},
        {"B1B0B1GXL2/J;", "B1B0B1GXL2"},
        {"N     : DD", "DD"},
        {"N     : D", "D"},
        {"N     : (nothing)", ""},
    };
    for (const auto& c : cases) {
        Profile p;
        p.Add(Line(0, 0, 1, 0), c.line);
        EXPECT_EQ(Text(p.set), std::string(c.word) + "K") << c.line;
    }
}

TEST(ConvertProgram, TopPassTerminatorsFollowTheSegmentKind) {
    // mode 0 one profile (P); mode 1 with G clear (SP); mode 2 two profiles
    // whose bottom element coincides with the top one or not.
    const struct {
        uint8_t seg;
        uint8_t sideBits;
        const char* one;    // mode 0
        const char* sp;     // mode 1, G clear
        const char* same;   // mode 2, ends coincide
        const char* apart;  // mode 2, ends differ
    } cases[] = {
        {kSegContour, 0, "E", "E", "E", "E"},
        {kSegLeadIn, 0, "E", "H", "E", "E"},
        {kSegJump, 0, "I", "I", "I", "J"},
        {3, 0, "E", "F", "E", "E"},
        {kSegLeadOut, 0, "E", "J", "E", "E"},
        {kSegPause, 0, "J", "J", "J", "J"},
        {kSegLeadOut2, 0, "J", "J", "J", "J"},
        {6, 0, "K", "K", "K", "K"},
        {kSegRapid, 0, "I", "I", "I", "J"},
        {kSegLeaveEdge, 5, "Q", "Q", "Q", "Q"},
        {kSegLeaveEdge, 4, "E", "E", "E", "E"},
        {kSegJumpJK, 0, "Q", "Q", "Q", "Q"},
        {11, 0, "E", "E", "E", "E"},
    };
    for (const auto& c : cases) {
        // Element 1 carries the kind; element 2 ends the profile ('K'), so
        // the terminator under test is the last but one, and a patched
        // terminator of element 0 shows in front.
        PathElement e = Line(0, 0, 5, 0, c.seg);
        e.sideBits = c.sideBits;
        auto run = [&](uint8_t mode, uint8_t g, bool coincide) {
            Profile t, b;
            t.Add(Line(0, 0, 0, 0)).Add(e, "B5 B0 B5 GX L1").Add(Line(5, 0, 6, 0));
            t.set.m_nTrackMode = mode;
            t.set.m_bModeB = g;
            PathElement be = e;
            if (!coincide) be.end.x += 1.0;
            b.Add(Line(0, 0, 0, 0)).Add(be, "B6 B0 B6 GX L1").Add(Line(6, 0, 7, 0));
            const std::string x = Text(t.set, &b.set);
            // The top profile is the one with the "B5..." word.
            const size_t topStart = mode >= 2 ? x.find("B5B0B5GXL1") - 11 : 0;
            return x.substr(topStart);
        };
        auto expect = [&](const char* t, bool patched) {
            return std::string("B1B2B2GYL1") + (patched ? "J" : "E") + "B5B0B5GXL1" + t + "B1B2B2GYL1K";
        };
        const bool patchAlways = c.seg == kSegRapid2;
        EXPECT_EQ(run(0, 0, true), expect(c.one, patchAlways)) << int(c.seg);
        EXPECT_EQ(run(1, 0, true), expect(c.sp, patchAlways)) << int(c.seg);
        EXPECT_EQ(run(2, 0, true), expect(c.same, patchAlways)) << int(c.seg);
        EXPECT_EQ(run(2, 0, false), expect(c.apart, patchAlways || (c.seg == kSegJump))) << int(c.seg);
    }
    // Kind 8 patches the terminator before it and ends with 'K'.
    Profile t;
    t.Add(Line(0, 0, 1, 0)).Add(Line(1, 0, 2, 0, kSegRapid2), "B1 B0 B1 GX L1").Add(Line(2, 0, 3, 0));
    EXPECT_EQ(Text(t.set), "B1B2B2GYL1JB1B0B1GXL1KB1B2B2GYL1K");
}

TEST(ConvertProgram, BottomPassMarksLeadInAndLeadOutByTheOtherProfile) {
    // Two profiles: lead-in, contour, lead-out. The bottom's lead-in starts
    // where the top's does ('H'); its lead-out ends at the lead-in's start
    // and at the top's lead-out end ('F'); kind 3 is always 'E' below.
    auto build = [](double bottomLeadInStart, double bottomLeadOutEnd) {
        Profile t, b;
        t.set.m_nTrackMode = 1;
        t.set.m_bModeB = 1;
        t.Add(Line(0, 0, 5, 0, kSegLeadIn), "B5 B0 B5 GX L1")
            .Add(Line(5, 0, 5, 5, 3), "B0 B5 B5 GY L2")
            .Add(Line(5, 5, 0, 0, kSegLeadOut), "B5 B5 B5 GX L3");
        b.Add(Line(bottomLeadInStart, 0, 6, 0, kSegLeadIn), "B6 B0 B6 GX L1")
            .Add(Line(6, 0, 6, 6, 3), "B0 B6 B6 GY L2")
            .Add(Line(6, 6, bottomLeadOutEnd, 0, kSegLeadOut), "B6 B6 B6 GX L3");
        return Text(t.set, &b.set);
    };
    EXPECT_EQ(build(0, 0), "B6B0B6GXL1HB0B6B6GYL2EB6B6B6GXL3K" "B5B0B5GXL1EB0B5B5GYL2EB5B5B5GXL3K");
    // The last terminator of each profile becomes 'K' whatever it was, so
    // the lead-out's 'F' shows one element earlier only when it is not last.
    Profile t, b;
    t.set.m_nTrackMode = 2;
    t.Add(Line(0, 0, 5, 0, kSegLeadIn), "B5 B0 B5 GX L1")
        .Add(Line(5, 0, 0, 0, kSegLeadOut), "B5 B0 B5 GX L3")
        .Add(Line(0, 0, 1, 0), "B1 B0 B1 GX L1");
    b.Add(Line(0, 0, 5, 0, kSegLeadIn), "B5 B0 B5 GX L1")
        .Add(Line(5, 0, 0, 0, kSegLeadOut), "B5 B0 B5 GX L3")
        .Add(Line(0, 0, 1, 0), "B1 B0 B1 GX L1");
    EXPECT_EQ(Text(t.set, &b.set), "B5B0B5GXL1HB5B0B5GXL3FB1B0B1GXL1K" "B5B0B5GXL1EB5B0B5GXL3EB1B0B1GXL1K");
    // A bottom lead-in that starts elsewhere is no lead-in: no 'H', and no 'F'.
    const std::string apart = build(1, 1);
    EXPECT_EQ(apart.substr(0, apart.find('K') + 1), "B6B0B6GXL1EB0B6B6GYL2EB6B6B6GXL3K");
}

TEST(ConvertProgram, ParameterBlockCarriesTheRecordBytes) {
    auto block = [](uint8_t custom, uint8_t mode, float v) {
        Profile p;
        p.Add(Param(custom), "N     : (CUSTOM=...)").Add(Line(0, 0, 1, 0));
        ConversionInput in;
        in.top = &p.set;
        in.device.transferMode = mode;
        in.processValue = v;
        const std::string x = BuildCodeText(in);
        return x.substr(0, 14);
    };
    // CUSTOM = 0: PW, PW x ratio = 240 in two bytes, PC, WS.
    EXPECT_EQ(block(0, 3, 1.25f), Bytes({'A', 3, 40, 0, 240, 0, 7, 125, 3, 80, 83, 84, 56, 2}));
    // CUSTOM set: bytes 77, 79, 78, 82 and the custom code in place of WS...
    EXPECT_EQ(block(9, 3, 0.0f), Bytes({'A', 3, 77, 79, 78, 9, 82, 0, 9, 80, 83, 84, 56, 2}));
    // ...except in transfer mode 5, which takes WS there.
    EXPECT_EQ(block(9, 5, 0.0f), Bytes({'A', 3, 77, 79, 78, 9, 82, 0, 3, 80, 83, 84, 56, 2}));

    // A pulse width of 0 counts as 0.5 for the interval.
    Profile p;
    PathElement e = Param(0);
    e.SetParamPulseWidth(0);
    e.SetParamGapRatio(1000.0f);
    e.Bytes()[81] = 0;
    p.Add(e).Add(Line(0, 0, 1, 0));
    const std::string x = Text(p.set);
    EXPECT_EQ(x.substr(2, 3), Bytes({0, 500 >> 8, 500 & 0xFF}));
    EXPECT_EQ(x[13], 1);
    // The block holds zero bytes; the words behind it follow whole.
    EXPECT_EQ(x.substr(14), "B1B2B2GYL1K");
}

TEST(ConvertProgram, PauseInFrontOfAParameterBlockIsPatched) {
    // A jump of a two-profile program whose ends differ pauses before it:
    // the terminator in front of the parameter block becomes 'J'.
    Profile t, b;
    t.set.m_nTrackMode = 2;
    t.Add(Line(0, 0, 1, 0)).Add(Param(0)).Add(Line(1, 0, 9, 9, kSegJump), "B8 B9 B9 GY L1").Add(Line(9, 9, 9, 10));
    b.Add(Line(0, 0, 1, 0)).Add(Param(0)).Add(Line(1, 0, 8, 8, kSegJump), "B7 B8 B8 GY L1").Add(Line(8, 8, 8, 9));
    const std::string x = Text(t.set, &b.set);
    const std::string top = x.substr(x.size() / 2);
    EXPECT_EQ(top.substr(0, 11), "B1B2B2GYL1J");
    EXPECT_EQ(top[11], 'A');
    EXPECT_EQ(top.substr(25), "B8B9B9GYL1JB1B2B2GYL1K");
}

TEST(ConvertProgram, ShortArcsGoAsLines) {
    const struct {
        double x0, y0, x1, y1, length;
        bool unitMM;
        const char* word;  // empty: stays an arc
    } cases[] = {
        {0, 0, 0.03, 0.04, 0.05, true, "B30B40B40GYL1"},
        {0, 0, -0.04, 0.01, 0.05, true, "B40B10B40GXL2"},
        {0, 0, -0.01, -0.04, 0.05, true, "B10B40B40GYL3"},
        {0, 0, 0.04, -0.03, 0.05, true, "B40B30B40GXL4"},
        {0, 0, 0, 0.05, 0.05, true, "B0B50B50GYL2"},    // straight up: L2 when x is 0
        {0, 0, -0.05, 0, 0.05, true, "B50B0B50GXL3"},   // straight left: L3 when y is 0
        {0, 0, 0, -0.05, 0.05, true, "B0B50B50GYL4"},
        {0, 0, 0.05, 0, 0.05, true, "B50B0B50GXL1"},
        {0, 0, 30, 40, 50, false, "B30B40B40GYL1"},
        {0, 0, 0.03, 0.04, 0.06, true, ""},
        {0, 0, 30, 40, 60, false, ""},
    };
    for (const auto& c : cases) {
        Profile p;
        p.set.m_bUnitMM = c.unitMM;
        p.Add(Arc(c.x0, c.y0, c.x1, c.y1, c.length), "B 1 B 1 B 2 GX NR1");
        const std::string expected = *c.word ? c.word : "B1B1B2GXNR1";
        EXPECT_EQ(Text(p.set), expected + "K") << c.x1 << "," << c.y1;
        // Preparing rewrites the pair the same way, so that what is sent is
        // what a read-back finds.
        CEntityData bottom;
        PrepareProgramForSending(p.set, bottom);
        EXPECT_EQ(p.set.m_arrElements[0].kind, *c.word ? kKindLine : kKindArc);
        EXPECT_EQ(Text(p.set), expected + "K");
    }
}

// A coordinate that is not finite never becomes a capped count (a NaN once
// went out as "B2147483647B10B2147483647GXL4", a move of 2 km): the element
// is refused and the conversion fails with its error.
TEST(ConvertProgram, ElementsWithNonFiniteOrHugeCoordinatesAreRefused) {
    const double nan = std::nan("");
    const struct {
        const char* what;
        PathElement e;
        bool unitMM;
    } cases[] = {
        {"short arc, NaN x", Arc(0, 0, nan, -0.01, 0.05), true},
        {"short arc, infinite y", Arc(0, 0, 0.01, -INFINITY, 0.05), true},
        {"short arc beyond 31 bits", Arc(0, 0, 3e6, 0, 0.05), true},
        {"line, NaN end", Line(0, 0, nan, 1), false},
        {"line, infinite start", Line(INFINITY, 0, 1, 1), false},
        {"arc, NaN centre", [] {
             PathElement a = Arc(0, 0, 1000, 1000, 2000);  // not short: it stays an arc
             a.centre.x = std::nan("");
             return a;
         }(), false},
    };
    for (const auto& c : cases) {
        Profile p;
        p.set.m_bUnitMM = c.unitMM;
        p.Add(Line(0, 0, 1, 0)).Add(c.e, "B 1 B 1 B 2 GX NR1").Add(Line(1, 0, 2, 0));
        EXPECT_EQ(Text(p.set), "") << c.what;
        CEntityData bottom;
        PrepareProgramForSending(p.set, bottom);
        EXPECT_EQ(Text(p.set), "") << c.what;
        ConversionInput in;
        in.top = &p.set;
        std::string packet(12, 'A');
        EXPECT_EQ(ConvertProgram(130, in, packet), kConvertFailed) << c.what;
        EXPECT_EQ(packet, std::string(12, 'A')) << c.what;
    }
    EXPECT_EQ(ShortArcLineText(Arc(0, 0, std::nan(""), 0.01, 0.05), true), "");
}

// A GBK character may hold 'B', 'D', 'L' or 'R' as its trail byte: the
// words are found as characters.
TEST(ConvertProgram, CodeWordsSkipTheTrailBytesOfGbkText) {
    EXPECT_EQ(CodeWordOf("\xD6\x42 B1 B2 B2 GX L1"), "B1B2B2GXL1");       // trail 'B' before the word
    EXPECT_EQ(CodeWordOf("B1 B2 B2 GX L1 \xC1\x4C"), "B1B2B2GXL1");     // trail 'L' after it
    EXPECT_EQ(CodeWordOf("\xB5\x44\xB5\x44"), "");                     // trail 'D's are no stop
    EXPECT_EQ(CodeWordOf("\xB5\x44 D"), "D");
}

TEST(ConvertProgram, PreparingDropsOneTrailingNonMotionRecord) {
    Profile p;
    p.Add(Line(0, 0, 1, 0)).Add(Param(0)).Add(Param(0));
    CEntityData bottom;
    EXPECT_EQ(Text(p.set).size(), 11u + 2 * 14u);
    PrepareProgramForSending(p.set, bottom);
    EXPECT_EQ(p.set.m_arrElements.size(), 2u);
    EXPECT_EQ(p.set.m_arrLines.size(), 2u);
    // The profile's end mark stays on the last terminator, in front of the
    // parameter block that is left.
    const std::string x = Text(p.set);
    EXPECT_EQ(x.size(), 11u + 14u);
    EXPECT_EQ(x.substr(0, 11), "B1B2B2GYL1K");
}

TEST(ConvertProgram, IsoProgramsGoAsTheir3BLines) {
    Profile p;
    p.set.m_nCodeKind = 2;
    p.set.m_bUnitMM = 1;
    p.Add(Line(0, 0, 1, 2), "N10 G01 X1. Y2.;").Add(Line(1, 2, -2, 2), "N20 G01 X-2. Y2.;");
    // As ISO text the lines hold no 3B word: only terminators would go.
    EXPECT_EQ(Text(p.set), "EK");
    CEntityData bottom;
    PrepareProgramForSending(p.set, bottom);
    EXPECT_EQ(Text(p.set), "B1000B2000B2000GYL1EB3000B0B3000GXL3K");
    ConversionInput in;
    in.top = &p.set;
    std::string packet(12, 'A');
    EXPECT_EQ(ConvertProgram(130, in, packet), kConvertOk);
}

TEST(ConvertProgram, ProgramsThatCannotBeSentFail) {
    CEntityData empty;
    Profile onlyParam, leadingParam, shortBottom, bottom, twoOnly;
    onlyParam.Add(Param(0)).Add(Param(0)).Add(Param(0));
    leadingParam.Add(Param(0)).Add(Line(0, 0, 1, 0));
    shortBottom.set.m_nTrackMode = 2;
    shortBottom.Add(Line(0, 0, 1, 0)).Add(Line(1, 0, 2, 0));
    bottom.Add(Line(0, 0, 1, 0));
    EXPECT_EQ(Text(empty), "");
    EXPECT_EQ(Text(empty, &empty), "");
    EXPECT_EQ(Text(onlyParam.set), "");
    EXPECT_EQ(Text(shortBottom.set, &bottom.set), "");
    EXPECT_EQ(Text(shortBottom.set, nullptr), "");
    // A leading parameter record converts: there is no terminator before it.
    EXPECT_EQ(Text(leadingParam.set).substr(14), "B1B2B2GYL1K");
    // A letter 'A' in a line starts a parameter block that the text cannot
    // fill: the conversion fails instead of reading past the text.
    Profile trailingA;
    trailingA.Add(Line(0, 0, 1, 0), "B1 B2 B2 GY L1 A;");
    ConversionInput in;
    in.top = &trailingA.set;
    std::string packet(12, 'A');
    EXPECT_EQ(Text(trailingA.set), "B1B2B2GYL1AK");
    EXPECT_EQ(ConvertProgram(130, in, packet), kConvertFailed);
    EXPECT_EQ(packet, std::string(12, 'A'));
    // Fewer line texts than elements: the words are missing, the terminators not.
    Profile noLines;
    noLines.set.m_arrElements.push_back(Line(0, 0, 1, 0));
    EXPECT_EQ(Text(noLines.set), "K");
}

TEST(MapCodeText, EveryCharacterHasItsCode) {
    CodeDevice d;
    d.transferMode = 3;
    d.stopCode = 0x4F;
    d.pauseCode = "33";
    d.highLevelActive = true;
    const auto codes = MapCodeText("0123456789BEFHIJKMPQWZDVU", d);
    ASSERT_TRUE(codes);
    EXPECT_EQ(*codes, Bytes({0, 17, 18, 3, 20, 5, 6, 23, 24, 9, 12, 5, 229, 197, 213, 165, 85, 245, 149, 21, 127, 31,
                             0x4F, 33, 128}));
    EXPECT_EQ(*MapCodeText("GXGYL1L2L3L4SR1SR2SR3SR4NR1NR2NR3NR4", d),
              Bytes({29, 30, 24, 9, 27, 10, 18, 0, 17, 3, 5, 23, 6, 20}));
    d.highLevelActive = false;
    EXPECT_EQ(*MapCodeText("U", d), Bytes({159}));
    // 'A' and the 13 raw bytes behind it, zeros and letters included.
    const std::string block = std::string("A") + Bytes({0, 'X', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(*MapCodeText(block + "E", d), Bytes({10, 0, 'X', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5}));
    for (const char* bad : {"X", "b", "G", "GZ", "L", "L5", "S", "SR", "SR5", "NX1", "R1", ";", " ", "A123"})
        EXPECT_FALSE(MapCodeText(std::string("B1") + bad, d)) << bad;
    EXPECT_FALSE(MapCodeText(block.substr(0, 13), d));
}

TEST(MapCodeText, ParallelAndSerialModesInvertLowCodes) {
    CodeDevice d;
    d.stopCode = 15;
    for (uint8_t mode = 0; mode <= 5; ++mode) {
        d.transferMode = mode;
        d.highLevelActive = true;
        EXPECT_EQ(*MapCodeText("1KD", d), Bytes({17, 85, 15})) << int(mode);
        d.highLevelActive = false;
        const std::string expected = mode <= 2 ? Bytes({14, 85, 16}) : Bytes({17, 85, 15});
        EXPECT_EQ(*MapCodeText("1KD", d), expected) << int(mode);
    }
}

TEST(PackStoreBlock, PacksEightCodesIntoFiveBytes) {
    // 5-bit codes pack as 40 little-endian bits.
    const std::string eight = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(k + 1) << (5 * k);
    std::string packed;
    for (int k = 0; k < 5; ++k) packed.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
    const std::string block = PackStoreBlock(eight, 0x1234);
    ASSERT_EQ(block.size(), 2u + 5u + 2u + 2u);
    EXPECT_EQ(block.substr(0, 2), Bytes({0, 8}));
    EXPECT_EQ(block.substr(2, 5), packed);
    EXPECT_EQ(block.substr(7, 2), Bytes({0x12, 0x34}));
    unsigned sum = 0x12 + 0x34;
    for (char c : packed) sum += static_cast<uint8_t>(c);
    EXPECT_EQ(block.substr(9, 2), Bytes({static_cast<int>(sum >> 8), static_cast<int>(sum & 0xFF)}));

    // Nine codes: one more packed byte for the ninth.
    EXPECT_EQ(PackStoreBlock(eight + Bytes({31}), 0).size(), 12u);
    EXPECT_EQ(PackStoreBlock(eight + Bytes({31}), 0)[7], 31);
    // Codes of 32 and above count as signed bytes: 'K' (85) spills its high
    // bits into c1's place, 'F' (229, negative) fills the byte's top.
    EXPECT_EQ(PackStoreBlock(Bytes({85}), 0).substr(2, 1), Bytes({85}));
    EXPECT_EQ(PackStoreBlock(Bytes({0, 229}), 0).substr(2, 2), Bytes({0xA0, 0xFC}));
}

TEST(ConvertProgram, BothPacketForms) {
    Profile p;
    p.Add(Line(0, 0, 1, 0), "B1 B0 B1 GX L1");
    ConversionInput in;
    in.top = &p.set;
    in.device.transferMode = 3;
    in.sizeFigure = 0x0102;
    const std::string codes = Bytes({12, 17, 12, 0, 12, 17, 29, 24, 85});  // B1B0B1GXL1K
    std::string direct(12, 'A');
    ASSERT_EQ(ConvertProgram(130, in, direct), kConvertOk);
    EXPECT_EQ(direct.substr(6, 6), Bytes({0, 0, 0, 9 + 7, 1, 2}));
    EXPECT_EQ(direct.substr(12), codes);
    std::string store(6, 'A');
    ASSERT_EQ(ConvertProgram(105, in, store), kConvertOk);
    EXPECT_EQ(store.substr(6), PackStoreBlock(codes, 0x0102));
    EXPECT_EQ(store.size(), 6u + 12u);
}

TEST(ConvertProgram, StoreOfMoreThan65535CodesDoesNotFit) {
    Profile p;
    // 9 codes per element.
    for (int i = 0; i < 8000; ++i) p.Add(Line(0, 0, 1, 0), "B1 B0 B1 GX L1");
    ConversionInput in;
    in.top = &p.set;
    std::string store(6, 'A'), direct(12, 'A');
    EXPECT_EQ(ConvertProgram(105, in, store), kConvertTooLong);
    EXPECT_EQ(store.size(), 6u);
    EXPECT_EQ(ConvertProgram(130, in, direct), kConvertOk);
    EXPECT_EQ(direct.size(), 12u + 8000u * 9u);
}

TEST(ConvertProgram, UnknownLetterShowsCodeErrorAndDropsTheItem) {
    testing::TestContext ctx;
    testing::TestDevice& dev = ctx.Add(0, 7);
    Profile good, bad;
    good.Add(Line(0, 0, 1, 0), "B1 B0 B1 GX L1");
    bad.Add(Line(0, 0, 1, 0), "B1 B0 B1 GX L1").Add(Line(0, 0, 1, 0), "B1 X0 B1 GX L1");
    const CEntityData* program = &bad.set;
    ctx.convert = [&](CMessageItem& item, ICommDevice&) {
        ConversionInput in;
        in.top = program;
        return ConvertProgram(item.m_nCode, in, item.m_strPacket);
    };
    SendEngine engine(ctx);
    EXPECT_EQ(engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, "text", 'a', false), 1);
    EXPECT_TRUE(dev.queue.empty());
    ASSERT_EQ(ctx.messages.size(), 1u);
    EXPECT_EQ(ctx.messages[0].second, Cp936(u8"代码错误。"));
    program = &good.set;
    EXPECT_EQ(engine.SendDeviceCommand(0, 0, CMD_STORE_PROGRAM, "text", 'a', false), 0);
    ASSERT_EQ(dev.queue.size(), 1u);
    EXPECT_EQ(dev.queue[0].m_strPacket.size(), 6u + 2u + 6u + 2u + 2u);
}

TEST(SpeedLevels, FollowTheirFormulas) {
    const std::pair<uint32_t, uint32_t> levels[] = {{1, 20}, {10, 40}, {40, 630}, {80, 28420}, {256 + 1, 20}};
    for (auto [level, speed] : levels) EXPECT_EQ(LevelToSpeed(level), speed) << level;
    for (uint32_t s : {0u, 1u, 12u}) EXPECT_EQ(SpeedToLevel(s), 1) << s;
    EXPECT_EQ(SpeedToLevel(100000), 80);
}

TEST(TextFilters, DeleteListedTexts) {
    const struct {
        const char* text;
        const char* list;
        const char* result;
    } cases[] = {
        {"N1 G01 X1;\r\nN2 (A) X2;\r\n", "(A) ;", "N1 G01 X1\r\nN2  X2\r\n"},
        {"a\tb\tc", "\\09", "abc"},
        {"aaaa", "aa", ""},
        {"abc", "  b  ", "ac"},
        {"abc", "", "abc"},
        {"a\\b", "\\", "ab"},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        DeleteListedTexts(t, c.list);
        EXPECT_EQ(t, c.result) << c.text << " / " << c.list;
    }
}

TEST(TextFilters, DeleteLinesContaining) {
    const struct {
        const char* text;
        const char* list;
        const char* result;
    } cases[] = {
        {"N1 M08\r\nN2 X1\r\nN3 M08\r\nN4\r\n", "M08", "N2 X1\r\nN4\r\n"},
        {"M08\r\nM08\r\nM08\r\n", "M08", ""},
        {"a\r\nb\r\nc M08", "M08", "a\r\nb\r\nc M08"},   // last line without its line end stays
        {"a\r\nM08\r\nc M08", "M08", "a\r\nc M08"},
        {"x1\r\ny2\r\nz3\r\n", "1 3", "y2\r\n"},
        {"a\nb M0\r\nc\r\n", "M0", "a\nc\r\n"},          // a line starts after a bare "\n"
        {"ab\r\ncd\r\n", "\\0D\\0A", ""},              // a piece that is the line end itself
        {"keep\r\n", "  ", "keep\r\n"},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        DeleteLinesContaining(t, c.list);
        EXPECT_EQ(t, c.result) << c.text << " / " << c.list;
    }
}

TEST(CheckProgramThread, HandsBackThePacketByKeyAndStopsOnCancel) {
    auto makeJob = [](int elements) {
        auto job = std::make_unique<ConversionJob>();
        job->layout = 1;
        job->device = 2;
        job->seq = 9;
        job->code = 130;
        job->header = std::string(12, 'A');
        for (int i = 0; i < elements; ++i) {
            job->top.m_arrElements.push_back(Line(0, 0, 1, 0));
            job->top.m_arrLines.push_back("B1 B0 B1 GX L1");
        }
        return job;
    };
    std::promise<ConversionResult> promise;
    auto worker = StartCheckProgramThread(makeJob(3), [&](ConversionResult r) { promise.set_value(std::move(r)); });
    const ConversionResult r = promise.get_future().get();
    worker->join();
    EXPECT_EQ(r.layout, 1);
    EXPECT_EQ(r.device, 2);
    EXPECT_EQ(r.seq, 9);
    EXPECT_EQ(r.result, kConvertOk);
    EXPECT_EQ(r.packet.size(), 12u + 27u);

    // A cancelled worker hands nothing back, however far it got.
    std::atomic<int> calls{0};
    auto big = StartCheckProgramThread(makeJob(400000), [&](ConversionResult) { ++calls; });
    big->request_stop();
    big->join();
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace sparvik
