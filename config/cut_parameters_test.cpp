#include "config/cut_parameters.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace sparvik {
namespace {

float Hundredths(int h) { return static_cast<float>(h * 0.01); }

TEST(MakeCutParameters, KnownCuts) {
    struct Case {
        int current;
        double thickness;
        float wire;
        uint8_t kind;
        float factor;
        int returned, power, width, ratioHundredths;
    } cases[] = {
        // The worked first cut: w = 2.943 gives power 5, width 23, interval 144.71.
        {30, 40, 0.18f, kCutFirst, 43.75f, 30, 5, 23, 629},
        {30, 40, 0.18f, kCutMiddle, 43.75f, 30, 4, 4, 483},
        {30, 40, 0.18f, kCutLast, 43.75f, 30, 3, 1, 338},
        // w = 104.9 caps the first cut's power at 15 and its current at 76.
        {200, 40, 0.18f, kCutFirst, 43.75f, 76, 15, 23, 763},
        // Thin work: the current is cut to 10 per mm and the width bound to 15.
        {120, 5, 0.18f, kCutFirst, 43.75f, 50, 6, 15, 425},
        {60, 100, 0.25f, kCutMiddle, 43.75f, 60, 11, 12, 702},  // width at most 12
        {60, 100, 0.25f, kCutLast, 43.75f, 60, 11, 5, 702},     // width at most 5
        {100, 300, 0.3f, kCutFirst, 43.75f, 70, 15, 120, 838},  // width at most 120
        {250, 80, 0.2f, kCutMiddle, 43.75f, 250, 201, 9, 3418},
        {5, 40, 0.18f, kCutLast, 43.75f, 10, 1, 1, 338},  // at least 1 A
        // Too short an interval: the power is raised until it reaches 3.5 (last cut 3) widths.
        {20, 10, 0.18f, kCutMiddle, 43.75f, 20, 3, 1, 556},
        {20, 10, 0.18f, kCutFirst, 20.0f, 20, 5, 15, 400},
        {20, 10, 0.18f, kCutLast, 20.0f, 20, 4, 1, 300},
    };
    for (const Case& c : cases) {
        CutParamEntry out;
        const CutCalculationContext ctx{BuiltInCalibrationBlock(), c.factor};
        const int a = ProcessLibMakeCutParameters(static_cast<uint8_t>(c.current), out, c.thickness, c.wire, 0, c.kind, ctx);
        const std::string what = std::to_string(c.current) + " A/10, " + std::to_string(c.thickness) + " mm, kind " +
                                 std::to_string(c.kind);
        EXPECT_EQ(a, c.returned) << what;
        EXPECT_EQ(out.powerAmp, c.power) << what;
        EXPECT_EQ(out.pulseWidth, c.width) << what;
        EXPECT_EQ(out.intervalRatio, Hundredths(c.ratioHundredths)) << what;
    }
}

TEST(MakeCutParameters, CalibrationOfTheMaterialIsUsed) {
    // Material 2 gets W = 600: the first cut's width bound becomes E / a = 600 / 30 = 20.
    std::array<uint8_t, kCalBlockSize> block = BuiltInCalibrationBlock();
    block[4 + 8 * 2] = 600 & 0xFF;
    block[4 + 8 * 2 + 1] = 600 >> 8;
    const CutCalculationContext ctx{block, 43.75f};
    CutParamEntry steel, other;
    ProcessLibMakeCutParameters(30, steel, 40, 0.18f, 0, kCutFirst, ctx);
    ProcessLibMakeCutParameters(30, other, 40, 0.18f, 2, kCutFirst, ctx);
    EXPECT_EQ(steel.pulseWidth, 23);
    EXPECT_EQ(other.pulseWidth, 20);
}

TEST(MakeCutParameters, UndefinedInputsLeaveTheEntryAlone) {
    std::array<uint8_t, kCalBlockSize> noK3 = BuiltInCalibrationBlock();
    noK3[4 + 3] = 0;
    const std::array<uint8_t, 20> shortBlock{};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double thickness;
        float wire;
        int material;
        uint8_t kind;
        float factor;
        std::span<const uint8_t> block;
    } cases[] = {
        {"zero factor (the interval loop would never end)", 40, 0.18f, 0, kCutFirst, 0.0f, BuiltInCalibrationBlock()},
        {"negative factor", 40, 0.18f, 0, kCutMiddle, -43.75f, BuiltInCalibrationBlock()},
        {"zero thickness", 0, 0.18f, 0, kCutMiddle, 43.75f, BuiltInCalibrationBlock()},
        {"no thickness", nan, 0.18f, 0, kCutFirst, 43.75f, BuiltInCalibrationBlock()},
        {"zero wire", 40, 0.0f, 0, kCutFirst, 43.75f, BuiltInCalibrationBlock()},
        {"material past the block", 40, 0.18f, 20, kCutFirst, 43.75f, BuiltInCalibrationBlock()},
        {"negative material", 40, 0.18f, -1, kCutFirst, 43.75f, BuiltInCalibrationBlock()},
        {"block too short", 40, 0.18f, 2, kCutFirst, 43.75f, shortBlock},
        {"zero K3", 40, 0.18f, 0, kCutFirst, 43.75f, noK3},
        {"unknown kind", 40, 0.18f, 0, 2, 43.75f, BuiltInCalibrationBlock()},
    };
    for (const Case& c : cases) {
        CutParamEntry out;
        out.intervalRatio = 6.5f;
        out.pulseWidth = 20;
        out.powerAmp = 6;
        const CutParamEntry before = out;
        EXPECT_EQ(ProcessLibMakeCutParameters(30, out, c.thickness, c.wire, c.material, c.kind, {c.block, c.factor}), 30)
            << c.what;
        EXPECT_EQ(out, before) << c.what;
    }
}

