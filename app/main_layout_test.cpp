#include "app/main_layout.h"

#include <gtest/gtest.h>

namespace sparvik {
namespace {

TEST(MainLayout, FreshAreasComeFromTheWidth) {
    LayoutSettings s;
    const MainLayout m = ComputeMainLayout(1024, 768, s);
    EXPECT_EQ(m.treeArea.left, 5);
    EXPECT_EQ(m.treeArea.right, 209);
    EXPECT_EQ(m.listArea.left, 213);
    EXPECT_EQ(m.listArea.right, 594);
    EXPECT_EQ(m.work.left, 598);
    EXPECT_EQ(m.work.right, 1017);
    EXPECT_EQ(m.treeArea.bottom, 761);
    // Stored back, so the next layout keeps them.
    EXPECT_EQ(s.windows[0], m.treeArea);
    EXPECT_EQ(s.windows[2], m.work);
    // Layout area from the splitter distance; pages and side pane to its right.
    EXPECT_EQ(m.layoutArea, (Rect{50, 62, 1024 - 402 - 154, 456}));
    EXPECT_EQ(m.pages, (Rect{468 + 33, 62 + 61, 468 + 165, 455}));
    EXPECT_EQ(m.sidePane, (Rect{468 + 166, 122, 1017, 455}));
    EXPECT_EQ(m.splitBand, (Rect{0, 511, 1024, 513}));
    EXPECT_EQ(m.treeArea.top, 515);
    EXPECT_EQ(m.layoutBarHeight, 394);
    EXPECT_EQ(m.deviceArea, (Rect{470, 514, 1017, 762}));
    EXPECT_EQ(m.deviceStrip.Width(), 50);
    EXPECT_EQ(m.btnExit, (Rect{996, 5, 1016, 25}));
    EXPECT_EQ(m.btnTray, (Rect{974, 5, 994, 25}));
}

TEST(MainLayout, SplitsThatFitSurviveARestart) {
    LayoutSettings s;
    ComputeMainLayout(1280, 1000, s);
    // The user moved the bars; the edges still add up to the width.
    s.windows[0].right += 40;
    s.windows[1].left += 40;
    s.windows[1].right -= 10;
    s.windows[2].left -= 10;
    const LayoutSettings before = s;
    const MainLayout m = ComputeMainLayout(1280, 1000, s);
    EXPECT_EQ(m.treeArea, before.windows[0]);
    EXPECT_EQ(m.listArea, before.windows[1]);
    EXPECT_EQ(m.work, before.windows[2]);
    // On a narrower screen they no longer fit and are rebuilt.
    const MainLayout narrow = ComputeMainLayout(1024, 1000, s);
    EXPECT_EQ(narrow.treeArea.right, 209);
}

TEST(MainLayout, StoredAreasOffTheWindowAreRebuilt) {
    // The stored widths still add up to the window's, but an area was moved
    // where it cannot be seen or used (a damaged or hand-edited file).
    struct Case {
        const char* what;
        int area, dx, dy;
    };
    const Case cases[] = {
        {"tree left of the window", 0, -5000, 0},
        {"work right of the window", 2, 5000, 0},
        {"tree above the window", 0, 0, -2000},
        {"work below the window", 2, 0, 3000},
        {"list over the tree", 1, -100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutSettings s;
        ComputeMainLayout(1280, 1000, s);
        const LayoutSettings fresh = s;
        Rect& r = s.windows[c.area];
        r.left += c.dx;
        r.right += c.dx;
        r.top += c.dy;
        r.bottom += c.dy;
        const MainLayout m = ComputeMainLayout(1280, 1000, s);
        EXPECT_EQ(m.treeArea, fresh.windows[0]);
        EXPECT_EQ(m.listArea, fresh.windows[1]);
        EXPECT_EQ(m.work, fresh.windows[2]);
    }
}

TEST(MainLayout, SplitterDistanceLimits) {
    struct Case {
        int stored, expect;
    } cases[] = {{99, 402}, {100, 100}, {1024 - 354, 1024 - 354}, {1024 - 353, 402}};
    for (const Case& c : cases) {
        LayoutSettings s;
        s.splitterX = c.stored;
        ComputeMainLayout(1024, 768, s);
        EXPECT_EQ(s.splitterX, c.expect) << c.stored;
    }
}

TEST(MainLayout, SplitTooLowForTheHeightIsReset) {
    LayoutSettings s;
    s.splitBottom1 = 700;
    const MainLayout m = ComputeMainLayout(1024, 768, s);
    EXPECT_EQ(s.splitBottom1, 456);
    EXPECT_EQ(m.layoutArea.bottom, 456);
    // A split that leaves room is kept.
    LayoutSettings t;
    t.splitBottom1 = 500;
    ComputeMainLayout(1024, 768, t);
    EXPECT_EQ(t.splitBottom1, 500);
}

TEST(MainLayout, FixedWindow) {
    LayoutSettings s;
    s.mainLayoutFlag = 0;
    s.splitBottom2 = 600;
    const MainLayout m = ComputeMainLayout(1920, 1080, s);
    EXPECT_EQ(m.width, kFixedWindowWidth);
    EXPECT_EQ(m.frame, (Rect{0, 0, 771, 585}));
    EXPECT_EQ(s.splitBottom2, 298);
    EXPECT_EQ(m.layoutArea, (Rect{50, 62, 723, 298}));
    EXPECT_EQ(m.treeArea.right, 239);
    EXPECT_EQ(m.listArea, (Rect{243, m.treeArea.top, 531, 580}));
    EXPECT_EQ(m.work, (Rect{535, m.treeArea.top, 766, 580}));
    EXPECT_EQ(SplitterAt(m, 240, 400), 2);
    EXPECT_EQ(SplitterAt(m, 532, 400), 3);
}

TEST(MainLayout, SplitterHitTest) {
    LayoutSettings s;
    const MainLayout m = ComputeMainLayout(1024, 768, s);
    EXPECT_EQ(SplitterAt(m, 210, 600), 0);
    EXPECT_EQ(SplitterAt(m, 595, 600), 1);
    EXPECT_EQ(SplitterAt(m, 500, 512), 4);
    EXPECT_EQ(SplitterAt(m, 468, 300), 6);
    EXPECT_EQ(SplitterAt(m, 300, 300), -1);
    EXPECT_EQ(SplitterAt(m, 1, 512), -1);  // the band's ends are not a bar
}

}  // namespace
}  // namespace sparvik
