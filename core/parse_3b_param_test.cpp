// A program's "(CUSTOM=" parameter line against the machine's fields: each
// value at its edges loads, one past an edge makes the line bad (no record,
// so no HF command is built from it) while the rest of the program loads.
#include <gtest/gtest.h>

#include <string>

#include "core/entity_data.h"
#include "core/machine_fields.h"
#include "core/path_element.h"

namespace sparvik {
namespace {

std::string Line(const std::string& key, const std::string& value) {
    // The writer's form with one value replaced.
    struct Kv {
        const char* key;
        const char* value;
    } all[] = {{"CUSTOM", "1"}, {"PW", "20"}, {"PG", "100"}, {"PC", "5"},
               {"WS", "3"},     {"LS", "0"},  {"FW", "1"},   {"TW", "1"}};
    std::string s = "(";
    for (const Kv& kv : all) {
        if (s.size() > 1) s += ' ';
        s += std::string(kv.key) + "=" + (kv.key == key ? value : std::string(kv.value));
    }
    return s + ")";
}

struct Loaded {
    size_t records = 0, moves = 0;
    bool lineKept = false;
    PathElement record{};
};

Loaded Load(const std::string& paramLine) {
    CEntityData set;
    set.m_strText = "B1000B0B1000GXL1\r\n" + paramLine + "\r\nB1000B0B1000GXL1\r\n";
    set.m_nParseState = -1;
    set.ResetBounds();
    set.Parse3B();
    Loaded l;
    for (const PathElement& e : set.m_arrElements) {
        if (e.kind == kKindParameters) {
            ++l.records;
            l.record = e;
        } else {
            ++l.moves;
        }
    }
    for (const std::string& t : set.m_arrLines) l.lineKept = l.lineKept || t == paramLine;
    return l;
}

TEST(Parse3BParameterLine, ValuesAtAndPastEachFieldsEdges) {
    struct Row {
        const char* key;
        const char* value;
        bool loads;
    } rows[] = {
        {"CUSTOM", "0", true},  {"CUSTOM", "255", true}, {"CUSTOM", "256", false}, {"CUSTOM", "-1", false},
        {"PW", "0", true},      {"PW", "255", true},     {"PW", "256", false},     {"PW", "-1", false},
        {"PG", "0", true},      {"PG", "65535", true},   {"PG", "65536", false},   {"PG", "-1", false},
        {"PC", "0", true},  // a record whose power was never set
        {"PC", "1", true},      {"PC", "15", true},      {"PC", "16", false},      {"PC", "-1", false},
        {"WS", "-8", true},     {"WS", "8", true},       {"WS", "9", false},       {"WS", "-9", false},
        {"LS", "0", true},      {"LS", "255", true},     {"LS", "256", false},     {"LS", "-1", false},
        {"FW", "0", true},      {"FW", "255", true},     {"FW", "256", false},     {"FW", "-1", false},
        {"TW", "1", true},      {"TW", "256", true},     {"TW", "0", false},       {"TW", "257", false},
        // Whole numbers only, and numbers only.
        {"LS", "0.5", false},   {"PC", "7.5", false},    {"LS", "1e999", false},   {"LS", "inf", false},
        {"PW", "nan", false},   {"PC", "x", false},      {"PW", "", false},        {"LS", "12abc", false},
        {"LS", "+12", true},
    };
    for (const Row& r : rows) {
        const std::string line = Line(r.key, r.value);
        const Loaded l = Load(line);
        EXPECT_EQ(l.moves, 2u) << line;  // the program loads either way
        EXPECT_EQ(l.records, r.loads ? 1u : 0u) << line;
        EXPECT_EQ(l.lineKept, r.loads) << line;
    }
}

// The values of a line that loads are the values typed, never cut to a byte:
// 255 stays 255 and TW 256 is stored as 255.
TEST(Parse3BParameterLine, EdgeValuesAreStoredAsWritten) {
    const Loaded l = Load("(CUSTOM=255 PW=255 PG=65535 PC=15 WS=-8 LS=255 FW=255 TW=256)");
    ASSERT_EQ(l.records, 1u);
    const PathElement& p = l.record;
    EXPECT_EQ(p.ParamCustomCode(), 255);
    EXPECT_EQ(p.ParamPulseWidth(), 255);
    EXPECT_EQ(p.ParamPulseInterval(), 65535);
    EXPECT_EQ(p.ParamPowerAmp(), 15);
    EXPECT_EQ(p.ParamWireSpeed(), -8);
    EXPECT_EQ(p.ParamLs(), 255);
    EXPECT_EQ(p.ParamFw(), 255);
    EXPECT_EQ(p.ParamTw(), 255);
}

// The lines that once loaded silently and went out as "no limit" and "power 0".
TEST(Parse3BParameterLine, SpeedLimit256AndPower16AreBadLines) {
    for (const char* line : {"(CUSTOM=1 PW=20 PG=100 PC=5 WS=3 LS=256 FW=1 TW=1)",
                             "(CUSTOM=1 PW=20 PG=100 PC=16 WS=3 LS=0 FW=1 TW=1)"}) {
        const Loaded l = Load(line);
        EXPECT_EQ(l.records, 0u) << line;
        EXPECT_FALSE(l.lineKept) << line;
        EXPECT_EQ(l.moves, 2u) << line;
    }
}

}  // namespace
}  // namespace sparvik
