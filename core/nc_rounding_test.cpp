/*
 * Pins ArcRoundingBias on both sides of its steps, then checks that RoundArcEndPoint applies that
 * bias to the end's offset from the centre.
 */
#include "core/nc_rounding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/parse_3b.h"

namespace sparvik {
namespace {

// 65535.9 is cut to 65535 and still halves 15 times; from 65536 on the count stays at 16. A
// negative radius takes the bias of radii below 2.
TEST(ArcRoundingBias, HalvesTheExcessAtEachPowerOfTwo) {
    const struct {
        double r, bias;
    } cases[] = {
        {0.0, 0.65},       {1.9, 0.65},        {2.0, 0.575},          {3.9, 0.575},
        {4.0, 0.5375},     {7.99, 0.5375},     {8.0, 0.51875},        {15.5, 0.51875},
        {65535.9, 0.5 + 0.15 / 32768}, {65536, 0.5 + 0.15 / 65536}, {70000, 0.5 + 0.15 / 65536},
        {1e18, 0.5 + 0.15 / 65536},    {-3, 0.65},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ArcRoundingBias(c.r), c.bias) << "r = " << c.r;
}

TEST(RoundArcEndPoint, RoundsOffsetsFromTheCentreWithTheBias) {
    // R = 5: bias 0.5375, so 2.46 rounds down, 2.47 away from zero.
    const struct {
        double offset, expected;
    } cases[] = {{2.46, 2}, {2.47, 3}, {-2.47, -3}, {-2.46, -2}, {0.0, 0}};
    for (const auto& c : cases) {
        PathElement e = ZeroElement();
        e.kind = kKindArc;
        e.radius = 5;
        e.centre = {100, 200, 0};
        // An angle whose cosine is offset / 5, sine positive.
        e.startAngle = std::acos(c.offset / 5);
        e.sweep = 0;
        RoundArcEndPoint(e);
        // Exact comparison works because the centre and the rounded offset are whole numbers: 2.47
        // + 0.5375 = 3.0075 is cut to 3, giving 103.
        EXPECT_EQ(e.end.x, 100 + c.expected) << c.offset;
    }
}

}  // namespace
}  // namespace sparvik
