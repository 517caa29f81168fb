// Picking a contour on the canvas builds its track through the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "cam/track_attribute.h"
#include "platform/codepage.h"
#include "view/tests/track_prog_fake_host.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// World (x, y) is pixel (100 + 10x, 500 - 10y).
struct GenerateFixture : ViewFixture {
    GenerateFixture() {
        SetDrawing(Square());
        view.m_drawing.m_dScale = 0.1;
        view.m_drawing.m_dScaleY = 0.1;
        view.m_drawing.m_dOffsetX = 100;
        view.m_drawing.m_dOffsetY = 500;
        for (int i = 0; i < 9; ++i) view.m_drawing.m_matView[i] = (i % 4 == 0) ? 1.0 : 0.0;
        view.m_programming = 1;
        view.SetPickStep(1, 0);
    }
    static IntPoint Px(double x, double y) {
        return {static_cast<int>(std::lround(100 + 10 * x)), static_cast<int>(std::lround(500 - 10 * y))};
    }
    void Click(double x, double y, unsigned flags = 0) {
        view.OnMouseMove({1, 1}, flags);
        view.OnMouseMove(Px(x, y), flags);
        view.OnLButtonDown(Px(x, y), flags);
    }
    // Contour, cut-in corner (10, 0), threading point, direction arrow.
    void Program(double tx, double ty) {
        std::vector<int> list;
        view.ChainContour(0, list, false, false, true);
        view.m_pickList = list;
        view.SetPickStep(2, 0);
        Click(9.8, 0.2);
        Click(tx, ty);
        view.OnLButtonDown(Px(12, 3), 0);
    }
    // The preview of the contour just programmed.
    const std::vector<PathElement>& Track() { return view.m_tempTrack.m_arrElements; }
};

TEST(CanvasGeneration, APickedSquareGetsItsTrack) {
    for (bool inside : {true, false}) {
        GenerateFixture f;
        CDeviceInfo& d = f.system.m_virtualDevice;
        d.m_fWireDiameter = 0.2f;
        d.m_nCutCount = 2;
        const double tx = inside ? 5 : 15, ty = inside ? 5 : -5;
        f.Program(tx, ty);
        ASSERT_EQ(f.view.m_pickState, 1) << Cp936ToUtf8(f.host.prompt);
        const auto& t = f.Track();
        ASSERT_GT(t.size(), 8u);
        // The lead-in from the threading point, then contour elements 0.1
        // from the square's sides, inside or outside of it.
        size_t lead = 0;
        while (lead < t.size() && t[lead].segmentKind != kSegLeadIn) ++lead;
        ASSERT_LT(lead, t.size());
        EXPECT_NEAR(t[lead].start.x, tx, 1e-9);
        EXPECT_NEAR(t[lead].start.y, ty, 1e-9);
        int contour = 0;
        for (const PathElement& e : t) {
            if (e.segmentKind != kSegContour || e.kind != kKindLine) continue;
            ++contour;
            const double mx = (e.start.x + e.end.x) / 2, my = (e.start.y + e.end.y) / 2;
            const double toSide = std::min({std::fabs(mx), std::fabs(my), std::fabs(mx - 10), std::fabs(my - 10)});
            EXPECT_NEAR(toSide, 0.1, 1e-6);
            const bool within = mx > 0 && mx < 10 && my > 0 && my < 10;
            EXPECT_EQ(within, inside);
        }
        EXPECT_EQ(contour, 8);
        EXPECT_EQ(t.back().segmentKind, kSegLeadOut);
        EXPECT_EQ(f.view.m_trackUnsaved, 1);
        EXPECT_TRUE(f.host.messages.empty());
    }
}

TEST(CanvasGeneration, ARefusedTabBuildsNothingAndSaysWhy) {
    GenerateFixture f;
    CDeviceInfo& d = f.system.m_virtualDevice;
    d.m_bReserveTab = 1;
    d.m_fTabLength = 10.0f;
    f.Program(15, -5);
    EXPECT_TRUE(f.Track().empty());
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(Cp936ToUtf8(f.host.messages[0]), "预留台边（留边）的宽度值不允许和线段长度重合，请修改预留台边宽度值。");
    EXPECT_EQ(Cp936ToUtf8(f.host.prompt), "轨迹生成失败,请检查图形和参数设置，修正后继续");
}

TEST(CanvasGeneration, TheCutOffsetSlotIsTheEngines) {
    GenerateFixture f;
    f.system.m_virtualDevice.m_fWireDiameter = 0.18f;
    f.system.m_virtualDevice.m_cutSteps[0].allowance = 20;
    f.system.m_virtualDevice.m_cutSteps[0].sparkGap = 15;
    f.view.LoadEngineParams();
    ASSERT_TRUE(f.view.m_editServices.cutOffset);
    EXPECT_NEAR(f.view.m_editServices.cutOffset(0, 0, 0), 0.125, 1e-6);
    EXPECT_NEAR(f.view.m_editServices.cutOffset(0, 0, 1), 0.105, 1e-6);
}

// The track edits' parameter dialog goes through the programming host.
struct CountingHost : test::FakeProgHost {
    int dialogs = 0;
    bool RunTrackParamDialog(CDeviceInfo& d, const TrackParamContext& ctx, TrackParamResult& r) override {
        ++dialogs;
        return FakeProgHost::RunTrackParamDialog(d, ctx, r);
    }
};

TEST(CanvasGeneration, TrackParameterDialogThroughTheHost) {
    struct Case {
        const char* name;
        bool picked, ok;
        uint8_t editCmd;
        int result, shown;
    } cases[] = {
        {"OK with a contour picked", true, true, 0, 1, 1},
        {"cancelled", true, false, 0, 0, 1},
        {"nothing picked", false, true, 0, 0, 0},
        {"parameter segment: shown again after a cancel", true, false, 6, 0, 2},
    };
    for (const Case& c : cases) {
        CountingHost host;
        CSystemInfo system;
        CDeviceInfo device;
        device.m_bReverse = 0;
        CTrackView view(host, &system, &device);
        view.m_drawing.m_arrElements = Square();
        if (c.picked) view.m_pickList = {0, 1, 2, 3};
        view.m_trackEditCmd = c.editCmd;
        view.m_reverseOption = 1;
        host.dialogOk = c.ok;
        host.dialogResult.continuousNoJump = 1;
        host.dialogResult.noOffset = 1;
        host.dialogResult.thickness = 55.0f;
        host.dialogResult.wireDiameter = 0.25f;
        view.m_engine.m_jumpAsCut = 1;
        ASSERT_TRUE(view.m_editServices.runTrackParamDialog) << c.name;
        const int r = view.m_editServices.runTrackParamDialog(0, 0);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(host.dialogs, c.shown) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(view.m_breakCut, 1);
            EXPECT_EQ(view.m_tempTrackValid, 1);
            EXPECT_EQ(view.m_engine.m_jumpAsCut, 0);
            EXPECT_EQ(device.m_bNoOffset, 1);
            EXPECT_EQ(device.m_fThickness, 55.0f);
            EXPECT_EQ(device.m_fWireDiameter, 0.25f);
            EXPECT_EQ(view.m_reverseOption, 0);
        } else {
            EXPECT_EQ(device.m_bNoOffset, 0) << c.name;
        }
        if (c.editCmd != 6) EXPECT_TRUE(view.m_pickList.empty()) << c.name;
    }
}

}  // namespace
}  // namespace sparvik