TEST(MakeCutParameters, EdgesStayDefined) {
    CutParamEntry out;
    // A tiny factor: the power stops at its top level instead of wrapping round.
    ProcessLibMakeCutParameters(30, out, 40, 0.18f, 0, kCutFirst, {BuiltInCalibrationBlock(), 1e-3f});
    EXPECT_EQ(out.powerAmp, 255);
    EXPECT_EQ(out.pulseWidth, 23);
    EXPECT_EQ(out.intervalRatio, Hundredths(-73));
    // A middle cut on 1 mm: the width rounds to 0 and there is no interval to relate.
    ProcessLibMakeCutParameters(25, out, 1, 0.18f, 0, kCutMiddle, {});
    EXPECT_EQ(out.pulseWidth, 0);
    EXPECT_EQ(out.intervalRatio, 0.0f);
}

// A table whose (material, strategy, n) grades are 0, 10, ... 90 mm, where
// every step says which grade and step it is.
std::unique_ptr<ProcessLibraryTable> GradedTable(int m, int t, int n) {
    auto table = std::make_unique<ProcessLibraryTable>();
    for (int g = 0; g < 10; ++g)
        for (int s = 0; s < n; ++s) {
            ProcessStepRecord& r = table->steps[ProcessStepIndex(m, t, n - 1, g, s)];
            r.thicknessBound = static_cast<uint8_t>(2 * g);
            r.current = 30;
            r.reserved = static_cast<uint8_t>(10 * g + s);
        }
    return table;
}

TEST(SelectProcessSteps, GradeOfTheThickness) {
    auto table = GradedTable(1, 2, 3);
    table->steps[ProcessStepIndex(1, 2, 2, 0, 0)].thicknessBound = 1;  // grade 0 from 5 mm
    struct Case {
        float thickness;
        int grade;
    } cases[] = {{40, 4},   {39.9f, 3}, {0.5f, 0},   // below every bound: the first grade
                 {5, 0},    {10, 1},    {95, 9},     {1000, 9},
                 {std::numeric_limits<float>::quiet_NaN(), 9}};
    for (const Case& c : cases) {
        ProcessStepRecord steps[8];
        CutParamEntry params[8];
        const ProcessJob job{1, 2, 3, c.thickness, 0.18f};
        const int grade = SelectProcessSteps(*table, job, steps, params);
        EXPECT_EQ(grade, c.grade) << c.thickness;
        for (int s = 0; s < 3; ++s) EXPECT_EQ(steps[s].reserved, 10 * c.grade + s) << c.thickness;
    }
}

