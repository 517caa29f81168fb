/*
 * Pins down the element record from three sides: the byte position of each overlay value, the
 * point an arc gives in each plane, and the bounds put on damaged arcs before sampling. The
 * records start from ZeroElement, so a field that a test does not set is zero, and the expected
 * values rely on that.
 */
#include "core/path_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace sparvik {
namespace {

// Reads a value straight from the record's bytes, past the named getters, so a setter and getter
// that share the same wrong offset still fail the test. The copy also avoids any alignment demand
// on off.
template <typename T>
T At(const PathElement& e, size_t off) {
    T v;
    std::memcpy(&v, e.Bytes() + off, sizeof v);
    return v;
}

// All setters run before the first check, and their values differ, so a write that spills into a
// neighbour or lands on another's byte shows up.
TEST(PathElement, OverlaysSitAtTheirBytes) {
    PathElement e = ZeroElement();
    e.kind = kKindParameters;
    e.SetParamTw(3);
    e.SetParamGapRatio(4.5f);
    e.SetParamPulseWidth(12);
    e.SetParamPulseCurrent(5);
    e.SetParamCurrentX10(40);
    e.SetParamWireSpeed(-2);
    e.SetParamCustomCode(76);
    e.SetParamPulseWidth2(13);
    e.SetParamPulseInterval(0x1234);
    e.SetParamLs(8);
    e.SetParamPowerAmp(82);
    e.SetParamFw(83);
    EXPECT_EQ(At<uint8_t>(e, 60), 3);
    EXPECT_EQ(At<float>(e, 64), 4.5f);
    EXPECT_EQ(At<uint8_t>(e, 68), 12);
    EXPECT_EQ(At<uint8_t>(e, 69), 5);
    EXPECT_EQ(At<uint8_t>(e, 73), 40);
    EXPECT_EQ(At<int8_t>(e, 74), -2);
    EXPECT_EQ(At<uint8_t>(e, 76), 76);
    EXPECT_EQ(At<uint8_t>(e, 77), 13);
    EXPECT_EQ(e.Bytes()[78], 0x34);  // little-endian
    EXPECT_EQ(e.Bytes()[79], 0x12);
    EXPECT_EQ(At<uint8_t>(e, 80), 8);
    EXPECT_EQ(At<uint8_t>(e, 82), 82);
    EXPECT_EQ(At<uint8_t>(e, 83), 83);
    // The process step covers bytes 72..85 and includes the rows above.
    uint8_t step[PathElement::kStepSize];
    e.GetProcessStep(step);
    // An index here is the record byte less 72: step[6] is byte 78, the low byte of the pulse
    // interval.
    EXPECT_EQ(step[1], 40);
    EXPECT_EQ(step[6], 0x34);
    EXPECT_EQ(step[11], 83);

    PathElement t = ZeroElement();
    t.kind = kKindTaper;
    t.SetTaper3B(1.5f);
    t.SetTaperIso(-2.25f);
    EXPECT_EQ(At<float>(t, 56), 1.5f);
    EXPECT_EQ(At<float>(t, 60), -2.25f);
    EXPECT_EQ(t.TaperIso(), -2.25f);
}

TEST(PathElement, ArcPointInEachPlane) {
    PathElement a = ZeroElement();
    a.kind = kKindArc;
    a.centre = {1, 2, 3};
    a.radius = 2;
    a.startAngle = 0;
    a.sweep = std::numbers::pi;
    a.start = {3, 2, 0};
    a.end = {-1, 2, 10};
    const double t = std::numbers::pi / 2;
    Point3 p = ArcPointAt(a, t);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 4, 1e-12);
    EXPECT_NEAR(p.z, 5, 1e-12);  // halfway up the helix
    // Only the plane changes, so the same start and end now feed another axis: y is 2 at both ends
    // and stays 2, while x = 1 + 2 sin(t) = 3.
    a.arcPlane = 1;
    p = ArcPointAt(a, t);
    EXPECT_NEAR(p.x, 3, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    EXPECT_NEAR(p.z, 3, 1e-12);
    // Now x is the linear coordinate, halfway from 3 to -1, which is 1; z = 3 + 2 sin(t) = 5.
    a.arcPlane = 2;
    p = ArcPointAt(a, t);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    EXPECT_NEAR(p.z, 5, 1e-12);
}

TEST(PathElement, SamplingArcLeavesSoundArcsAndBoundsDamagedOnes) {
    constexpr double kPi = std::numbers::pi;
    // The start stays at the origin, so rise is the whole change of the third coordinate, put on
    // the axis that lies outside the chosen plane.
    auto arc = [](double r, double sweep, double length, uint8_t plane = 0, double rise = 0) {
        PathElement a = ZeroElement();
        a.kind = kKindArc;
        a.radius = r;
        a.startAngle = 0.5;
        a.sweep = sweep;
        a.length = length;
        a.arcPlane = plane;
        a.end = plane == 0 ? Point3{0, 0, rise} : plane == 1 ? Point3{0, rise, 0} : Point3{rise, 0, 0};
        return a;
    };
    // The last two numbers are the sweep and length expected back. For the false helix the arc's
    // own measure is 2 x 1 + 3 = 5, so 1e9 is cut to 10. In the many-turns cases the length
    // shrinks in step with the sweep and needs no second cut.
    struct Case {
        const char* name;
        PathElement in;
        double sweep, length;
    } cases[] = {
        {"quarter", arc(10, kPi / 2, 5 * kPi), kPi / 2, 5 * kPi},
        {"clockwise full turn", arc(10, -2 * kPi, 20 * kPi), -2 * kPi, 20 * kPi},
        {"just under two turns", arc(1, 3.9 * kPi, 3.9 * kPi), 3.9 * kPi, 3.9 * kPi},
        {"helix in the y plane", arc(2, kPi, 2 * kPi + 40, 1, 40), kPi, 2 * kPi + 40},
        {"no radius", arc(0, 1, 0), 1, 0},
        {"many turns", arc(1, 2 * kPi * 1000 + 1, 2 * kPi * 1000 + 1), 2 * kPi + 1, 2 * kPi + 1},
        {"many turns clockwise", arc(1, -(2 * kPi * 1000 + 1), 2 * kPi * 1000 + 1), -(2 * kPi + 1), 2 * kPi + 1},
        {"length far above the arc", arc(10, 1, 1e12), 1, 20},
        {"helix with a false length", arc(2, 1, 1e9, 2, 3), 1, 10},
    };
    for (const Case& c : cases) {
        const PathElement out = SamplingArc(c.in);
        EXPECT_NEAR(out.sweep, c.sweep, 1e-9) << c.name;
        // The tolerance scales with the length, so the arc without a radius must give exactly 0.
        EXPECT_NEAR(out.length, c.length, 1e-9 * c.length) << c.name;
        EXPECT_EQ(out.startAngle, c.in.startAngle) << c.name;
        EXPECT_EQ(std::memcmp(&out.end, &c.in.end, sizeof out.end), 0) << c.name;
    }
    // Past the end of the sampled sweep lies the stored arc's own end angle.
    const PathElement far = arc(1, 2 * kPi * 1000 + 1, 1);
    const PathElement out = SamplingArc(far);
    // 999 whole turns were taken out; the remainder folds them away, leaving only a real shift of
    // the end angle to fail the check.
    EXPECT_NEAR(std::remainder(out.startAngle + out.sweep - (far.startAngle + far.sweep), 2 * kPi), 0, 1e-9);
}

}  // namespace
}  // namespace sparvik
