/*
 * Exercises the decoding of a 16-byte record and its display text from end to end: Record builds a
 * record out of literal bytes, Text formats it into a fresh string, and each test compares the
 * exact line. Padding and blanks are therefore part of what is checked.
 */
#include "core/record_3b.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace sparvik {
namespace {

// Bytes not listed stay zero; the list may hold at most kSize values, since each one is written to
// raw.
C3BRecord Record(std::initializer_list<uint8_t> bytes) {
    uint8_t raw[C3BRecord::kSize] = {};
    size_t i = 0;
    for (uint8_t b : bytes) raw[i++] = b;
    return C3BRecord::FromBytes(raw);
}

std::string Text(const C3BRecord& r, uint8_t controllerKind = 0, uint32_t line = 1) {
    std::string out;
    Format3BRecord(controllerKind, r, out, line);
    return out;
}

// Codes 12 and 13 have no direction text, so their lines end with the two blanks after GX.
TEST(Record3B, MotionRecordsForEveryDirectionCode) {
    // x 10000, y 0, count 10000 (bytes 8-10), count axis in byte 11.
    const char* texts[] = {"SR1", "SR2", "SR3", "SR4", "NR4", "NR3", "NR2", "NR1", " L1", " L2", " L4", " L3", "", ""};
    for (uint8_t code = 0; code < 14; ++code) {
        // 0x10, 0x27 is 0x2710 = 10000, low byte first.
        const C3BRecord r = Record({0x10, 0x27, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0, 0, code, 0});
        EXPECT_EQ(Text(r, 0, 12), std::string("N   12: B  10000 B      0 B  10000 GX  ") + texts[code]) << int(code);
    }
}

TEST(Record3B, MotionFields) {
    struct Case {
        C3BRecord record;
        const char* text;
    } cases[] = {
        // Byte 11 is the count axis only: it never reaches the count.
        {Record({0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0x00, 0x01, 9, 0}), "N    1: B      0 B      0 B  10000 GY   L2"},
        // Signed x and y.
        {Record({0x18, 0xFC, 0xFF, 0xFF, 0xC8, 0x00, 0x00, 0x00, 0xE8, 0x03, 0, 0, 5, 0}),
         "N    1: B  -1000 B    200 B   1000 GX  NR3"},
        // A 24-bit count; jump and pause marks are motions like any other.
        {Record({0, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 0xFF, 0xFF, 0xFF, 0x07, 10, 0xD5}),
         "N    1: B      0 B1000000 B16777215 GY   L4"},
        {Record({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0xA5}), "N    1: B      1 B      0 B      1 GX   L1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.record), c.text);
}

// The 0xEE fillers would show up in the text if a field were read at a neighbouring offset.
TEST(Record3B, ParameterRecordsByControllerKind) {
    // TW 4, PW 12, PG 0x012C = 300, PC 5, WS / custom 3, LS 9.
    const C3BRecord r = Record({4, 12, 0x01, 0x2C, 0xEE, 5, 0xEE, 3, 9, 0xEE, 0xEE, 0xEE, 0xEE, 0x95, 0xEE, 0xEE});
    EXPECT_TRUE(r.IsParameter());
    EXPECT_EQ(Text(r, 0, 7), "N    7: ( PW=12 PG=300 PC=5 WS=3 )");
    EXPECT_EQ(Text(r, 5, 7), "N    7: ( PW=12 PG=300 PC=5 WS=3 )");
    EXPECT_EQ(Text(r, 6, 7), "N    7: ( PW=12 PG=300 PC=5 CUSTOM=3 )");
    // TW and LS do not appear in the text, so only their accessors can be checked.
    EXPECT_EQ(r.tw(), 4);
    EXPECT_EQ(r.ls(), 9);
    // Whatever the other bytes hold.
    const C3BRecord full = Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x95});
    EXPECT_EQ(Text(full), "N    1: ( PW=255 PG=65535 PC=255 WS=255 )");
}

// Five places is a minimum width: 99999 fills it and 123456 takes six, with no digit cut off.
TEST(Record3B, LineNumbersPastFiveDigitsWiden) {
    const C3BRecord r = Record({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0});
    EXPECT_EQ(Text(r, 0, 99999).substr(0, 7), "N99999:");
    EXPECT_EQ(Text(r, 0, 123456).substr(0, 8), "N123456:");
}

}  // namespace
}  // namespace sparvik
