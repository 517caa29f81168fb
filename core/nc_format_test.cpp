/*
 * Checks the number formatter first against a table of fixed strings, then against snprintf on
 * random values, and pins the two rounding rules of 3B counts at their edges. Both helpers append
 * to an empty string, so a comparison covers padding, sign and digits together. The random test
 * needs the C locale in force, because snprintf follows the process locale and AppendFixed does
 * not.
 */
#include "core/nc_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "core/nc_rounding.h"

namespace sparvik {
namespace {

std::string Fixed(double v, int precision, int width) {
    std::string s;
    AppendFixed(s, v, precision, width);
    return s;
}

std::string Int(int64_t v, int width) {
    std::string s;
    AppendInt(s, v, width);
    return s;
}

TEST(NcFormat, WritesThePrintfFormsOfProgramLines) {
    // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit: 0.12
    // and 0.38. 2.0005 and 0.00015 are not exact; the stored doubles lie just above and just below
    // the tie, which gives 2.001 and 0.0001.
    struct Case {
        double v;
        int precision, width;
        const char* expected;
    } cases[] = {
        {1.0, 3, 7, "  1.000"},        {-12.5, 3, 7, "-12.500"},  {123456.789, 3, 7, "123456.789"},
        {-0.0004, 3, 7, " -0.000"},    {0.0, 4, 8, "  0.0000"},   {-2.00005, 4, 8, " -2.0000"},
        {0.00015, 4, 8, "  0.0001"},   {1.5, 3, 0, "1.500"},      {-0.0, 3, 0, "-0.000"},
        {2.0005, 3, 0, "2.001"},       {0.125, 2, 0, "0.12"},     {0.375, 2, 0, "0.38"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fixed(c.v, c.precision, c.width), c.expected) << c.v;
    }
    EXPECT_EQ(Int(1, 5), "    1");
    EXPECT_EQ(Int(-42, 7), "    -42");
    EXPECT_EQ(Int(123456, 5), "123456");
    EXPECT_EQ(Int(0, 0), "0");
}

// The C library in the C locale is the reference for every value: same
// digits, same rounding of ties, same sign of zero.
TEST(NcFormat, MatchesPrintfForRandomValues) {
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> wide(-100000.0, 100000.0);
    std::uniform_int_distribution<int> micro(-5000000, 5000000);
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        // Plain doubles, and values on whole and half micrometres where the
        // rounding ties live.
        const double values[] = {wide(rng), micro(rng) / 1000.0, micro(rng) / 2000.0, micro(rng) / 20000.0};
        // Dividing by 2000 gives steps of 0.0005, the ties of three decimals; dividing by 20000
        // gives steps of 0.00005, the ties of four.
        for (double v : values) {
            std::snprintf(buf, sizeof buf, "%7.3f", v);
            ASSERT_EQ(Fixed(v, 3, 7), buf) << v;
            std::snprintf(buf, sizeof buf, "%8.4f", v);
            ASSERT_EQ(Fixed(v, 4, 8), buf) << v;
        }
    }
}

// The sign is dropped and the half is added before scaling: 0.0014 becomes 1.9 and is cut to 1.
TEST(NcRounding, ToMicronsTruncatesAfterHalfAMicrometre) {
    struct Case {
        double mm;
        int32_t count;
    } cases[] = {
        {0.0, 0},       {0.0004, 0},   {0.0005, 1},          {-0.0005, 1},     {0.0014, 1},
        {1.0, 1000},    {-2.5, 2500},  {123.4565, 123457},   {1e300, INT32_MAX},
        {-1e300, INT32_MAX},           {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ToMicrons(c.mm), c.count) << c.mm;
}

// For 15.9 the integer part 15 halves three times before it reaches 1, so the bias is 0.5 + 0.15 /
// 8 = 0.51875.
TEST(NcRounding, ArcRoundingBiasHalvesItsExcessAtEachPowerOfTwo) {
    struct Case {
        double r;
        double bias;
    } cases[] = {
        {0.0, 0.65},    {1.9, 0.65},   {2.0, 0.575},   {3.9, 0.575},          {4.0, 0.5375},
        {15.9, 0.51875}, {16.0, 0.5 + 0.15 / 16},     {65535.0, 0.5 + 0.15 / 32768},
        {65536.0, 0.5 + 0.15 / 65536}, {70000.0, 0.5 + 0.15 / 65536}, {1e12, 0.5 + 0.15 / 65536},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ArcRoundingBias(c.r), c.bias) << c.r;
}

}  // namespace
}  // namespace sparvik
