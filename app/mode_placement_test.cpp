#include "app/mode_placement.h"

#include <gtest/gtest.h>

#include "core/entity_data.h"

using namespace sparvik;

TEST(ModeTabAt, QuarterBandsOfTheShrunkStrip) {
    // A 28 x 310 strip: shrunk to (1, 1, 27, 309), H = 310, q1 = 78, q2 = 156,
    // q3 = 233.
    const struct {
        int x, y, tab;
    } cases[] = {
        {10, 0, -1},    // top border row
        {0, 100, -1},   // left border column
        {27, 100, -1},  // right border column
        {10, 309, -1},  // bottom border row
        {10, 1, 0},     {10, 77, 0},
        {10, 78, 1},  // exactly on q1
        {10, 155, 1},   {10, 156, 2}, {10, 232, 2}, {10, 233, 3},
        {10, 308, 3},  // last row of the shrunk rectangle
        {26, 200, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(ModeTabAt(28, 310, c.x, c.y), c.tab) << c.x << "," << c.y;
}

TEST(ModeTabAt, OddHeightsTruncate) {
    // h = 13: H = 13, q1 = 1 + 3, q2 = 1 + 6, q3 = 1 + 9.
    EXPECT_EQ(ModeTabAt(28, 13, 5, 3), 0);
    EXPECT_EQ(ModeTabAt(28, 13, 5, 4), 1);
    EXPECT_EQ(ModeTabAt(28, 13, 5, 10), 3);
    EXPECT_EQ(ModeTabAt(28, 13, 5, 11), 3);
    EXPECT_EQ(ModeTabAt(28, 13, 5, 12), -1);
}

TEST(ProgramHasTwoFaces, TrackModeAndModeB) {
    const struct {
        uint8_t trackMode;
        int32_t modeB;
        bool two;
    } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}, {2, 0, true}, {3, 0, true}};
    for (const auto& c : cases) {
        CEntityData set;
        set.m_nTrackMode = c.trackMode;
        set.m_bModeB = c.modeB;
        EXPECT_EQ(ProgramHasTwoFaces(set), c.two) << int(c.trackMode) << c.modeB;
    }
}

namespace {
ControlsInput Input(int mode, int tab, bool viewTwo, bool devTwo, bool preview = false) {
    ControlsInput in;
    in.pages = {1261, 105, 1593, 413};
    in.work = {598, 520, 1593, 993};
    in.mode = mode;
    in.codeTab = tab;
    in.viewTwoFaces = viewTwo;
    in.deviceTwoFaces = devTwo;
    in.previewFlag = preview;
    return in;
}
}  // namespace

TEST(PlaceControls, OneAndTwoFaceDevicesPerMode) {
    // x0 = 1262, yT = 442, yB = 981, yM = 711.
    const Rect whole{1262, 442, 1593, 981}, upper{1262, 442, 1593, 711}, lower{1262, 711, 1593, 981};
    const struct {
        int mode;
        bool viewTwo, devTwo;
        Rect code2, code3, code4, code5;
        bool show2, show3, show4, show5;
    } cases[] = {
        // Device programs split only outside mode 3, the view's only in it.
        {1, false, false, whole, {}, whole, {}, false, false, true, false},
        {1, false, true, whole, {}, upper, lower, false, false, true, true},
        {1, true, false, whole, {}, whole, {}, false, false, true, false},
        {0, true, true, whole, {}, upper, lower, false, false, true, true},
        {3, false, true, whole, {}, whole, {}, true, false, false, false},
        {3, true, false, upper, lower, whole, {}, true, true, false, false},
        {3, true, true, upper, lower, whole, {}, true, true, false, false},
    };
    for (const auto& c : cases) {
        const ControlsPlacement p = PlaceControls(Input(c.mode, 1, c.viewTwo, c.devTwo));
        EXPECT_EQ(p.code2, c.code2) << c.mode << c.viewTwo << c.devTwo;
        EXPECT_EQ(p.code3, c.code3) << c.mode << c.viewTwo << c.devTwo;
        EXPECT_EQ(p.code4, c.code4) << c.mode << c.viewTwo << c.devTwo;
        EXPECT_EQ(p.code5, c.code5) << c.mode << c.viewTwo << c.devTwo;
        EXPECT_EQ(p.showCode2, c.show2);
        EXPECT_EQ(p.showCode3, c.show3);
        EXPECT_EQ(p.showCode4, c.show4);
        EXPECT_EQ(p.showCode5, c.show5);
        EXPECT_FALSE(p.showTree || p.showList);
        // The two file panes leave a 4-pixel gap round yM.
        EXPECT_EQ(p.folderTree, (Rect{1262, 442, 1593, 709}));
        EXPECT_EQ(p.fileList, (Rect{1262, 713, 1593, 981}));
    }
}

