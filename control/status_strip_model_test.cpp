#include "control/status_strip_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/device_info.h"
#include "control/hf_params.h"

namespace sparvik {
namespace {

const PaneSpan* Find(const std::vector<PaneSpan>& v, int id) {
    for (const PaneSpan& p : v)
        if (p.id == id) return &p;
    return nullptr;
}

TEST(StatusLayout, Widths) {
    EXPECT_TRUE(LayoutPanes(1383).empty());
    // b = 0: only the code line moves.
    EXPECT_EQ(LayoutPanes(1384), (std::vector<PaneSpan>{{1129, 1184, 1182 + 1 + 190}}));
    EXPECT_EQ(LayoutPanes(1390), (std::vector<PaneSpan>{{1129, 1184, 1379}}));

    const auto w1400 = LayoutPanes(1400);  // a = 17, b = 1
    ASSERT_EQ(w1400.size(), 28u);
    EXPECT_EQ(*Find(w1400, 1032), (PaneSpan{1032, 32, 143}));
    EXPECT_EQ(*Find(w1400, 1138), (PaneSpan{1138, 145, 175}));
    EXPECT_EQ(*Find(w1400, 1139), (PaneSpan{1139, 177, 236}));  // one pixel wider than 60 - 2
    const PaneSpan* last = Find(w1400, 1131);
    EXPECT_EQ(last->right - last->left, 66 - 1);
    EXPECT_EQ(*Find(w1400, 1129), (PaneSpan{1129, last->right + 2, last->right + 193}));
    // b = 0 would end the same walk at 1182.
    EXPECT_EQ(last->right, 1182 + 15);

    const auto wide = LayoutPanes(2560);  // a = 1177, b = 73, remainder 82
    const PaneSpan* wl = Find(wide, 1131);
    EXPECT_EQ(wl->right, 1182 + 15 * 73);
    // The formula's end (wl->right + 73 + 82 + 190 = 2622) lies past the strip.
    EXPECT_EQ(Find(wide, 1129)->right, 2560);
    const auto w1558 = LayoutPanes(1558);  // b = 10: the formula's end still fits
    EXPECT_EQ(Find(w1558, 1129)->right, 1182 + 150 + 10 + 25 + 190);
    for (size_t i = 1; i < wide.size(); ++i) EXPECT_EQ(wide[i].left, wide[i - 1].right + 2);
}

// Narrower than the designed line, every value label and the drawing name
// give up the same whole number of pixels, the width missing and 15 more,
// so the code line starts that much further left; the process label gives
// up at most 3 ("1-0-0-[1]" still shows), the others take its share.
TEST(StatusLayout, NarrowerThanDesigned) {
    EXPECT_EQ(DesignedPanes(1383), DesignedPanes());
    EXPECT_EQ(DesignedPanes(2000), DesignedPanes());
    const struct {
        int width, shrink, process;
    } cases[] = {{1382, 2, 2}, {1368, 2, 2}, {1367, 3, 3}, {1366, 3, 3}, {1358, 3, 3},
                 {1353, 3, 3}, {1352, 4, 3}, {1323, 6, 3}, {1322, 6, 3}, {1280, 9, 3}};
    const auto designed = DesignedPanes();
    for (const auto& c : cases) {
        const auto narrow = DesignedPanes(c.width);
        ASSERT_EQ(narrow.size(), designed.size());
        EXPECT_EQ(*Find(narrow, 1032), (PaneSpan{1032, 32, 142 - c.shrink})) << c.width;
        EXPECT_EQ(Find(narrow, 1139)->right - Find(narrow, 1139)->left, 60 - 2 - c.process) << c.width;
        EXPECT_EQ(Find(narrow, 1138)->right - Find(narrow, 1138)->left, 30) << c.width;
        const int given = 14 * c.shrink + c.process;
        EXPECT_EQ(Find(narrow, 1129)->left, 1184 - given) << c.width;
        EXPECT_GE(given, 1383 - c.width + 15);
        for (size_t i = 1; i < narrow.size(); ++i) EXPECT_EQ(narrow[i].left, narrow[i - 1].right + 2);
    }
}

TEST(StatusFormat, ModesAndModel) {
    CDeviceInfo d;
    HfParamSet s = HfSetOf(d);
    s.cutCount = 3;
    s.material = 1;
    s.thicknessGrade = 2;
    s.step = 0;
    s.customCode = 12;
    s.customWidth = 1;
    // Under a group number the custom values are shown, as on the HF panel.
    s.customInterval = 6;
    s.customPower = 4;
    s.standardRatio = 7.0f;
    s.standardPower = 5;
    s.wireSpeed = -3;
    s.speedLimit = 9;
    StoreHfSet(d, s);
    d.m_nTransferMode = kTransferControllerC;
    StatusTexts t = FormatStatus(d);
    EXPECT_EQ(t.process, "3-1-2-[1]");
    EXPECT_EQ(t.width, "0.5");
    EXPECT_EQ(t.interval, "6.0");
    EXPECT_EQ(t.power, "4");
    EXPECT_EQ(t.wireSpeed, "-3");
    EXPECT_EQ(t.limit, "9");
    s.customCode = 9;
    StoreHfSet(d, s);
    EXPECT_EQ(FormatStatus(d).width, "1.9");
    s.customWidth = 2;
    StoreHfSet(d, s);
    EXPECT_EQ(FormatStatus(d).width, "2");

    s.cutCount = 0;
    s.step = 4;
    s.customWidth = 0;
    s.customInterval = 3;
    s.customPower = 6;
    StoreHfSet(d, s);
    d.m_nTransferMode = kTransferControllerB;
    t = FormatStatus(d);
    EXPECT_EQ(t.process, "[5]");
    EXPECT_EQ(t.width, "0");
    EXPECT_EQ(t.interval, "6.0");  // 3 / 0.5
    EXPECT_EQ(t.power, "6");
    EXPECT_EQ(t.wireSpeed, "9");  // the custom code

    d.m_nDeviceModel = 5;
    t = FormatStatus(d);
    EXPECT_EQ(t.width, "");
    EXPECT_EQ(t.process, "");
    EXPECT_FALSE(t.limit);
}

// The strip's width, interval and power are the HF panel's: the process
// step's standard values without a group number, the custom ones with one,
// in every transfer mode.
TEST(StatusFormat, WidthIntervalAndPowerAreThePanels) {
    struct Row {
        uint8_t mode, code;
        const char *width, *interval, *power;
    };
    for (const Row& row : {Row{kTransferControllerB, 0, "23", "12.69", "7"}, Row{kTransferControllerC, 0, "23", "12.69", "7"},
                           Row{0, 0, "23", "12.69", "7"}, Row{kTransferControllerB, 3, "40", "6.0", "9"},
                           Row{kTransferControllerC, 3, "40", "6.0", "9"}, Row{0, 3, "40", "6.0", "9"}}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(row.mode) << ", group " << int(row.code));
        CDeviceInfo d;
        d.m_nTransferMode = row.mode;
        HfParamSet s = HfSetOf(d);
        s.customCode = row.code;
        s.standardWidth = 23;
        s.standardRatio = 12.69f;
        s.standardPower = 7;
        s.customWidth = 40;
        s.customInterval = 240;
        s.customPower = 9;
        StoreHfSet(d, s);
        const StatusTexts t = FormatStatus(d);
        EXPECT_EQ(t.width, row.width);
        EXPECT_EQ(t.interval, row.interval);
        EXPECT_EQ(t.power, row.power);
        const HfShown panel = HfShownOf(d, kWaveRect, false);
        EXPECT_EQ(std::to_string(panel.pulseWidth), row.width);
        EXPECT_NEAR(panel.ratio, std::stod(row.interval), 1e-9);
    }
}

TEST(StatusFormat, Thickness) {
    EXPECT_FALSE(AcceptThickness(0.99));
    EXPECT_FALSE(AcceptThickness(std::nan("")));
    EXPECT_EQ(AcceptThickness(1.0), 1.0f);
    EXPECT_EQ(AcceptThickness(60.5), 60.5f);
}

}  // namespace
}  // namespace sparvik