TEST(SelectProcessSteps, KindsOfTheCuts) {
    for (int n = 1; n <= 7; ++n) {
        auto table = GradedTable(0, 0, n);
        ProcessStepRecord steps[8];
        CutParamEntry params[8];
        params[7].powerAmp = 99;
        if (n < 7) params[n].powerAmp = 77;
        SelectProcessSteps(*table, {0, 0, n, 40, 0.18f}, steps, params);
        // Current 30 at 40 mm: a first cut has width 23, a middle cut 4, a last cut 1.
        for (int j = 0; j < n; ++j) {
            const int width = j == 0 ? 23 : (n > 2 && j == n - 1) ? 1 : 4;
            EXPECT_EQ(params[j].pulseWidth, width) << "n " << n << " step " << j;
        }
        EXPECT_EQ(params[7].powerAmp, 99);
        if (n < 7) {
            EXPECT_EQ(params[n].powerAmp, 77) << "entries past the cuts keep their contents";
        }
    }
}

TEST(SelectProcessSteps, OwnPulseSettingsOfACustomStep) {
    auto table = GradedTable(0, 0, 2);
    ProcessStepRecord& first = table->steps[ProcessStepIndex(0, 0, 1, 4, 0)];
    first.customCode = 1;
    first.pulseWidth = 20;
    first.pulseInterval = 130;
    first.powerAmp = 7;
    ProcessStepRecord& second = table->steps[ProcessStepIndex(0, 0, 1, 4, 1)];
    second.customCode = 3;
    second.pulseWidth = 0;
    second.pulseInterval = 3;
    second.powerAmp = 2;
    ProcessStepRecord steps[8];
    CutParamEntry params[8];
    SelectProcessSteps(*table, {0, 0, 2, 40, 0.18f}, steps, params);
    EXPECT_EQ(params[0], (CutParamEntry{6.5f, 20, 7, {0, 0}}));
    EXPECT_EQ(params[1], (CutParamEntry{6.0f, 0, 2, {0, 0}}));  // a width of 0 counts as 0.5
}

TEST(SelectProcessSteps, BytesOutOfRangeStayInsideTheTableAndTheDevice) {
    struct Case {
        int material, strategy, cuts;
        int m, t, n;  // what is used
    } cases[] = {
        {12, 0, 3, 9, 0, 3}, {255, 9, 200, 9, 4, 7}, {-1, -1, 0, 0, 0, 1}, {3, 4, 9, 3, 4, 7},
    };
    for (const Case& c : cases) {
        auto table = GradedTable(c.m, c.t, c.n);
        ProcessStepRecord steps[8];
        steps[7].reserved = 0xEE;
        CutParamEntry params[8];
        EXPECT_EQ(SelectProcessSteps(*table, {c.material, c.strategy, c.cuts, 40, 0.18f}, steps, params), 4);
        for (int s = 0; s < c.n; ++s) EXPECT_EQ(steps[s].reserved, 40 + s);
        EXPECT_EQ(steps[7].reserved, 0xEE);
    }
    // Arrays shorter than the cut count are filled only as far as they go.
    auto table = GradedTable(0, 0, 7);
    ProcessStepRecord steps[2];
    CutParamEntry params[3];
    SelectProcessSteps(*table, {0, 0, 7, 40, 0.18f}, steps, params);
    EXPECT_EQ(steps[1].reserved, 41);
}

TEST(SelectProcessSteps, OnADeviceRecord) {
    CDeviceInfo d;
    d.m_nThicknessGrade = 6;
    EXPECT_EQ(SelectProcessSteps(d), 6);  // no table yet
    auto table = GradedTable(0, 0, 1);
    d.m_pProcessLib = table.get();
    EXPECT_EQ(SelectProcessSteps(d), 4);
    EXPECT_EQ(d.m_nThicknessGrade, 4);
    EXPECT_EQ(d.m_cutSteps[0].reserved, 40);
    EXPECT_EQ(d.m_cutParams[0].pulseWidth, 23);
}

}  // namespace
}  // namespace sparvik