TEST(PlaceControls, FileTabAndViewsPerMode) {
    for (int mode = 0; mode < 4; ++mode) {
        for (bool preview : {false, true}) {
            const ControlsPlacement p = PlaceControls(Input(mode, 0, true, true, preview));
            EXPECT_TRUE(p.showTree && p.showList);
            EXPECT_FALSE(p.showCode2 || p.showCode3 || p.showCode4 || p.showCode5);
            const bool track = mode == 3;
            EXPECT_EQ(p.showTrace, !track);
            EXPECT_EQ(p.showTrack, track && !preview);
            EXPECT_EQ(p.showMonitor, track && preview);
            EXPECT_EQ(p.showCode, track && preview);
            EXPECT_EQ(p.showLedIndicators, !track);
        }
    }
}

// Where the column under the tallest page leaves a stacked pane fewer
// than five rows, the tree and the list stand side by side over the whole
// column, in every mode; a narrow column keeps them stacked.
TEST(PlaceControls, FilePanesSideBySideUnderATallPage) {
    const struct {
        int tallestBottom, right;
        Rect tree, list;
    } cases[] = {
        // yT = 442, yB = 981: halves of 267 under the page itself.
        {413, 1593, {1262, 442, 1593, 709}, {1262, 713, 1593, 981}},
        // A page reaching 760 leaves 192 pixels: halves of 94.
        {760, 1593, {1262, 442, 1593, 709}, {1262, 713, 1593, 981}},
        {760, 1900, {1262, 442, 1515, 981}, {1519, 442, 1900, 981}},
        // 240 pixels under the tallest page: halves of 118.
        {712, 1900, {1262, 442, 1515, 981}, {1519, 442, 1900, 981}},
        {708, 1900, {1262, 442, 1900, 709}, {1262, 713, 1900, 981}},
    };
    for (const auto& c : cases) {
        for (int mode = 0; mode < 4; ++mode) {
            ControlsInput in = Input(mode, 0, false, false);
            in.work.right = c.right;
            in.allPages = {in.pages.left, in.pages.top, c.right, c.tallestBottom};
            const ControlsPlacement p = PlaceControls(in);
            EXPECT_EQ(p.folderTree, c.tree) << c.tallestBottom << " " << c.right << " " << mode;
            EXPECT_EQ(p.fileList, c.list) << c.tallestBottom << " " << c.right << " " << mode;
        }
    }
}

TEST(PlacePanels, ArrangementOfA1600By1000Window) {
    LayoutSettings s;
    const MainLayout m = ComputeMainLayout(1600, 1000, s);
    const PanelsPlacement p = PlacePanels(m);
    const int W = m.work.right, B = m.work.bottom;
    EXPECT_EQ(p.layoutArea, (Rect{50, 62, m.layoutAreaFull.right, 62 + 395}));
    EXPECT_EQ(p.pages, (Rect{W - 332, 105, W, 413}));
    EXPECT_EQ(p.modeSelector, (Rect{W - 363, 105, W - 335, 413}));
    // The code tab and boxes lie under the pages, beside the mode strip.
    EXPECT_EQ(p.tabCode, (Rect{W - 332, 416, W, 441}));
    EXPECT_EQ(p.view, (Rect{3, 105, W - 363, B - 12}));
    EXPECT_EQ(p.statusBar, (Rect{4, 87, W, 105}));
    EXPECT_EQ(p.ledStrip, (Rect{4, B - 12, m.sidePane.left - 150, B + 6}));
    // The preview and the code box split the view at its truncated middle.
    const int mid = (105 + B - 12) / 2;
    EXPECT_EQ(p.preview, (Rect{3, 105, W - 363, mid}));
    EXPECT_EQ(p.codeBox, (Rect{3, mid, W - 363, B - 12}));
    // The code tab's bottom + 1 is where the right column starts.
    const ControlsPlacement c = PlaceControls({p.pages, m.work, 1, 1, false, false, false, p.pages});
    EXPECT_EQ(c.code4.top, p.tabCode.bottom + 1);
}
