/*
 * Works out the main window's rectangles from its size and the stored splits. The stored split is
 * checked first and gives the upper layout area; the panes beside it and the horizontal band
 * follow from its edges. The three bottom areas are taken from the settings or rebuilt under the
 * band, and the gaps between them become splitter bars. Values that do not fit are replaced in the
 * caller's settings object. SplitterAt then needs only the finished layout.
 */
#include "app/main_layout.h"

#include <initializer_list>

namespace sparvik {
namespace {

// The three stored bottom areas fit a window of width w when their edges
// add up to it.
bool AreasFit(const Rect& tree, const Rect& list, const Rect& work, int w, int h) {
    // Values from the configuration file: edges that add up but put an area
    // off the window, or give it no width or height, do not fit either.
    for (const Rect* r : {&tree, &list, &work})
        if (r->left < 0 || r->right > w || r->left >= r->right || r->top < 0 || r->bottom > h || r->top >= r->bottom)
            return false;
    // The sum below sees only widths, so a list moved 100 to the left over the tree would still
    // pass it. Areas that touch are accepted.
    if (tree.right > list.left || list.right > work.left) return false;
    // The three widths plus 20: margins of 5 and 7 and two gaps of 4. Fresh areas at 1024 give 204
    // + 381 + 419 + 20. Moving a bar only shifts width between neighbours, so the sum holds.
    return tree.right - work.left - list.left - tree.left + list.right + work.right + 20 == w;
}

void PlaceTitleButtons(MainLayout& m) {
    const int w = m.width;
    const int b = m.layoutArea.bottom;
    const int c = (w - 840) / 2;
    m.btnExit = {w - 28, 5, w - 8, 25};
    m.btnTray = {w - 50, 5, w - 30, 25};
    m.btnMinimise = {w - 72, 5, w - 52, 25};
    m.btnHelp = {w - 94, 5, w - 74, 25};
    Rect* squares[] = {&m.btnSend, &m.btnAddDevice, &m.btnDeviceParams, &m.btnCancelTransfers, &m.btnDirectSend};
    for (int i = 0; i < 5; ++i) *squares[i] = {c + 285 + 55 * i, b + 8, c + 325 + 55 * i, b + 48};
    m.axisTrace = {m.work.right - 300, b + 3, m.work.right - 250, b + 53};
    m.axisMonitor = {m.work.left, m.work.bottom - 50, m.work.left + 50, m.work.bottom};
}

}  // namespace

MainLayout ComputeMainLayout(int width, int height, LayoutSettings& s) {
    MainLayout m;
    const bool covering = s.mainLayoutFlag != 0;
    const int W = covering ? width : kFixedWindowWidth;
    const int H = covering ? height : kFixedWindowHeight;
    m.width = W;
    m.height = H;
    m.client = {0, 0, W, H};
    m.title = {0, 14, W, 43};
    Rect* stored = covering ? &s.windows[0] : &s.windows[3];

    if (covering) {
        m.frame = {0, 0, W - 2, H - 2};
        // A rebuilt area runs from splitBottom1 + 59 to H - 7, so its height, the split and 66 add
        // up to H: 246 + 456 + 66 = 768. Another sum shows that the stored values belong to a
        // different height or split.
        if (stored[0].bottom - stored[0].top + s.splitBottom1 + 66 != H) {
            if (H - s.splitBottom1 - 100 < 0) s.splitBottom1 = 456;
            for (int i = 0; i < 3; ++i) stored[i].bottom = H - 7;
        }
        // The distance counts from the right: the largest one kept, W - 354, leaves the layout
        // area 150 wide, from 50 to 200.
        if (s.splitterX < 100 || s.splitterX > W - 354) s.splitterX = 402;
        m.layoutArea = {50, 62, W - s.splitterX - 154, s.splitBottom1};
    } else {
        m.frame = {0, 0, 771, 585};
        m.layoutArea = {50, 62, 767, s.splitBottom2};
        if (stored[0].bottom + s.splitBottom2 != stored[0].top + 521) {
            if (s.splitBottom2 > 487) {
                s.splitBottom2 = 298;
                m.layoutArea = {50, 62, 723, 298};
            }
            for (int i = 0; i < 3; ++i) stored[i].bottom = 580;
        }
    }

    const int R = m.layoutArea.right, T = m.layoutArea.top, B = m.layoutArea.bottom;
    m.pages = {R + 33, T + 61, R + 165, B - 1};
    m.sidePane = {R + 166, T + 60, W - 7, B - 1};
    m.modeSelector = {R + 2, T + 59, R + 30, B};
    m.layoutBarHeight = B - T;
    m.layoutBar = {50, T, m.layoutArea.left + 50, B};
    m.splitBand = {0, B + 55, W, B + 57};

    Rect tree = stored[0], list = stored[1], work = stored[2];
    if (!AreasFit(tree, list, work, W, H)) {
        if (covering) {
            // Fractions are cut to whole pixels (204.8 becomes 204 at W = 1024) and the work area
            // takes the remainder, so the result passes AreasFit next time at this width.
            tree = {5, m.splitBand.top + 4, 5 + static_cast<int>(0.2 * W), H - 7};
            list = {tree.right + 4, tree.top, tree.right + static_cast<int>(0.3726 * W) + 4, tree.bottom};
            work = {list.right + 4, tree.top, W - 7, tree.bottom};
        } else {
            tree = {5, m.splitBand.top + 4, 239, 580};
            list = {tree.right + 4, tree.top, tree.right + 292, 580};
            work = {list.right + 4, tree.top, 766, 580};
        }
        stored[0] = tree;
        stored[1] = list;
        stored[2] = work;
    }
    m.treeArea = tree;
    m.listArea = list;
    m.work = work;

    const Rect treeList = {tree.right, tree.top, list.left, tree.bottom};
    const Rect listWork = {list.right, list.top, work.left, tree.bottom};
    const Rect band = {m.splitBand.left + 2, m.splitBand.top, m.splitBand.right - 2, m.splitBand.bottom};
    if (covering) {
        m.splitBars[0] = treeList;
        m.splitBars[1] = listWork;
        m.splitBars[4] = band;
        // Only the covering window has this bar, because only there does the edge depend on
        // splitterX.
        m.splitBars[6] = {R - 1, T, R + 3, B};
        m.barUsed[0] = m.barUsed[1] = m.barUsed[4] = m.barUsed[6] = true;
    } else {
        m.splitBars[2] = treeList;
        m.splitBars[3] = listWork;
        m.splitBars[5] = band;
        m.barUsed[2] = m.barUsed[3] = m.barUsed[5] = true;
    }
    m.view = {3, T, R, work.bottom - 12};

    m.layoutBarFull = m.layoutBar;
    m.layoutAreaFull = m.layoutArea;
    m.deviceArea = {m.layoutAreaFull.right + 2, work.top - 1, work.right, work.bottom + 1};
    m.deviceStrip = {m.deviceArea.left, m.deviceArea.top, m.deviceArea.left + 50, m.deviceArea.bottom};
    // Has to come last: it reads the final width, layout area and work area.
    PlaceTitleButtons(m);
    return m;
}

int SplitterAt(const MainLayout& m, int x, int y) {
    static const int covering[] = {0, 1, 4, 6};
    static const int fixed[] = {2, 3, 5};
    for (int id : covering)
        if (m.barUsed[id] && m.splitBars[id].Contains(x, y)) return id;
    for (int id : fixed)
        if (m.barUsed[id] && m.splitBars[id].Contains(x, y)) return id;
    return -1;
}

}  // namespace sparvik
