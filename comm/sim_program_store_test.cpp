/*
 * Checks the simulated store against the real conversion: ConvertProgram turns a small program
 * into a direct send and a store block, and both must decode to the same segments. Program
 * supplies the input and ExpectProgram holds the matching result, so the two have to change
 * together. The remaining tests cover what the packing loses, the split into two profiles and the
 * refusal of damaged input. SimProgramDevice and its frame handling are not exercised here.
 */
#include "comm/sim_program_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "comm/program_conversion.h"

namespace sparvik {
namespace {

PathElement El(uint8_t kind, uint8_t seg = kSegContour) {
    PathElement e = ZeroElement();
    e.kind = kind;
    e.segmentKind = seg;
    e.length = 1000;
    return e;
}

PathElement ParamEl() {
    PathElement e = El(kKindParameters);
    const int32_t cut = 1;
    std::memcpy(e.Bytes() + 60, &cut, 4);
    e.SetParamPulseWidth(12);
    // The ratio of 2 times the pulse width of 12 matches the pulse gap of 24 that ExpectProgram
    // looks for.
    e.SetParamGapRatio(2.0f);
    e.SetParamPulseCurrent(3);
    e.SetParamWireSpeed(2);
    e.SetParamLs(4);
    e.SetParamFw(5);
    return e;
}

// One word of each direction, a jump, a pause and a parameter record.
CEntityData Program() {
    // Elements and text lines are added in pairs at the same index. The expected counts are those
    // in the lines, not the length of 1000 that El gives each element.
    CEntityData p;
    auto add = [&p](PathElement e, const char* line) {
        p.m_arrElements.push_back(e);
        p.m_arrLines.push_back(line);
    };
    add(ParamEl(), "N     : (CUSTOM=0 PW=12 PG=24 PC=3 WS=2 LS=4 FW=5 TW=2)");
    add(El(kKindLine, kSegJump), "N    1: B   1000 B   2000 B   2000 GY  L1");
    add(El(kKindLine), "N    2: B   3000 B      0 B   3000 GX  L2");
    add(El(kKindLine, kSegPause), "N    3: B      0 B    400 B    400 GY  L3");
    add(El(kKindLine), "N    4: B     56 B     78 B     78 GY  L4");
    add(El(kKindArc), "N    5: B   1000 B      0 B   2000 GY SR1");
    add(El(kKindArc), "N    6: B      0 B   1000 B   1000 GX NR3");
    // Together the lines use all ten digits, and 999999 needs all three bytes of the record's
    // third count.
    add(El(kKindArc), "N    7: B 123456 B 654321 B 999999 GX SR4");
    return p;
}

struct Seg {
    int32_t x, y;
    uint32_t j;
    uint8_t axis, kind, marker;
    friend bool operator==(const Seg&, const Seg&) = default;
};

Seg Of(const C3BRecord& r) { return {r.x(), r.y(), r.count(), r.countAxis(), r.direction(), r.recordFlag()}; }

// Pass markers as false for a program read back from a store block, where a jump can come back as
// a plain end. The other fields are compared either way.
void ExpectProgram(const SimProgram& p, bool markers = true) {
    ASSERT_EQ(p.segments.size(), 8u);
    EXPECT_FALSE(p.twoProfiles);
    EXPECT_EQ(p.segments[0].recordFlag(), C3BRecord::kParameterFlag);
    EXPECT_EQ(p.segments[0].tw(), 2);
    EXPECT_EQ(p.segments[0].pulseWidth(), 12);
    EXPECT_EQ(p.segments[0].pulseGap(), 24);
    EXPECT_EQ(p.segments[0].pulseCurrent(), 3);
    EXPECT_EQ(p.segments[0].wireSpeed(), 2);
    EXPECT_EQ(p.segments[0].ls(), 4);
    // L3 is kind 11 and L4 kind 10, following the order of the direction table. The last marker is
    // 0x55 because K closes the program.
    const Seg expected[] = {
        {1000, 2000, 2000, 1, 8, 0xD5}, {3000, 0, 3000, 0, 9, 0},  {0, 400, 400, 1, 11, 0xA5},
        {56, 78, 78, 1, 10, 0},         {1000, 0, 2000, 1, 0, 0},  {0, 1000, 1000, 0, 5, 0},
        {123456, 654321, 999999, 0, 3, 0x55},
    };
    for (size_t i = 0; i < 7; ++i) {
        Seg got = Of(p.segments[i + 1]);
        if (!markers) got.marker = expected[i].marker;
        EXPECT_EQ(got, expected[i]) << i;
    }
}

TEST(SimProgramStore, DecodesDirectSendCodesAndStoreBlocks) {
    CEntityData top = Program();
    // Mode 0 inverts codes below 32 when the level is not high active; in mode 3 the decoder
    // ignores the level, so both settings must read alike.
    for (uint8_t mode : {0, 3}) {
        for (bool high : {true, false}) {
            ConversionInput in;
            in.top = &top;
            in.device.transferMode = mode;
            in.device.highLevelActive = high;
            // Room for what precedes the codes: six bytes of frame head and, in a direct send, six
            // more of program header. The substr calls below skip the same lengths.
            std::string direct(12, 'A'), store(6, 'A');
            ASSERT_EQ(ConvertProgram(130, in, direct), kConvertOk);
            ASSERT_EQ(ConvertProgram(105, in, store), kConvertOk);
            const auto program = DecodeProgramCodes(direct.substr(12), in.device);
            ASSERT_TRUE(program) << int(mode) << high;
            ExpectProgram(*program);
            const auto codes = UnpackStoreBlock(store.substr(6), in.device);
            ASSERT_TRUE(codes) << int(mode) << high;
            const auto stored = DecodeProgramCodes(*codes, in.device);
            ASSERT_TRUE(stored);
            ExpectProgram(*stored, false);
        }
    }
}

TEST(SimProgramStore, StorePackingCannotTellAJumpFromAnEndBeforeAWord) {
    // 'I' (213) and 'K' (85) differ in bit 7 only; packed in front of 'B'
    // (12) at an even position that bit falls on the set bit 2 of the 'B'.
    const std::string jump = std::string("\x0C") + static_cast<char>(213) + "\x0C\x11";
    const std::string end = std::string("\x0C") + static_cast<char>(85) + "\x0C\x11";
    const std::string evenJump = std::string(1, static_cast<char>(213)) + "\x0C";
    const std::string evenEnd = std::string(1, static_cast<char>(85)) + "\x0C";
    // Two codes fill two packed bytes, which follow the two-byte count. Byte 0 is 0x55 | 0x80 or
    // 0xD5 | 0x80, 0xD5 both times.
    EXPECT_EQ(PackStoreBlock(evenJump, 0).substr(2, 2), PackStoreBlock(evenEnd, 0).substr(2, 2));
    // At an odd position the sign of the code shows.
    EXPECT_NE(PackStoreBlock(jump, 0).substr(2, 3), PackStoreBlock(end, 0).substr(2, 3));
}

TEST(SimProgramStore, TwoProfilesAreTwoRunsEndedByK) {
    CEntityData top = Program(), bottom = Program();
    top.m_nTrackMode = 2;
    ConversionInput in;
    in.top = &top;
    in.bottom = &bottom;
    std::string direct(12, 'A');
    ASSERT_EQ(ConvertProgram(130, in, direct), kConvertOk);
    const auto program = DecodeProgramCodes(direct.substr(12), in.device);
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->twoProfiles);
    // 16 segments in all, with K closing the 8th and the 16th.
    EXPECT_EQ(program->profileSegments, 8u);
    EXPECT_EQ(program->segments[7].recordFlag(), 0x55);
}

TEST(SimProgramStore, RefusesDamagedBlocks) {
    CEntityData top = Program();
    ConversionInput in;
    in.top = &top;
    std::string store(6, 'A');
    ASSERT_EQ(ConvertProgram(105, in, store), kConvertOk);
    std::string block = store.substr(6);
    std::string badSum = block;
    // Alters the stored sum alone, so the packed codes are still intact when the block is refused.
    badSum.back() ^= 1;
    EXPECT_FALSE(UnpackStoreBlock(badSum, in.device));
    EXPECT_FALSE(UnpackStoreBlock(block.substr(0, block.size() - 1), in.device));
    EXPECT_FALSE(UnpackStoreBlock("", in.device));
    // A lone 12 cannot end in the start state: taken as it is it opens a word, and inverted it is
    // 19, which is no terminator.
    EXPECT_FALSE(DecodeProgramCodes(std::string(1, 12), in.device));
    EXPECT_FALSE(DecodeProgramCodes("", in.device));
}

}  // namespace
}  // namespace sparvik
