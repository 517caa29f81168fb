#include "config/process_thickness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

constexpr int M = 1, T = 2, C = 2;  // material 1, strategy 2, three cuts
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ProcessStepRecord& At(ProcessLibraryTable& t, int g, int s) { return t.steps[ProcessStepIndex(M, T, C, g, s)]; }

// Grade bounds in mm (multiples of 5) for every step of (M, T, C).
std::unique_ptr<ProcessLibraryTable> WithBounds(std::initializer_list<int> mm) {
    auto t = std::make_unique<ProcessLibraryTable>();
    int g = 0;
    for (int b : mm) {
        for (int s = 0; s <= C; ++s) At(*t, g, s).thicknessBound = static_cast<uint8_t>(b / 5);
        ++g;
    }
    return t;
}

TEST(ThicknessRangeLabel, GradesAndTheLastGrade) {
    auto t = WithBounds({0, 10, 20, 30, 40, 50, 60, 70, 75, 80});
    At(*t, 3, 1).thicknessBound = 99;  // only step 0 carries the label's bounds
    struct Case {
        int g;
        const char8_t* label;
    } cases[] = {{0, u8"0—10"}, {3, u8"30—40"}, {8, u8"75—80"}, {9, u8"80以上"}};
    for (const Case& c : cases) EXPECT_EQ(ProcessLibThicknessRangeLabel(*t, M, T, C, c.g), Cp936(c.label)) << c.g;
    EXPECT_EQ(ProcessLibThicknessRangeLabel(*t, M, T, C, 10), "");
    EXPECT_EQ(ProcessLibThicknessRangeLabel(*t, 10, T, C, 0), "");
    EXPECT_EQ(ProcessLibThicknessRangeLabel(*t, M, T, 7, 0), "");
}

