/*
 * Runs texts and plain values against two sample fields, one with fractions and one for whole
 * numbers. Accepted text must give the value, and refused text must give no value and, where
 * checked, the full message with name and range.
 */
#include "core/field_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sparvik {
namespace {

constexpr NumberField kLength{u8"工件厚度", 0.001, 8388.607};
constexpr NumberField kByte{u8"跟踪", 0, 255, true};

TEST(FieldNumber, AcceptsOnlyFiniteNumbersWithinTheField) {
    // An empty value means that the text must be refused. 1e39 is a valid double and fails on the
    // range, while 1e400 does not fit a double at all; "12abc" must not be read as 12.
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5},      {"  +7 ", 7.0},     {"1e3", 1000.0},   {"8388.607", 8388.607},
        {"0.001", 0.001},    {"", {}},           {"   ", {}},       {"-300", {}},
        {"0", {}},           {"20000", {}},      {"inf", {}},       {"-inf", {}},
        {"nan", {}},         {"infinity", {}},   {"1e39", {}},      {"1e400", {}},
        {"12abc", {}},       {"0x10", {}},       {"1,5", {}},       {"--1", {}},
        {"99999999999999999999999999999999999999999", {}},
    };
    for (const Case& c : cases) {
        const FieldReading r = ReadField(c.text, kLength);
        EXPECT_EQ(r.value, c.value) << c.text;
        if (!c.value) {
            EXPECT_EQ(r.message, reinterpret_cast<const char*>(u8"工件厚度应为 0.001 到 8388.607 之间的数值。")) << c.text;
        }
    }
}

TEST(FieldNumber, WholeFieldsRefuseFractionsAndWhatTheirTypeCannotHold) {
    EXPECT_EQ(ReadField("255", kByte).value, 255.0);
    EXPECT_EQ(ReadField("-0", kByte).value, 0.0);
    // -0.0 equals 0.0 in the comparison above, so the sign has to be tested separately.
    EXPECT_FALSE(std::signbit(*ReadField("-0", kByte).value));
    for (const char* t : {"256", "300", "-1", "2.5", "1e9"}) EXPECT_FALSE(ReadField(t, kByte)) << t;
    EXPECT_EQ(ReadField("300", kByte).message, reinterpret_cast<const char*>(u8"跟踪应为 0 到 255 之间的整数。"));
}

TEST(FieldNumber, StoredValuesAreCheckedByTheSameRule) {
    EXPECT_TRUE(FitsField(1.0, kLength));
    EXPECT_FALSE(FitsField(std::nan(""), kLength));
    EXPECT_FALSE(FitsField(INFINITY, kLength));
    EXPECT_FALSE(FitsField(-1.0, kLength));
    EXPECT_FALSE(FitsField(3.5, kByte));
}

}  // namespace
}  // namespace sparvik
