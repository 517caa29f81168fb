/*
 * Pins down the numbering of process steps, their 14-byte stored image and the handling of
 * material name slots. The index tests treat ProcessStepIndex as a one-to-one map from valid
 * arguments to 0..13999, with -1 for arguments out of range. The name tests fill slots and compare
 * what MaterialName returns, in part against the raw slot bytes.
 */
#include "config/process_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/codepage.h"

namespace sparvik {
namespace {

TEST(ProcessStepIndex, KnownIndexes) {
    // The table for c holds 10 x (c + 1) records, so the tables before it take 5 x c x (c + 1); a
    // strategy block is 280 records and a material 1400. Inside a table the position is g x (c +
    // 1) + s.
    struct Case {
        int m, t, c, g, s, index;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 2, 2, 4, 2, 2004},  // 1400 + 560 + 30 + 12 + 2
        {0, 0, 1, 0, 0, 10},    // the two-cut table follows the ten one-cut records
        {0, 0, 6, 9, 6, 279},   // last record of a strategy block
        {0, 1, 0, 0, 0, 280},
        {9, 4, 6, 9, 6, 13999},  // last record of the table
    };
    for (const Case& k : cases)
        EXPECT_EQ(ProcessStepIndex(k.m, k.t, k.c, k.g, k.s), k.index) << k.m << k.t << k.c << k.g << k.s;
}

TEST(ProcessStepIndex, CoversEveryRecordOnce) {
    std::set<int> seen;
    for (int m = 0; m < 10; ++m)
        for (int t = 0; t < 5; ++t)
            for (int c = 0; c < 7; ++c)
                for (int g = 0; g < 10; ++g)
                    for (int s = 0; s <= c; ++s) seen.insert(ProcessStepIndex(m, t, c, g, s));
    // The loops make 10 x 5 x 10 x 28 = 14000 calls, so a set of this size has no duplicates; with
    // 0 and 13999 as its ends it has no gaps either.
    EXPECT_EQ(seen.size(), 14000u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 13999);
}

TEST(ProcessStepIndex, OutOfRangeIsRejected) {
    // Plain arithmetic would hit other valid records: grade 10 of the one-cut table gives 10, the
    // start of the two-cut table, and step 3 of three cuts gives 33, the start of grade 1.
    const int bad[][5] = {{10, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {0, 5, 0, 0, 0}, {0, 0, 7, 0, 0},
                          {0, 0, -1, 0, 0}, {0, 0, 0, 10, 0}, {0, 0, 0, 255, 0}, {0, 0, 2, 0, 3},
                          {0, 0, 0, 0, -1}};
    for (const auto& b : bad) EXPECT_EQ(ProcessStepIndex(b[0], b[1], b[2], b[3], b[4]), -1);
}

TEST(ProcessStepRecord, StoredImage) {
    ProcessStepRecord r;
    r.allowance = -3;
    r.current = 40;
    r.wireSpeed = -8;
    r.sparkGap = 11;
    r.customCode = 2;
    r.pulseWidth = 30;
    r.pulseInterval = 0x1234;
    r.speedLimit = 90;
    r.thicknessBound = 8;
    r.powerAmp = 6;
    r.tracking = 25;
    r.negPressure = 3;
    r.reserved = 0xAB;
    const ProcessStepRecord::Bytes b = r.ToBytes();
    const ProcessStepRecord::Bytes expect = {0xFD, 40, 0xF8, 11, 2, 30, 0x34, 0x12, 90, 8, 6, 25, 3, 0xAB};
    EXPECT_EQ(b, expect);
    EXPECT_EQ(ProcessStepRecord::FromBytes(b.data()), r);
}

TEST(MaterialNames, BuiltInNamesAreCp936AndZeroPadded) {
    auto table = std::make_unique<ProcessLibraryTable>();
    // The earlier name shows that filling in the defaults overwrites a slot already in use.
    SetMaterialName(*table, 3, "old");
    FillDefaultMaterialNames(*table);
    const char8_t* expect[10] = {u8"0-钢材", u8"1-铸铁", u8"2-硬质合金", u8"3-铜材", u8"4-石墨",
                                 u8"5-铝材", u8"6-稀土材料", u8"7-钛合金", u8"8-超硬材料", u8"9-自定义"};
    for (int m = 0; m < 10; ++m) {
        const std::string name = MaterialName(*table, m);
        EXPECT_EQ(name, Cp936(expect[m])) << m;
        for (size_t i = name.size(); i < 21; ++i) EXPECT_EQ(table->materialNames[m][i], '\0');
    }
    EXPECT_EQ(MaterialName(*table, 10), "");
}

TEST(MaterialNames, LongNamesAreCutOnCharacterBoundaries) {
    auto table = std::make_unique<ProcessLibraryTable>();
    // Eleven Chinese characters are 22 bytes: ten fit, the eleventh would be split.
    const std::string eleven = Cp936(u8"一二三四五六七八九十百");
    SetMaterialName(*table, 0, eleven);
    EXPECT_EQ(MaterialName(*table, 0), eleven.substr(0, 20));
    // An ASCII letter first shifts the boundary: 1 + 9 x 2 = 19 bytes fit.
    SetMaterialName(*table, 1, "A" + eleven);
    EXPECT_EQ(MaterialName(*table, 1), ("A" + eleven).substr(0, 19));
    EXPECT_EQ(table->materialNames[1][20], '\0');
    // A 21-byte slot without a terminator (as a file may carry) reads as 21 bytes, no further.
    table->materialNames[2].fill('x');
    EXPECT_EQ(MaterialName(*table, 2), std::string(21, 'x'));
}

}  // namespace
}  // namespace sparvik