TEST(TrackingOverThickness, ReadsOneStepPerThreePercent) {
    // Grade 3 starts at 50 mm; grade 0's reference is the start of grade 1 (also 50 mm here).
    auto t = WithBounds({0, 50, 50, 50, 60, 70, 80, 90, 100, 110});
    At(*t, 3, 1).tracking = 20;
    At(*t, 0, 1).tracking = 20;
    At(*t, 9, 1).tracking = 20;  // reference 110 mm
    At(*t, 5, 1).tracking = 0;
    At(*t, 6, 1).tracking = 250;
    At(*t, 7, 1).tracking = 3;
    struct Case {
        int g;
        float x;
        int k;
        int value;
    } cases[] = {
        {3, 60, 0, 15},    // trunc(-5.67) = -5
        {3, 40, 0, 28},    // trunc(8.05) = 8
        {3, 50, 0, 20},
        {3, 50, 3, 23},
        {3, 50, -3, 18},   // trunc(-2.5) is -2, not -3
        {0, 60, 0, 15},    // grade 0 takes the next grade's bound
        {0, 25, 0, 43},    // trunc(23.95) = 23
        {9, 110, -1, 20},  // trunc(-0.5) = 0
        {5, 10, 100, 0},   // no tracking stays none, whatever the correction
        {6, 10, 0, 255},   // 250 + 70 is clamped
        {7, 400, 0, 0},    // 3 - 49 is clamped
        {3, 0, 0, 20},     // no thickness: no ratio to take
        {3, -5, 2, 22},
        {3, kNaN, 0, 20},
        {3, 1e-39f, 0, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessLibGetStepValue(*t, M, T, C, c.g, 1, c.x, static_cast<int8_t>(c.k)), c.value)
            << c.g << " " << c.x << " " << c.k;
    EXPECT_EQ(ProcessLibGetStepValue(*t, M, T, C, 3, 3, 50, 0), 0);  // step beyond the cut count
    EXPECT_EQ(ProcessLibGetStepValue(*t, M, 5, C, 3, 1, 50, 0), 0);
}

TEST(TrackingOverThickness, StoredValueReadsBack) {
    auto t = WithBounds({0, 50, 50, 50, 60, 70, 80, 90, 100, 110});
    struct Case {
        int g;
        uint8_t v;
        float x;
        int k;
        int stored;
    } cases[] = {
        {3, 15, 60, 0, 20},
        {3, 28, 40, 0, 20},
        {3, 23, 50, 3, 20},
        {0, 15, 60, 0, 20},
        {3, 1, 200, 0, 47},
        {3, 0, 60, 0, 0},     // none stays none
        {3, 255, 10, 0, 201},
        {3, 10, 10, 0, 0},    // 10 - 54 is clamped
        {3, 30, 0, 0, 30},
    };
    for (const Case& c : cases) {
        ProcessLibSetStepValue(*t, M, T, C, c.g, 1, c.v, c.x, static_cast<int8_t>(c.k));
        EXPECT_EQ(At(*t, c.g, 1).tracking, c.stored) << int(c.v) << " at " << c.x;
        if (c.stored != 0 && c.stored != 255) {
            EXPECT_EQ(ProcessLibGetStepValue(*t, M, T, C, c.g, 1, c.x, static_cast<int8_t>(c.k)), c.v);
        }
    }
    const auto before = t->steps;
    ProcessLibSetStepValue(*t, M, T, C, 10, 1, 30, 50, 0);
    ProcessLibSetStepValue(*t, 10, T, C, 3, 1, 30, 50, 0);
    EXPECT_EQ(t->steps, before);
}

TEST(SpeedLimitOverThickness, StraightLineBetweenGrades) {
    auto t = WithBounds({0, 10, 20, 30, 40, 50, 60, 60, 70, 80});
    const uint8_t limits[10] = {40, 35, 30, 25, 20, 10, 5, 7, 50, 100};
    for (int g = 0; g < 10; ++g) At(*t, g, 2).speedLimit = limits[g];
    struct Case {
        int g;
        float x;
        int value;
    } cases[] = {
        {5, 52, 9},     // limits 10 and 5 at 50 and 60 mm
        {5, 50, 10},
        {5, 60, 5},
        {5, 45, 12},    // beyond the grade's own bound the line goes on
        {5, 70, 0},
        {6, 60, 5},     // 60 and 60 mm: no line, the grade's own limit
        {9, 80, 100},   // grade 9: limit x bound / thickness
        {9, 100, 80},
        {9, 160, 50},
        {9, 0, 100},    // no thickness: nothing to scale by
        {5, kNaN, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcessLibInterpolate(*t, M, T, C, c.g, 2, c.x), c.value) << c.g << " " << c.x;
    EXPECT_EQ(ProcessLibInterpolate(*t, M, T, C, 10, 2, 50), 0);
}

TEST(SpeedLimitOverThickness, EditedValueMovesTheNearerEnd) {
    struct Case {
        float x;
        uint8_t v;
        int own, next;  // limits of the grade (50 mm) and the next (60 mm) afterwards
    } cases[] = {
        {50, 8, 8, 5},    // at the grade's own bound its own limit takes the value
        {52, 8, 8, 5},    // trunc(8.75)
        {58, 8, 10, 7},   // nearer the next bound: the next limit moves, trunc(7.5)
        {60, 8, 10, 8},
        {55, 8, 10, 6},   // half-way counts as nearer the next bound
        {59, 255, 10, 255},  // 282 would wrap to 26 as a byte
        {40, 255, 130, 5},   // below the grade the own end still moves
        {kNaN, 8, 10, 5},
    };
    for (const Case& c : cases) {
        auto t = WithBounds({0, 10, 20, 30, 40, 50, 60, 70, 80, 90});
        At(*t, 5, 0).speedLimit = 10;
        At(*t, 6, 0).speedLimit = 5;
        ProcessLibStoreEditedValue(*t, M, T, C, 5, 0, c.v, c.x);
        EXPECT_EQ(At(*t, 5, 0).speedLimit, c.own) << c.x << " " << int(c.v);
        EXPECT_EQ(At(*t, 6, 0).speedLimit, c.next) << c.x << " " << int(c.v);
    }

    auto t = WithBounds({0, 10, 20, 30, 40, 50, 50, 70, 80, 90});
    At(*t, 9, 0).speedLimit = 33;
    const auto before = t->steps;
    ProcessLibStoreEditedValue(*t, M, T, C, 9, 0, 7, 100);  // grade 9 has no next grade
    ProcessLibStoreEditedValue(*t, M, T, C, 5, 0, 7, 50);   // equal bounds at the bound itself
    ProcessLibStoreEditedValue(*t, M, T, C, 5, 3, 7, 55);   // step beyond the cut count
    EXPECT_EQ(t->steps, before);
}

TEST(ThicknessOnADevice, UsesTheDevicesTableOrNone) {
    CDeviceInfo d;
    ProcessLibSetStepValue(d, M, T, C, 3, 1, 15, 60, 0);  // no table: nothing to write into
    ProcessLibStoreEditedValue(d, M, T, C, 5, 2, 9, 52);
    EXPECT_EQ(ProcessLibGetStepValue(d, M, T, C, 3, 1, 60, 0), 0);
    EXPECT_EQ(ProcessLibInterpolate(d, M, T, C, 5, 2, 52), 0);
    EXPECT_EQ(ProcessLibThicknessRangeLabel(d, M, T, C, 3), "");

    auto t = WithBounds({0, 50, 50, 50, 60, 70, 80, 90, 100, 110});
    d.m_pProcessLib = t.get();
    ProcessLibSetStepValue(d, M, T, C, 3, 1, 15, 60, 0);
    EXPECT_EQ(At(*t, 3, 1).tracking, 20);
    EXPECT_EQ(ProcessLibGetStepValue(d, M, T, C, 3, 1, 40, 0), 28);
    At(*t, 4, 2).speedLimit = 12;
    EXPECT_EQ(ProcessLibInterpolate(d, M, T, C, 4, 2, 60), 12);
    ProcessLibStoreEditedValue(d, M, T, C, 4, 2, 9, 60);
    EXPECT_EQ(At(*t, 4, 2).speedLimit, 9);
    EXPECT_EQ(ProcessLibThicknessRangeLabel(d, M, T, C, 3), Cp936(u8"50—60"));
}

}  // namespace
}  // namespace sparvik
