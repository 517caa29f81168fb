/*
 * Pins down the taper arithmetic, the choice of error message and the limits on stored values.
 * Each CalculateTaper case starts from the valid input of Base() and alters a few fields, so a
 * failure points at those fields. Expected figures follow the cone formula lower = upper + 2 T tan
 * A, worked out here rather than taken from the calculation.
 */
#include "control/taper_calc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/codepage.h"

namespace sparvik {
namespace {

// Angle and upper diameter are ticked by default, so the lower diameter is the one derived. The
// measured pair, 12 below and 10 above, is close to the drawn 12.0949 and 10. Changing a number
// here shifts the expected values in the tests below.
TaperCalcInput Base() {
    TaperCalcInput in;
    in.h1 = 300;
    in.thickness = 40;
    in.h3 = 50;
    in.angle = 1.5;
    in.upper = 10;
    in.measuredUpper = 10;
    in.measuredLower = 12;
    return in;
}

TEST(TaperCalc, WorkedExamples) {
    TaperCalcResult r = CalculateTaper(Base());
    // ASSERT ends the test before an empty optional could be dereferenced. The value is 10 + 2 *
    // 40 * tan 1.5° = 10 + 80 * 0.026186 = 12.0949.
    ASSERT_TRUE(r.lower);
    EXPECT_NEAR(*r.lower, 12.0949, 5e-5);
    EXPECT_NEAR(ProposedLowerDiameter(40, 1.5), 12.0949, 5e-5);

    TaperCalcInput noAngle = Base();
    // The angle field still holds 1.5, but unticked it must not count: atan((12 - 10) / 80) gives
    // 1.432 degrees.
    noAngle.useAngle = false;
    noAngle.useLower = true;
    noAngle.lower = 12;
    r = CalculateTaper(noAngle);
    ASSERT_TRUE(r.ok) << Cp936ToUtf8(r.message);
    ASSERT_TRUE(r.angle);
    EXPECT_NEAR(*r.angle, 1.432, 5e-4);
    // Measured as drawn: nothing to correct.
    EXPECT_DOUBLE_EQ(r.h1, 300);
    EXPECT_DOUBLE_EQ(r.h3, 50);
    EXPECT_EQ(r.message, Cp936(u8"计算完成！"));

    TaperCalcInput lower = Base();
    lower.useUpper = false;
    lower.useLower = true;
    lower.lower = 12.0949;
    r = CalculateTaper(lower);
    ASSERT_TRUE(r.upper);
    EXPECT_NEAR(*r.upper, 10, 1e-4);
}

TEST(TaperCalc, CorrectionOfAMeasuredCut) {
    TaperCalcInput in = Base();
    in.measuredLower = 11.8;  // the wire leaned less than drawn
    TaperCalcResult r = CalculateTaper(in);
    ASSERT_TRUE(r.ok);
    const double dl = 10 + 80 * std::tan(1.5 * M_PI / 180);
    // H1 scales by the drawn over the measured diameter difference: 2.0949 * 300 / 1.8 is about
    // 349.15.
    EXPECT_NEAR(r.h1, (dl - 10) * 300 / 1.8, 1e-9);
    const double am = std::atan(1.8 / 80);
    // The 90 is thickness 40 plus H3 50. With tan(am) = 0.0225, mu2 comes to about 9.3365, and the
    // next check expects H3 to rise from 50 to about 64.74.
    const double mu2 = 10 + 2 * 90 * (std::tan(am) - std::tan(1.5 * M_PI / 180));
    EXPECT_NEAR(r.h3, 50 - (mu2 - 10) / (2 * std::tan(am)), 1e-9);
}

// Two rows break two rules at once, thickness with angle and H1 with H3. They fix which check
// comes first, so reordering the checks fails here.
TEST(TaperCalc, MessagesInTheirOrder) {
    struct Row {
        const char8_t* message;
        void (*change)(TaperCalcInput&);
    } rows[] = {
        {u8"厚度必须设定大于0的数值。", [](TaperCalcInput& i) { i.thickness = 0; i.angle = 0; }},
        {u8"角度为0值时，无法正确矫正计算。", [](TaperCalcInput& i) { i.angle = 0; i.useAngle = false; i.useLower = true; i.lower = 12; }},
        {u8"上圆图纸尺寸必须设定大于0的数值。", [](TaperCalcInput& i) { i.upper = 0; }},
        {u8"下圆图纸尺寸必须设定大于0的数值。", [](TaperCalcInput& i) { i.useUpper = false; i.useLower = true; i.lower = -1; }},
        {u8"锥度、上圆图纸尺寸、下圆图纸尺寸，必须有2个参数才能计算。", [](TaperCalcInput& i) { i.useUpper = false; }},
        {u8"锥度、上圆图纸尺寸、下圆图纸尺寸，必须有2个参数才能计算。", [](TaperCalcInput& i) { i.useAngle = false; }},
        {u8"上、下圆图纸尺寸必须设定大于0且不相同的数值。", [](TaperCalcInput& i) { i.useAngle = false; i.useLower = true; i.lower = 10; }},
        {u8"标高必须设定大于0的数值。", [](TaperCalcInput& i) { i.h1 = 0; i.h3 = 0; }},
        {u8"基面必须设定大于0、小于标高的数值。", [](TaperCalcInput& i) { i.h3 = 301; }},
        {u8"基面必须设定大于0、小于标高的数值。", [](TaperCalcInput& i) { i.h3 = 0; }},
        {u8"实测上下圆直径必须是大于0的数值。", [](TaperCalcInput& i) { i.measuredLower = 0; }},
        {u8"正锥的实测尺寸，应该是上圆直径小于下圆直径，请检查XYUV电机方向的设定。", [](TaperCalcInput& i) { i.measuredUpper = 13; }},
        {u8"倒锥的实测尺寸，应该是上圆直径大于下圆直径，请检查XYUV电机方向的设定。", [](TaperCalcInput& i) { i.angle = -1.5; }},
        {u8"实测上下圆直径相同，无法矫正计算。", [](TaperCalcInput& i) { i.measuredLower = 10; }},
    };
    for (const Row& r : rows) {
        TaperCalcInput in = Base();
        r.change(in);
        const TaperCalcResult res = CalculateTaper(in);
        EXPECT_FALSE(res.ok);
        EXPECT_EQ(Cp936ToUtf8(res.message), Cp936ToUtf8(Cp936(r.message)));
    }
}

// Values that are not finite never end in "计算完成！" with inf or NaN shown.
TEST(TaperCalc, NonFiniteValuesNeverCompleteTheCalculation) {
    const struct {
        const char* what;
        void (*change)(TaperCalcInput&);
    } rows[] = {
        {"infinite angle", [](TaperCalcInput& i) { i.angle = INFINITY; }},
        {"NaN upper diameter, angle from two diameters",
         [](TaperCalcInput& i) {
             i.useAngle = false;
             i.useLower = true;
             i.lower = INFINITY;
         }},
        {"infinite measured diameter", [](TaperCalcInput& i) { i.measuredLower = INFINITY; }},
        {"infinite H1", [](TaperCalcInput& i) { i.h1 = INFINITY; }},
    };
    for (const auto& r : rows) {
        TaperCalcInput in = Base();
        r.change(in);
        const TaperCalcResult res = CalculateTaper(in);
        EXPECT_FALSE(res.ok) << r.what;
        // The cast is needed because u8 literals are char8_t in C++20 and do not compare with
        // std::string.
        EXPECT_NE(Cp936ToUtf8(res.message), reinterpret_cast<const char*>(u8"计算完成！")) << r.what;
        // A failed calculation may leave these empty, but one that is set must be finite, since
        // the dialog shows it.
        for (const auto& v : {res.angle, res.lower, res.upper}) {
            if (v) {
                EXPECT_TRUE(std::isfinite(*v)) << r.what;
            }
        }
    }
}

TEST(TaperCalc, OnlyFinitePositiveDistancesAreStored) {
    EXPECT_TRUE(StorableDistance(0.001));
    // NAN and INFINITY are float macros; the casts give the braced list one element type.
    for (double v : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_FALSE(StorableDistance(v)) << v;
}

}  // namespace
}  // namespace sparvik
